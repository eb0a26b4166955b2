// The targeting walks and their entry points, embedded in the targeting
// manager: the two visitors and the searches the modules, the stock moves
// and the float tightening move run on them.
//
// A walk never changes the solution; it only reads values and bounds and
// advances the shared generator. Single-threaded; walks must not nest
// (the visitors are reused).
#pragma once

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/targeting/TargetingVisitors.h"

namespace vorlan {

class ConstArrayShapes;
class Dag;
class RandomGenerator;
class TargetingIndex;

class TargetingContext {
public:
  // `dag` and `random` must outlive the context; `index` (the shortcut
  // nodes and decision arrays) may be null, in which case no node is a
  // shortcut. The constant arrays' shapes are read from the model.
  TargetingContext(Dag& dag, RandomGenerator& random, const TargetingIndex* index);
  TargetingContext(const TargetingContext&) = delete;
  TargetingContext& operator=(const TargetingContext&) = delete;

  // Runs the between walk from the target the visitor holds (set with
  // setTarget or a sibling) until it ends; the visitor's `success`,
  // `found`, `foundLow` and `foundHigh` tell the outcome. While
  // shortcutsEnabled is set, a shortcut node ends the walk as the node
  // reached.
  void runBetweenWalk();

  // A decision whose change brings `node` to x, and a value for it chosen
  // by chooseValue inside the range the walk reports (`value` may be null).
  bool findDecisionForValue(NodeIndex node, double x, NodeIndex& decision, double* value);
  // The same walk with the reported range opened to the whole line first,
  // and the part of an interval decision it aims at (a walk that names no
  // part reports Start for an interval decision).
  bool findIntervalDecisionForValue(NodeIndex node, double x, NodeIndex& decision, double* value,
                                    IntervalPart& part);
  // A decision and value that move the violated constraint towards
  // satisfaction (any output may be null), and for an interval decision the
  // part the walk aimed at (None when it named none).
  bool satisfyConstraint(NodeIndex constraint, NodeIndex* decision, double* value, IntervalPart* part = nullptr);
  // A value of [lo, hi] for a decision: for a scalar decision the nearer
  // end when its tentative value lies outside, else a random end; a random
  // end for an interval decision; lo otherwise.
  double chooseValue(NodeIndex decision, double lo, double hi);

  bool isShortcut(NodeIndex node) const noexcept;

  Dag& dag() const noexcept { return *dag_; }
  RandomGenerator& random() const noexcept { return *random_; }
  const TargetingIndex* index() const noexcept { return index_; }
  // The shapes of the constant arrays, or null when none were worked out.
  const ConstArrayShapes* shapes() const noexcept;

  FindBetweenVisitor& betweenVisitor() noexcept { return betweenVisitor_; }
  FindNodeForSatVisitor& satVisitor() noexcept { return satVisitor_; }

  // The stock-move flag: set only while a targeting-based stock move runs
  // (StockMoveFlag), so that its walks stop at shortcut nodes.
  bool shortcutsEnabled = false;

private:
  Dag* dag_;
  RandomGenerator* random_;
  const TargetingIndex* index_;
  FindNodeForSatVisitor satVisitor_;
  FindBetweenVisitor betweenVisitor_;
};

}  // namespace vorlan
