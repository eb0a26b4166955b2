#!/usr/bin/env bash
# Installs the dependencies and configures a build tree.
#   scripts/configure.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift
bash "$root/scripts/install-deps.sh"
# The compiler cache serves every checkout on the machine (settings in
# cmake/VorlanBuild.cmake): at least 5 GB, a larger limit (or none, 0) is kept.
if command -v ccache >/dev/null 2>&1; then
  limit=$(ccache -k max_size 2>/dev/null | sed 's/ //g; s/B$//') || limit=
  bytes=$(numfmt --from=auto "$limit" 2>/dev/null || echo 1)
  if [ "$bytes" != 0 ] && [ "$bytes" -lt 5000000000 ]; then
    ccache -M 5G >/dev/null
  fi
fi
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" "$@"
else
  cmake -S "$root" -B "$build" "$@" >/dev/null
fi
