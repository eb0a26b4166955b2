// The precedence network of the scheduling engine over stand-in time
// points. A random precedence DAG of 100,000 points and 300,000 arcs: the
// full propagation from fresh bounds (arcs relaxed per second, full
// propagations per second) and the relaxation from one point after its
// minimum rose. A positive cycle of three points over an infinite horizon:
// the time to end it and the arcs it relaxes (argument 0: full
// propagation; 1: relaxation from a point feeding the cycle).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "presolve/Interval.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace precnet_bench {

class BenchPoint final : public SPrecNetNode {
 public:
  BenchPoint(std::int64_t lo, std::int64_t hi, bool optional)
      : lo_(lo), hi_(hi), initialLo_(lo), initialHi_(hi), optional_(optional) {}

  bool isPresent() const override { return !optional_; }
  bool isAbsent() const override { return absent_; }
  std::int64_t min() const override { return lo_; }
  std::int64_t max() const override { return hi_; }
  bool setPresent() override { return true; }
  bool setAbsent() override {
    if (optional_) absent_ = true;
    return optional_;
  }
  bool setMin(std::int64_t v) override {
    if (absent_ || v <= lo_) return true;
    lo_ = v;
    return lo_ <= hi_ || setAbsent();
  }
  bool setMax(std::int64_t v) override {
    if (absent_ || v >= hi_) return true;
    hi_ = v;
    return lo_ <= hi_ || setAbsent();
  }
  std::string toString() const override { return "p"; }
  SLogNetNode* logicNode() const override { return nullptr; }
  SModel* model() const override { return nullptr; }
  void reset() {
    lo_ = initialLo_;
    hi_ = initialHi_;
    absent_ = false;
  }

 private:
  std::int64_t lo_, hi_, initialLo_, initialHi_;
  bool optional_;
  bool absent_ = false;
};

class BenchDelay final : public SPrecNetArc {
 public:
  explicit BenchDelay(std::int64_t length) : length_(length) {}
  std::int64_t length() const override { return length_; }
  bool restrictLength(std::int64_t bound) override { return bound >= length_; }
  bool isEqualityLink() const override { return false; }
  bool isListed() const override { return true; }

 private:
  std::int64_t length_;
};

struct BenchNet {
  BenchNet() : net(model) {}
  BenchPoint* add(std::int64_t lo, std::int64_t hi, bool optional = false) {
    auto point = std::make_unique<BenchPoint>(lo, hi, optional);
    BenchPoint* raw = point.get();
    net.network.addNode(raw);
    net.nodes.push_back(std::move(point));
    return raw;
  }
  void link(std::uint32_t from, std::uint32_t to, std::int64_t length) {
    auto arc = std::make_unique<BenchDelay>(length);
    net.network.addArc(from, to, arc.get());
    net.arcs.push_back(std::move(arc));
  }
  void reset() {
    for (auto& node : net.nodes) static_cast<BenchPoint&>(*node).reset();
  }
  SModel model;
  SPrecNet net;
};

// Arcs follow a random topological order of the points: from an earlier to
// a later point of the order, lengths 0 to 10; bounds [0, 10^9].
BenchNet& randomDag() {
  static BenchNet* dag = [] {
    constexpr int kPoints = 100000;
    constexpr int kArcs = 300000;
    auto* made = new BenchNet();
    std::mt19937_64 rng(2026);
    std::vector<std::uint32_t> order(kPoints);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), rng);
    for (int i = 0; i < kPoints; ++i) made->add(0, 1000000000);
    std::uniform_int_distribution<int> position(0, kPoints - 1);
    std::uniform_int_distribution<std::int64_t> length(0, 10);
    for (int k = 0; k < kArcs; ++k) {
      int a = position(rng);
      int b = position(rng);
      if (a == b) b = (a + 1) % kPoints;
      if (a > b) std::swap(a, b);
      made->link(order[a], order[b], length(rng));
    }
    made->net.attach();
    return made;
  }();
  return *dag;
}

void BM_PrecNetFullPropagation(benchmark::State& state) {
  BenchNet& dag = randomDag();
  const std::uint64_t before = dag.net.arcRelaxations;
  for (auto _ : state) {
    state.PauseTiming();
    dag.reset();
    state.ResumeTiming();
    benchmark::DoNotOptimize(dag.net.propagateFull());
  }
  state.counters["arcsRelaxed/s"] =
      benchmark::Counter(static_cast<double>(dag.net.arcRelaxations - before), benchmark::Counter::kIsRate);
  state.counters["fullPropagations/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrecNetFullPropagation)->Unit(benchmark::kMillisecond);

// One point's minimum rises by one, then the forward relaxation from it;
// the bounds accumulate from one iteration to the next.
void BM_PrecNetIncrementalAfterOneBoundChange(benchmark::State& state) {
  BenchNet& dag = randomDag();
  dag.reset();
  dag.net.propagateFull();
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(dag.net.nodes.size() - 1));
  const std::uint64_t before = dag.net.arcRelaxations;
  for (auto _ : state) {
    SPrecNetNode* point = dag.net.nodes[pick(rng)].get();
    point->setMin(point->min() + 1);
    benchmark::DoNotOptimize(dag.net.propagateMin(point));
  }
  state.counters["arcsRelaxed/change"] =
      benchmark::Counter(static_cast<double>(dag.net.arcRelaxations - before) /
                         static_cast<double>(std::max<std::int64_t>(1, state.iterations())));
}
BENCHMARK(BM_PrecNetIncrementalAfterOneBoundChange)->Unit(benchmark::kMicrosecond);

// Three optional points on a cycle of length 3 over [0, +oo), fed by a
// present point. Without a path counter every round of the cycle would
// raise the minima by 3 until they saturate near 2^63.
void BM_PrecNetInfiniteHorizonCycle(benchmark::State& state) {
  const bool fromPoint = state.range(0) == 1;
  BenchNet cycle;
  for (int i = 0; i < 3; ++i) cycle.add(0, kIntPlusInfinity, true);
  BenchPoint* feeder = cycle.add(0, kIntPlusInfinity);
  cycle.link(3, 0, 0);
  cycle.link(0, 1, 1);
  cycle.link(1, 2, 1);
  cycle.link(2, 0, 1);
  cycle.net.attach();
  const std::uint64_t before = cycle.net.arcRelaxations;
  for (auto _ : state) {
    cycle.reset();
    if (fromPoint) {
      feeder->setMin(1);
      benchmark::DoNotOptimize(cycle.net.propagateMin(feeder));
    } else {
      benchmark::DoNotOptimize(cycle.net.propagateFull());
    }
  }
  state.counters["arcsRelaxed/run"] =
      benchmark::Counter(static_cast<double>(cycle.net.arcRelaxations - before) /
                         static_cast<double>(std::max<std::int64_t>(1, state.iterations())));
}
BENCHMARK(BM_PrecNetInfiniteHorizonCycle)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace precnet_bench
}  // namespace vorlan
