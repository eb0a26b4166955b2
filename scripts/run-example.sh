#!/usr/bin/env bash
# Installs what is needed, builds the library and vnrun, and runs the knapsack
# program examples/knapsack.vnm; then the C host example examples/main.c.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
# The same configuration as scripts/run-tests.sh, so that the test command
# reuses the objects built here instead of compiling the library again.
bash "$root/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON
cmake --build "$build" --target vnrun vorlan_example -j "$(nproc)"
"$build/src/api/vnrun" "$root/examples/knapsack.vnm"
"$build/examples/vorlan_example"
