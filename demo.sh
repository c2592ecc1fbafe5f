#!/bin/bash
# Installs what is missing, builds, and starts Kestrel on the demonstration board.
set -e
cd "$(dirname "$0")"
scripts/install-deps
scripts/build
# Kestrel reads KESTREL.PRO beside the executable as it is invoked: a link in
# the board's directory makes that directory the program's home.
ln -sf ../build/KESTREL2 demo/KESTREL2
ln -sf ../build/KESTREL.DOC demo/KESTREL.DOC
export COMSPEC=${COMSPEC:-$PWD/build/kcmd}
cd demo
exec ./KESTREL2 -DEMO
