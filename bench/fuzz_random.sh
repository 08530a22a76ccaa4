#!/bin/sh
# Fuzzes the libFuzzer targets of fuzz/ for longer than the test's fuzz stage,
# each from a random seed, and keeps every input that makes a target fail in
# fuzz/regressions/<target>/, where the fuzz stage of scripts/test runs it
# from then on.
#   bench/fuzz_random.sh                    every target, 600 s each
#   bench/fuzz_random.sh key_decoder_fuzz   only the targets named
#   FUZZ_SECONDS=3600 bench/fuzz_random.sh  longer
# BUILD_DIR (build-fuzz) is the fuzz build, JOBS (4) the jobs that build it.
# The seed of each run is printed; the run starts from the target's kept inputs
# (fuzz/corpus/<target>, fuzz/regressions/<target>) and its new inputs go to a
# scratch folder that is removed at the end. Exits 1 when anything was found.
set -eu
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-600}
build=${BUILD_DIR:-build-fuzz}
jobs=${JOBS:-4}

CXX=clang++-16 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF -DKELVANE_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

if [ $# -eq 0 ]; then
    for target in "$build"/fuzz/*_fuzz; do
        [ -x "$target" ] && set -- "$@" "$(basename "$target")"
    done
fi

# A find is run again by itself as the fuzz stage runs it, with the address
# space not randomised; the fuzzing is too, so that a seed means the same there.
fixed_addresses="setarch $(uname -m) -R"
$fixed_addresses true 2>/dev/null || fixed_addresses=""

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
found=0
summary=""
for name in "$@"; do
    target=$build/fuzz/$name
    [ -x "$target" ] || { echo "no fuzz target $target" >&2; exit 2; }
    # libFuzzer takes 0 for a seed of its own choosing: draw one that is not.
    seed=$(($(od -An -N4 -tu4 /dev/urandom) % 2147483646 + 1))
    kept=
    for dir in "fuzz/corpus/$name" "fuzz/regressions/$name"; do
        [ -d "$dir" ] && kept="$kept $dir"
    done
    corpus=$scratch/$name
    artifacts=$scratch/$name-artifacts
    mkdir -p "$corpus" "$artifacts"
    echo "-- $(date -u +%H:%M:%S) $name: seed $seed, $seconds s"
    status=0
    # shellcheck disable=SC2086 # no kept folders: no more corpus arguments
    $fixed_addresses "$target" -seed="$seed" -max_total_time="$seconds" -reload=0 \
        -artifact_prefix="$artifacts/" "$corpus" $kept >"$scratch/$name.log" 2>&1 || status=$?
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$scratch/$name.log")
    result="no find"
    for input in "$artifacts"/*; do
        [ -f "$input" ] || continue
        # A kept input that fails again (the fault is back) is kept already.
        same=
        for earlier in "fuzz/regressions/$name"/*; do
            [ -f "$earlier" ] && cmp -s "$input" "$earlier" && same=$earlier
        done
        if [ -n "$same" ]; then
            echo "   a kept input fails again: $same"
            found=1
            result="kept input fails: $same"
            continue
        fi
        # crash-, leak-, timeout-, oom-: libFuzzer's kind of failure and the input's SHA-1.
        mkdir -p "fuzz/regressions/$name"
        keep=fuzz/regressions/$name/$(basename "$input")
        cp "$input" "$keep"
        found=1
        alone="fails when run by itself"
        $fixed_addresses "$target" "$keep" >/dev/null 2>&1 && alone="passes when run by itself: the failure needs the inputs before it"
        echo "   kept $keep ($alone)"
        result="kept $keep"
    done
    if [ "$status" -ne 0 ] && [ "$result" = "no find" ]; then
        result="failed without an input"
        found=1
    fi
    if [ "$status" -ne 0 ]; then
        grep -E "ERROR|runtime error|SUMMARY" "$scratch/$name.log" | head -n 5 | sed 's/^/   /'
    fi
    summary="$summary$name: seed $seed, ${runs:+$runs runs, }$result
"
done

echo
echo "== random-seed fuzzing, $seconds s a target"
printf '%s' "$summary"
if [ "$found" -eq 1 ]; then
    echo
    echo "The fuzz stage runs each kept input from now on. Commit it with the fix and"
    echo "a unit test of the shortest input that shows the fault; the shortest one:"
    echo "  $build/fuzz/TARGET -minimize_crash=1 -runs=100000 -exact_artifact_path=SHORT INPUT"
    exit 1
fi
