// Minimum and maximum over a vector of integer members: the optional-member
// forms (absent members do not count; incremental with supports) and the
// present-member forms (every member present; one watched support).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/expressions/integer/SIntegerExpr.h"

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
  // At most the number of members meeting the result: set by recompute,
  // lowered by every absence; a new scan runs when it reaches 1.
  std::int32_t nbMeeting = 0;
  // Among the members meeting the result, the one with the greatest "hi"
  // end (max for the minimum, min for the maximum): without it that end of
  // the result may have to come down.
  SIntegerVar* meetSupport = nullptr;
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
  std::int32_t nbMeeting = 0;
  // Among the members meeting the result, the one with the greatest "hi"
  // end (max for the minimum, min for the maximum): without it that end of
  // the result may have to come down.
  SIntegerVar* meetSupport = nullptr;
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

namespace setextremum {

// Once the model is complete: keeps one member per base variable (x + c
// over one x, the least c for the minimum, the greatest for the maximum),
// then drops the members that precedences force strictly above another
// member (below, for the maximum), which can never give the extremum.
void simplifyMembers(SModel& model, std::vector<SIntegerVar*>& members, bool isMin);
// The arcs result <= member (minimum) or member <= result (maximum) in the
// precedence network, for the members whose base variable has a node.
void addMemberArcs(SModel& model, SIntegerRangeVar* result, const std::vector<SIntegerVar*>& members, bool isMin);

}  // namespace setextremum

// The direction of an extremum expression E. The routines are written for
// the minimum; the maximum reads and narrows negated values, so that "lo"
// is the bound on the side the extremum is free to move (min for the
// minimum, -max for the maximum) and "hi" the other one.
template <class E>
struct SSetExtremumSide {
  static constexpr bool kMin = std::is_base_of_v<SIntegerSetMinExpr, E>;

  static std::int64_t real(std::int64_t v) { return kMin ? v : -v; }
  static std::int64_t rel(std::int64_t v) { return kMin ? v : -v; }
  static std::int64_t lo(const SIntegerVar* v) { return kMin ? v->getMin() : -v->getMax(); }
  static std::int64_t hi(const SIntegerVar* v) { return kMin ? v->getMax() : -v->getMin(); }
  static std::int64_t lastLo(const SIntegerVar* v) { return kMin ? v->getLastMin() : -v->getLastMax(); }
  static bool loChanged(const SIntegerVar* v) { return kMin ? v->minChanged() : v->maxChanged(); }
  static bool hiChanged(const SIntegerVar* v) { return kMin ? v->maxChanged() : v->minChanged(); }
  static bool setLo(SIntegerVar* v, std::int64_t a) { return kMin ? v->setMin(a) : v->setMax(-a); }
  static bool setHi(SIntegerVar* v, std::int64_t a) { return kMin ? v->setMax(a) : v->setMin(-a); }
  // The range [lo, hi] in relative terms; empty when lo > hi.
  static bool setRange(SIntegerVar* v, std::int64_t l, std::int64_t h) {
    if (l > h) return v->setRange(1, -1);
    return kMin ? v->setRange(l, h) : v->setRange(-h, -l);
  }
  // The member giving the result's "hi" end (optional forms).
  static SIntegerVar*& tight(E& e) {
    if constexpr (kMin) {
      return e.upperSupport;
    } else {
      return e.lowerSupport;
    }
  }
  // The member with the least "lo" end.
  static SIntegerVar*& far(E& e) {
    if constexpr (kMin) {
      return e.lowerSupport;
    } else {
      return e.upperSupport;
    }
  }
};

}  // namespace vorlan
