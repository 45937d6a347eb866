#!/usr/bin/env bash
# Takes a screenshot of Vesk's main window under a virtual X display.
#   scripts/screenshot.sh [out.png] [path/to/Vesk]
# Environment: VESK_TAB / VESK_SHEET / VESK_PANEL pass through to the program;
# SETTLE (seconds, default 3) is how long the window gets to draw.
# Without a Vesk path it builds build/release first. Needs xvfb-run and
# ImageMagick's import (scripts/setup.sh installs both).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshot.png}"
exe="${2:-}"
if [ -z "$exe" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF >/dev/null
  cmake --build build/release --target Vesk >/dev/null
  exe=build/release/app/Vesk
fi
mkdir -p "$(dirname "$out")"
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
settle="${SETTLE:-3}"
# A private home, so the screenshot shows the defaults (Chinese, clean tab
# unless VESK_TAB says otherwise) rather than this machine's settings.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" LANG=zh_CN.UTF-8 LANGUAGE=zh_CN \
  xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$1" & pid=$!
    sleep "$2"
    import -window root "$3"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  ' _ "$exe" "$settle" "$out"
echo "$out"
