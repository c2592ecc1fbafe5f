#!/bin/bash
# Installs the build into a temporary prefix and runs the installed KESTREL2
# in batch on a small board:   install_test.sh <build directory>
set -u
build=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null || { echo "install failed"; exit 1; }
for f in bin/kestrel bin/KESTREL2 bin/kcmd bin/kcheck bin/kunzip bin/kdiz share/doc/kestrel/KESTREL.DOC \
         share/doc/kestrel/KESTREL.PRO share/doc/kestrel/AREAS.CTL share/man/man1/kestrel.1; do
    [ -e "$tmp/prefix/$f" ] || { echo "not installed: $f"; fail=1; }
done
man -l "$tmp/prefix/share/man/man1/kestrel.1" 2>/dev/null | grep -q "file area manager" || { echo "man page unreadable"; fail=1; }
# A board, its home a link to the installed program.
mkdir -p "$tmp/board/bbs" "$tmp/board/games"
ln -s "$tmp/prefix/bin/KESTREL2" "$tmp/board/bbs/KESTREL2"
printf 'FILEAREA 1 C:\\GAMES Games\r\n' > "$tmp/board/bbs/KESTREL.PRO"
printf 'x' > "$tmp/board/games/NEW.ZIP"
printf 'OLD.ZIP      kept\r\n' > "$tmp/board/games/FILES.BBS"
(cd "$tmp/board/bbs" && KESTREL_DRIVES="C=$tmp/board" ./KESTREL2 -I -R </dev/null >"$tmp/out" 2>&1) || { echo "batch run failed"; cat "$tmp/out"; fail=1; }
grep -q "^NEW.ZIP" "$tmp/board/games/FILES.BBS" && grep -q "^OLD.ZIP      kept" "$tmp/board/games/FILES.BBS" ||
    { echo "the installed program did not do its work"; cat "$tmp/board/games/FILES.BBS"; fail=1; }
[ $fail = 0 ] && echo "install: all passed"
exit $fail
