#!/usr/bin/env bash
# Renders the settings sheet's sections, the hot-key recording, the update
# dialog and the safety lab under a virtual X display:
#   scripts/settings_screenshots.sh [folder] [build folder]
# Default folder build/screenshots/settings; default build folder build/app.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots/settings}"
build="${2:-build/app}"
cmake --build "$build" --target settings_shots >/dev/null
exe="$(find "$build" -name settings_shots -type f -perm -u+x | head -n1)"
mkdir -p "$out"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" LANG=zh_CN.UTF-8 LANGUAGE=zh_CN \
  xvfb-run -a -s "-screen 0 1280x800x24" "$exe" "$out"
