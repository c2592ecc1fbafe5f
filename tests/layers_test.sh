#!/bin/bash
# Fails when a folder includes a header of a folder above it.  The layers,
# lowest first; folders on one line are peers and do not include each other
# (startup, the program's entry, may call the batch driver).
#   platform < ui < core < listing < ops, tools < shell < startup, batch
set -u
cd "$1"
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
exit $bad
