#!/bin/bash
# Builds the Debian package, unpacks it into a scratch root and tries it as a
# new sysop would: its control data, its files and manual pages, every
# installed program without a profile, with --help and --version, the
# adapters found by kcmd, and a batch run on a small board.
#   install_test.sh <build directory>
set -u
unset KESTREL_DRIVES COMSPEC
build=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "$*"; fail=1; }

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1) ||
    { cat "$tmp/cpack.log"; echo "cpack failed"; exit 1; }
deb=$(ls "$tmp"/pkg/kestrel_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no package was made"; exit 1; }
root=$tmp/root
dpkg -x "$deb" "$root" || { echo "dpkg -x failed"; exit 1; }

# The control data: every tool the programs, adapters and model profile run.
dpkg-deb -I "$deb" >"$tmp/info" || bad "dpkg-deb -I failed"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
for d in unzip arj lhasa libarchive-tools imagemagick gifsicle less file libncurses; do
    case ", $depends" in *", $d"*) ;; *) bad "the package does not depend on $d: $depends" ;; esac
done

# Its files.
doc=$root/usr/share/doc/kestrel
for f in usr/bin/kestrel usr/bin/KESTREL2 usr/bin/kcmd usr/bin/kcheck usr/bin/klist usr/bin/kdupes usr/bin/klock usr/lib/kestrel/kunzip usr/lib/kestrel/kdiz \
         usr/lib/kestrel/karc usr/share/doc/kestrel/copyright usr/share/doc/kestrel/README.md \
         usr/share/doc/kestrel/KESTREL.DOC usr/share/doc/kestrel/KESTREL.PRO usr/share/doc/kestrel/AREAS.CTL \
         usr/share/doc/kestrel/demo-board/PICS/FILES.BBS usr/share/doc/kestrel/demo-board/KESTREL.PRO usr/share/man/man1/kestrel.1 usr/share/man/man1/klist.1 usr/share/man/man1/kdupes.1 usr/share/man/man1/klock.1; do
    [ -e "$root/$f" ] || bad "not in the package: $f"
done
src=$(cd "$(dirname "$0")/.." && pwd)
cmp -s "$src/doc/KESTREL.PRO" "$doc/KESTREL.PRO" || bad "the packaged KESTREL.PRO is not the model profile"
cmp -s "$src/demo/KESTREL.PRO" "$doc/demo-board/KESTREL.PRO" || bad "the demonstration board lacks its own profile"
[ -x "$root/usr/lib/kestrel/kunzip" ] || bad "the adapters are not executable"
[ ! -e "$root/usr/bin/kunzip" ] || bad "an adapter lies in bin"
[ "$(readlink "$root/usr/share/man/man1/KESTREL2.1")" = kestrel.1 ] || bad "KESTREL2.1 is no link to kestrel.1"

