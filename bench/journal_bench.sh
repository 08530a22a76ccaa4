#!/bin/sh
# Labels per second with the system journal reachable and without, side by
# side in one run: the same binary, input and printer, each run in a private
# mount namespace whose /run/systemd is a fresh tmpfs. "With" starts a real
# systemd-journald there (its files in a temporary folder), "without" leaves
# the journal's socket missing, as on a system without journald. The runs
# alternate, so a change of the machine's load touches both alike.
#
#   bench/journal_bench.sh BINARY [RUNS] [LABELS]     (needs root: mounts)
#
# Prints tab-separated lines (figure, value, unit, how) for run-all.sh.
set -eu

binary=${1:?usage: journal_bench.sh BINARY [RUNS] [LABELS]}
runs=${2:-5}
labels=${3:-20000}
journald=/lib/systemd/systemd-journald

if [ "$(id -u)" -ne 0 ] || [ ! -x "$journald" ]; then
    echo "journal_bench.sh: needs root and $journald; skipped" >&2
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-journal-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# Keyboard mode, LABELS labels of 10 bytes, option 4.
awk -v n="$labels" 'BEGIN { printf "2\r%d\r", n; for (i = 1; i <= n; i++) printf "P%09d\r", i; printf "4\r" }' \
    >"$work/input"

# One timed run: prints the seconds the program took, then (with the journal)
# the number of its label entries that reached the journal's files.
one_run() {
    mode=$1
    rm -rf "$work/log" && mkdir -p "$work/log"
    unshare --mount --propagation private sh -c '
        set -eu
        mode=$1 binary=$2 input=$3 log=$4 journald=$5
        base=/run/systemd
        [ -d "$base" ] || base=/run
        mount -t tmpfs -o mode=0755 kelvane-bench "$base"
        mkdir -p /run/systemd/journal /run/log
        mount --bind "$log" /run/log
        if [ "$mode" = with ]; then
            "$journald" </dev/null >/dev/null 2>&1 &
            pid=$!
            tries=0
            while [ ! -S /run/systemd/journal/socket ] && [ $tries -lt 500 ]; do
                sleep 0.01
                tries=$((tries + 1))
            done
        fi
        start=$(date +%s%N)
        "$binary" --pause-ms 0 --printer /dev/null --scanner /dev/null <"$input" >/dev/null
        end=$(date +%s%N)
        echo $(((end - start) / 1000))
        if [ "$mode" = with ]; then
            kill "$pid"
            wait "$pid" || true
            journalctl -D /run/log/journal -t kelvane MESSAGE_ID=cc2a0004c75346118e23edf20e10a51d \
                -o cat | wc -l
        fi
    ' sh "$mode" "$binary" "$work/input" "$work/log" "$journald"
}

: >"$work/without"
: >"$work/with"
: >"$work/kept"
i=0
while [ $i -lt "$runs" ]; do
    one_run without >>"$work/without"
    one_run with >"$work/this"
    sed -n 1p "$work/this" >>"$work/with"
    sed -n 2p "$work/this" >>"$work/kept"
    i=$((i + 1))
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
without_us=$(median "$work/without")
with_us=$(median "$work/with")
kept=$(median "$work/kept")
rate() { awk -v n="$labels" -v us="$1" 'BEGIN { printf "%.0f", n / (us / 1e6) }'; }
how="$labels labels of 10 bytes into /dev/null, redirected input, median of $runs alternating runs"
printf 'labels per second, no journal reachable\t%s\tlabels/s\t%s\n' "$(rate "$without_us")" "$how"
printf 'labels per second, systemd-journald reachable\t%s\tlabels/s\t%s\n' "$(rate "$with_us")" "$how"
printf 'rate with the journal, against without\t%s\t%%\t%s\n' \
    "$(awk -v a="$with_us" -v b="$without_us" 'BEGIN { printf "%.1f", 100 * b / a }')" "$how"
printf 'label entries that reached the journal\t%s\tentries\tof %s labels, median of %s runs\n' \
    "$kept" "$labels" "$runs"
