#!/usr/bin/env bash
# Scanner benchmarks on the real program (see scanner_bench_tool.cpp):
#  1. the highest rate of fields that the program drains from its line without
#     an overflow: runs of FIELDS fields each, paced by an interval that a
#     bisection narrows down (an interval holds when PROBE_RUNS runs in a row
#     hold); the interval found is then run RUNS times;
#  2. the CPU time and the wake-ups while it waits for a field that does not
#     come, over IDLE_SECONDS, RUNS times.
# Medians are printed as a Markdown table; the raw lines of every run go to
# standard error.
#
# usage: bench/scanner_bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail

build=${1:-build}
tool="$build/bench/scanner_bench_tool"
kelvane="$build/kelvane"
fields=${FIELDS:-10000}
runs=${RUNS:-5}
idle_seconds=${IDLE_SECONDS:-2}
line_rate=240 # characters a second at 2400 baud, 10 bits a character

for file in "$tool" "$kelvane"; do
    [[ -x $file ]] || { echo "missing $file: build first" >&2; exit 2; }
done

# One drain run at an interval in microseconds; its line goes to stderr and
# into $last. Succeeds when every field became a label and the program ended
# normally.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
last=""
drain() {
    last=$("$tool" drain "$kelvane" "$fields" "$1" || true)
    echo "$last" >&2
    [[ $last == result=ok* ]]
}

value() { # value NAME LINE
    sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# An interval holds when PROBE_RUNS runs in a row end without an overflow;
# a run that overflows ends within a fraction of a second.
probe_runs=${PROBE_RUNS:-3}
holds() {
    local run
    for ((run = 0; run < probe_runs; run++)); do drain "$1" || return 1; done
}

# Bisection on the interval: $low fails (or is unpaced), $high holds.
if holds 0; then
    high=0
else
    low=0
    high=1000
    until holds "$high"; do
        low=$high
        high=$((high * 2))
        ((high <= 1000000)) || { echo "no interval up to 1 s holds" >&2; exit 1; }
    done
    while ((high - low > 2 && (high - low) * 20 > high)); do
        middle=$(((low + high) / 2))
        if holds "$middle"; then high=$middle; else low=$middle; fi
    done
fi

# The figures: RUNS runs at the interval found, every one of them without an
# overflow; where one overflows, the interval grows by a tenth and all runs
# are made again.
for _ in 1 2 3 4 5 6 7 8; do
    rates=()
    characters=()
    cpu=()
    silences=()
    failed=0
    for ((run = 0; run < runs; run++)); do
        if drain "$high"; then
            rates+=("$(value fields_per_second "$last")")
            characters+=("$(value characters_per_second "$last")")
            cpu+=("$(value cpu_us_per_field "$last")")
            silences+=("$(value longest_silence_ms "$last")")
        else
            failed=1
            break
        fi
    done
    ((failed)) || break
    high=$((high + high / 10 + 1))
done
((failed == 0)) || { echo "no interval held in all runs" >&2; exit 1; }

field_rate=$(printf '%s\n' "${rates[@]}" | median)
char_rate=$(printf '%s\n' "${characters[@]}" | median)
ratio=$(awk -v c="$char_rate" -v l="$line_rate" 'BEGIN { printf "%.1f", c / l }')

stat=()
sched=()
wakeups=()
for ((run = 0; run < runs; run++)); do
    line=$("$tool" idle "$kelvane" "$idle_seconds")
    echo "$line" >&2
    stat+=("$(value stat_ms "$line")")
    sched+=("$(value sched_ms "$line")")
    wakeups+=("$(value wakeups "$line")")
done

echo "load average before: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
echo
echo "| figure | median of $runs runs |"
echo "| --- | --- |"
echo "| pacing interval that holds for $fields fields | $high µs |"
echo "| fields drained a second | $field_rate |"
echo "| characters drained a second | $char_rate |"
echo "| ratio to the 2400-baud line rate ($line_rate characters a second) | $ratio |"
echo "| program CPU per field (label to /dev/null, screen update) | $(printf '%s\n' "${cpu[@]}" | median) µs |"
echo "| longest silence of the program's terminal while fields came | $(printf '%s\n' "${silences[@]}" | median) ms |"
echo "| CPU while a field is awaited, utime+stime over $idle_seconds s | $(printf '%s\n' "${stat[@]}" | median) ms |"
echo "| CPU of all threads by the scheduler's account over $idle_seconds s | $(printf '%s\n' "${sched[@]}" | median) ms |"
echo "| wake-ups (context switches of all threads) over $idle_seconds s | $(printf '%s\n' "${wakeups[@]}" | median) |"
