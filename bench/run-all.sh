#!/bin/sh
# Builds Kelvane for release and runs every benchmark, then prints one table.
#
#   bench/run-all.sh              full runs (about five minutes)
#   QUICK=1 bench/run-all.sh      fewer runs and labels, for a first look
#   BUILD_DIR=/path bench/run-all.sh
#   SOAK=1 bench/run-all.sh       also the print route's soak (a few minutes more)
#
# The scanner benchmarks (scanner_bench.sh) follow with a table of their own;
# their raw lines go to scanner-bench.log in the build directory.
# The figures are medians of several runs; see bench/README.md.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD_DIR:-$repo/build-bench}
jobs=$(nproc 2>/dev/null || echo 4)

log="$build/bench-build.log"
mkdir -p "$build"
if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=ON \
        -DKELVANE_BENCH=ON &&
    cmake --build "$build" -j "$jobs" --target kelvane screen_bytes_tool terminal_bytes_tool \
        idle_cpu_tool startup_tool label_rate_tool scanner_bench_tool print_system_tool \
        print_route_soak_tool; } \
        >"$log" 2>&1; then
    cat "$log" >&2
    echo "run-all.sh: the build failed (log: $log)" >&2
    exit 1
fi

if [ "${QUICK:-0}" = 1 ]; then
    runs=1
    count=2000
else
    runs=""
    count=20000
fi
with_runs() {
    if [ -n "$runs" ]; then "$@" --runs "$runs"; else "$@"; fi
}

results=$(mktemp)
trap 'rm -f "$results"' EXIT INT TERM

tools="$build/bench"
with_runs "$tools/screen_bytes_tool" >>"$results"
with_runs "$tools/terminal_bytes_tool" >>"$results"
with_runs "$tools/idle_cpu_tool" >>"$results"
with_runs "$tools/startup_tool" >>"$results"
with_runs "$tools/label_rate_tool" --count "$count" >>"$results"
# Labels with the system journal reachable and without (root only: it mounts).
"$here/journal_bench.sh" "$build/kelvane" "${runs:-5}" "$count" >>"$results"
# A private CUPS scheduler needs root; elsewhere the print system's figures are left out.
if [ "$(id -u)" -eq 0 ]; then "$tools/print_system_tool" >>"$results"; fi
# 10,000 labels through a failing way: a few minutes, so only when asked for.
if [ "${SOAK:-0}" = 1 ]; then "$tools/print_route_soak_tool" >>"$results"; fi

cpu=$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //')
echo "Kelvane benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, ${cpu:-unknown CPU}"
echo
awk -F '\t' '
    { name[NR] = $1; value[NR] = $2; unit[NR] = $3; note[NR] = $4
      if (length($1) > width) width = length($1) }
    END {
        printf "| %-*s | %12s | %-16s | %s\n", width, "figure", "value", "unit", "how"
        for (i = 1; i <= NR; i++)
            printf "| %-*s | %12s | %-16s | %s\n", width, name[i], value[i], unit[i], note[i]
    }' "$results"

echo
echo "Scanner line:"
echo
if [ "${QUICK:-0}" = 1 ]; then
    FIELDS=2000 RUNS=1 PROBE_RUNS=1 bash "$here/scanner_bench.sh" "$build" 2>"$build/scanner-bench.log"
else
    bash "$here/scanner_bench.sh" "$build" 2>"$build/scanner-bench.log"
fi
