// Minimum and maximum over a vector of integer members: the optional-member
// forms (absent members do not count; incremental with supports) and the
// present-member forms (every member present; one watched support).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SValues.h"
#include "scheduling/expressions/SIntegerExpr.h"

namespace vorlan {

// The shared part of the minimum forms: the members, their simplification
// once the model is complete (one member per base variable, members that a
// chain of precedences keeps above another dropped), the precedence arcs
// result <= member, and the text.
class SIntegerSetMinExpr : public SIntegerRangeExpr {
 public:
  SIntegerSetMinExpr(SModel& model, const std::vector<SIntegerVar*>& members);
  int exprKind() const override { return 15; }
  bool isDynamic() const override { return true; }
  std::string print(bool verbose) const override;
  void finishConstruction() override;
  void addPrecedenceArcs() override;
  void releaseListeners() override;

  std::vector<SIntegerVar*> members;
};

// The mirror of SIntegerSetMinExpr: arcs member <= result.
class SIntegerSetMaxExpr : public SIntegerRangeExpr {
 public:
  SIntegerSetMaxExpr(SModel& model, const std::vector<SIntegerVar*>& members);
  int exprKind() const override { return 16; }
  bool isDynamic() const override { return true; }
  std::string print(bool verbose) const override;
  void finishConstruction() override;
  void addPrecedenceArcs() override;
  void releaseListeners() override;

  std::vector<SIntegerVar*> members;
};

// Optional members: absent members take no part; the result is absent
// exactly when every member is. Keeps the members giving each bound of the
// result, and in lazy mode counts the fixed present members.
class SIntegerSetMinOptExpr final : public SIntegerSetMinExpr {
 public:
  SIntegerSetMinOptExpr(SModel& model, const std::vector<SIntegerVar*>& members);
  void save() override;
  void restore() override;
  void attach() override;
  void initialPropagation() override;

  // Rebuilds supports, flags and counters from the members, dropping the
  // absent ones, and narrows the result.
  void recompute();
  void propagateResultPres();
  void propagateResultRange();
  void propagateMemberPres(SIntegerVar* m);
  void propagateMemberRange(SIntegerVar* m);
  void pushMember(SIntegerVar* m);
  bool pullMember(SIntegerVar* m);

  std::vector<SIntegerVar*> savedMembers;
  // The member giving the result's max (the single candidate when
  // singleCandidate), and the one with the smallest min.
  SIntegerVar* upperSupport = nullptr;
  SIntegerVar* lowerSupport = nullptr;
  bool hasPresent = false;
  bool singleCandidate = false;
  std::int32_t nbCandidates = 0;
  std::int32_t nbFixedPresent = 0;
  std::int64_t fixedBest = kSPlusInf;
};

class SIntegerSetMaxOptExpr final : public SIntegerSetMaxExpr {
 public:
  SIntegerSetMaxOptExpr(SModel& model, const std::vector<SIntegerVar*>& members);
  void save() override;
  void restore() override;
  void attach() override;
  void initialPropagation() override;

  void recompute();
  void propagateResultPres();
  void propagateResultRange();
  void propagateMemberPres(SIntegerVar* m);
  void propagateMemberRange(SIntegerVar* m);
  void pushMember(SIntegerVar* m);
  bool pullMember(SIntegerVar* m);

  std::vector<SIntegerVar*> savedMembers;
  // The member giving the result's min (the single candidate when
  // singleCandidate), and the one with the largest max.
  SIntegerVar* lowerSupport = nullptr;
  SIntegerVar* upperSupport = nullptr;
  bool hasPresent = false;
  bool singleCandidate = false;
  std::int32_t nbCandidates = 0;
  std::int32_t nbFixedPresent = 0;
  std::int64_t fixedBest = kSMinusInf;
};

// Every member present, and so the result. The result's max follows every
// member's max directly; the state serves its min and the detection of a
// single member that can still equal it.
class SIntegerSetMinPresExpr final : public SIntegerSetMinExpr {
 public:
  SIntegerSetMinPresExpr(SModel& model, const std::vector<SIntegerVar*>& members);
  void restore() override;
  void attach() override;
  void initialPropagation() override;

  void recompute();
  void propagateResultRange();
  void propagateMemberRange(SIntegerVar* m);
  void pushMember(SIntegerVar* m);
  bool pullMember(SIntegerVar* m);

  // Among the members whose min does not exceed the result's max: the one
  // with the smallest min, and the one with the largest min (the first to
  // stop being a candidate when the result's max falls).
  SIntegerVar* lowerSupport = nullptr;
  SIntegerVar* watchMember = nullptr;
  SIntegerVar* singleCandidate = nullptr;
  std::uint32_t nbCandidates = 0;
  std::uint32_t nbFixedPresent = 0;
  std::int64_t fixedBest = kSPlusInf;
};

class SIntegerSetMaxPresExpr final : public SIntegerSetMaxExpr {
 public:
  SIntegerSetMaxPresExpr(SModel& model, const std::vector<SIntegerVar*>& members);
  void restore() override;
  void attach() override;
  void initialPropagation() override;

  void recompute();
  void propagateResultRange();
  void propagateMemberRange(SIntegerVar* m);
  void pushMember(SIntegerVar* m);
  bool pullMember(SIntegerVar* m);

  // Among the members whose max is not below the result's min: the one
  // with the largest max, and the one with the smallest max (watched
  // against the result's min).
  SIntegerVar* upperSupport = nullptr;
  SIntegerVar* watchMember = nullptr;
  SIntegerVar* singleCandidate = nullptr;
  std::uint32_t nbCandidates = 0;
  std::uint32_t nbFixedPresent = 0;
  std::int64_t fixedBest = kSMinusInf;
};

}  // namespace vorlan
