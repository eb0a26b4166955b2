// The lexicographic objective of an engine model, its value snapshots and
// the objective cut that keeps later solutions at least as good as the best
// one found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SObjective final : public SObject {
 public:
  explicit SObjective(SModel& owner) noexcept : SObject(owner) {}

  SCategory category() const override { return SCategory::Objective; }
  std::string print(bool verbose) const override;

  // Direction 0 minimises, any other value maximises. No check.
  void addTerm(std::int32_t direction, SVar* variable);

  std::vector<std::int32_t> directions;
  std::vector<SVar*> terms;
};

// A snapshot of the objective's terms.
class SObjectiveValues {
 public:
  struct IntegerRecord {
    std::uint8_t present = 0;
    std::uint8_t absent = 0;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
  };
  struct FloatRecord {
    std::uint8_t present = 0;
    std::uint8_t absent = 0;
    double lo = 0;
    double hi = 0;
  };
  struct Term {
    std::uint32_t slot = 0;
    std::int32_t direction = 0;
    std::uint8_t isInteger = 0;
  };

  SObjectiveValues() = default;
  explicit SObjectiveValues(const SModel& model);

  std::vector<IntegerRecord> integerRanges;
  std::vector<FloatRecord> floatRanges;
  std::vector<Term> terms;
  std::int32_t unfixedCount = 0;
};

class SObjectiveCut final : public SConstraint {
 public:
  explicit SObjectiveCut(SModel& owner, SObjective& objective);

  void finishConstruction() override;
  std::string print(bool verbose) const override;
  int classCode() const override { return 3; }
  void attach() override;
  void initialPropagation() override { propagate(); }

  bool propagate();
  // Narrows the terms to beat the reference; keepPending leaves the pending
  // flag as it is. True when a domain changed.
  bool applyCut(bool keepPending);

  SObjective* objective;
  std::uint8_t strict = 0;
  std::uint8_t pending = 0;
  SObjectiveValues reference;
};

}  // namespace vorlan
