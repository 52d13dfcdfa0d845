#!/usr/bin/env bash
# Checks the dynamic symbol table of the shared library against two lists.
#
#   check-exports.sh LIBRARY EXPORTED_LIST FORBIDDEN_LIST
#
# Symbols are read with `nm -D --defined-only -C`, or for a Windows DLL from
# its export table (`objdump -p`, OBJDUMP names the target's objdump) and
# demangled with c++filt, then tidied before matching:
# "std::__cxx11::basic_string<char, ...>" becomes "std::string" and
# "[abi:cxx11]" tags are dropped.
#
# EXPORTED_LIST: one extended regular expression per line, matched against the
# whole tidied name. A plain line is required: some exported symbol must match
# it. A line starting with "pending " names a family that is allowed but not yet
# required (remove the prefix once the family is built). Every exported symbol
# of the Velgar namespace must match some line, pending or not, so nothing is
# exported by accident.
#
# FORBIDDEN_LIST: one extended regular expression per line, searched for
# anywhere in each tidied name; no exported symbol may match any of them.
#
# In both lists, empty lines and lines starting with "#" are ignored.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 LIBRARY EXPORTED_LIST FORBIDDEN_LIST" >&2
    exit 2
fi
library=$1
exported_list=$2
forbidden_list=$3

read_symbols() {
    case $library in
        *.dll | *.DLL)
            # The name pointer table: "[ordinal] name" lines after its title.
            "${OBJDUMP:-objdump}" -p "$library" |
                sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
                sed -nE 's/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]+//p' |
                c++filt
            ;;
        *)
            nm -D --defined-only -C "$library" | sed -E 's/^[0-9a-fA-F]* +[A-Za-z] //'
            ;;
    esac
}

symbols=$(read_symbols |
    sed -E 's/std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >/std::string/g; s/\[abi:cxx11\]//g' |
    sort -u)
if [ -z "$symbols" ]; then
    echo "FAIL: no exported symbols read from $library" >&2
    exit 1
fi

failures=0
required=()
allowed=()
while IFS= read -r line || [ -n "$line" ]; do
    case $line in '' | '#'*) continue ;; esac
    if [[ $line == pending\ * ]]; then
        allowed+=("${line#pending }")
    else
        required+=("$line")
        allowed+=("$line")
    fi
done <"$exported_list"

forbidden=()
while IFS= read -r line || [ -n "$line" ]; do
    case $line in '' | '#'*) continue ;; esac
    forbidden+=("$line")
done <"$forbidden_list"

for pattern in "${required[@]}"; do
    if ! grep -Eqx -- "$pattern" <<<"$symbols"; then
        echo "FAIL: nothing exported matches required pattern: $pattern"
        failures=$((failures + 1))
    fi
done

while IFS= read -r symbol; do
    case $symbol in
        Velgar::* | *" for Velgar::"*) ;;
        *) continue ;;
    esac
    matched=0
    for pattern in "${allowed[@]}"; do
        if grep -Eqx -- "$pattern" <<<"$symbol"; then
            matched=1
            break
        fi
    done
    if [ $matched -eq 0 ]; then
        echo "FAIL: exported but not listed: $symbol"
        failures=$((failures + 1))
    fi
done <<<"$symbols"

for pattern in "${forbidden[@]}"; do
    while IFS= read -r symbol; do
        [ -n "$symbol" ] || continue
        echo "FAIL: forbidden pattern '$pattern' matches exported symbol: $symbol"
        failures=$((failures + 1))
    done < <(grep -E -- "$pattern" <<<"$symbols" || true)
done

count=$(wc -l <<<"$symbols")
if [ $failures -ne 0 ]; then
    echo "$failures problem(s) in the $count exported symbols of $library"
    exit 1
fi
echo "OK: $count exported symbols of $library checked (${#required[@]} required patterns, ${#forbidden[@]} forbidden)"
