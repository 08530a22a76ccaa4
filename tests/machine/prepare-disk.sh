#!/bin/sh
# Makes the disk of a packing station that boots as a machine of its own: the
# station's root (tests/station/prepare-root.sh) with Debian's kernel and udev,
# the kiosk preseeded on tty1, the printer on /dev/lp0 and the scanner on the
# FTDI USB serial, the test's management line on ttyS0, as an ext4 image; and
# the kernel and initrd from that root, for QEMU's -kernel and -initrd.
#   prepare-disk.sh CACHE_DIR DEB OUT_DIR
# OUT_DIR gets disk.img, vmlinuz and initrd.img. The debootstrapped base and
# its archives stay in CACHE_DIR.
set -eu

usage="usage: prepare-disk.sh CACHE_DIR DEB OUT_DIR"
[ $# -eq 3 ] || {
    echo "$usage" >&2
    exit 2
}
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
cache=$1 deb=$2 out=$3

fail() {
    echo "prepare-disk: $*" >&2
    exit 1
}

mkdir -p "$out"
root=$out/root
# The FTDI's stable link: its serial number is the one machine.cpp gives QEMU.
ftdi=/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_KV0001-if00-port0
KELVANE_ROOT_CONSOLE=tty1 KELVANE_ROOT_PACKAGES="linux-image-amd64 udev kmod" \
    KELVANE_ROOT_ANSWERS="kelvane kelvane/printer string /dev/lp0
kelvane kelvane/scanner string $ftdi" \
    "$here/../station/prepare-root.sh" "$cache" "$deb" "$root"

# The management line; the kernel's console is on it too, and no login prompt.
install -m 0755 "$here/control-line.sh" "$root/usr/local/sbin/kelvane-test-control"
install -m 0644 "$here/test-control.service" "$root/etc/systemd/system/test-control.service"
systemctl --root="$root" --quiet enable test-control.service
systemctl --root="$root" --quiet mask serial-getty@ttyS0.service
printf '/dev/vda / ext4 rw,relatime 0 1\n' >"$root/etc/fstab"
printf '127.0.0.1\tlocalhost\n127.0.1.1\tstation\n' >"$root/etc/hosts"

set -- "$root"/boot/vmlinuz-*
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    fail "no single kernel in $root/boot"
fi
kernel=$1
initrd=$root/boot/initrd.img-${kernel#"$root"/boot/vmlinuz-}
[ -f "$initrd" ] || fail "no initrd for $(basename "$kernel")"
cp "$kernel" "$out/vmlinuz"
cp "$initrd" "$out/initrd.img"

# Room for the journal and a reinstallation beside what the root holds.
size=$(($(du -sm "$root" | cut -f1) + 512))
rm -f "$out/disk.img"
mkfs.ext4 -q -F -L station -d "$root" "$out/disk.img" "${size}M" ||
    fail "mkfs.ext4 could not make the disk from $root"
rm -rf --one-file-system "$root"
echo "prepare-disk: $out/disk.img (${size} MiB), $(basename "$kernel")"
