#!/bin/sh
# Boots packing stations in containers and runs the station tests against them.
#   run.sh TEST_PROGRAM DEB [WORK_DIR]
# TEST_PROGRAM is kelvane_station_tests, DEB the package to install, WORK_DIR
# (default build-station) holds the cached Debian root and the stations' copies.
# Needs root, debootstrap, systemd-nspawn, nsenter and systemd-journal-remote;
# piuparts, where installed, checks the package from the same Debian root.
# KELVANE_STATION_FILTER, when set, is the tests' --gtest_filter (the tests
# being worked on, say StationAdministrator.*).
# Whatever happens, no station is left running when it ends.
set -eu

here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
name=station default_work=build-station needs_root="booting a station"
# shellcheck source=../support/booted-run.sh
. "$here/../support/booted-run.sh"

# Every process whose root lies in the work folder belongs to a station of
# this run; none may outlive it.
cleanup() {
    stop_tester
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
set -- "$program"
[ -z "${KELVANE_STATION_FILTER:-}" ] || set -- "$program" "--gtest_filter=$KELVANE_STATION_FILTER"
run_bounded 1800 env KELVANE_STATION_ROOT="$work/station-root" "$@"
grep '^station: ' "$work/test.log" || true

# piuparts from the same Debian root: install, purge and the upgrade from 1.2.0.
if [ -n "${KELVANE_STATION_FILTER:-}" ]; then
    echo "station: a filter is set: piuparts is not run"
elif command -v piuparts >/dev/null; then
    set -- "$work"/root-cache/root-*
    "$here/piuparts.sh" "$deb" "$1" "$work/piuparts" || status=1
else
    echo "station: piuparts is not installed: its checks are not run"
fi
echo "station: tests done in $(($(date +%s) - started)) s"
exit "$status"
