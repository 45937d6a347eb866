#!/usr/bin/env bash
# Renders every page, clean state, sheet and the menu-bar panel in Chinese and
# English at the window's smallest size and on a 1366x768 laptop, from the
# clean fixture home, under a virtual X display with the software renderer;
# then again at twice the scale on a 1920x1080 screen (960x540 logical, less a
# panel and a title bar); and the tray icon at three health levels on a light
# and a dark panel:
#   scripts/screenshots.sh [folder] [build folder]
# Default folder build/screenshots; default build folder build/app.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
build="${2:-build/app}"
cmake --build "$build" --target ui_shots shell_rootview_test >/dev/null
mkdir -p "$out"
out="$(cd "$out" && pwd)"
exe="$(find "$build" -name ui_shots -type f -perm -u+x | head -n1)"
export QT_QUICK_BACKEND=software
xvfb-run -a -s "-screen 0 1366x768x24" "$exe" "$out"
mkdir -p "$out/2x"
QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" "$out/2x" 960x490
tray="$(find "$build" -name shell_rootview_test -type f -perm -u+x | head -n1)"
VESK_SHOT_DIR="$out" QT_QPA_PLATFORM=offscreen "$tray" --gtest_filter='VeskAppScenes.TrayIcon*' >/dev/null
