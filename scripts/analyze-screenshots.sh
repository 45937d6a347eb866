#!/usr/bin/env bash
# Pictures of the analyze page under a virtual X display, from an in-memory
# disk tree: analysing, the whole disk, a folder folded and unfolded, a
# hovered tile, the largest files, both alerts, the cleanable sheet filled
# and empty, and the banner; in Chinese, then in English, each at 1020×720
# and 1600×1000.
#   scripts/analyze-screenshots.sh [out folder] [build folder]
# Builds the page's Qt Quick test program in the build folder (default
# build/app, configured as the app build) and runs its screens test there.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screens/analyze}"
build="${2:-build/app}"
cmake --build "$build" --target analyze_quicktest -j2 >/dev/null
for lang in zh-Hans en; do
  for size in 1020x720 1600x1000; do
    mkdir -p "$out/$lang/$size"
    dir="$(cd "$out/$lang/$size" && pwd)"
    xvfb-run -a -s "-screen 0 1700x1100x24" \
      env QT_QPA_PLATFORM=xcb VESK_ANALYZE_SHOTS="$dir" VESK_ANALYZE_LANG="$lang" VESK_ANALYZE_SIZE="$size" \
      "$build/tests/app/analyze/analyze_quicktest" -input tests/app/analyze/qml/tst_screens.qml
    ls "$dir"/analyze-*.png
  done
done
