#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors and runs
# every test with ctest, then the fuzz targets for a few seconds each. ctest
# runs the cases of a test suite in one process, ten at most (a case of a
# parameterized test alone); under CI=true the benchmarks, built and never
# run, compile their own code at -Og (docs/architecture.md, "Build time").
#   VORLAN_SANITIZE=1 scripts/run-tests.sh       Debug build with ASan and UBSan
#   VORLAN_SANITIZE=thread scripts/run-tests.sh  ThreadSanitizer build running
#                                                the multi-threaded solve tests
#                                                and the shared pattern catalogue
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
if [ "${VORLAN_SANITIZE:-0}" = "thread" ]; then
  # Only the tests that run several threads (solves, the mixed-integer task
  # beside the local search, three scheduling tasks on one model, job-shops
  # solved by two scheduling tasks or proven by a third, the routing task
  # beside them (not beside the local search, whose presolve runs oneTBB) and
  # its tree stopped from another thread, a program's external function
  # called from solver threads and the host, host functions called by three
  # scheduling tasks at once, readers
  # of the shared pattern catalogue, the remote-solving transport whose I/O
  # thread runs beside its callers, the loopback service and remote solves,
  # the http module's transfers beside other modelers, the task group's own
  # clock and every engine stopped while its tasks share one worker, the
  # gap monitor and the synchronizer with the exact points they publish at
  # the end of a solve on 1-4 threads, presence-guarded solves stopped on
  # four; on
  # more threads the close runs the presolve's parallel sort in oneTBB, see
  # below): the
  # rest of the suite gains nothing from the race detector and takes long
  # under it. The cases are registered one per ctest entry here (elsewhere a
  # suite's cases share one), so that the patterns below name single cases. The presolve oracle's local-search
  # variant matches by name only; its one parallel step runs in oneTBB,
  # whose uninstrumented synchronization the detector cannot see. So do the
  # collections oracle's local-search solution and the soundness oracle's
  # local-search set-up (names matched by the pattern above): their close runs the same
  # parallel step. So does the close of the large mixed knapsack, stopped
  # beside the local search or proven (its 10^5 nodes are sorted in parallel),
  # and of the facility location stopped at its first tick.
  build="$root/build-tsan"
  bash "$root/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_TSAN=ON -DVORLAN_WERROR=ON \
    -DVORLAN_BUILD_BENCH=OFF -DVORLAN_TEST_BATCH_SIZE=1
  # Known reports inside dependencies (library frames only), see the file.
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp}
  cmake --build "$build" -j "$jobs" --target host_knapsack api_tests modeler_tests presolve_tests scheduling_solve_tests jobshop_solve_tests routing_solve_tests routing_tests \
    remote_tests remote_solve_tests solver_tests stop_limit_table_tests
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 \
    -R 'CHost\.knapsack|LocalSearch|GlobalTypePatterns|ConcurrentStateChange|MinlpEngineSolve|MinlpSearchTaskSolve|MinlpKnapsackEndToEnd|SchedulingThreeTaskSolve|SchedulingExternalSolve|JobShopSolveTest\.(PairwiseDisjunctions|ListLoopsReach)|JobShopProofTest|RoutingSolveTest\.(ACvrp|AClosedTour)|RoutingProofTest\.(Generated|ELibrary|TheBoundOfASum)|BranchCutPriceSolverTest\.StopFromAnotherThread|VrpRoutingTaskTest\.AStopFromAnotherThread|ModelerExternalCallsOracle|ExternalFunctionsTest\.(Concurrent|ASolveOnFour)|AsioWebsocket|MessageChannelLoopback|PlainStream|ProxyStream|TlsStream|CloudStreams|LoopbackService|RemoteSolve|RemoteConfiguration|HttpProgramThreads|HttpModuleTest|TaskGroup|StopAndLimitTable.*_1Thread|PresenceGuard|QpGapClosed|MilpExactPoint|NlpExactPoint|GapThresholdsMonitor|BSolutionSynchronizer' \
    -E 'PreprocessingOracle|MinlpCollectionsOracleTest|IntervalFamilyTest|RoutingSolveTest\.Beside|RoutingProofTest\.(Beside|AStop)|StopAndLimitTable.*_[24]Threads|MinlpSearchTaskSolveTest\.(AStopDuringALargeMixedKnapsack|ALargeMixedKnapsackIsProvenOptimal|NoRejectedPointIsRepairedAfterAStop)'
  exit 0
fi
if [ "${VORLAN_SANITIZE:-0}" = "1" ]; then
  build="$root/build-asan"
  bash "$root/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DVORLAN_SANITIZE=ON -DVORLAN_WERROR=ON
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  # Known leaks inside dependencies (library frames only), see the file.
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}
else
  build="$root/build"
  # CI builds the benchmarks to show that they compile and never runs them:
  # their own code compiles at -Og there (see bench/CMakeLists.txt).
  bench_check=OFF
  if [ "${CI:-}" = true ]; then bench_check=ON; fi
  bash "$root/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON \
    -DVORLAN_BENCH_COMPILE_CHECK=$bench_check
fi
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
# The fuzz targets need clang's libFuzzer: a clang tree that builds only
# them and runs each a few seconds on the checked-in documents.
if [ "${VORLAN_SANITIZE:-0}" = "0" ]; then
  fuzz="$root/build-fuzz"
  bash "$root/scripts/configure.sh" "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVORLAN_WERROR=ON -DVORLAN_BUILD_BENCH=OFF
  cmake --build "$fuzz" -j "$jobs" --target cvb_reader_fuzzer
  ctest --test-dir "$fuzz" --output-on-failure --timeout 600 -R '^Fuzz\.'
fi
