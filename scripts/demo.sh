#!/usr/bin/env bash
# A first run for a new user: tavro uploads a sample file to the simulated host
# (tavro-hostsim, a protocol converter and IND$FILE host in one process), downloads it
# back, and the two copies are compared.
set -u
build=${1:-build}
tavro=$(realpath -m "$build/tavro")
hostsim=$(realpath -m "$build/sim/tavro-hostsim")
cps=${DEMO_CPS:-3840}

for program in "$tavro" "$hostsim"; do
    if [ ! -x "$program" ]; then
        echo "demo: $program is not built (run make first)"
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-demo.XXXXXX")
mkdir -p "$work/host"
sample="$work/sample.dat"
back="$work/back.dat"

# Text lines with CR LF ends, then every byte value once, so that all four shift sets of
# the frame code are used.
for i in $(seq 1 150); do
    printf 'Line %03d of the TAVRO demo file: the quick brown fox jumps over the lazy dog.\r\n' "$i"
done > "$sample"
for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done >> "$sample"

cat > "$work/DEMO.PRM" <<PRM
; Parameter file of the demo: a VT100 converter at a line rate you can watch.
TERMTYPE=VT100
TIMEOUT=10,3
LOGFILE=$work/demo.jnl
TRACEFILE=$work/demo.trc
PRM

# One simulator per transfer: a pseudo-terminal that a client has made exclusive stays so
# for the next opener unless that one is privileged.
sim=""
device=""
start_hostsim() {
    rm -f "$work/device.txt"
    "$hostsim" --cps "$cps" --host-dir "$work/host" --idle 30 \
        --log "$work/hostsim-$1.log" > "$work/device.txt" 2>> "$work/hostsim.err" &
    sim=$!
    device=""
    for _ in $(seq 1 100); do
        device=$(sed -n 's/^DEVICE=//p' "$work/device.txt" 2>/dev/null)
        [ -n "$device" ] && return 0
        sleep 0.05
    done
    echo "demo: tavro-hostsim did not start:"
    cat "$work/hostsim.err"
    kill "$sim" 2>/dev/null
    return 1
}
stop_hostsim() {
    for _ in $(seq 1 40); do
        kill -0 "$sim" 2>/dev/null || break
        sleep 0.05
    done
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
}

cd "$work" || exit 1

# One transfer against a simulator of its own: direction, PC file; leaves its exit code in $?.
transfer() {
    start_hostsim "$1" || return 1
    echo "demo: the converter is at $device"
    echo "demo: tavro DEMO.PRM $2 $3 DEMO DATA A"
    "$tavro" DEMO.PRM "$2" "$3" DEMO DATA A "/DEVICE=$device" /PAUSE=1
    local status=$?
    stop_hostsim
    return $status
}

echo "demo: starting tavro-hostsim at $cps characters per second (host files in $work/host)"
transfer put PUT sample.dat
put=$?
echo "demo: upload finished with exit code $put"
transfer get GET back.dat
get=$?
echo "demo: download finished with exit code $get"

echo "demo: host side:"
sed 's/^/  /' "$work/hostsim.err"

result=1
if [ -f "$work/host/DEMO" ] && cmp -s "$sample" "$work/host/DEMO"; then
    echo "demo: the host holds an exact copy of the sample ($(wc -c < "$sample") bytes)"
else
    echo "demo: the host copy is missing or differs from the sample"
fi
if [ -f "$back" ] && cmp "$sample" "$back"; then
    echo "demo: the downloaded file is identical to the sample"
    result=0
else
    echo "demo: the downloaded file is missing or differs from the sample"
fi
if [ -s "$work/demo.jnl" ]; then
    echo "demo: journal records:"
    sed 's/^/  /' "$work/demo.jnl"
fi
echo "demo: journal:        $work/demo.jnl"
echo "demo: trace:          $work/demo.trc"
echo "demo: line logs:      $work/hostsim-put.log $work/hostsim-get.log"
exit $result
