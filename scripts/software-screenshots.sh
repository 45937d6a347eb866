#!/usr/bin/env bash
# Pictures of the software page under a virtual X display, in Chinese, from
# fixtures: the uninstall, update and startup sub-tabs, the leftovers and
# result sheets and the startup error line. The applications are bundles in
# the test build's re-rooted folders (their update feeds served from the
# loopback), Homebrew and systemctl are fake tools on PATH, and the startup
# items are XDG folders of a temporary HOME.
#   scripts/software-screenshots.sh [out folder] [build folder]
# Builds the page's Qt Quick test program in the build folder (default
# build/app, configured as the app build with VESK_TEST_REROOT=ON) and runs
# its screens test there.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screens/software}"
build="${2:-build/app}"
cmake --build "$build" --target software_quicktest -j3 >/dev/null
mkdir -p "$out"
out="$(cd "$out" && pwd)"
xvfb-run -a -s "-screen 0 1280x900x24" \
  env QT_QPA_PLATFORM=xcb LANG=zh_CN.UTF-8 VESK_SOFTWARE_SHOTS="$out" \
  "$build/tests/app/software/software_quicktest" -input tests/app/software/qml/tst_screens.qml
ls "$out"/software-*.png
