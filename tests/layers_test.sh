#!/bin/bash
# Fails when a folder includes a header of a folder above it.  The layers,
# lowest first; folders on one line are peers and do not include each other
# (startup, the program's entry, may call the batch driver).
#   platform < ui < core < listing < ops, tools < shell < startup, batch
#
#   layers_test.sh SOURCE_DIR [PROGRAM_WITH_SHELL TOOL... -- SHELL_OBJECT...]
#
# With the built programs: the tools (kcheck, klist, kdupes, khistory, klock) hold no symbol
# that an object of shell/ defines, that is, none of the shell is linked
# into them.
set -u
source_dir=$1
shift
cd "$source_dir"
declare -A rank=([platform]=0 [ui]=1 [core]=2 [listing]=3 [ops]=4 [tools]=4 [shell]=5 [startup]=6 [batch]=6)
bad=0
for dir in "${!rank[@]}"; do
    for file in "$dir"/*.cpp "$dir"/*.h; do
        [ -f "$file" ] || continue
        while read -r inc; do
            to=${inc%%/*}
            [ -n "${rank[$to]:-}" ] || continue
            [ "$to" = "$dir" ] && continue
            if [ "${rank[$to]}" -gt "${rank[$dir]}" ] ||
               { [ "${rank[$to]}" -eq "${rank[$dir]}" ] && ! { [ "$dir" = startup ] && [ "$to" = batch ]; }; }; then
                echo "$file includes $inc: $to is not below $dir"
                bad=1
            fi
        done < <(sed -n 's/^#include "\([a-z0-9_]*\/[a-z0-9_.]*\)".*/\1/p' "$file")
    done
done
# Within listing/, no two units include each other (a unit's .cpp or .h
# including the other's header, both ways round).
for dir in listing; do
    for file in "$dir"/*.cpp "$dir"/*.h; do
        [ -f "$file" ] || continue
        unit=${file%.*}
        while read -r inc; do
            other=${inc%.h}
            [ "$other" = "$unit" ] && continue
            if cat "$other.cpp" "$other.h" 2>/dev/null | grep -q "^#include \"$unit.h\""; then
                echo "$unit and $other include each other"
                bad=1
            fi
        done < <(sed -n "s|^#include \"\($dir/[a-z0-9_]*\.h\)\".*|\1|p" "$file")
    done
done

# The strong symbols (functions, data) an object file defines, demangled.
defined_in_objects() {
    nm -C --defined-only --extern-only "$@" | awk 'NF >= 3 && $2 ~ /^[TDBR]$/' | sed -E 's/^[0-9a-f]+ [A-Za-z] //' | sort -u
}
# Every symbol a program defines, demangled.
defined_in_program() {
    nm -C --defined-only "$1" | sed -E 's/^[0-9a-f]+ [A-Za-z] //' | sort -u
}
if [ $# -gt 0 ]; then
    with_shell=$1
    shift
    tools=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        tools+=("$1")
        shift
    done
    shift
    shell_symbols=$(defined_in_objects "$@")
    if [ -z "$shell_symbols" ]; then
        echo "no symbols found in the shell's objects: $*"
        bad=1
    fi
    # The method must see the shell where it is linked (a stripped program
    # shows nothing, and would pass for one without the shell).
    if [ -z "$(comm -12 <(echo "$shell_symbols") <(defined_in_program "$with_shell"))" ]; then
        echo "$with_shell shows no symbol of shell/: the check cannot see what is linked"
        bad=1
    fi
    for tool in "${tools[@]}"; do
        held=$(comm -12 <(echo "$shell_symbols") <(defined_in_program "$tool"))
        if [ -n "$held" ]; then
            echo "$tool links the shell; it holds:"
            echo "$held" | head -5 | sed 's/^/    /'
            bad=1
        fi
    done
fi
exit $bad
