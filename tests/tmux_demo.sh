#!/bin/bash
# The newcomer's path: run-demo in a real terminal (tmux), then work on the
# demonstration board with the real outside programs.
#   tmux_demo.sh <repository> <build directory>
# The build directory is tested as it is: nothing is installed or built.
set -u
repo=$(realpath "$1")
build=$(realpath "$2")
status_before=$(cd "$repo" && git status --porcelain 2>/dev/null)
board=$(mktemp -d)
trap 't kill-server 2>/dev/null; rm -rf "$board"' EXIT
fail=0
WAIT_TRIES=200  # the outside programs take their time
source "$(dirname "$0")/tmux_lib.sh"
t -f /dev/null new-session -d -x 80 -y 24 \
    "cd '$repo' && env KESTREL_DEMO_BUILD='$build' KESTREL_DEMO_DIR='$board/b' TERM=tmux-256color LANG=C.UTF-8 ./run-demo; echo rc=\$? > '$board/rc'; sleep 60"
keys() { t send-keys "$@"; sleep 0.15; }

wait_for "This is the demonstration mode of Kestrel." 1200 || exit 1
keys Enter
wait_for "Games and puzzles"

# The games area: FILE_ID.DIZ from a 7z, a ZIP, a tar.gz, an LZH and an ARJ
# archive (rows: .., BLOCKS.7Z, CHESS.ZIP, FILES.BBS, MAZE.TGZ, NODIZ.ZIP,
# PACRUN.LZH, TETRIX.ARJ).
keys f
wait_for "Select filearea"
keys Enter
wait_for "C:\\GAMES\\*.*"
keys C-Home
keys Down d
wait_for "a 7-Zip archive"
keys Down d
wait_for "Play chess against"
keys Down Down d
wait_for "gzipped tar archive"
keys Down Down d
wait_for "Eat the dots"
keys Down d
wait_for "puzzle game, freeware"
grep -q "BLOCKS.7Z    BLOCKS 2.0" "$board/b/GAMES/FILES.BBS" || { echo "7z description not stored"; fail=1; }
grep -q "MAZE.TGZ     MAZE 1.1" "$board/b/GAMES/FILES.BBS" || { echo "tar.gz description not stored"; fail=1; }
grep -q "CHESS.ZIP    CHESS MASTER 2.1 Play chess" "$board/b/GAMES/FILES.BBS" || { echo "ZIP description not stored"; fail=1; }
grep -q "PACRUN.LZH   PAC-RUNNER 3.0" "$board/b/GAMES/FILES.BBS" || { echo "LZH description not stored"; fail=1; }
grep -q "TETRIX.ARJ   TETRIX 1.0" "$board/b/GAMES/FILES.BBS" || { echo "ARJ description not stored"; fail=1; }

# The pictures: a size into MOUNTAIN.JPG, MOON.GIF converted to JPG.
keys f
wait_for "Select filearea"
keys Down Enter
wait_for "C:\\PICS\\*.*"
keys C-Home
keys Down Down Down Down k
wait_for "[640x480x16M]"
keys Up j
wait_for "MOON    .JPG"
[ -f "$board/b/PICS/MOON.JPG" ] || { echo "no MOON.JPG"; fail=1; }

# Move MOON.GIF to the utilities.
keys v
wait_for "Select filearea"
keys Down Enter
wait_for "[Moved/Deleted]"
[ -f "$board/b/UTILS/MOON.GIF" ] || { echo "MOON.GIF not moved"; fail=1; }
grep -q "^MOON.GIF" "$board/b/UTILS/FILES.BBS" || { echo "UTILS/FILES.BBS lacks MOON.GIF"; fail=1; }

# Search all areas, then the duplicate finder.
keys F
wait_for "Enter string"
keys C-e sunset Enter
wait_for "Hit any key to return..."
screen | grep -qF "SUNSET.GIF" || { echo "search found nothing"; screen; fail=1; }
keys Enter
wait_for "File Areas"
keys D
wait_for "Enter filename where you want the results"
keys Enter
# Two groups by now (MOON and SUNSET, in pictures of both kinds); the
# pseudo-area, whose FILES.BBS would be the current directory's, is no area.
wait_for "Total duplicate groups=2" || { echo "wrong duplicate total in the demonstration"; screen; fail=1; }
keys Enter
wait_for "File Areas"

keys Escape
wait_for "Are you sure you want to Exit?"
keys y
for _ in $(seq 1 100); do [ -s "$board/rc" ] && break; sleep 0.05; done
grep -q 'rc=0' "$board/rc" 2>/dev/null || { echo "exit code: $(cat "$board/rc" 2>/dev/null)"; fail=1; }
# The OS/2 build of the demonstration lists the board's long-named file: its
# row cut, and the whole name above the description when it is highlighted.
t kill-session -t 0
t -f /dev/null new-session -d -s long -x 80 -y 24 \
    "cd '$repo' && env KESTREL_DEMO_BUILD='$build' KESTREL_DEMO_DIR='$board/long' TERM=tmux-256color LANG=C.UTF-8 ./run-demo KESTREL2; echo rc=\$? > '$board/long.rc'; sleep 60"
wait_for "This is the demonstration mode of Kestrel." 1200 || exit 1
keys Enter
wait_for "Games and puzzles"
keys f
wait_for "Select filearea"
keys Down Down Enter
wait_for "C:\\UTILS\\*.*"
keys C-End
wait_for "Welcome aboa►"
wait_for "Welcome aboard.txt─"
keys Escape
wait_for "Are you sure you want to Exit?"
keys y
for _ in $(seq 1 100); do [ -s "$board/long.rc" ] && break; sleep 0.05; done
grep -q 'rc=0' "$board/long.rc" 2>/dev/null || { echo "KESTREL2 exit code: $(cat "$board/long.rc" 2>/dev/null)"; fail=1; }
t kill-session -t long
# A terminal too small for the screen is refused before anything is built or
# laid out (the build named here does not exist: nothing may reach it).
t new-session -d -s small -x 80 -y 23 \
    "cd '$repo' && env KESTREL_DEMO_BUILD=/nonexistent KESTREL_DEMO_DIR='$board/small' ./run-demo 2>'$board/small.err'; echo rc=\$? > '$board/small.rc'; sleep 30"
for _ in $(seq 1 100); do [ -s "$board/small.rc" ] && break; sleep 0.05; done
grep -q 'rc=3' "$board/small.rc" 2>/dev/null && [ ! -e "$board/small" ] &&
    grep -q "at least 80 columns and 24 rows; this one has 80 columns and 23 rows" "$board/small.err" ||
    { echo "run-demo in 80x23: $(cat "$board/small.rc" "$board/small.err" 2>/dev/null)"; fail=1; }
status_after=$(cd "$repo" && git status --porcelain 2>/dev/null)
[ "$status_before" = "$status_after" ] || { echo "the repository changed:"; diff <(echo "$status_before") <(echo "$status_after"); fail=1; }
[ $fail = 0 ] && echo "tmux demo: all passed"
exit $fail
