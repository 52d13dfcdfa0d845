#!/usr/bin/env bash
# Checks that a Windows DLL loads nothing a host would not have or get with
# it: the system's own DLLs and the listed ones shipped beside it.
#
#   check-imports.sh DLL SHIPPED_DLL...
# OBJDUMP names the target's objdump.
set -euo pipefail
dll=$1
shift
shipped=" $* "
imports=$("${OBJDUMP:-objdump}" -p "$dll" | sed -nE 's/^[[:space:]]*DLL Name: (.*)$/\1/p' | sort -u)
if [ -z "$imports" ]; then
    echo "FAIL: no imports read from $dll"
    exit 1
fi
failures=0
while IFS= read -r name; do
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$name")
    case $lower in
        kernel32.dll | advapi32.dll | user32.dll | ws2_32.dll | crypt32.dll | bcrypt.dll | \
            winhttp.dll | secur32.dll | msvcrt.dll | ole32.dll | shell32.dll | normaliz.dll | \
            iphlpapi.dll | wldap32.dll | api-ms-win-*)
            continue ;;
    esac
    if [[ $shipped != *" $name "* ]]; then
        echo "FAIL: $dll loads $name, which is neither a system DLL nor shipped beside it"
        failures=$((failures + 1))
    fi
done <<<"$imports"
if [ $failures -ne 0 ]; then
    exit 1
fi
echo "OK: $(wc -l <<<"$imports") DLLs loaded by $dll, all from the system or shipped"
