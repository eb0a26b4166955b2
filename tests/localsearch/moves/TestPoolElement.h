// A pool element whose selection parameters the test chooses and whose
// outcomes only count, for pool and selector tests that need no evaluation
// context.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "localsearch/moves/Modifier.h"
#include "localsearch/moves/MoveStatistics.h"

namespace vorlan {

struct TestElementSettings {
  std::string name = "element";
  std::uint32_t rate = 1;
  double ratio = 1.0;
  double bonus = 1.0;
  std::uint64_t minAttemptsToDecrease = 50;
  bool suspendable = false;
  std::uint64_t minAttemptsToSuspend = 0;
};

class TestPoolElement final : public PoolElement {
public:
  explicit TestPoolElement(TestElementSettings settings)
      : settings_(std::move(settings)), statistics_(settings_.rate) {}

  bool apply(HeuristicPulsar*) override { return true; }
  std::string name() const override { return settings_.name; }
  ModifierKind kind() const override { return ModifierKind::Move; }
  void resetPeriod() override { statistics_.resetPeriod(); }
  MoveStatistics& statistics() override { return statistics_; }
  bool isSuspendable() const override { return settings_.suspendable; }
  double ratio() const override { return settings_.ratio; }
  double bonus() const override { return settings_.bonus; }
  std::uint64_t minAttemptsToDecrease() const override { return settings_.minAttemptsToDecrease; }
  std::uint64_t minAttemptsToSuspend() const override { return settings_.minAttemptsToSuspend; }
  void onOutcome(MoveOutcome outcome, bool record) override {
    if (record) statistics_.record(outcome);
  }
  void printStatistics(std::ostream& os) override { os << settings_.name << '\n'; }

  // Records `times` attempts with this outcome.
  void play(MoveOutcome outcome, std::uint64_t times) {
    for (std::uint64_t i = 0; i < times; ++i) statistics_.record(outcome);
  }

private:
  TestElementSettings settings_;
  MoveStatistics statistics_;
};

// Adds an element built from `settings` to the pool and returns it.
template <class PoolType>
TestPoolElement& addElement(PoolType& pool, TestElementSettings settings) {
  auto element = std::make_unique<TestPoolElement>(std::move(settings));
  TestPoolElement& added = *element;
  pool.add(std::move(element));
  return added;
}

}  // namespace vorlan
