# What the run scripts of the booted tests share (tests/station/run.sh,
# tests/machine/run.sh), sourced by them with their own arguments in place:
#   run.sh TEST_PROGRAM DEB [WORK_DIR]
# after they set `name` (their lines' prefix), `default_work` (WORK_DIR's
# default) and `needs_root` (what takes root). Sets program, deb and work
# (made, absolute); gives fail, run_bounded and stop_tester.
# shellcheck shell=sh
usage="usage: run.sh TEST_PROGRAM DEB [WORK_DIR]"
[ $# -ge 2 ] && [ $# -le 3 ] || {
    echo "$usage" >&2
    exit 2
}
program=$1 deb=$2
mkdir -p "${3:-$default_work}"
work=$(CDPATH='' cd -- "${3:-$default_work}" && pwd)

fail() {
    echo "$name: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "$needs_root takes root"
[ -x "$program" ] || fail "no test program $program"

# Runs COMMAND... for at most SECONDS: a test that hangs is ended. Its
# output goes to WORK/test.log and then to standard output; its exit status
# is left in `status`.
run_bounded() {
    seconds=$1
    shift
    status=0
    timeout --kill-after=10 "$seconds" "$@" >"$work/test.log" 2>&1 &
    tester=$!
    wait "$tester" || status=$?
    tester=
    cat "$work/test.log"
}

# Ends the test program if it still runs, as the script leaves.
stop_tester() {
    [ -n "${tester:-}" ] || return 0
    kill -TERM "$tester" 2>/dev/null || true
    wait "$tester" 2>/dev/null || true
}
