#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#  1. the engine and the file index under AddressSanitizer and
#     UndefinedBehaviorSanitizer, with the fuzz targets for a fixed number of runs;
#  2. the application and its views, offscreen, in an ordinary build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVESK_BUILD_APP=OFF -DVESK_BUILD_BENCH=OFF -DVESK_SANITIZE=ON \
      -DVESK_FUZZ=ON -DVESK_TEST_REROOT=ON >/dev/null
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build/asan && ctest --output-on-failure -j "$jobs")

# The engine's own tests ran above; this build compiles the benchmarks and
# runs the application's tests.
cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVESK_TEST_ENGINE=OFF -DVESK_TEST_REROOT=ON >/dev/null
cmake --build build/app -j "$jobs"
export QT_QPA_PLATFORM=offscreen
if (cd build/app && ctest -N -L app | grep -q 'Total Tests: [1-9]'); then
  (cd build/app && ctest --output-on-failure -j "$jobs" -L app)
fi
