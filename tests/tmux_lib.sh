# Helpers of the tmux tests: a server of our own, the screen, waiting for text.
# Sourced after `fail=0`; the caller sets nothing else.
sock=kestrel-tmux-$$
t() { tmux -L "$sock" "$@"; }
screen() { t capture-pane -p; }
wait_for() {  # text [tries of 50 ms; WAIT_TRIES or 100]
    for _ in $(seq 1 "${2:-${WAIT_TRIES:-100}}"); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    echo "not on screen: $1"; screen; fail=1; return 1
}
