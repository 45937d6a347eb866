#!/usr/bin/env bash
# Pictures of the optimize page under a virtual X display: idle, running (a
# task held by a fake runner), done and failed.
#   scripts/optimize-screenshots.sh [out folder] [build folder]
# Builds the page's Qt Quick test program in the build folder (default
# build/app, configured as the app build) and runs its screens test there.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screens/optimize}"
build="${2:-build/app}"
cmake --build "$build" --target optimize_quicktest -j4 >/dev/null
mkdir -p "$out"
out="$(cd "$out" && pwd)"
xvfb-run -a -s "-screen 0 1280x900x24" \
  env QT_QPA_PLATFORM=xcb VESK_OPTIMIZE_SHOTS="$out" \
  "$build/tests/app/optimize/optimize_quicktest" -input tests/app/optimize/qml/tst_screens.qml
ls "$out"/optimize-*.png
