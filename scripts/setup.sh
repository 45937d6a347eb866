#!/usr/bin/env bash
# Installs, as root on Debian 12, every package the build, the tests and the
# benchmarks need that is not there yet. Safe to run again: it installs nothing
# when all is present.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  # engine libraries
  nlohmann-json3-dev libtbb-dev libre2-dev libicu-dev libxxhash-dev
  # platform layer: desktop entries for application names
  libglib2.0-dev
  # application
  qt6-base-dev qt6-declarative-dev qt6-multimedia-dev libgl-dev libglx-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtquick-templates qml6-module-qttest qml6-module-qtquick-shapes
  qml6-module-qtmultimedia
  # the interface font, chosen by name whatever the system locale: Noto Sans
  # for Latin text, Noto Sans CJK for Chinese
  fonts-noto-core fonts-noto-cjk
  # administrator actions ask through polkit's pkexec
  pkexec
  # Qt's SVG image and icon-engine plugins: application icons drawn only as SVG
  libqt6svg6
  # freedesktop desktop entries (GKeyFile) and property lists of application bundles
  libglib2.0-dev libplist-dev
  # headless screenshots and benchmarks that compare against standard tools
  xvfb xauth imagemagick plocate fzf procps btop libglib2.0-bin trash-cli gdu
  # a private session bus for the notification tests
  dbus-daemon
  # dbus-run-session: the keep-awake tests' private bus
  dbus-bin
  # AI tools' databases: compacted through the library; the tool for the benchmark
  libsqlite3-dev sqlite3
  # the global hot key's X11 key grab, its XTest-driven tests, the offscreen
  # and X11 platform plugins, and the update benchmark's reference fetcher
  libxcb1-dev libxcb-xtest0-dev qt6-qpa-plugins curl
  # the content index: its benchmark's reference indexer and search, and the
  # ignore-file tests' reference
  codesearch ripgrep git
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
