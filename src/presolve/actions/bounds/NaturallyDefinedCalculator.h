// The action that recomputes every node's restriction marks from scratch.
//
// Presolve tightens node bounds and clears failable flags beyond what a
// node's operator and operands imply; the restriction marks record which of
// these facts are the node's own (kMarkLower, kMarkUpper: a bound narrower
// than the implied range; kMarkNonFailable: not flagged failable although
// the operator and operands allow a failure). Edits keep the marks on the
// safe side (a new node starts with all three); this action replaces them
// by the exact answer of PNode::restrictionFlags for every node.
//
// Inside a lambda body bounds describe every call at once and are never
// enforced, so function nodes and every node that depends on a free lambda
// argument get no mark.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class NaturallyDefinedCalculator final : public PAction<void> {
public:
  // `dag` is not owned and must outlive the action.
  explicit NaturallyDefinedCalculator(PDag& dag) noexcept : dag_(&dag) {}

  // Writes the restriction marks of every node, in index order, under
  // rounding toward minus infinity (restored on return). Reads bounds and
  // flags only. Running it twice gives the same marks.
  void run() override;
  std::string name() const override { return "NaturallyDefinedCalculator"; }

private:
  PDag* dag_;
};

}  // namespace vorlan
