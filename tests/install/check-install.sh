#!/bin/sh
# Installs a build tree into a temporary DESTDIR and checks what lands there:
# the binary runs, and the manual page renders without a single warning.
#   check-install.sh BUILD_DIR VERSION PREFIX UNIT_DIR DEFAULT_FILE
# (UNIT_DIR and DEFAULT_FILE as absolute paths: where the build puts the kiosk
# unit and its settings file)
set -eu

usage="usage: check-install.sh BUILD_DIR VERSION PREFIX UNIT_DIR DEFAULT_FILE"
[ $# -eq 5 ] || {
    echo "$usage" >&2
    exit 2
}
build=$1 expected=$2 prefix=$3 unitdir=$4 defaults=$5
stage=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-install.XXXXXX")
trap 'rm -rf "$stage" "$stage.log"' EXIT INT TERM

fail() {
    echo "check-install: $*" >&2
    exit 1
}

# What the install takes, in case only some targets were built.
cmake --build "$build" --target kelvane kelvane_docs >"$stage.log" 2>&1 || {
    cat "$stage.log" >&2
    fail "cannot build the installed files"
}
DESTDIR=$stage cmake --install "$build" >"$stage.log" 2>&1 || {
    cat "$stage.log" >&2
    fail "cmake --install failed"
}
root=$stage$prefix

for file in \
    "$root/bin/kelvane" \
    "$root/share/man/man1/kelvane.1.gz" \
    "$root/share/doc/kelvane/copyright" \
    "$root/share/bash-completion/completions/kelvane" \
    "$root/lib/systemd/catalog/kelvane.catalog" \
    "$root/share/kelvane/kelvane.default" \
    "$root/share/kelvane/kiosk-units.sh" \
    "$stage$unitdir/kelvane@.service"; do
    [ -f "$file" ] || fail "missing ${file#"$stage"}"
done
[ -x "$root/bin/kelvane" ] || fail "bin/kelvane is not executable"
source_dir=$(CDPATH='' cd -- "$(dirname -- "$0")/../.." && pwd)
if [ -f "$source_dir/README.md" ]; then
    [ -f "$root/share/doc/kelvane/README.md" ] || fail "missing $prefix/share/doc/kelvane/README.md"
fi
# The guides the README links to, beside it.
for guide in "$source_dir"/docs/*.md; do
    [ -f "$guide" ] || continue
    name=docs/$(basename "$guide")
    [ -f "$root/share/doc/kelvane/$name" ] || fail "missing $prefix/share/doc/kelvane/$name"
done

# The unit must start the binary where it was installed and read the settings
# file where it was installed.
unit=$stage$unitdir/kelvane@.service
grep -qx "ExecStart=$prefix/bin/kelvane" "$unit" || fail "the unit does not run $prefix/bin/kelvane"
grep -qx "EnvironmentFile=-$defaults" "$unit" || fail "the unit does not read $defaults"

# The page's header names the version it documents.
gzip -dc "$root/share/man/man1/kelvane.1.gz" | grep -q "^\.TH KELVANE 1 .* \"kelvane $expected\"" ||
    fail "the manual page's .TH line does not name kelvane $expected"

# Every warning of man or groff fails the check, on an ASCII and on a UTF-8
# terminal.
for locale in C C.UTF-8; do
    warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$root/share/man/man1/kelvane.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page has warnings in the locale $locale: $warnings"
done
page=$(MANWIDTH=80 man -l "$root/share/man/man1/kelvane.1.gz" 2>/dev/null | col -b)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT DEVICES PERMISSIONS KEYS \
    "EXIT STATUS" DIAGNOSTICS FILES EXAMPLES "SEE ALSO"; do
    printf '%s\n' "$page" | grep -qx "$section" || fail "the manual page has no $section section"
done

# The completion loads in bash and offers the options.
if command -v bash >/dev/null; then
    offered=$(bash -c '. "$1"; COMP_WORDS=(kelvane --); COMP_CWORD=1; _kelvane
                       printf "%s\n" "${COMPREPLY[@]}"' _ \
        "$root/share/bash-completion/completions/kelvane")
    for option in --scanner --printer --pause-ms --log-data --check --check-settings --list-devices --help --version; do
        printf '%s\n' "$offered" | grep -qx -- "$option" || fail "the completion does not offer $option"
    done
fi

# journalctl indexes the catalog and finds an entry for every id the program
# writes (the unit test of the ids reads the same file).
if command -v journalctl >/dev/null; then
    catalog_root=$stage/catalog-root
    mkdir -p "$catalog_root/usr/lib/systemd/catalog" "$catalog_root/var/lib/systemd/catalog"
    cp "$root/lib/systemd/catalog/kelvane.catalog" "$catalog_root/usr/lib/systemd/catalog/"
    journalctl --root="$catalog_root" --update-catalog >"$stage.log" 2>&1 || {
        cat "$stage.log" >&2
        fail "journalctl cannot index the catalog"
    }
    listed=$(journalctl --root="$catalog_root" --list-catalog | grep -c ' kelvane: ' || true)
    in_file=$(grep -c '^-- [0-9a-f]\{32\}$' "$root/lib/systemd/catalog/kelvane.catalog")
    [ "$listed" -eq "$in_file" ] && [ "$listed" -gt 0 ] ||
        fail "journalctl lists $listed of the catalog's $in_file entries"
fi

version=$("$root/bin/kelvane" --version) || fail "kelvane --version failed"
[ "$version" = "kelvane $expected" ] || fail "kelvane --version printed '$version', not 'kelvane $expected'"

echo "check-install: the installed tree is complete"
