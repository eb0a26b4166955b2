#!/usr/bin/env bash
# Installs what is needed, builds the library and runs the example host program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
bash "$root/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target vorlan_example -j "$(nproc)"
"$build/examples/vorlan_example"
