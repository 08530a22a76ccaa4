#!/bin/sh
# piuparts on the package, from the station's cached Debian 12 root: install,
# remove and purge with nothing left behind, and the upgrade from 1.2.0 (a
# package of 1.2.0's form made from this one, offered by a local archive).
#   piuparts.sh DEB BASE_ROOT WORK_DIR
# Needs root and piuparts.
set -eu

usage="usage: piuparts.sh DEB BASE_ROOT WORK_DIR"
[ $# -eq 3 ] || {
    echo "$usage" >&2
    exit 2
}
deb=$(realpath "$1") base=$(realpath "$2") work=$3
fail() {
    echo "piuparts: $*" >&2
    exit 1
}
[ -f "$deb" ] || fail "no package $deb"
[ -d "$base" ] || fail "no root $base"
rm -rf "$work"
mkdir -p "$work/archive" "$work/tmp"
work=$(realpath "$work")

# 1.2.0's form: no questions, no preinst or prerm, the settings file a
# conffile, a unit without a runtime folder.
old=$work/old
dpkg-deb -R "$deb" "$old"
rm -f "$old/DEBIAN/config" "$old/DEBIAN/templates" "$old/DEBIAN/preinst" "$old/DEBIAN/prerm"
sed -i '/^RuntimeDirectory=/d' "$old/lib/systemd/system/kelvane@.service"
sed -i 's/^Version: .*/Version: 1.2.0/' "$old/DEBIAN/control"
cat >"$old/DEBIAN/postinst" <<'SCRIPT'
#!/bin/sh
set -e
[ "$1" != configure ] || getent passwd kelvane >/dev/null ||
    adduser --system --group --quiet --no-create-home --home /nonexistent kelvane
SCRIPT
printf '#!/bin/sh\nexit 0\n' >"$old/DEBIAN/postrm"
mkdir -p "$old/etc/default"
cp "$old/usr/share/kelvane/kelvane.default" "$old/etc/default/kelvane"
echo /etc/default/kelvane >"$old/DEBIAN/conffiles"
dpkg-deb -b "$old" "$work/archive/kelvane_1.2.0_amd64.deb" >/dev/null
rm -rf "$old"
(cd "$work/archive" && dpkg-scanpackages . /dev/null >Packages 2>/dev/null)

# The archive piuparts fetches the base's packages from, as prepare-root.sh
# found it (the first deb822 or one-line entry of the host for bookworm).
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || fail "no archive in /etc/apt/sources*"

status=0
echo "piuparts: install, remove, purge"
piuparts -d bookworm -m "$mirror" --existing-chroot="$base" --no-upgrade-test \
    --tmpdir="$work/tmp" -l "$work/install.log" "$deb" >/dev/null 2>&1 || status=$?
tail -n 3 "$work/install.log"
[ "$status" -eq 0 ] || fail "install and purge failed (log: $work/install.log)"
echo "piuparts: the upgrade from 1.2.0"
piuparts -d bookworm -m "$mirror" --existing-chroot="$base" --bindmount="$work/archive" \
    --extra-repo="deb [trusted=yes] file://$work/archive ./" \
    --tmpdir="$work/tmp" -l "$work/upgrade.log" "$deb" >/dev/null 2>&1 || status=$?
tail -n 3 "$work/upgrade.log"
[ "$status" -eq 0 ] || fail "the upgrade from 1.2.0 failed (log: $work/upgrade.log)"
grep -q "Unpacking kelvane ($(dpkg-deb -f "$deb" Version)) over (1.2.0)" "$work/upgrade.log" ||
    fail "piuparts did not upgrade from 1.2.0 (log: $work/upgrade.log)"
echo "piuparts: passed"
