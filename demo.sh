#!/bin/bash
# Installs what is missing, builds, and starts Kestrel on the demonstration board.
set -e
cd "$(dirname "$0")"
scripts/install-deps
scripts/build
cd demo
exec ../build/KESTREL2 -DEMO
