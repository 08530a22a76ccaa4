#!/bin/sh
# Boots packing stations in containers and runs the station tests against them.
#   run.sh TEST_PROGRAM DEB [WORK_DIR]
# TEST_PROGRAM is kelvane_station_tests, DEB the package to install, WORK_DIR
# (default build-station) holds the cached Debian root and the stations' copies.
# Needs root, debootstrap, systemd-nspawn, nsenter and systemd-journal-remote.
# KELVANE_STATION_FILTER, when set, is the tests' --gtest_filter (the tests
# being worked on, say StationAdministrator.*).
# Whatever happens, no station is left running when it ends.
set -eu

usage="usage: run.sh TEST_PROGRAM DEB [WORK_DIR]"
[ $# -ge 2 ] && [ $# -le 3 ] || {
    echo "$usage" >&2
    exit 2
}
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
program=$1 deb=$2
mkdir -p "${3:-build-station}"
work=$(CDPATH='' cd -- "${3:-build-station}" && pwd)

fail() {
    echo "station: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "booting a station takes root"
[ -x "$program" ] || fail "no test program $program"

# Every process whose root lies in the work folder belongs to a station of
# this run; none may outlive it.
cleanup() {
    if [ -n "${tester:-}" ]; then
        kill -TERM "$tester" 2>/dev/null || true
        wait "$tester" 2>/dev/null || true
    fi
    for proc in /proc/[0-9]*; do
        case $(readlink "$proc/root" 2>/dev/null) in
        "$work"/*) kill -KILL "${proc#/proc/}" 2>/dev/null || true ;;
        esac
    done
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# What an earlier, failed run kept for a look.
rm -rf --one-file-system "$work"/boot-* "$work"/remote-*

started=$(date +%s)
"$here/prepare-root.sh" "$work/root-cache" "$deb" "$work/station-root"
echo "station: root ready in $(($(date +%s) - started)) s"

# The whole run is bounded: a test that hangs is ended, and with it its
# stations (their consoles close, and the sweep above catches the rest).
status=0
set -- "$program"
[ -z "${KELVANE_STATION_FILTER:-}" ] || set -- "$program" "--gtest_filter=$KELVANE_STATION_FILTER"
KELVANE_STATION_ROOT=$work/station-root timeout --kill-after=10 1800 "$@" \
    >"$work/test.log" 2>&1 &
tester=$!
wait "$tester" || status=$?
tester=
cat "$work/test.log"
grep '^station: ' "$work/test.log" || true
echo "station: tests done in $(($(date +%s) - started)) s"
exit "$status"
