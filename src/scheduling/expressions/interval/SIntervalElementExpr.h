// The element expression over interval variables: the result interval is
// operands[index]. It follows the element over variable arrays: the result
// is present exactly when the index is present, its value is a valid
// position and the chosen interval is present; index values whose interval
// cannot equal the result leave the index; the result's start, end and
// length stay within the box of six supports (least and greatest start,
// length and end bounds of the intervals the index can still choose),
// repaired lazily; once the index selects one interval, the result and that
// interval share their ranges and presence.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/expressions/interval/SIntervalHullExpr.h"

namespace vorlan {

class SIntegerEnumVar;
class SIntegerVar;
class SIntervalVar;

class SIntervalAtVarExpr final : public SIntervalExpr {
 public:
  // The six attributes in support order: start min, start max, length min,
  // length max, end min, end max.
  static constexpr int kSupports = 6;

  SIntervalAtVarExpr(SModel& model, const std::vector<SIntervalVar*>& operands, SIntegerVar* index);

  int exprKind() const override { return 3; }
  bool isDynamic() const override { return true; }
  void save() override;
  void restore() override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  void delayedPropagation() override;

  bool propagateResultPresence();
  bool propagateResultRange();
  bool pushResult();
  bool propagateOperands();
  bool propagateIndexPresence();
  bool propagateIndexDomain();
  bool pushIndex();
  bool pullIndex();
  bool propagateValuePresence(SIntervalVar* operand, std::uint32_t position);
  bool propagateValueRange(SIntervalVar* operand, std::uint32_t position);
  bool pushValue(SIntervalVar* operand, std::uint32_t position);

  void countOperands();
  bool repairSupports();
  bool propagateToResult();

  struct Support {
    std::int32_t position = -1;
    SIntervalVar* operand = nullptr;
    std::int64_t value = 0;
  };
  struct State {
    std::int32_t nbPresent = 0;
    std::int32_t nbUndecided = 0;
    std::int32_t nbAbsent = 0;
    std::array<Support, kSupports> supports{};
  };

  std::vector<SIntervalVar*> operands;
  SIntegerVar* index;
  SIntegerEnumVar* enumIndex;
  State state;

 private:
  std::int64_t n() const { return static_cast<std::int64_t>(operands.size()); }
  void resetSupports();
  SIntervalVar* selectedOperand() const;
  bool isExcluded(const SIntervalVar* operand) const;
  bool canSupport(const SIntervalVar* operand) const;
  int considerSupport(std::int32_t p, SIntervalVar* operand, const std::array<std::int64_t, kSupports>& old);
  bool restrictIndexByPresentResult();
  bool onOperandChanged(SIntervalVar* operand, std::uint32_t position);

  State saved;
};

}  // namespace vorlan
