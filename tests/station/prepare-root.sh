#!/bin/sh
# Makes the root of a packing station: Debian 12 with systemd, the package
# installed with the console preseeded (the kiosk enabled on the console in
# place of its login prompt), the package itself at /root/kelvane.deb, and a
# persistent journal.
#   prepare-root.sh CACHE_DIR DEB ROOT
# The debootstrapped base is kept in CACHE_DIR, one folder per package set, so
# that only the first run downloads; ROOT is made anew from it each time.
# A station that boots as a machine of its own sets in the environment:
#   KELVANE_ROOT_CONSOLE   the kiosk's console answer (default: console)
#   KELVANE_ROOT_PACKAGES  more packages for the base (a kernel, udev, ...)
#   KELVANE_ROOT_ANSWERS   more debconf answers, one line each, for the install
set -eu

usage="usage: prepare-root.sh CACHE_DIR DEB ROOT"
[ $# -eq 3 ] || {
    echo "$usage" >&2
    exit 2
}
cache=$1 deb=$2 root=$3
suite=bookworm
console=${KELVANE_ROOT_CONSOLE:-console}

fail() {
    echo "prepare-root: $*" >&2
    exit 1
}
[ -f "$deb" ] || fail "no package $deb"

# The archive apt uses on this machine: the first URI given for the suite, in
# a deb822 .sources file or a one-line sources.list entry.
archive() {
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v suite="$suite" '
            function found() { if (deb && ok && uri != "") { print uri; exit } }
            /^[ \t]*$/ { found(); uri = ""; ok = 0; deb = 0; next }
            /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
            /^URIs:/ { uri = $2 }
            /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) ok = 1 }
            END { found() }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk -v suite="$suite" '$1 == "deb" {
            i = 2
            if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
            if ($(i + 1) == suite) { print $i; exit } }' "$file"
    done
}
mirror=$(archive | head -n 1)
[ -n "$mirror" ] || fail "apt has no archive for $suite in /etc/apt/sources*"

# systemd boots the station; journal-remote carries systemd-journal-upload; the
# rest are the package's own dependencies, so that dpkg -i finds them all.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/:any//; s/[[:space:]]//g' |
    grep -v '^$')
# perl-modules-5.36 holds Term::ReadLine, which debconf's readline frontend takes.
# shellcheck disable=SC2086 # one package a word
packages=$(printf '%s\n' systemd systemd-sysv dbus systemd-journal-remote perl-modules-5.36 $depends \
    ${KELVANE_ROOT_PACKAGES:-} |
    sort -u | tr '\n' ',')
packages=${packages%,}
key=$(printf '%s %s %s\n' "$suite" "$mirror" "$packages" | sha256sum | cut -c1-16)
base=$cache/root-$key

if [ ! -d "$base" ]; then
    echo "prepare-root: debootstrap $suite from $mirror with $packages"
    mkdir -p "$cache"
    partial=$cache/partial-$key
    rm -rf "$partial"
    # The downloaded archives stay too: a new package set downloads only what is new.
    mkdir -p "$cache/archives"
    debootstrap --variant=minbase --include="$packages" \
        --cache-dir="$(CDPATH='' cd -- "$cache/archives" && pwd)" "$suite" "$partial" "$mirror" ||
        fail "debootstrap failed (log: $partial/debootstrap/debootstrap.log)"
    rm -rf "$partial"/var/cache/apt/archives/*.deb "$partial"/var/lib/apt/lists/*_Packages
    # Older package sets are of no more use.
    for old in "$cache"/root-*; do
        [ "$old" = "$base" ] || rm -rf "$old"
    done
    mv "$partial" "$base"
fi

rm -rf "$root"
mkdir -p "$(dirname "$root")"
cp -a "$base" "$root"

# Not in /tmp: systemd-nspawn mounts a new one there. The package stays in
# the root for the tests that install it again with answers of their own.
cp "$deb" "$root/root/kelvane.deb"
machine=kelvane-prepare-$$
# The kiosk on the console, as a site preseeds it: the postinst enables
# kelvane@CONSOLE and masks that console's login prompt. systemctl is out of
# the way meanwhile, as in a debootstrap that configures systemd after this
# package: the links the postinst makes then are what the stations boot with.
systemd-nspawn -q -D "$root" --machine="$machine" --register=no --keep-unit --link-journal=no \
    --pipe sh -c 'printf "kelvane kelvane/console string %s\n%s\n" "$1" "$2" | debconf-set-selections &&
        mv /usr/bin/systemctl /usr/bin/systemctl.later && status=0 &&
        { DEBIAN_FRONTEND=noninteractive dpkg -i /root/kelvane.deb || status=$?; } &&
        mv /usr/bin/systemctl.later /usr/bin/systemctl && exit "$status"' \
    prepare "$console" "${KELVANE_ROOT_ANSWERS:-}" </dev/null ||
    fail "dpkg -i of $(basename "$deb") failed in the station"
# systemd-nspawn leaves an empty folder of the machine's name under /run.
rmdir "/run/systemd/nspawn/propagate/$machine" 2>/dev/null || true
case $console in
console) login=console-getty.service ;;
*) login=getty@$console.service ;;
esac
systemctl --root="$root" --quiet is-enabled "kelvane@$console.service" ||
    fail "the preseeded console did not enable kelvane@$console"
[ "$(systemctl --root="$root" is-enabled "$login" 2>/dev/null)" = masked ] ||
    fail "the preseeded console did not mask $login"
echo station >"$root/etc/hostname"
# A persistent journal, read from the host after the station is off.
mkdir -p "$root/var/log/journal" "$root/etc/systemd/journald.conf.d"
printf '[Journal]\nStorage=persistent\n' >"$root/etc/systemd/journald.conf.d/station.conf"
: >"$root/etc/machine-id"
echo "prepare-root: $root"
