#!/usr/bin/env bash
# Checks that loading each program or library maps none of GIO, GObject and
# GLib: only the GNOME proxy settings need them, and those load them when
# first read.
#
#   check-loaded.sh FILE...
set -euo pipefail
failures=0
for file in "$@"; do
    loaded=$(ldd "$file")
    if [ -z "$loaded" ]; then
        echo "FAIL: ldd read nothing from $file"
        exit 1
    fi
    if found=$(grep -E 'lib(gio|gobject|glib|gmodule)-2\.0\.so' <<<"$loaded"); then
        echo "FAIL: $file loads at start:"
        echo "$found"
        failures=$((failures + 1))
    fi
done
if [ $failures -ne 0 ]; then
    exit 1
fi
echo "OK: $# files load no GIO, GObject or GLib at start"
