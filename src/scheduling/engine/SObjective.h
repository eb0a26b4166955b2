// The lexicographic objective of an engine model, its value snapshots and
// the objective cut that keeps later solutions at least as good as the best
// one found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

// The terms to optimise, in priority order. Each term is an integer or a
// float variable, not owned.
class SObjective final : public SObject {
 public:
  explicit SObjective(SModel& owner) noexcept : SObject(owner) {}

  SCategory category() const override { return SCategory::Objective; }
  // "   o<id>"; verbose: then one "minimize(...)" or "maximize(...)" line per
  // term, the term texts aligned on one column.
  std::string print(bool verbose) const override;

  // Direction 0 minimises, any other value maximises. No check.
  void addTerm(std::int32_t direction, SVar* variable);

  std::vector<std::int32_t> directions;
  std::vector<SVar*> terms;
};

// A snapshot of the ranges of the objective's terms: what the search keeps
// as the values of the best solution, compares and feeds back as bounds.
// Directions: exactly 1 maximises, any other value minimises.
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
    std::uint32_t slot = 0;  // index into integerRanges or floatRanges
    std::int32_t direction = 0;
    std::uint8_t isInteger = 0;
  };

  SObjectiveValues() = default;
  // The snapshot of the model's objective; every range full and every term
  // unfixed while the model is in conflict.
  explicit SObjectiveValues(const SModel& model);
  // The same for any objective (its model decides the conflict rule).
  static SObjectiveValues snapshot(const SObjective& objective);

  // Raises the lower end of term i to v when the range is not empty and v
  // is above it; true when it changed. An integer term takes v rounded up
  // (saturated at the infinities); a NaN v changes nothing. The count of
  // unfixed terms drops when the term becomes fixed.
  bool setLowerBound(std::size_t i, double v);
  // Lowers the upper end of term i to v (integers: rounded down), the
  // mirror of setLowerBound.
  bool setUpperBound(std::size_t i, double v);

  // 1 when this snapshot is lexicographically better than other, -1 when
  // worse, 0 when equal (floats within a relative 1e-6).
  int compare(const SObjectiveValues& other) const;
  // 1 when the bounds still allow a better value somewhere, -1 when these
  // values beat the bounds, 0 when they meet them (proven optimal).
  int compareToBounds(const SObjectiveValues& bounds) const;
  // Every range becomes the interval of how much this is better than other.
  void improvementOver(const SObjectiveValues& other);

  // True when the record of term i is fixed: absent, or present with a
  // single value (floats: within 1e-6).
  bool isTermFixed(std::size_t i) const;
  // "absent", or the range, after "optional, " unless present.
  std::string termToString(std::size_t i) const;
  // The terms' texts joined by one space.
  std::string toString() const;

  std::vector<IntegerRecord> integerRanges;
  std::vector<FloatRecord> floatRanges;
  std::vector<Term> terms;
  std::int32_t unfixedCount = 0;
};

// Keeps every term, in lexicographic order, at least as good as the
// reference; in strict mode, strictly better somewhere.
class SObjectiveCut final : public SConstraint {
 public:
  explicit SObjectiveCut(SModel& owner, SObjective& objective);

  void finishConstruction() override;
  // "c<id>"; verbose: then "objective_cut([<reference>])", with ", strict"
  // before the closing parenthesis in strict mode.
  std::string print(bool verbose) const override;
  int classCode() const override { return 3; }
  // One listener per term, on its presence, bounds, fixed and lazy lists.
  void attach() override;
  void initialPropagation() override { propagate(); }

  // applyCut(false); true when a domain changed.
  bool propagate();
  // Narrows the terms to beat the reference; keepPending leaves the pending
  // flag as it is. True when a domain changed.
  bool applyCut(bool keepPending);

  // Holds term i to its reference value (strict: strictly better).
  bool restrictTerm(std::size_t i, bool strict);
  // True when term i can still do better than its reference value.
  bool canImprove(std::size_t i) const;
  // Demands an improvement of at least margin over the reference.
  bool restrictTermBy(std::size_t i, double margin);
  // Bounds term i by level on the scale where smaller is better (a
  // maximised term counts negated).
  bool restrictTermTo(std::size_t i, double level);
  // How far term i is from the values of the snapshot in its direction;
  // +inf when the term is absent.
  double termGap(std::size_t i, const SObjectiveValues& values) const;

  SObjective* objective;
  std::uint8_t strict = 0;
  std::uint8_t pending = 0;
  SObjectiveValues reference;
};

}  // namespace vorlan
