// Global propagators of a no-overlap resource.
//
// Each works on an interval snapshot of the resource's intervals: a run
// loads it, makes one pass, mirrors the time axis, makes the same pass on
// the mirrored times (which narrows the other end of every interval),
// mirrors back and writes the narrowed entries back. Both passes are
// O(n log n) over a theta-lambda tree of capacity 1 (Vilim, "Global
// Constraints in Scheduling", 2007):
//  - SDisjointNFNLPropagator: not-last (not-first on mirrored times), and an
//    overload rule that makes optional intervals absent;
//  - SDisjointEFPropagator: edge finding on starts (ends when mirrored), with
//    the overload check and an overload rule for optional intervals.
// A present interval is a task of the resource; an optional one may be
// pushed or made absent but never pushes others; an absent one is ignored.
// The propagators keep nothing between runs, so save and restore are empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntervalSnapshot.h"
#include "scheduling/engine/SObject.h"

namespace vorlan {

class SIntervalVar;
class SThetaLambdaTree;

// Base of the global propagators: a constraint serving an owner (the
// constraint or expression whose intervals it reasons on; may be null).
class SPropagator : public SConstraint {
 public:
  SPropagator(SModel& model, SConstraint* owner) : SConstraint(model), owner(owner) {}

  bool registersLast() const override { return false; }
  bool isResourcePropagator() const override { return true; }
  int classCode() const override { return 6; }
  // The owner's print without detail, or an empty text when there is none.
  std::string ownerText() const;

  SConstraint* owner;
};

// A propagator over the snapshot of a vector of intervals (at least one).
class SDisjointPropagator : public SPropagator {
 public:
  SDisjointPropagator(SModel& model, std::vector<SIntervalVar*> intervals, SConstraint* owner = nullptr);

  bool isDynamic() const override { return true; }

  // Marks task i absent and to be written back.
  void makeAbsent(std::uint32_t i) noexcept;
  // Stores task i's interval as the model's conflict and drops the pending
  // bounds of the current pass.
  void recordConflict(std::uint32_t i) noexcept;
  // Copies every pending bound into the field it narrows (est, or lct when
  // toLct) and marks the entry changed.
  void commitPending(bool toLct) noexcept;

  std::vector<SIntervalVar*> intervals;
  SIntervalSnapshot snapshot;
};

// Not-last / not-first with the optional overload rule (bucket 2).
class SDisjointNFNLPropagator : public SDisjointPropagator {
 public:
  SDisjointNFNLPropagator(SModel& model, std::vector<SIntervalVar*> intervals, SConstraint* owner = nullptr);
  ~SDisjointNFNLPropagator() override;

  bool isDynamic() const override { return false; }
  int priorityBucket() const override { return 2; }
  // "NFNL<id>", followed when verbose by "(" + the owner's short print +
  // ")" if there is an owner.
  std::string print(bool verbose) const override;
  void delayedPropagation() override;
  // One not-last pass over the snapshot as it stands (real or mirrored).
  void notLastPass();

  std::unique_ptr<SThetaLambdaTree> tree;

 private:
  std::vector<std::uint32_t> byLst_;
  std::vector<std::uint32_t> byLct_;
};

// Edge finding with overload checks (bucket 1).
class SDisjointEFPropagator : public SDisjointPropagator {
 public:
  SDisjointEFPropagator(SModel& model, std::vector<SIntervalVar*> intervals, SConstraint* owner = nullptr);
  ~SDisjointEFPropagator() override;

  bool isDynamic() const override { return false; }
  int priorityBucket() const override { return 1; }
  // "EF<id>", followed when verbose by "(" + the owner's short print + ")"
  // if there is an owner.
  std::string print(bool verbose) const override;
  void delayedPropagation() override;
  // One edge-finding pass over the snapshot as it stands.
  void edgeFindingPass();

  // Theta: present tasks; lambda: tasks whose start the pass may raise.
  std::unique_ptr<SThetaLambdaTree> precedenceTree;
  // Theta: present tasks; lambda: optional tasks the pass may remove.
  std::unique_ptr<SThetaLambdaTree> optionalTree;

 private:
  // Steps through the tasks by decreasing lct (at least three of them).
  void sweepByLct();

  std::vector<std::uint32_t> byLct_;
};

}  // namespace vorlan
