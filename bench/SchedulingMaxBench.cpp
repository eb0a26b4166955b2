// The scheduling engine's maximum over 1,000 optional integer variables
// under random bound changes with restore: each change (a member's min
// raised, its max lowered, the member made present or absent, or the
// result's bounds narrowed) runs the fix-point, and every 32 changes the
// model goes back to its saved state. Measured for the incremental
// expression (supports, single-candidate detection) and for a reference
// written here that scans every member on every event. Counters:
// propagations/s (changes with their fix-point), and the steps of the
// engine's fix-point per change.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SIntegerSetMinMaxExprs.h"

namespace vorlan {
namespace setmax_bench {

constexpr int kMembers = 1000;
constexpr int kChangesPerRestore = 32;

// The maximum over optional members, recomputed from every member on every
// event: result absent when all are, present when one is; its min the
// greatest min of the present members, its max the greatest max of the
// others; members above the result's max cut; a single member left to
// meet the result made to give it.
class RecomputingMax final : public SIntegerRangeExpr {
 public:
  RecomputingMax(SModel& model, const std::vector<SIntegerVar*>& members) : SIntegerRangeExpr(model), members_(members) {}
  int exprKind() const override { return 16; }
  std::string print(bool) const override { return "reference max"; }
  void attach() override {
    auto* listener = model->addListener(std::make_unique<SListenerV0<RecomputingMax>>(this, &RecomputingMax::scan, "scan"));
    result->addPresenceListener(listener);
    result->addBoundsListener(listener);
    for (SIntegerVar* m : members_) {
      m->addPresenceListener(listener);
      m->addBoundsListener(listener);
    }
  }
  void initialPropagation() override { scan(); }

  void scan() {
    if (result->isAbsent()) {
      for (SIntegerVar* m : members_) m->setAbsent();
      return;
    }
    const std::int64_t rMax = result->getMax();
    const std::int64_t rMin = result->getMin();
    for (SIntegerVar* m : members_) m->setMax(rMax);
    bool anyPresent = false;
    std::int64_t lo = kSPlusInf;
    std::int64_t presentLo = kSMinusInf;
    std::int64_t hi = kSMinusInf;
    int meeting = 0;
    SIntegerVar* last = nullptr;
    for (SIntegerVar* m : members_) {
      if (m->isAbsent()) continue;
      if (m->isPresent()) {
        anyPresent = true;
        presentLo = std::max(presentLo, m->getMin());
      }
      lo = std::min(lo, m->getMin());
      if (m->getMax() >= rMin && m->getMin() <= rMax) {
        ++meeting;
        last = m;
        hi = std::max(hi, m->getMax());
      }
    }
    if (meeting == 0) {
      result->setAbsent();
      return;
    }
    if (anyPresent) result->setPresent();
    if (meeting == 1) {
      last->setMin(result->getMin());
      if (result->isPresent()) last->setPresent();
    }
    result->setRange(anyPresent ? presentLo : lo, hi);
  }

 private:
  std::vector<SIntegerVar*> members_;
};

struct Change {
  int target;  // a member index, or kMembers for the result
  int kind;    // 0 min, 1 max, 2 present, 3 absent
  std::int64_t value;
};

std::vector<Change> randomChanges(std::size_t count) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> member(0, kMembers);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<std::int64_t> value(0, 100000);
  std::vector<Change> changes;
  for (std::size_t i = 0; i < count; ++i) {
    const int k = kind(rng);
    changes.push_back({member(rng), k < 4 ? 0 : k < 8 ? 1 : k < 9 ? 2 : 3, value(rng)});
  }
  return changes;
}

template <bool kIncremental>
void runMaxBench(benchmark::State& state) {
  SModel model;
  if (state.range(0) != 0) model.setFlag(SModel::kLazyMode);
  std::vector<SIntegerVar*> members;
  std::mt19937 rng(17);
  std::uniform_int_distribution<std::int64_t> start(0, 50000);
  for (int i = 0; i < kMembers; ++i) {
    const std::int64_t lo = start(rng);
    members.push_back(model.createIntegerVar(true, lo, lo + 50000));
  }
  SExpr* e = nullptr;
  if constexpr (kIncremental) {
    e = model.create<SIntegerSetMaxOptExpr>(members);
  } else {
    e = model.create<RecomputingMax>(members);
  }
  model.addExpression(e);
  auto* r = static_cast<SIntegerVar*>(e->resultVar());
  for (std::size_t i = 0; i < model.objects.size(); ++i) model.objects[i]->finishConstruction();
  model.clearFlag(SModel::kSuspended);
  model.setFlag(SModel::kPropagating);
  e->attach();
  e->initialPropagation();
  model.clearFlag(SModel::kPropagating);
  model.propagate();
  model.saveAll();
  const std::vector<Change> changes = randomChanges(1 << 16);
  std::size_t next = 0;
  std::uint64_t done = 0;
  const std::uint64_t stepsBefore = model.propagationSteps;
  for (auto _ : state) {
    for (int k = 0; k < kChangesPerRestore; ++k) {
      const Change& c = changes[next++ & (changes.size() - 1)];
      SIntegerVar* v = c.target == kMembers ? r : members[static_cast<std::size_t>(c.target)];
      if (model.conflict != nullptr) break;
      switch (c.kind) {
        case 0: v->setMin(std::min(v->getMax(), v->getMin() + c.value % 2000)); break;
        case 1: v->setMax(std::max(v->getMin(), v->getMax() - c.value % 2000)); break;
        case 2: v->setPresent(); break;
        default: v->setAbsent(); break;
      }
      ++done;
    }
    model.propagateFromScratch(false);
  }
  state.counters["propagations/s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
  state.counters["steps/change"] =
      static_cast<double>(model.propagationSteps - stepsBefore) / static_cast<double>(std::max<std::uint64_t>(done, 1));
}

void BM_SetMaxIncremental(benchmark::State& state) { runMaxBench<true>(state); }
void BM_SetMaxRecomputingReference(benchmark::State& state) { runMaxBench<false>(state); }

// Argument: 0 normal mode, 1 lazy mode (the reference ignores the mode).
BENCHMARK(BM_SetMaxIncremental)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetMaxRecomputingReference)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace setmax_bench
}  // namespace vorlan
