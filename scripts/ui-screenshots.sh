#!/usr/bin/env bash
# Renders every page, clean state, sheet and the menu-bar panel in Chinese and
# English at 1020x720 and 1600x1000 from the clean fixture home, under a
# virtual X display, and the tray icon at three health levels on a light and
# a dark panel:
#   scripts/ui-screenshots.sh [folder] [build folder]
# Default folder build/screenshots/ui; default build folder build/app.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots/ui}"
build="${2:-build/app}"
cmake --build "$build" --target ui_shots shell_rootview_test >/dev/null
mkdir -p "$out"
out="$(cd "$out" && pwd)"
exe="$(find "$build" -name ui_shots -type f -perm -u+x | head -n1)"
xvfb-run -a -s "-screen 0 1700x1100x24" "$exe" "$out"
tray="$(find "$build" -name shell_rootview_test -type f -perm -u+x | head -n1)"
VESK_SHOT_DIR="$out" QT_QPA_PLATFORM=offscreen "$tray" --gtest_filter='VeskAppScenes.TrayIcon*' >/dev/null
