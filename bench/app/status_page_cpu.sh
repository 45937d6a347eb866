#!/usr/bin/env bash
# Vesk showing its status tab, then its menu-bar panel window (VESK_PANEL=1),
# under a virtual X display against btop in a pseudo-terminal, both
# refreshing every second, over the same time; prints each one's CPU time as
# a share of one core and Vesk's ratio to btop for every round, the views
# interleaved round by round, then the medians per view.
#   bench/app/status_page_cpu.sh [path/to/Vesk] [seconds, default 30] [views, default "status panel"] [rounds, default 5]
# Goal: Vesk at most twice btop's share in each view. Needs xvfb-run, btop and script.
set -euo pipefail
exe="${1:-build/app/app/Vesk}"
seconds="${2:-30}"
views="${3:-status panel}"
rounds="${4:-5}"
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

results="$work/results"
: > "$results"
for round in $(seq "$rounds"); do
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
  awk -v v0="$v0" -v v1="$v1" -v b0="$b0" -v b1="$b1" -v s="$seconds" -v label="$label" -v round="$round" \
      -v view="$view" -v out="$results" 'BEGIN {
    v = (v1 - v0) / s * 100; b = (b1 - b0) / s * 100
    printf "round %d  %s %.2f %% of a core   btop (pty): %.2f %%", round, label, v, b
    if (b > 0) printf "   ratio %.2f", v / b
    printf "\n"
    printf "%s %f %f\n", view, v, b >> out
  }'
done
done
# Medians per view: of Vesk's share, of btop's, and of the rounds' ratios.
for view in $views; do
  awk -v view="$view" 'BEGIN { n = 0 } $1 == view { v[n] = $2; b[n] = $3; r[n] = ($3 > 0 ? $2 / $3 : 0); n++ }
    function median(a, n,    i, j, t) {
      for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[int(n / 2)] : (a[n / 2 - 1] + a[n / 2]) / 2
    }
    END {
      if (n == 0) exit
      printf "median over %d rounds, %s: Vesk %.2f %% of a core, btop %.2f %%, ratio Vesk/btop %.2f (goal <= 2)\n",
        n, view, median(v, n), median(b, n), median(r, n)
    }' "$results"
done
