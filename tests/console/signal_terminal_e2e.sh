#!/usr/bin/env bash
# Signals and write limits against tavro in a real terminal (tmux): whatever
# ends the run, the terminal's mode afterwards (stty -g) is the mode before,
# the alternate screen is left and the exit status is what a shell expects.
# Usage: signal_terminal_e2e.sh TAVRO_BIN HOSTSIM_BIN
set -u
tavro=$(realpath "$1")
hostsim=$(realpath "$2")

if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIP: tmux is not installed; signals cannot be checked in a real terminal"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-signals-XXXXXX")
# A server of its own for each case: a new session must not meet the server
# of the case before while it shuts down.
socket=
sim_pid=
cleanup() {
    [ -n "$socket" ] && tmux -L "$socket" kill-server >/dev/null 2>&1
    [ -n "$sim_pid" ] && kill "$sim_pid" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $case_name: $*"
    echo "--- last screen"
    cat "$work/$case_name/last.txt" 2>/dev/null
    echo "--- stderr"
    cat "$work/$case_name/err.txt" 2>/dev/null
    exit 1
}

head -c 150000 /dev/urandom > "$work/upload.bin"
head -c 20000 /dev/urandom > "$work/small.bin"

# A fresh simulator for each case, slow enough that a transfer is still under
# way when the case sends its signal.
start_simulator() {
    mkdir -p host
    cp "$work/upload.bin" host/DOWN
    "$hostsim" --link pty --host-dir host --cps 40000 --idle 30 > sim.out 2> sim.err &
    sim_pid=$!
    for _ in $(seq 50); do
        grep -q '^DEVICE=' sim.out 2>/dev/null && break
        sleep 0.1
    done
    device=$(sed -n 's/^DEVICE=//p' sim.out)
    [ -n "$device" ] || fail "the simulator gave no device"
    printf 'TERMTYPE=VT100\nDEVICE=%s\nTIMEOUT=10,2\nPAUSE=3\n' "$device" > run.prm
}

# Runs one command line in a new terminal; waits for the screen to show $2
# (empty: do not wait), then sends the signal $3 (empty: none) to tavro.
run_case() {
    local command=$1 wait_for=$2 signal=$3
    socket="tavro-signals-$$-${case_name// /-}"
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
        "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 tavro='$tavro' bash -c 'ulimit -c 0; stty -g > before.txt; $command; echo \$? > exit.txt; stty -g > after.txt; sleep 60'"
    local sent=0
    for _ in $(seq 600); do
        [ -s exit.txt ] && break
        # Every screen is kept: the last one may be taken after the display closed.
        tmux -L "$socket" capture-pane -p > screen.txt 2>/dev/null && [ -s screen.txt ] && cp screen.txt last.txt &&
            cat screen.txt >> seen.txt
        if [ "$sent" = 0 ] && [ -n "$signal" ] && grep -qF -- "$wait_for" screen.txt 2>/dev/null; then
            kill -s "$signal" "$(cat pid.txt)"
            sent=1
        fi
        sleep 0.05
    done
    [ -s exit.txt ] || fail "tavro did not end"
    [ -z "$signal" ] || [ "$sent" = 1 ] || fail "\"$wait_for\" was never seen, so $signal was not sent"
    exit_status=$(cat exit.txt)
    alternate=$(tmux -L "$socket" display-message -p '#{alternate_on}')
    tmux -L "$socket" kill-server >/dev/null 2>&1
    socket=
    kill "$sim_pid" >/dev/null 2>&1
    wait "$sim_pid" 2>/dev/null
    sim_pid=
}

# A case that sends a signal runs tavro as a job of its own (the terminal as
# its stdin again), so that the shell lives on to see how it ended.
# name @ command run in the terminal @ screen text to wait for @ signal @ exit status @ screen text at the end
cases=(
    'pipe@"$tavro" run.prm PUT ../small.bin UP 2>&1 | head -1; (exit ${PIPESTATUS[0]})@@@0@'
    'quit@"$tavro" run.prm PUT ../upload.bin UP </dev/tty 2>err.txt & echo $! > pid.txt; wait $!@IND$FILE UPLOAD@QUIT@131@'
    'usr1@"$tavro" run.prm PUT ../upload.bin UP </dev/tty 2>err.txt & echo $! > pid.txt; wait $!@IND$FILE UPLOAD@USR1@138@'
    'alarm@"$tavro" run.prm GET down.bin DOWN </dev/tty 2>err.txt & echo $! > pid.txt; wait $!@IND$FILE DOWNLOAD@ALRM@142@'
    'file size@ulimit -f 40; "$tavro" run.prm GET down.bin DOWN 2>err.txt@@@1@Error writing to receive-file.'
)

for row in "${cases[@]}"; do
    IFS='@' read -r case_name command wait_for signal expected_status end_text <<< "$row"
    mkdir "$work/$case_name"
    cd "$work/$case_name" || exit 1
    start_simulator
    run_case "$command" "$wait_for" "$signal"
    [ "$exit_status" = "$expected_status" ] || fail "exit status $exit_status, expected $expected_status"
    cmp -s before.txt after.txt || fail "terminal mode $(cat after.txt), before $(cat before.txt)"
    [ "$alternate" = 0 ] || fail "still on the alternate screen"
    if [ -n "$end_text" ]; then
        grep -qF -- "$end_text" seen.txt || fail "\"$end_text\" was not shown"
    fi
    echo "ok: $case_name: exit status $exit_status, terminal mode as before"
done
grep -q 'File too large' "$work/file size/err.txt" || { case_name='file size'; fail "no reason on stderr"; }
echo "PASS: SIGPIPE, SIGQUIT, SIGUSR1, SIGALRM and the file-size limit leave the terminal as it was"
