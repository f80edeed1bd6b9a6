#!/usr/bin/env bash
# The display of a run over several lines in a real terminal (tmux), drawn by
# line_rows_show through the console as a run draws it:
#   3 lines: the totals row and a row per line with its number, mark, file,
#     bytes, rate and retries, the figures moving; BATCH PROGRESS marks the
#     running jobs with their lines and the finished one with the check mark; the
#     time box names the lines; the box edges and shadows stand where they were.
#   8 lines: the three busiest lines and "+5 more lines".
# Then the terminal is itself again.
#   run: the real tavro with LINES=3 against tavro-hostsim --lines 3, a batch of
#     six uploads: rows of two or more lines moving at once, BATCH PROGRESS with
#     running jobs marked by their lines, every file whole on the host, each
#     summary left on the terminal named for its line.
#   esc: the same run, and the ESC key pressed while all three lines transfer:
#     every line sends its CANCEL, each job is journalled as aborted by the user,
#     the run ends with the error code and the terminal is itself again.
# Usage: line_rows_e2e.sh LINE_ROWS_SHOW_BIN
#        line_rows_e2e.sh run|esc TAVRO_BIN HOSTSIM_BIN
set -u
mode=shown
if [ "$1" = run ] || [ "$1" = esc ]; then
    mode=$1
    tavro=$(realpath "$2")
    hostsim=$(realpath "$3")
else
    show=$(realpath "$1")
fi
export LC_ALL=C.UTF-8 LANG=C.UTF-8

if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIP: tmux is not installed; the display cannot be checked in a real terminal"
    exit 77
fi

if [ "$mode" != shown ]; then
    if ! "$tavro" --help | grep -q '^LINES='; then
        echo "SKIP: this tavro has no LINES= keyword"
        exit 77
    fi
    if ! "$hostsim" --help | grep -q -- '--lines'; then
        echo "SKIP: this tavro-hostsim serves one line only"
        exit 77
    fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-lines-XXXXXX")
socket="tavro-lines-$$"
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
    cat "$work/screen.txt" 2>/dev/null
    exit 1
}
cd "$work" || exit 1

# Row $2 (0-based) of the screen file $1.
row() { sed -n "$(($2 + 1))p" "$1"; }
# Columns $3 to $4 of row $2: characters, not bytes.
cells() {
    local text
    text=$(row "$1" "$2")
    printf '%s' "${text:$3:$(($4 - $3 + 1))}"
}
expect_cells() {
    local got
    got=$(cells screen.txt "$1" "$2" "$3")
    [ "$got" = "$4" ] || fail "row $1, columns $2 to $3: '$got', not '$4'"
}

# Shows $1 lines until done.txt exists; leaves the screen of the moment in screen.txt.
run_show() {
    local lines=$1
    rm -f done.txt exit.txt stty.txt
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
        "env TERM=xterm-256color '$show' $lines done.txt; echo \$? > exit.txt; stty -a > stty.txt; sleep 60"
    local seen=0 first_totals=
    for _ in $(seq 200); do
        tmux -L "$socket" capture-pane -p > screen.txt 2>/dev/null
        if grep -qF "IND\$FILE ON $lines LINES - Press ESC to abort" screen.txt; then
            totals=$(cells screen.txt 11 20 27)
            [ -z "$first_totals" ] && first_totals=$totals
            [ "$totals" != "$first_totals" ] && { seen=1; break; }
        fi
        sleep 0.05
    done
    [ "$seen" = 1 ] || fail "$lines lines: the display was not seen with moving totals"
}

