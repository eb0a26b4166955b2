#!/usr/bin/env bash
# Installs what is needed, builds the library and vnrun, and runs an example.
#
#   scripts/run-example.sh               the knapsack program examples/knapsack.vnm,
#                                        then the C host example examples/main.c
#   scripts/run-example.sh NAME [name=value]...
#                                        the program examples/NAME.vnm on its data
#                                        file of examples/data; the name=value
#                                        arguments go to the program (vnTimeLimit=3,
#                                        svgFileName=out.svg, inFileName=other.tsp)
#
# The programs run in the current folder, where the TSP, job-shop and CVRP
# examples write their SVG pictures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
examples="$root/examples"

# NAME: the data file it reads from examples/data, or - for none.
names="knapsack tsp jobshop cvrp vrptw setcover binpacking nonlinear blackbox lpfile"
dataOf() {
  case "$1" in
    tsp) echo berlin52.tsp ;;
    jobshop) echo ft06.txt ;;
    cvrp) echo E-n13-k4.vrp ;;
    vrptw) echo vrptw25.txt ;;
    setcover) echo setcover.txt ;;
    binpacking) echo binpack1.txt ;;
    lpfile) echo production.lp ;;
    knapsack | nonlinear | blackbox) echo - ;;
    *) return 1 ;;
  esac
}

name=${1:-}
if [ -n "$name" ] && ! dataOf "$name" >/dev/null; then
  echo "run-example.sh: no example named '$name'; the examples are: $names" >&2
  exit 2
fi

# The same configuration as scripts/run-tests.sh, so that the test command
# reuses the objects built here instead of compiling the library again.
bash "$root/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON

if [ -z "$name" ]; then
  cmake --build "$build" --target vnrun vorlan_example -j "$(nproc)"
  "$build/src/api/vnrun" "$examples/knapsack.vnm"
  "$build/examples/vorlan_example"
  exit 0
fi

shift
cmake --build "$build" --target vnrun -j "$(nproc)"
data=$(dataOf "$name")
arguments=()
if [ "$data" != - ]; then arguments+=("inFileName=$examples/data/$data"); fi
# Arguments given later win: the caller may name another data file.
exec "$build/src/api/vnrun" "$examples/$name.vnm" ${arguments[@]+"${arguments[@]}"} "$@"
