#!/bin/bash
# The programs as `cmake --install` puts them (as the package does), tried
# in a real terminal (tmux): -DEMO without a profile lays its own copy of
# the demonstration board and runs there, whatever KESTREL_DRIVES and
# COMSPEC say; F1 finds the installed manual, also for a program linked into
# a board's home; a later -DEMO replaces only a copy it made.
#   tmux_install.sh <build directory>
set -u
build=$(realpath "$1")
tmp=$(mktemp -d)
trap 't kill-server 2>/dev/null; rm -rf "$tmp"' EXIT
fail=0
WAIT_TRIES=200  # the outside programs take their time
source "$(dirname "$0")/tmux_lib.sh"
keys() { t send-keys "$@"; sleep 0.15; }
bad() { echo "$*"; fail=1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; echo "install failed"; exit 1; }
mkdir -p "$tmp/home"
# Drives and command processor that would lead nowhere: -DEMO sets its own.
run_env="env -u XDG_CACHE_HOME HOME='$tmp/home' KESTREL_DRIVES='C=$tmp/nowhere' COMSPEC=/bin/false TERM=tmux-256color LANG=C.UTF-8"
copy=$tmp/home/.cache/kestrel/demo

t -f /dev/null new-session -d -x 80 -y 24 \
    "cd '$tmp' && $run_env '$prefix/bin/KESTREL2' -DEMO; echo rc=\$? > '$tmp/rc'; sleep 60"
wait_for "This is the demonstration mode of Kestrel." || exit 1
keys Enter
wait_for "Games and puzzles"
keys F1
wait_for "The Kestrel On-line Help"
keys Escape
wait_for "File Areas"
# FILE_ID.DIZ through kcmd and the adapters of the installed tree.
keys f
wait_for "Select filearea"
keys Enter
wait_for "C:\\GAMES\\*.*"
keys C-Home
keys Down Down d
wait_for "Play chess against"
grep -q "CHESS.ZIP    CHESS MASTER 2.1 Play chess" "$copy/GAMES/FILES.BBS" || bad "the copy's FILES.BBS lacks the description"
keys Escape
wait_for "Are you sure you want to Exit?"
keys y
for _ in $(seq 1 100); do [ -s "$tmp/rc" ] && break; sleep 0.05; done
grep -q 'rc=0' "$tmp/rc" 2>/dev/null || bad "KESTREL2 -DEMO exit code: $(cat "$tmp/rc" 2>/dev/null)"
[ -f "$copy/.kestrel-demo-board" ] && [ -f "$copy/KESTREL.PRO" ] || bad "the copy lacks its marker or profile: $(ls -A "$copy")"
t kill-session -t 0

# The next -DEMO lays a fresh copy where its own was (no terminal: it
# stops after that); a directory it did not make stays as it is.
touch "$copy/stray"
(cd "$tmp" && eval "$run_env '$prefix/bin/kestrel' -DEMO" </dev/null >/dev/null 2>&1)
[ ! -e "$copy/stray" ] && grep -q "CHESS.ZIP    Chess master" "$copy/GAMES/FILES.BBS" 2>/dev/null ||
    bad "the copy was not laid afresh: $(ls -A "$copy")"
rm -rf "$copy" && mkdir -p "$copy" && echo mine > "$copy/MINE.TXT"
(cd "$tmp" && eval "$run_env '$prefix/bin/kestrel' -DEMO" </dev/null >"$tmp/out" 2>"$tmp/err")
rc=$?
[ $rc = 28 ] && grep -q "is not a directory Kestrel made" "$tmp/err" && [ "$(ls -A "$copy")" = MINE.TXT ] ||
    bad "a directory without the marker: exit $rc, $(cat "$tmp/err"), $(ls -A "$copy")"
(cd "$tmp" && env -u XDG_CACHE_HOME XDG_CACHE_HOME="$tmp/xdg" HOME="$tmp/home" "$prefix/bin/kestrel" -DEMO </dev/null >/dev/null 2>&1)
[ -f "$tmp/xdg/kestrel/demo/.kestrel-demo-board" ] || bad "XDG_CACHE_HOME was not used"

# F1 of a program linked into a board's home without a manual beside it.
mkdir -p "$tmp/board/bbs" "$tmp/board/files"
ln -s "$prefix/bin/KESTREL2" "$tmp/board/bbs/KESTREL2"
printf 'FILEAREA 1 C:\\FILES Files\r\n' > "$tmp/board/bbs/KESTREL.PRO"
t -f /dev/null new-session -d -s board -x 80 -y 24 \
    "cd '$tmp/board/bbs' && env KESTREL_DRIVES='C=$tmp/board' TERM=tmux-256color LANG=C.UTF-8 ./KESTREL2; sleep 60"
wait_for "File Areas" || exit 1
keys F1
wait_for "The Kestrel On-line Help"
t kill-session -t board

# The manual page says how to start the demonstration.
man -l "$prefix/share/man/man1/kestrel.1" 2>/dev/null | grep -q "kestrel -DEMO" || bad "kestrel(1) does not give the demonstration command"
[ $fail = 0 ] && echo "tmux install: all passed"
exit $fail
