#!/bin/bash
# The shell in a real terminal (tmux) on a board of two areas:
#   tmux_shell.sh <build directory> <program name>
set -u
build=$(realpath "$1")
prog=$2
home=$(mktemp -d)
trap 't kill-server 2>/dev/null; rm -rf "$home"' EXIT
fail=0
source "$(dirname "$0")/tmux_lib.sh"

mkdir -p "$home/bbs" "$home/games" "$home/pics"
printf '#!/bin/sh\nls "%s/bbs" > "%s/ran.txt"\n' "$home" "$home" > "$home/look"
chmod +x "$home/look"
printf 'FILEAREA GAMES C:\\GAMES Games and puzzles\r\nFILEAREA PICS C:\\PICS Pictures\r\nFN_PKUNZIP %s\r\nSWAP_MODE DISK\r\nLONG_NAMES 1\r\nUSER_FUNC_1 "Look" %s\r\n' "$build/kunzip" "$home/look" > "$home/bbs/KESTREL.PRO"
ln -s "$build/$prog" "$home/bbs/$prog"
ln -s "$build/KESTREL.DOC" "$home/bbs/KESTREL.DOC"
printf 'x' > "$home/games/CHESS.ZIP"
printf 'x' > "$home/games/GO.ZIP"
printf 'CHESS.ZIP    The game of kings\r\n' > "$home/games/FILES.BBS"
mkdir "$home/diz" && printf 'Imported by d\r\nfrom the archive\r\n' > "$home/diz/FILE_ID.DIZ"
(cd "$home/diz" && zip -q "$home/games/DIZ.ZIP" FILE_ID.DIZ)
printf 'x' > "$home/pics/SUNSET.GIF"
printf 'SUNSET.GIF   A sunset\r\n' > "$home/pics/FILES.BBS"
long="The harbour at dusk, taken from the end of the pier.gif"
[ "$prog" = KESTREL2 ] && printf 'x' > "$home/pics/$long"

t -f /dev/null new-session -d -x 80 -y 25 \
    "cd '$home/games' && env KESTREL_DRIVES='C=$home' COMSPEC='$build/kcmd' TERM=tmux-256color LANG=C.UTF-8 ./../bbs/$prog; echo rc=\$? > '$home/rc'; stty -a > '$home/stty'; sleep 60"
check() {  # what, text
    screen | grep -qF -- "$2" || { echo "$1: '$2' not on screen"; screen; fail=1; }
}

wait_for "Kestrel version 2.01" || exit 1
wait_for "Games and puzzles"
check "area pane" "Pictures"
check "file pane" "CHESS   .ZIP"
check "status line" "Tagged:    0"

# Down to CHESS.ZIP (.., CHESS, FILES.BBS, GO) and tag it.
t send-keys Down
wait_for "The game of kings"
t send-keys Space
wait_for "Tagged:    1"

# d on DIZ.ZIP (the row below): its FILE_ID.DIZ becomes the description.
t send-keys d
wait_for "Imported by d from the archive"
grep -qE "DIZ.ZIP      Imported by d from the archive"$'\r'"?$" "$home/games/FILES.BBS" || { echo "FILE_ID.DIZ not stored"; cat "$home/games/FILES.BBS"; fail=1; }

# Ctrl+J edits the description of the highlighted row (CHESS is row 1).
t send-keys Up
sleep 0.1
t send-keys C-j
wait_for "Editing keys"
t send-keys C-e "Chess for two" Enter
wait_for "Chess for two"
# Back on the main screen (its key line), and the file written (a slow
# build, under the sanitizers, may take its time).
wait_for "F1=Help F10=Menu"
for _ in $(seq 1 100); do grep -q "CHESS.ZIP    Chess for two" "$home/games/FILES.BBS" && break; sleep 0.05; done
grep -q "CHESS.ZIP    Chess for two" "$home/games/FILES.BBS" || { echo "FILES.BBS not written"; cat "$home/games/FILES.BBS"; fail=1; }

