// Cost of a whole group run: 8 tasks sharing 2 workers, each yielding N
// times. Time slices of 50 ms (the solve default) measure the plain yield
// path plus rare preemptions; tick slices of 100 yields measure frequent
// hand-overs between threads.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "solver/tasks/Task.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {
namespace task_group_bench {

constexpr int kTasks = 8;
constexpr std::uint64_t kWorkers = 2;

class YieldingTask : public Task {
public:
  explicit YieldingTask(std::int64_t yields) : yields_(yields) {}
  void run() override {
    for (std::int64_t i = 0; i < yields_; ++i) yield();
  }
  void stop() override {}

private:
  std::int64_t yields_;
};

void runYields(benchmark::State& state, SchedulerKind kind, std::uint64_t slice) {
  const std::int64_t yields = state.range(0);
  std::vector<std::unique_ptr<YieldingTask>> tasks;
  for (int i = 0; i < kTasks; ++i) tasks.push_back(std::make_unique<YieldingTask>(yields));
  TaskGroup group(kWorkers, kind, slice);
  for (const auto& task : tasks) group.addTask(*task);
  for (auto _ : state) group.run();
  state.SetItemsProcessed(state.iterations() * kTasks * yields);
}

void BM_YieldTimeSlices(benchmark::State& state) { runYields(state, SchedulerKind::TimeSlices, 50000); }
BENCHMARK(BM_YieldTimeSlices)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_YieldTickSlices(benchmark::State& state) { runYields(state, SchedulerKind::TickSlices, 100); }
BENCHMARK(BM_YieldTickSlices)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vorlan
