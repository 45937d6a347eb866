#!/usr/bin/env bash
# Renders the clean page's states (idle, scanning, results with a category of
# more than fifty items expanded, cleaning, done, report) from a fixture home
# with the real engine, under a virtual X display:
#   scripts/clean_screenshots.sh [folder] [build folder]
# Default folder build/screenshots/clean; default build folder build/app.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots/clean}"
build="${2:-build/app}"
cmake --build "$build" --target clean_page_shots >/dev/null
exe="$(find "$build" -name clean_page_shots -type f -perm -u+x | head -n1)"
mkdir -p "$out"
LANG=zh_CN.UTF-8 LANGUAGE=zh_CN xvfb-run -a -s "-screen 0 1280x800x24" "$exe" "$out"
