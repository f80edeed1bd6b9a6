#!/usr/bin/env bash
# An upload against tavro-hostsim in a real terminal (tmux).
#   display: the status display shows the banner with the program's version, the
#     five boxes, the device in the CONNECTION box, a progress bar that moves and
#     the SUCCESS box, is painted whole again after the window is resized; the
#     terminal is itself again afterwards, and the box's lines and the transfer's
#     summary stay on it.
#   small: a window of 80 x 20 cannot hold the display: the run says so and goes
#     on in plain lines, and never takes the alternate screen.
#   huge: a sparse file of 4.5 GiB at 19200 baud for a few seconds, then SIGTERM:
#     the display shows the whole size and a time left in hours, and the summary
#     and the journal the bytes sent.
#   dumb: TERM=dumb cannot move the cursor: the same, saying that instead.
# Usage: terminal_e2e.sh TAVRO_BIN HOSTSIM_BIN [display|small|huge|dumb]
set -u
tavro=$(realpath "$1")
hostsim=$(realpath "$2")
mode=${3:-display}
version=$("$tavro" --version | sed 's/^tavro //')

if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIP: tmux is not installed; the status display cannot be checked in a real terminal"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-display-XXXXXX")
socket="tavro-display-$$"
sim_pid=
cleanup() {
    tmux -L "$socket" kill-server >/dev/null 2>&1
    [ -n "$sim_pid" ] && kill "$sim_pid" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- last screen"
    cat "$work/last.txt" 2>/dev/null
    echo "--- simulator"
    cat "$work/sim.err" 2>/dev/null
    exit 1
}

cd "$work" || exit 1
mkdir host
cps=40000
if [ "$mode" = huge ]; then
    truncate -s 4831838208 upload.bin
    cps=1920
else
    head -c 80000 /dev/urandom > upload.bin
fi

# The line rate keeps the transfer going for a few seconds, so the bar is seen moving.
"$hostsim" --link pty --host-dir host --cps "$cps" --idle 30 > sim.out 2> sim.err &
sim_pid=$!
for _ in $(seq 50); do
    grep -q '^DEVICE=' sim.out 2>/dev/null && break
    sleep 0.1
done
device=$(sed -n 's/^DEVICE=//p' sim.out)
[ -n "$device" ] || fail "the simulator gave no device"