end_show() {
    touch done.txt
    for _ in $(seq 100); do
        [ -s exit.txt ] && break
        sleep 0.05
    done
    [ -s exit.txt ] || fail "line_rows_show did not end"
    [ "$(cat exit.txt)" = 0 ] || fail "line_rows_show exit code $(cat exit.txt)"
    grep -qw -- '-icanon' stty.txt && fail "icanon left off"
    grep -qw -- '-echo' stty.txt && fail "echo left off"
    [ "$(tmux -L "$socket" display-message -p '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
    tmux -L "$socket" kill-server >/dev/null 2>&1
}

# The STATUS box's edges and shadow on rows 11 to 15, and the shadow below it.
check_status_box_frame() {
    for r in 11 12 13 14 15; do
        expect_cells "$r" 0 2 "▐▒▒"
        expect_cells "$r" 39 40 "░░"
        expect_cells "$r" 79 79 "▌"
    done
    expect_cells 10 17 22 "STATUS"
    expect_cells 16 5 40 "$(printf '░%.0s' $(seq 36))"
}

# Starts tavro in the terminal on a batch of six uploads of $1 bytes each, over
# three lines of the simulator.
run_six_uploads() {
    mkdir host
    : > batch.txt
    for n in 1 2 3 4 5 6; do
        head -c "$1" /dev/urandom > "up$n.bin"
        echo "PUT up$n.bin UP$n" >> batch.txt
    done
    start_three_lines
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
        "env TERM=xterm-256color '$tavro' run.prm @batch.txt; echo \$? > exit.txt; stty -a > stty.txt; sleep 60"
}

# Starts the simulator on three lines and writes run.prm for them.
start_three_lines() {
    "$hostsim" --link pty --lines 3 --host-dir host --cps 2000 --idle 30 --log sim.log > sim.out 2> sim.err &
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
LINES=3
ENTER=^M
RIGHT=^[[C
RESET=^R
REDISPLAY=^[r
CANCEL=^[2
TIMEOUT=10,2
PAUSE=1
LOGFILE=run.log
PRM
}

# ESC while every line transfers: each line's CANCEL, each job aborted.
if [ "$mode" = esc ]; then
    run_six_uploads 200000
    all_running=0
    for _ in $(seq 1200); do
        [ -s exit.txt ] && break
        tmux -L "$socket" capture-pane -p > screen.txt 2>/dev/null || break
        running=0
        for r in 12 13 14; do
            [[ "$(cells screen.txt "$r" 7 7)" = "→" && "$(cells screen.txt "$r" 20 27)" =~ [1-9] ]] && running=$((running + 1))
        done
        [ "$running" = 3 ] && { all_running=1; break; }
        sleep 0.05
    done
    [ "$all_running" = 1 ] || fail "the three lines were never seen transferring at once"
    tmux -L "$socket" send-keys Escape
    for _ in $(seq 400); do
        [ -s exit.txt ] && break
        sleep 0.05
    done
    [ -s exit.txt ] || fail "tavro did not end after ESC"
    [ "$(cat exit.txt)" = 1 ] || fail "tavro exit code $(cat exit.txt) after ESC, not 1"
    for line in 1 2 3; do
        cancels=$(grep -F '"key":"CANCEL"' sim.log | grep -cF "\"line\":$line")
        [ "$cancels" = 1 ] || fail "line $line sent $cancels CANCELs, not 1"
    done
    aborted=$(grep -c '^>  Transfer ABORTED by user\.$' run.log)
    [ "$aborted" = 3 ] || fail "$aborted journal records aborted by the user, not 3"
    grep -qw -- '-icanon' stty.txt && fail "icanon left off"
    grep -qw -- '-echo' stty.txt && fail "echo left off"
    [ "$(tmux -L "$socket" display-message -p '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
    echo "PASS: ESC on three lines: a CANCEL from each, three jobs aborted, the terminal itself again"
    exit 0
fi

# The real run: six uploads dealt to three lines.
if [ "$mode" = run ]; then
    run_six_uploads 16000
    seen_title=0 seen_together=0 seen_marked=0
    for _ in $(seq 1800); do
        [ -s exit.txt ] && break
        tmux -L "$socket" capture-pane -p > screen.txt 2>/dev/null || break
        grep -qF 'IND$FILE ON 3 LINES - Press ESC to abort' screen.txt && seen_title=1
        running=0
        for r in 12 13 14; do
            [ "$(cells screen.txt "$r" 7 7)" = "→" ] && running=$((running + 1))
        done
        [ "$running" -ge 2 ] && grep -qE 'Σ [23]/3 busy' screen.txt && seen_together=1
        for r in 9 10 11 12 13 14 15; do
            [[ "$(cells screen.txt "$r" 43 55)" =~ ^\ [123]\ up[1-6]\.bin ]] && seen_marked=1
        done
        sleep 0.05
    done
    [ -s exit.txt ] || fail "tavro did not end"
    [ "$(cat exit.txt)" = 0 ] || fail "tavro exit code $(cat exit.txt)"
    [ "$seen_title" = 1 ] || fail "the time box never named the 3 lines"
    [ "$seen_together" = 1 ] || fail "no two lines' rows were seen running at once"
    [ "$seen_marked" = 1 ] || fail "BATCH PROGRESS never marked a running job with its line"
    for n in 1 2 3 4 5 6; do
        cmp -s "up$n.bin" "host/UP$n" || fail "host file UP$n differs from up$n.bin"
    done
    grep -qw -- '-icanon' stty.txt && fail "icanon left off"
    [ "$(tmux -L "$socket" display-message -p '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
    tmux -L "$socket" capture-pane -p -J -S - > screen.txt
    summaries=$(grep -cE '^line [123]: PUT up[1-6]\.bin: 16000 bytes, ' screen.txt)
    [ "$summaries" = 6 ] || fail "$summaries summary lines named for their line, not 6"
    echo "PASS: six uploads on three lines, rows running together, jobs marked with their lines, summaries named"
    exit 0
fi

run_show 3
check_status_box_frame
expect_cells 11 7 18 "Σ 2/3 busy  "
expect_cells 12 4 18 " 1 √ FILE1.DAT "
expect_cells 13 4 18 " 2 ← FILE2.DAT "
expect_cells 14 4 18 " 3 → FILE3.DAT "
expect_cells 12 20 37 "     100     0   1"
expect_cells 14 29 37 "  300   0"
expect_cells 15 3 38 "                                    "
# BATCH PROGRESS: the newest job at the bottom, the running ones with their line.
expect_cells 13 43 55 " √ FILE1.DAT "
expect_cells 14 43 55 " 2 FILE2.DAT "
expect_cells 15 43 55 " 3 FILE3.DAT "
expect_cells 18 3 74 "               IND\$FILE ON 3 LINES - Press ESC to abort                 "
end_show

run_show 8
check_status_box_frame
expect_cells 11 7 18 "Σ 7/8 busy  "
expect_cells 12 4 18 " 6 ← FILE6.DAT "
expect_cells 13 4 18 " 7 → FILE7.DAT "
expect_cells 14 4 18 " 8 ← FILE8.DAT "
expect_cells 15 4 18 "+5 more lines  "
expect_cells 15 29 33 " 1400"
end_show

echo "PASS: rows of 3 lines and the busiest of 8, moving, with boxes, glyphs and the terminal intact"
