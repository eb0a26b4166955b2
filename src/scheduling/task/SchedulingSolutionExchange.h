// The conversions between the solutions of the user's model and the engine
// solutions of a scheduling task.
//
// A decision of the user's model reaches the engine through the decision
// map (per model expression: the engine decision's type code in the high
// 32 bits, its index among the engine's listed variables of that type in
// the low 32 bits) or not at all: the presolve fixed it, and the fixed
// lists give its value. The exchange holds references to those tables and
// is cheap to build; the task builds one whenever it converts.
//
// Interval values whose start or end is the undefined integer (the
// smallest 64-bit integer) are never turned into a present interval: in a
// hint such an interval stays free, a solution imposed on the engine with
// one is refused (see firstUndefinedInterval), and a fixed interval of the
// presolve with one leaves its decision without a value.
#pragma once

#include <cstdint>
#include <vector>

#include "model/BObjectiveBounds.h"
#include "presolve/Preprocessor.h"

namespace vorlan {

class BDecisions;
class BModel;
class SModel;
class SSolution;

class SchedulingSolutionExchange {
public:
  // The engine decision codes of the decision map.
  static constexpr std::uint32_t kList = 1;
  static constexpr std::uint32_t kSet = 2;
  static constexpr std::uint32_t kIntegerRange = 3;
  static constexpr std::uint32_t kEnumerated = 4;
  static constexpr std::uint32_t kBoolean = 5;
  static constexpr std::uint32_t kInterval = 6;
  static constexpr std::uint32_t kFloat = 7;

  // What an interval value with an undefined bound becomes in the engine.
  enum class UndefinedBound : std::uint8_t {
    Free,    // the entry is left untouched (a hint)
    Absent,  // the entry is marked absent (an imposed solution)
  };

  // All tables outlive the exchange; the model is closed.
  SchedulingSolutionExchange(const BModel& model, const std::vector<std::int64_t>& decisionMap,
                             const std::vector<FixedScalarValue>& fixedScalars,
                             const std::vector<std::uint32_t>& emptyCollections,
                             const std::vector<FixedIntervalValue>& fixedIntervals);

  // The engine decision of the decision at position p of the model's
  // decision list: false when it has none (no entry, an index of all ones
  // or a code outside 1 .. 7).
  bool engineDecisionOf(std::uint32_t p, std::uint32_t& code, std::uint32_t& index) const;

  // Writes every defined value of `decisions` into `out`, growing its entry
  // lists as needed; list and set entries take their universe sizes from
  // `engine`. Values the engine cannot hold (a boolean other than 0 or 1, a
  // NaN float, a value outside a range) leave an empty domain behind, which
  // the engine reports as a conflict when the entry is imposed.
  void toEngineDomains(const SModel& engine, const BDecisions& decisions, SSolution& out,
                       UndefinedBound undefinedBound) const;

  // The position of the first defined interval decision with an engine
  // variable whose value has an undefined start or end; -1 when none.
  std::int64_t firstUndefinedInterval(const BDecisions& decisions) const;

  // The decisions the presolve fixed: scalars, empty collections and fixed
  // intervals. A fixed interval with an undefined bound is left as it is
  // (no value given); an empty one is the absent interval of an optional
  // decision and (0, 0) otherwise; any other is moved into the decision's
  // domain.
  void fillFixedDecisions(BDecisions& decisions) const;
  // The values of the decisions the engine keeps, read from `engine`.
  void fillMappedDecisions(const SSolution& engine, BDecisions& decisions) const;

  // The model's own evaluation of `decisions`: `bounds` receive its
  // infeasibility count and objective values; true when no constraint is
  // violated.
  static bool checkDecisions(BModel& model, const BDecisions& decisions, BPrimalBounds& bounds);

  // Imposes `imposed` on `engine` after a propagation from scratch and, when
  // no conflict arises, captures the propagated state (objective values
  // included) into `out`. The engine ends in its root state. Runs under
  // downward rounding. True when there was no conflict.
  static bool loadIntoEngine(SModel& engine, const SSolution& imposed, SSolution& out);

private:
  const BModel& model_;
  const std::vector<std::int64_t>& decisionMap_;
  const std::vector<FixedScalarValue>& fixedScalars_;
  const std::vector<std::uint32_t>& emptyCollections_;
  const std::vector<FixedIntervalValue>& fixedIntervals_;
};

}  // namespace vorlan
