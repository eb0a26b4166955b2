#!/usr/bin/env bash
# Installs what is needed, builds the library and vnrun, and runs the knapsack
# program examples/knapsack.vnm; then the C host example examples/main.c.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
bash "$root/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target vnrun vorlan_example -j "$(nproc)"
"$build/src/api/vnrun" "$root/examples/knapsack.vnm"
"$build/examples/vorlan_example"
