#!/bin/sh
# Builds every fuzz/<name>_fuzz.cpp with libFuzzer, ASan and UBSan against
# the program's sources (src/*/*.cpp) into fuzz/build/, replays the kept crash
# inputs of each target, then fuzzes each target for the given seconds.
# New crash inputs are kept in fuzz/regressions/<name>/.
#   fuzz/run.sh [seconds per target, default 10]
set -eu

seconds=${1:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
fuzz=$root/fuzz
build=$fuzz/build
cxx=${CXX_FUZZ:-clang++}
flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
libs=${FUZZ_LIBS:-$(pkg-config --libs ncursesw 2>/dev/null || echo -lncursesw)}

mkdir -p "$build/obj"
rm -f "$build"/obj/*.o

# The program's sources, all but main.cpp, compiled once for every target.
ls "$root"/src/*/*.cpp | xargs -P "$(nproc)" -I{} sh -c '
    src={}; obj='"$build"'/obj/$(echo "${src#'"$root"'/src/}" | tr / _).o
    '"$cxx $flags"' -fsanitize=fuzzer-no-link -DTAVRO_VERSION=\"fuzz\" -I'"$root"'/src -c "$src" -o "$obj"'

status=0
for target_source in "$fuzz"/*_fuzz.cpp; do
    name=$(basename "$target_source" _fuzz.cpp)
    binary=$build/$name
    corpus=$build/corpus/$name
    kept=$fuzz/regressions/$name
    mkdir -p "$corpus" "$kept"
    $cxx $flags -fsanitize=fuzzer -I"$root/src" -I"$fuzz" "$target_source" "$build"/obj/*.o $libs -o "$binary"

    if ls "$kept"/* >/dev/null 2>&1; then
        echo "== $name: replaying kept inputs"
        "$binary" "$kept"/* || status=1
    fi

    dict=""
    [ -f "$fuzz/$name.dict" ] && dict="-dict=$fuzz/$name.dict"
    echo "== $name: fuzzing for $seconds s"
    "$binary" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$kept/" $dict "$corpus" || status=1
done
exit $status
