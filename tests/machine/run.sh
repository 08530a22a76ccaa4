#!/bin/sh
# Boots a packing station as a machine under QEMU and runs the machine tests
# against it.
#   run.sh TEST_PROGRAM DEB [WORK_DIR]
# TEST_PROGRAM is kelvane_machine_tests, DEB the package to install, WORK_DIR
# (default build-machine) holds the cached Debian root and its archives, and
# the disk, kernel and initrd made from them.
# Needs root (debootstrap, systemd-nspawn), qemu-system-x86_64 and mkfs.ext4.
# KVM where a guest really runs on it, else software emulation (TCG); which
# one is said. Whatever happens, no QEMU of this run is left running.
set -eu

here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
name=machine default_work=build-machine needs_root="making the machine's root"
# shellcheck source=../support/booted-run.sh
. "$here/../support/booted-run.sh"

# Every QEMU of this run wrote its process id into the work folder.
cleanup() {
    stop_tester
    for pidfile in "$work"/probe/qemu.pid "$work"/boot-*/qemu.pid; do
        if [ -f "$pidfile" ]; then kill -KILL "$(cat "$pidfile")" 2>/dev/null || true; fi
    done
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# What an earlier, failed run kept for a look.
rm -rf "$work"/boot-* "$work"/probe

started=$(date +%s)
"$here/prepare-disk.sh" "$work/root-cache" "$deb" "$work/disk"
echo "machine: disk ready in $(($(date +%s) - started)) s"

# /dev/kvm may open and still run no guest (nested virtualisation without the
# CPU's flags: the kernel never gets past its decompressor). A guest that
# prints the kernel's first line on its serial port within 20 s proves KVM.
accel=tcg
if [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
    mkdir -p "$work/probe"
    qemu-system-x86_64 -accel kvm -nodefaults -no-user-config -display none -m 256 \
        -kernel "$work/disk/vmlinuz" -append "console=ttyS0 panic=-1" -no-reboot \
        -serial "file:$work/probe/console" -pidfile "$work/probe/qemu.pid" \
        >"$work/probe/qemu.log" 2>&1 &
    probe=$!
    waited=0
    while [ "$waited" -lt 40 ] && kill -0 "$probe" 2>/dev/null; do
        if grep -q "Linux version" "$work/probe/console" 2>/dev/null; then
            accel=kvm
            break
        fi
        sleep 0.5
        waited=$((waited + 1))
    done
    kill -KILL "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
    rm -rf "$work/probe"
fi
if [ "$accel" = kvm ]; then
    echo "machine: KVM runs the guest"
else
    echo "machine: no working KVM here: software emulation (TCG)"
fi

# The whole run is bounded: a test that hangs is ended, and its QEMU with it.
run_bounded 900 env KELVANE_MACHINE_DISK="$work/disk" KELVANE_MACHINE_ACCEL="$accel" "$program"
echo "machine: tests done in $(($(date +%s) - started)) s"
exit "$status"
