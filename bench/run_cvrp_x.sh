#!/usr/bin/env bash
# Runs the CVRP bench on the X files (../shared/data/cvrp) and the X-like
# instances of bench/data, four threads for 300 s each, two runs at a time
# at a lowered priority, each run's output (its row, the timelines, the
# logs asked for) in OUT/<instance>.log.
# Usage: bench/run_cvrp_x.sh OUT [ls_cvrp_bench options...]
# e.g. bench/run_cvrp_x.sh /tmp/x --set lsVerbosity=4 --set vrpVerbosity=2
set -u
out=${1:?usage: run_cvrp_x.sh OUT [options...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${BENCH:-$root/build/bench/ls_cvrp_bench}
seconds=${SECONDS_LIMIT:-300}
mkdir -p "$out"
# The X files: $CVRP_DATA, else ../shared/data/cvrp beside the checkout (or
# beside its parent, for a worktree one level further down).
data=${CVRP_DATA:-$root/../shared/data/cvrp}
[ -d "$data" ] || data=$root/../../shared/data/cvrp
files=()
for f in "$data"/X-*.vrp "$root"/bench/data/X-like-*.vrp; do
  [ -e "$f" ] && files+=("$f")
done
uptime > "$out/uptime.txt"
running=0
for f in "${files[@]}"; do
  name=$(basename "$f" .vrp)
  nice -n 5 "$bench" --file "$f" --seconds "$seconds" --threads 4 "$@" > "$out/$name.log" 2>&1 &
  running=$((running + 1))
  if [ "$running" -ge 2 ]; then
    wait -n
    running=$((running - 1))
    uptime >> "$out/uptime.txt"
  fi
done
wait
uptime >> "$out/uptime.txt"
grep -h "limit=" "$out"/*.log
