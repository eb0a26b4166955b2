// The boolean connectives over 0/1 variables: b = x or y, x xor y, x and y
// (b present exactly when both operands are), and the n-ary or and and over
// optional members (absent members take no part; b is present exactly when
// some member is).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/expressions/bool/SBoolBinaryExprs.h"

namespace vorlan {

enum class SConnective : std::uint8_t { Or, Xor, And };

// The binary connectives. They never run the presence guard of their base:
// an operand is narrowed exactly when the other one is present.
template <SConnective C>
class SBoolBinaryConnectiveExpr final : public SIntegerBoolBinaryExpr<SIntegerVar, SIntegerVar> {
 public:
  SBoolBinaryConnectiveExpr(SModel& model, SIntegerVar* x, SIntegerVar* y);
  int exprKind() const override { return C == SConnective::Or ? 13 : C == SConnective::Xor ? 14 : 15; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

 private:
  bool valueRule();
};

using SBoolBinaryOrExpr = SBoolBinaryConnectiveExpr<SConnective::Or>;
using SBoolBinaryXorExpr = SBoolBinaryConnectiveExpr<SConnective::Xor>;
using SBoolBinaryAndExpr = SBoolBinaryConnectiveExpr<SConnective::And>;
extern template class SBoolBinaryConnectiveExpr<SConnective::Or>;
extern template class SBoolBinaryConnectiveExpr<SConnective::Xor>;
extern template class SBoolBinaryConnectiveExpr<SConnective::And>;

// b = or(members) (Or true) or b = and(members). Everything is written for
// the or; the and exchanges true and false throughout. A value candidate is
// a member that is not absent and can still take the deciding value (1 for
// the or, 0 for the and).
template <bool Or>
class SBoolSetConnectiveExpr final : public SIntegerBoolExpr {
 public:
  SBoolSetConnectiveExpr(SModel& model, const std::vector<SIntegerVar*>& members);

  int exprKind() const override { return Or ? 16 : 17; }
  bool isDynamic() const override { return true; }
  std::string print(bool verbose) const override;
  void releaseListeners() override;
  void restore() override;
  void attach() override;
  void initialPropagation() override;

  // --- listener routines (normal mode) ----------------------------------------
  void propagateResultPres();
  void propagateResultRange();
  void propagateMemberPres(SIntegerVar* m, unsigned int i);
  void propagateMemberRange(SIntegerVar* m, unsigned int i);
  // --- listener routines (lazy mode) ------------------------------------------
  void pushMember(SIntegerVar* m);
  bool pullMember(SIntegerVar* m);

  // --- bookkeeping ----------------------------------------------------------------
  void recount();
  void initWatches();
  bool advancePresenceWatches();
  bool advanceValueWatches();
  // Moves the opposite watch to the first member that is not absent and
  // can still take the opposite value; when none is left, the result can
  // only take the deciding value.
  void advanceOppositeWatch();

  std::vector<SIntegerVar*> members;
  std::int32_t presenceWatches[2] = {-1, -1};
  std::int32_t valueWatches[2] = {-1, -1};
  // The first member that is not absent and can still take the opposite
  // value; members.size() when none is left.
  std::int32_t oppositeWatch = 0;
  std::uint32_t absentCount = 0;
  std::uint32_t decidedCount = 0;

 private:
  static constexpr std::int64_t kDeciding = Or ? 1 : 0;
  bool isCandidate(const SIntegerVar* m) const;
  bool watchNotAbsent(std::int32_t w) const;
  bool watchIsCandidate(std::int32_t w) const;
  // At most one value candidate left (the value watches failed to
  // advance): it carries a deciding result, or the result cannot decide.
  void lastCandidates();
  // The deciding value and its opposite applied to a variable.
  static bool makeDeciding(SIntegerVar* v) { return Or ? v->setMin(1) : v->setMax(0); }
  static bool makeOpposite(SIntegerVar* v) { return Or ? v->setMax(0) : v->setMin(1); }
  static bool isDeciding(const SIntegerVar* v) { return Or ? v->getMin() == 1 : v->getMax() == 0; }
  static bool isOpposite(const SIntegerVar* v) { return Or ? v->getMax() == 0 : v->getMin() == 1; }
};

using SBoolSetOrExpr = SBoolSetConnectiveExpr<true>;
using SBoolSetAndExpr = SBoolSetConnectiveExpr<false>;
extern template class SBoolSetConnectiveExpr<true>;
extern template class SBoolSetConnectiveExpr<false>;

}  // namespace vorlan
