#!/bin/bash
# In a real terminal (tmux): keys typed with send-keys arrive as their BIOS
# codes in the key-code display, and box-drawing characters show.
set -u
build=$1
fail=0
source "$(dirname "$0")/tmux_lib.sh"

home=$(mktemp -d)
echo "* nothing to set" > "$home/KESTREL.PRO"
ln -s "$(realpath "$build/KESTREL2")" "$home/KESTREL2"
trap 't kill-server 2>/dev/null; rm -rf "$home"' EXIT
t -f /dev/null new-session -d -x 80 -y 25 "env TERM=tmux-256color LANG=C.UTF-8 $home/KESTREL2; echo rc=\$? > /tmp/$sock.rc; stty -a > /tmp/$sock.stty; sleep 30"
wait_for "Kestrel version 2.01" || exit 1
t capture-pane -p | head -1 | grep -q '^╔═' || { echo "frame not drawn"; fail=1; }
t send-keys M--
wait_for "Hit ESC to exit" || exit 1
t capture-pane -p | grep -q '┌───' || { echo "box not drawn"; fail=1; }

check() {  # tmux key name, expected code
    t send-keys "$1"
    for _ in $(seq 1 60); do
        t capture-pane -p | grep -qE "│ *$2 +│" && return 0
        sleep 0.05
    done
    echo "key $1: expected $2"; t capture-pane -p | sed -n 11,15p; fail=1
}
check F1 3b00
check F10 4400
check Up 4800
check Down 5000
check Left 4b00
check Right 4d00
check PageUp 4900
check PageDown 5100
check Home 4700
check End 4f00
check IC 5200
check DC 5300
check C-Left 7300
check C-Right 7400
check C-Home 7700
check C-End 7500
check C-PageUp 8400
check C-PageDown 7600
check M-x 2d00
check M-c 2e00
check M-0 8100
check M-1 7800
check M-= 8300
check 'M-\' 2b00
check M-BSpace e00
check M-Enter 1c00
check M-PageUp 9900
check M-PageDown a100
check C-e 5
check C-w 17
check C-f 6
check C-j a
check Enter d
check BSpace 8
check a 61
check M-- 8200
t send-keys Escape
sleep 0.2
t send-keys Escape
wait_for "Are you sure you want to Exit?" || fail=1
t send-keys y
for _ in $(seq 1 100); do [ -s /tmp/$sock.stty ] && break; sleep 0.05; done
grep -q 'rc=0' /tmp/$sock.rc || { echo "exit code: $(cat /tmp/$sock.rc)"; fail=1; }
# "icanon", not "-icanon": a word of its own.
grep -Eq '(^| )icanon( |$)' /tmp/$sock.stty && grep -Eq '(^| )echo( |$)' /tmp/$sock.stty || { echo "terminal not restored"; cat /tmp/$sock.stty; fail=1; }
rm -f /tmp/$sock.rc /tmp/$sock.stty
[ $fail = 0 ] && echo "tmux keys: all passed"
exit $fail
