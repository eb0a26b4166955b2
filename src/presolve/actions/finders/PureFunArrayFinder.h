// The pure function array finder: arrays built by a lambda over positions
// become arrays built by a lambda over the elements of a list.
//
// A fun_array F(C, λ[, k]) holds λ applied to the elements of C in order (a
// second argument of λ receives the previous element, k the first one).
// When C is range(0, count(L)) for a list L, or range(0, n) for a list L
// that always holds n elements, and λ reads its position argument x only
// through one at(L, x) node G, the body apart from G reading nothing but
// operators, constants, constant arrays and λ's second argument, then
// element i is λ with G standing for L[i]: F becomes pure_fun_array(L, λ'[,
// k]), where λ' uses x in place of G. A fun_array already over a list whose
// body below its root depends on λ's arguments alone is renamed
// pure_fun_array as it is. The local search evaluates a pure_fun_array
// incrementally, recomputing only the positions the list's changes reach,
// which is sound only for a body that depends on nothing but the element
// and the previous value.
//
// The rewrite of G into x keeps what the graph knew of G: x, reset to the
// bounds of its type first (it no longer ranges over positions), takes G's
// bounds, non-failability and domain. λ must be used by F alone, since F's
// rewrite changes the meaning of λ's argument.
//
// The matcher's type counts and the map of argument dependencies are taken
// at the start of each run, on the graph the actions before this one left.
#pragma once

#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;
class PNodeArgumentMap;
class PPattern;

class PureFunArrayFinder final : public PAction<void> {
public:
  explicit PureFunArrayFinder(PDag& dag) noexcept : dag_(&dag) {}

  // Rewrites every fun_array present at the start that qualifies, then
  // removes the access nodes the rewrites left unused.
  void run() override;
  std::string name() const override { return "PureFunArrayFinder"; }

private:
  // The single node of `body` matching `access` through which every use of
  // the position argument must go; empty when there is none or the body
  // reads anything else than operators, constants, constant arrays, `y`
  // (empty when λ has one argument) and that node.
  static PNode findElementAccess(PNode body, PNode y, const PPattern& access);
  // Turns f into pure_fun_array over the list read by `access`, with x in
  // place of `access`.
  void makePure(PNode access, PNode x, PNode f);
  // `body` and every node below it depend on a lambda argument, and every
  // argument among them is x or y (y empty when λ has one argument).
  static bool isPureBody(const PNodeArgumentMap& arguments, PNode body, PNode x, PNode y);

  PDag* dag_;                   // not owned
  std::vector<PNode> orphans_;  // access nodes replaced by their argument; emptied by run()
};

}  // namespace vorlan
