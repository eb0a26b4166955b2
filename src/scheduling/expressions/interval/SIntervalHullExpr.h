// Interval expressions: the base of every expression whose result is an
// interval, and the hull of optional intervals (the smallest interval that
// covers every present member), kept both ways with supports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SIntervalVar;

class SIntervalExpr : public SExpr {
 public:
  // Creates the result: an optional interval, start and end within
  // [-(2^63-1) + 1, 2^63 - 2], length in [0, 2^63 - 1], defined by this
  // expression, not a decision.
  explicit SIntervalExpr(SModel& model);

  SExprType exprType() const override { return SExprType::Interval; }
  SVar* resultVar() const override;
  // Lazy listener of the result: in lazy mode, the lazy local fix-point of
  // the result; true when it changed something.
  bool pullResult();

  SIntervalVar* result;
};

// The support record of one end of a hull: the members that can still give
// that end and which of them bound it now.
struct SHullSide {
  // Members that can still give the end.
  std::vector<SIntervalVar*> candidates;
  std::vector<SIntervalVar*> savedCandidates;
  // Some candidate was present at the last recomputation.
  bool hasPresent = false;
  // Start side: smallest start min; end side: largest end max.
  SIntervalVar* outerSupport = nullptr;
  // Start side: the present candidate with the smallest start max, else the
  // candidate with the largest start max; end side: the mirror on end mins.
  SIntervalVar* innerSupport = nullptr;
  // Exactly one candidate is compatible with the hull's range of that end;
  // innerSupport is that candidate.
  bool singleCandidate = false;
  // Candidates not absent.
  std::uint32_t nbCandidates = 0;
  // Present candidates with that end fixed, and the best of those ends.
  std::uint32_t nbFixedPresent = 0;
  std::int64_t fixedBest = 0;
};

class SIntervalHullExpr final : public SIntervalExpr {
 public:
  // Copies the members, sorted by id without duplicates, drops the absent
  // ones and narrows the result to the bounds they give.
  SIntervalHullExpr(SModel& model, const std::vector<SIntervalVar*>& members);
  ~SIntervalHullExpr() override;

  int exprKind() const override { return 0; }
  bool isDynamic() const override { return true; }
  std::string print(bool verbose) const override;
  void finishConstruction() override;
  void addPrecedenceArcs() override;
  void releaseListeners() override;
  void save() override;
  void restore() override;
  void attach() override;
  void initialPropagation() override;

  // --- listener routines ------------------------------------------------------
  void propagateCandidateSPres(SIntervalVar* m);
  void propagateCandidateSRange(SIntervalVar* m);
  void propagateCandidateEPres(SIntervalVar* m);
  void propagateCandidateERange(SIntervalVar* m);
  void propagateMemberLRange(SIntervalVar* m);
  void propagateMemberPres(SIntervalVar* m);
  void propagateResultPres();
  void propagateResultRange();
  void pushCandidateSMember(SIntervalVar* m);
  bool pullCandidateSMember(SIntervalVar* m);
  void pushCandidateEMember(SIntervalVar* m);
  bool pullCandidateEMember(SIntervalVar* m);

  // --- recomputations -----------------------------------------------------------
  void recomputeStartSide();
  void recomputeEndSide();
  void recomputeLengthSupport();

  std::vector<SIntervalVar*> members;
  SHullSide startSide;
  SHullSide endSide;
  // While no member is present: the member with the smallest length min.
  SIntervalVar* lengthSupport = nullptr;
  SIntervalVar* savedLengthSupport = nullptr;
  bool hasPresentMember = false;
  bool savedHasPresentMember = false;

 private:
  // Longest-path bounds of the result's length through the precedence
  // network.
  void propagatePrecedenceLengthBounds();
};

}  // namespace vorlan
