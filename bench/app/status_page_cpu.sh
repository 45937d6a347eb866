#!/usr/bin/env bash
# Vesk showing its status tab, then its menu-bar panel window (VESK_PANEL=1),
# under a virtual X display against btop in a pseudo-terminal, both
# refreshing every second, over the same time; prints each one's CPU time as
# a share of one core and Vesk's ratio to btop, once per view.
#   bench/app/status_page_cpu.sh [path/to/Vesk] [seconds, default 60] [views, default "status panel"]
# Goal: Vesk at most twice btop's share in each view. Needs xvfb-run, btop and script.
set -euo pipefail
exe="${1:-build/app/app/Vesk}"
seconds="${2:-60}"
views="${3:-status panel}"
for tool in xvfb-run btop script; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/.config/btop"
echo "update_ms = 1000" > "$work/.config/btop/btop.conf"
ticks=$(getconf CLK_TCK)

# CPU seconds (user + system) of one process from /proc.
cpu_of() { awk -v t="$ticks" '{ sub(/.*\) /, ""); print ($12 + $13) / t }' "/proc/$1/stat"; }
wait_for_pid() { for _ in $(seq 100); do [ -s "$1" ] && { cat "$1"; return; }; sleep 0.1; done; echo "no pid in $1" >&2; exit 1; }

# Vesk draws with Qt Quick's software renderer where no GPU render node
# exists (QT_QUICK_BACKEND or QSG_RHI_BACKEND override that).
if ls /dev/dri/renderD* >/dev/null 2>&1; then renderer="OpenGL (GPU render node present)"; else renderer="software (no GPU render node)"; fi
[ -n "${QT_QUICK_BACKEND:-}${QSG_RHI_BACKEND:-}" ] && renderer="as set: QT_QUICK_BACKEND=${QT_QUICK_BACKEND:-} QSG_RHI_BACKEND=${QSG_RHI_BACKEND:-}"
echo "Vesk renderer: $renderer"

for view in $views; do
  rm -f "$work/vesk.pid" "$work/btop.pid"
  case "$view" in
    # The window on the status tab.
    status) view_env=(VESK_TAB=status); label="Vesk status tab:" ;;
    # The panel in its own window; the main window stays on the clean tab.
    panel) view_env=(VESK_PANEL=1); label="Vesk panel:     " ;;
    *) echo "unknown view $view" >&2; exit 2 ;;
  esac
  # Vesk in a private home.
  env HOME="$work" XDG_CONFIG_HOME="$work/.config" "${view_env[@]}" \
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c 'echo $$ > "$1"; exec "$2"' _ "$work/vesk.pid" "$(readlink -f "$exe")" \
    >/dev/null 2>&1 &
  vesk_runner=$!
  # btop: script gives it a terminal; the command records its pid and becomes btop.
  HOME="$work" TERM=xterm-256color script -qec "echo \$\$ > '$work/btop.pid'; stty cols 160 rows 48; exec btop" /dev/null \
    >/dev/null 2>&1 </dev/null &
  btop_runner=$!
  vesk=$(wait_for_pid "$work/vesk.pid")
  btop=$(wait_for_pid "$work/btop.pid")
  sleep 3  # both past start-up
  v0=$(cpu_of "$vesk"); b0=$(cpu_of "$btop")
  sleep "$seconds"
  v1=$(cpu_of "$vesk"); b1=$(cpu_of "$btop")
  kill "$vesk" "$btop" 2>/dev/null || true
  wait "$vesk_runner" "$btop_runner" 2>/dev/null || true
  awk -v v0="$v0" -v v1="$v1" -v b0="$b0" -v b1="$b1" -v s="$seconds" -v label="$label" 'BEGIN {
    v = (v1 - v0) / s * 100; b = (b1 - b0) / s * 100
    printf "%s %.2f %% of a core\nbtop (pty):      %.2f %% of a core\n", label, v, b
    if (b > 0) printf "ratio Vesk/btop: %.2f (goal <= 2)\n", v / b
  }'
done
