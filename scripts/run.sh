#!/usr/bin/env bash
# Installs what is missing, builds Vesk and starts it. Extra arguments go to
# the program (for example --version-style report modes).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF >/dev/null
cmake --build build/release
if [ -x build/release/app/Vesk ]; then
  exec build/release/app/Vesk "$@"
fi
echo "Vesk engine built: build/release/engine/vesk-ffi/libvesk_ffi.so"