cat > run.prm <<PRM
TERMTYPE=VT100
DEVICE=$device
ENTER=^M
RIGHT=^[[C
RESET=^R
REDISPLAY=^[r
CANCEL=^[2
TIMEOUT=10,2
PAUSE=2
PRM

# Starts the upload in a window of $1 rows, under TERM=$2 (xterm-256color).
start_tavro() {
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y "$1" \
        "env TERM=${2:-xterm-256color} LANG=C.UTF-8 LC_ALL=C.UTF-8 '$tavro' run.prm PUT upload.bin UPLOAD; echo \$? > exit.txt; stty -a > stty.txt; sleep 60"
}

# The terminal is back: canonical input with echo, and the normal screen.
check_terminal_restored() {
    grep -qw -- '-icanon' stty.txt && fail "icanon left off"
    grep -qw -- '-echo' stty.txt && fail "echo left off"
    [ "$(tmux -L "$socket" display-message -p '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
}

# The pane after the run, wrapped lines joined.
final_pane() {
    tmux -L "$socket" capture-pane -p -J -S - > final.txt
    cp final.txt last.txt
}

if [ "$mode" = huge ]; then
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
        "echo \$\$ > pid.txt; exec env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 '$tavro' run.prm /LOGFILE=journal.log /PAUSE=0 PUT upload.bin UPLOAD 2> err.txt"
    seen_total=0 seen_hours=0
    for _ in $(seq 600); do
        tmux -L "$socket" capture-pane -p > screen.txt 2>/dev/null || break
        cp screen.txt last.txt
        grep -q 'Total bytes    : 4831838208 ' screen.txt && seen_total=1
        grep -Eq 'Left: [0-9]+h[0-9]{2}m ' screen.txt && seen_hours=1
        [ "$seen_total" = 1 ] && [ "$seen_hours" = 1 ] && grep -q 'Bytes          : [1-9][0-9]\{3,\} ' screen.txt && break
        sleep 0.05
    done
    [ "$seen_total" = 1 ] || fail "the size 4831838208 was not shown whole"
    [ "$seen_hours" = 1 ] || fail "the time left was not shown in hours"
    kill -TERM "$(cat pid.txt)"
    for _ in $(seq 200); do
        kill -0 "$(cat pid.txt)" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$(cat pid.txt)" 2>/dev/null && fail "tavro did not end after SIGTERM"
    cp err.txt last.txt
    grep -q '^PUT upload.bin: [1-9][0-9]* bytes, ' err.txt || fail "no summary line with the bytes sent"
    bytes=$(sed -n 's/^PUT upload.bin: \([0-9]*\) bytes, .*/\1/p' err.txt)
    grep -q "^SEN FAIL  .* $bytes upload.bin\$" journal.log || { cat journal.log; fail "the journal lacks the bytes sent"; }
    echo "PASS: 4.5 GiB shown whole, with the time left in hours"; [ -n "${TAVRO_SHOW_SCREEN:-}" ] && cat screen.txt
    exit 0
fi

if [ "$mode" = small ] || [ "$mode" = dumb ]; then
    if [ "$mode" = small ]; then
        start_tavro 20
        why='tavro: the terminal is 80 x 20, smaller than the 80 x 24 of the status display: plain lines instead'
    else
        start_tavro 25 dumb
        why='tavro: TERM=dumb cannot move the cursor, which the status display needs: plain lines instead'
    fi
    seen_display=0
    for _ in $(seq 600); do
        [ -s exit.txt ] && break
        tmux -L "$socket" capture-pane -p > screen.txt 2>/dev/null || break
        cp screen.txt last.txt
        grep -q 'M O S K' screen.txt && seen_display=1
        [ "$(tmux -L "$socket" display-message -p '#{alternate_on}')" = 1 ] && seen_display=1
        sleep 0.05
    done
    [ -s exit.txt ] || fail "tavro did not end"
    [ "$(cat exit.txt)" = 0 ] || fail "tavro exit code $(cat exit.txt)"
    [ "$seen_display" = 0 ] || fail "the status display was drawn in a window too small for it"
    final_pane
    grep -qxF "$why" final.txt || fail "no line saying why the display is not shown"
    grep -qx 'Waiting for initial screen' final.txt || fail "no plain message lines"
    grep -q '^PUT upload.bin: .*(100%)' final.txt || fail "no progress lines"
    grep -qx 'SUCCESS - EXIT CODE 0' final.txt || fail "no plain SUCCESS line"
    check_terminal_restored
    cmp -s upload.bin host/UPLOAD || fail "the host file differs from the upload"
    echo "PASS: $mode runs in plain lines and says why"
    exit 0
fi

start_tavro 25

seen_banner=0 seen_boxes=0 seen_device=0 seen_success=0 resized=0 whole_after_resize=0
declare -A bar_states=()
for _ in $(seq 600); do
    [ -s exit.txt ] && break
    tmux -L "$socket" capture-pane -p > screen.txt 2>/dev/null || break
    [ -s screen.txt ] || { sleep 0.05; continue; }
    cp screen.txt last.txt
    grep -qF "M O S K   T A V R O   Version $version " screen.txt && seen_banner=1
    grep -qF "$device, " screen.txt && seen_device=1
    if grep -q 'SETTINGS' screen.txt && grep -q 'CONNECTION' screen.txt &&
        grep -q 'BATCH PROGRESS' screen.txt && grep -q 'STATUS' screen.txt &&
        grep -q 'IND\$FILE UPLOAD - Press ESC to abort' screen.txt; then
        seen_boxes=1
        # Full blocks of the 40-cell bar on the "Time:" row.
        full=$(grep 'Time:' screen.txt | grep -o '█' | wc -l)
        bar_states[$full]=1
        if [ "$resized" = 0 ] && [ "${#bar_states[@]}" -ge 3 ]; then
            tmux -L "$socket" resize-window -x 50 -y 15
            sleep 0.3
            tmux -L "$socket" resize-window -x 80 -y 25
            resized=1
            continue
        fi
    fi
    if grep -q 'SUCCESS - EXIT CODE 0' screen.txt; then
        seen_success=1
        # The right screen edge in every row: the whole grid was painted again.
        [ "$resized" = 1 ] && [ "$(grep -c '▌$' screen.txt)" = 25 ] && whole_after_resize=1
    fi
    sleep 0.05
done

[ -s exit.txt ] || fail "tavro did not end"
[ "$(cat exit.txt)" = 0 ] || fail "tavro exit code $(cat exit.txt)"
[ "$seen_banner" = 1 ] || fail "no banner"
[ "$seen_boxes" = 1 ] || fail "the five boxes were not all seen"
[ "$seen_device" = 1 ] || fail "the CONNECTION box did not name $device"
[ "$seen_success" = 1 ] || fail "no SUCCESS box"
[ "$resized" = 1 ] || fail "the window was never resized"
[ "$whole_after_resize" = 1 ] || fail "the screen was not painted whole after the resize"
moving=0
for full in "${!bar_states[@]}"; do
    [ "$full" -gt 0 ] && [ "$full" -lt 40 ] && moving=$((moving + 1))
done
[ "$moving" -ge 2 ] || fail "the progress bar was not seen moving (states: ${!bar_states[*]})"
cmp -s upload.bin host/UPLOAD || fail "the host file differs from the upload"

check_terminal_restored

# The transfer's summary, then what the box said, stand on the terminal as the first
# lines: the verdict last, where a long batch leaves it in view.
final_pane
head -3 final.txt > result.txt
grep -qE '^PUT upload\.bin: 80000 bytes, [0-9]+:[0-9]{2}, [0-9]+ cps; host: INW0001I FILE TRANSFER COMPLETE$' \
    <(sed -n 1p result.txt) || fail "no summary line before the box's lines"
printf 'SUCCESS - EXIT CODE 0\nFile transfer complete.\n' | cmp -s - <(sed -n 2,3p result.txt) ||
    fail "the SUCCESS box's lines are not left on the terminal after the summary"
echo "PASS: banner, boxes, device, moving bar (${moving} states), repaint after resize, SUCCESS box, terminal restored, result lines left"
