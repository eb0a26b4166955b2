// The linearization of one permutation: a list decision that holds every
// one of its n values once, with the cost, time-window and load terms the
// detection found over it.
//
// run, in this order:
//  1. arcs x[i][j], i, j in 0..n (n the depot): booleans, x[i][i] fixed to
//     0; each is filed in the routing record as the arc (i, j) of the list;
//  2. positions p[i]: floats in [0, n - 1];
//  3. per time-window record: start times t[i] in [earliest_i, latest_i]
//     and, with a return to the depot, the return time in
//     [depotDue, max(depotDue, latest_n)];
//  4. per capacity record: n running loads, unbounded here;
//  5. return arcs r[i][j], i, j in 0..n-1, only with return-arc terms:
//     booleans, r[i][i] fixed to 0;
//  6. the sub-reformulators, in order: the assignment and position rows
//     (SimplePermutationReformulator), the return-arc term rewrite, the
//     time windows, the distance, to-depot and from-depot term rewrites,
//     the running loads; the nodes each hands back go into the removal
//     set;
//  7. every index_of(L, c) over the list, c a bool or int constant, becomes
//     the position of c (an integer decision);
//  8. every contains node is offered to the contains reformulator, the
//     list's literals all fixed to true;
//  9. the list and its parents go into the removal set (a parent whose
//     restriction or keep marks are set stays), unless the list is there
//     already.
// Every node created is a new non-failable node of the graph. Nothing is
// deleted here: the caller removes the set once every problem is done.
#pragma once

#include <cstdint>
#include <string>

#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"
#include "presolve/routing/PermutationDetection.h"
#include "presolve/routing/PermutationVariables.h"

namespace vorlan {

class LinearizationState;

class PermutationReformulator final : public Reformulator, public IndexOfReformulation, public ContainsReformulation {
public:
  // `listIndex` is the node index of the list, `n` its number of values;
  // the removal set outlives the reformulator.
  PermutationReformulator(Preprocessor& preprocessor, PDag& dag, std::uint32_t listIndex, std::uint32_t n,
                          PNodeRemovalSet& nodesToRemove);

  std::string name() const override { return "PermutationReformulator"; }

  // Steps 1 to 9 above. Errors of the graph operations and of the
  // sub-reformulators propagate.
  void run(LinearizationState& state, const PermutationMatch& match);

  // n for the list, 0 for any other collection.
  std::uint32_t nbElements(std::int32_t collection) const override;
  // Whether `collection` is the list's node index.
  bool isReformulated(std::int32_t collection) const override;
  // The position p[element], turned into an integer decision on the first
  // call and the same node on every call; a new constant -1 for an element
  // outside 0..n-1.
  PNode indexOfNode(std::int32_t list, std::int32_t element) override;
  // A new boolean decision fixed to true: the list holds every value.
  PNode containsLiteral(std::int32_t collection, std::uint32_t element) override;

  // The decisions created by run.
  const PermutationVariables& variables() const noexcept { return variables_; }

private:
  PNode newVariable(NodeKind type, SubValueType subValueType);
  void createArcVariables(LinearizationState& state, PNode list);
  void createPositionVariables();
  void createTimeVariables(const PermutationMatch& match);
  void createLoadVariables(const PermutationMatch& match);
  void createReturnArcVariables(const PermutationMatch& match);
  void runSubReformulators(const PermutationMatch& match);
  void reformulateIndexOf();
  void reformulateContains();
  void markListForRemoval();
  void markForRemoval(const std::vector<PNode>& nodes);

  std::uint32_t listIndex_;
  std::uint32_t n_;
  PermutationVariables variables_;
  PNodeRemovalSet& nodesToRemove_;
};

}  // namespace vorlan
