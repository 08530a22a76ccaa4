#!/bin/sh
# The test's management line, on ttyS0 of the machine: it runs the commands
# that come on the line as root and answers each with its exit status and its
# output. The kiosk's console and the scanner's lines are never this one.
#
# A request is one line: an id and the command's text, base64-encoded. The
# answer is one line too: "=KM= ID STATUS OUTPUT", the output base64-encoded,
# so that no byte of it can end the answer early or act on the line.
set -u
stty raw -echo 115200 2>/dev/null
# The kernel's console is this line as well: from here on it keeps quiet.
dmesg --console-level 1 2>/dev/null
# The console keeps the characters written to it from its first read of
# /dev/vcsu1 on; before, it rebuilds them from the font's glyphs.
head -c 4 /dev/vcsu1 >/dev/null 2>&1
printf '\n=KM-READY=\n'
while IFS=' ' read -r id command; do
    [ -n "$id" ] || continue
    if ! printf '%s' "$command" | base64 -d >/run/test-command 2>/dev/null; then
        printf '\n=KM= %s 254 \n' "$id"
        continue
    fi
    sh /run/test-command </dev/null >/run/test-output 2>&1
    status=$?
    printf '\n=KM= %s %s %s\n' "$id" "$status" "$(base64 -w0 /run/test-output)"
done