# Space on FILES.BBS (two rows down): refused with the reason, nothing
# tagged; any key closes the window, and the list is as it was.
list=$(cat "$home/games/FILES.BBS")
t send-keys Down Down
wait_for "NOT IN FILES.BBS"
t send-keys Space
wait_for "FILES.BBS belongs to the area:"
check "the reason" "it is not tagged, moved, erased or described."
t send-keys x
for _ in $(seq 1 100); do screen | grep -qF "belongs to the area" || break; sleep 0.05; done
screen | grep -qF "belongs to the area" && { echo "the window stayed"; fail=1; }
check "nothing tagged" "Tagged:    1"
[ "$(cat "$home/games/FILES.BBS")" = "$list" ] || { echo "FILES.BBS changed"; fail=1; }
t send-keys Up Up
wait_for "Chess for two"

# Alt+1: a user function; with SWAP_MODE DISK the DOS build's tables go
# to a swap file of its own meanwhile, and the same screen comes back.
before=$(screen)
t send-keys M-1
for _ in $(seq 1 100); do [ -s "$home/ran.txt" ] && break; sleep 0.05; done
[ -s "$home/ran.txt" ] || { echo "the user function did not run"; fail=1; }
# The DOS build's tables were in its swap file while the program ran.
if [ "$prog" = kestrel ]; then
    grep -q '\.SWP$' "$home/ran.txt" || { echo "no swap file while the user function ran"; cat "$home/ran.txt"; fail=1; }
fi
sleep 0.5
wait_for "Chess for two"
[ "$(screen)" = "$before" ] || { echo "the screen changed after a user function"; diff <(echo "$before") <(screen); fail=1; }
ls "$home"/bbs/*.SWP >/dev/null 2>&1 && { echo "the swap file was left behind"; fail=1; }

# F10, d, Enter: the Desc menu's first item is the editor.
t send-keys F10
wait_for "View/Find"
t send-keys d
wait_for "Edit Description"
t send-keys Enter
wait_for "Editing keys"
t send-keys Escape
sleep 0.2

# f, Down, Enter: the second area.
t send-keys f
wait_for "Select filearea"
t send-keys Down Enter
wait_for "C:\\PICS\\*.*"
wait_for "SUNSET  .GIF"

# F1: the manual; Esc puts the screen back.
t send-keys F1
wait_for "The Kestrel On-line Help"
t send-keys Escape
wait_for "SUNSET  .GIF"
screen | grep -qF "On-line Help" && { echo "help window left behind"; fail=1; }

# The terminal made larger, then as small as works: the screen is laid out
# for each size, its bottom frame on the last row.
bottom_at() {  # row
    for _ in $(seq 1 100); do
        screen | sed -n "$1p" | grep -q '^╚' && screen | sed -n "$1p" | grep -qF "F10=Menu" && return 0
        sleep 0.05
    done
    echo "bottom frame not on row $1"; screen; fail=1
}
t resize-window -x 80 -y 40
bottom_at 40
check "after the resize" "SUNSET  .GIF"
t resize-window -x 70 -y 20
wait_for "Needs 80x24; this is 70x20"
t resize-window -x 80 -y 24
bottom_at 24
check "after the resize" "SUNSET  .GIF"

# KESTREL2: the frame line above the description shows a long name, cut
# from the left with the mark when longer than the line.
if [ "$prog" = KESTREL2 ]; then
    t send-keys Down Down Down
    wait_for "◄${long: -35}"
fi

# Esc, Y: the end.
t send-keys Escape
wait_for "Are you sure you want to Exit?"
t send-keys y
for _ in $(seq 1 100); do [ -s "$home/stty" ] && break; sleep 0.05; done
grep -q 'rc=0' "$home/rc" 2>/dev/null || { echo "exit code: $(cat "$home/rc" 2>/dev/null)"; fail=1; }
# "icanon", not "-icanon": a word of its own.
grep -Eq '(^| )icanon( |$)' "$home/stty" && grep -Eq '(^| )echo( |$)' "$home/stty" || { echo "terminal not restored"; cat "$home/stty"; fail=1; }
[ $fail = 0 ] && echo "tmux shell $prog: all passed"
exit $fail
