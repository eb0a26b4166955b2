#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors and runs
# every test with ctest.
#   VORLAN_SANITIZE=1 scripts/run-tests.sh   Debug build with ASan and UBSan
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
if [ "${VORLAN_SANITIZE:-0}" = "1" ]; then
  build="$root/build-asan"
  bash "$root/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DVORLAN_SANITIZE=ON -DVORLAN_WERROR=ON
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  # Known leaks inside dependencies (library frames only), see the file.
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}
else
  build="$root/build"
  bash "$root/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON
fi
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