# Every program: stripped, its manual page, --version, --help, and a start
# without a profile that shows the way.
for exe in "$root"/usr/bin/*; do
    p=$(basename "$exe")
    readelf -S "$exe" | grep -q '\.debug_info\|\.symtab' && bad "$p carries debug information or symbols"
    page=$root/usr/share/man/man1/$p.1
    if [ ! -e "$page" ]; then
        bad "no manual page for $p"
    elif ! man -l "$page" 2>/dev/null | grep -qi "$p"; then
        bad "the manual page of $p does not read"
    fi
    out=$("$exe" --version </dev/null 2>&1) && [[ $out == *" $version"* ]] || bad "$p --version: $out"
    "$exe" --help </dev/null >"$tmp/help" 2>"$tmp/help.err"
    rc=$?
    { [ $rc = 0 ] || [ $rc = 1 ]; } && [ -s "$tmp/help" ] && [ ! -s "$tmp/help.err" ] || bad "$p --help: exit $rc"
done
for p in kestrel KESTREL2; do
    for h in -H --help -h; do
        "$root/usr/bin/$p" $h </dev/null >"$tmp/out" 2>"$tmp/err"
        rc=$?
        [ $rc = 1 ] && grep -q "^Syntax: KESTREL <opts> <filespec>" "$tmp/out" && [ ! -s "$tmp/err" ] ||
            bad "$p $h: exit $rc, $(cat "$tmp/err")"
    done
done
model="The model profile is $doc/KESTREL.PRO; copy it beside the program and edit it (README: Pointing it at a real board)"
for p in kestrel KESTREL2 kcheck klist kdupes; do
    (cd "$tmp" && "$root/usr/bin/$p" </dev/null >"$tmp/out" 2>"$tmp/err")
    rc=$?
    want=28
    [ $p = kcheck ] || [ $p = klist ] || [ $p = kdupes ] && want=2
    [ $rc = $want ] || bad "$p without a profile: exit $rc, not $want"
    [ "$(grep -c "^Cannot open input file: .*\\\\USR\\\\BIN\\\\KESTREL.PRO$" "$tmp/err")" = 1 ] && [ "$(wc -l < "$tmp/err")" = 1 ] ||
        bad "$p without a profile says: $(cat "$tmp/err")"
    [ "$(tail -n 1 "$tmp/out")" = "$model" ] || bad "$p without a profile: $(tail -n 1 "$tmp/out")"
    grep -q "Usage\|Syntax" "$tmp/out" || bad "$p without a profile shows no usage"
done

# kcmd finds the adapters in lib/kestrel though they are on no PATH.
PATH=/usr/bin:/bin "$root/usr/bin/kcmd" /c kunzip </dev/null >/dev/null 2>"$tmp/err"
rc=$?
[ $rc = 2 ] && grep -q "usage: kunzip" "$tmp/err" || bad "kcmd did not find kunzip in lib/kestrel: exit $rc, $(cat "$tmp/err")"

# Every adapter in the build tree is made from its source, so that a build
# copies an edited one again; the default build makes them all.
for a in "$src"/adapters/*; do
    n=$(basename "$a")
    ninja -C "$build" -t query "$n" 2>/dev/null | grep -qxF "    $a" || bad "the build does not make $n from $a"
    cmp -s "$a" "$build/$n" || bad "build/$n is not the adapter of the source"
done
ninja -C "$build" -t query all 2>/dev/null | grep -qx "    adapters" || bad "the default build does not make the adapters"

# The README's install lines: with KESTREL_TESTS=OFF the build makes the
# programs and adapters only, no test and no benchmark.
if cmake -S "$src" -B "$tmp/programs-only" -G Ninja -DKESTREL_TESTS=OFF >"$tmp/configure.log" 2>&1; then
    extra=$(ninja -C "$tmp/programs-only" -t targets all 2>/dev/null | grep -iE '^[^:/]*(test|bench|fuzz|replay)[^:/]*:')
    [ -z "$extra" ] || bad "KESTREL_TESTS=OFF still builds: $extra"
else
    cat "$tmp/configure.log"; bad "configuring without the tests failed"
fi

# A board, its home a link to the installed program.
mkdir -p "$tmp/board/bbs" "$tmp/board/games"
ln -s "$root/usr/bin/KESTREL2" "$tmp/board/bbs/KESTREL2"
printf 'FILEAREA 1 C:\\GAMES Games\r\n' > "$tmp/board/bbs/KESTREL.PRO"
printf 'x' > "$tmp/board/games/NEW.ZIP"
printf 'OLD.ZIP      kept\r\n' > "$tmp/board/games/FILES.BBS"
(cd "$tmp/board/bbs" && KESTREL_DRIVES="C=$tmp/board" ./KESTREL2 -I -R </dev/null >"$tmp/out" 2>&1) || { bad "batch run failed"; cat "$tmp/out"; }
grep -q "^NEW.ZIP" "$tmp/board/games/FILES.BBS" && grep -q "^OLD.ZIP      kept" "$tmp/board/games/FILES.BBS" ||
    { bad "the installed program did not do its work"; cat "$tmp/board/games/FILES.BBS"; }
[ $fail = 0 ] && echo "package: all passed"
exit $fail
