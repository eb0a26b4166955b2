// Tightens the constant bounds of a load F = fun_sum(S, f) over a set S.
//
// F is 0 when S is empty, so a bound F <= c with c > 0 (or F >= c with
// c < 0) stays valid when c is multiplied by a condition C that holds
// exactly when S is not empty, and once S is linearized the product form is
// much tighter: a bin's load at most its capacity times the bin's use.
#pragma once

#include <string>

#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"

namespace vorlan {

class BinPackingConstraintRefiner final : public Reformulator {
public:
  using Reformulator::Reformulator;

  std::string name() const override { return "BinPackingConstraintRefiner"; }

  // load: the fun_sum node; nonEmpty: a boolean node true exactly when the
  // set is not empty. Finds the tightest constant lower and upper bound
  // constraints on the load among its parents (F >= c, c <= F, and the
  // strict comparisons known false), adds the ones its own bounds imply when
  // there are none (a negative lower, a positive upper bound), and turns
  // the constant c of a negative lower or a positive upper one into the
  // product c * nonEmpty, in the constant's operand position. Other
  // constants are left alone. Never throws for a model it cannot refine.
  void refine(PNode load, PNode nonEmpty);
};

}  // namespace vorlan
