/*
 * Runs the two targeting walks: one looks for a decision that brings a node to a wanted value, the
 * other for a decision that helps a constraint. Both work as a loop over the visitor's next field:
 * the node is taken out, its handler is called, and the handler names the node to go on with or
 * leaves the field empty to end. Outcomes stay in the visitor's fields, so an entry point must
 * reset them before a walk and copy them out before the next one. The between searches finally
 * turn the reported range into a single value with chooseValue.
 */
#include "localsearch/moves/targeting/TargetingContext.h"

#include <cmath>
#include <limits>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/moves/targeting/TargetingIndex.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {


bool isScalarDecisionKind(NodeKind k) noexcept {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat;
}

}  // namespace

TargetingContext::TargetingContext(Dag& dag, RandomGenerator& random, const TargetingIndex* index)
    : dag_(&dag),
      random_(&random),
      index_(index),
      satVisitor_(this, dag, random),
      betweenVisitor_(this, dag, random) {}

const ConstArrayShapes* TargetingContext::shapes() const noexcept { return dag_->kernel().constArrayShapes; }

bool TargetingContext::isShortcut(NodeIndex node) const noexcept {
  // The null and range tests come first, as the bit can be read only with an index and for a node
  // of the model.
  return index_ != nullptr && node < dag_->kernel().nbNodes && index_->isMarked(node);
}

void TargetingContext::runBetweenWalk() {
  // The caller must have set the target beforehand; with next empty the loop does not run and the
  // visitor's fields stay as they were.
  FindBetweenVisitor& visitor = betweenVisitor_;
  while (visitor.next != kNoTargetNode) {
    const NodeIndex node = visitor.next;
    // A handler that names no child and accepts nothing leaves the walk
    // failed.
    visitor.next = kNoTargetNode;
    visitor.success = false;
    if (shortcutsEnabled && isShortcut(node)) {
      visitor.acceptShortcut(node);
    } else {
      dag_->handler(node).accept(visitor, node);
    }
  }
}

bool TargetingContext::findDecisionForValue(NodeIndex node, double x, NodeIndex& decision, double* value) {
  FindBetweenVisitor& visitor = betweenVisitor_;
  visitor.success = false;
  visitor.next = kNoTargetNode;
  visitor.intervalPart = IntervalPart::None;
  visitor.sensitivity = 1.0;
  // Placed after the resets, which clear next. Passing x twice makes the target the single point
  // [x, x].
  visitor.setTarget(node, x, x);
  runBetweenWalk();
  decision = visitor.found;
  if (!visitor.success) return false;
  if (value != nullptr) *value = chooseValue(visitor.found, visitor.foundLow, visitor.foundHigh);
  return true;
}

bool TargetingContext::findIntervalDecisionForValue(NodeIndex node, double x, NodeIndex& decision, double* value,
                                                    IntervalPart& part) {
  FindBetweenVisitor& visitor = betweenVisitor_;
  visitor.success = false;
  visitor.next = kNoTargetNode;
  visitor.intervalPart = IntervalPart::None;
  // A walk that succeeds without narrowing the range thus reports the whole line, not the bounds
  // of an earlier search.
  visitor.foundLow = -std::numeric_limits<double>::infinity();
  visitor.foundHigh = std::numeric_limits<double>::infinity();
  visitor.sensitivity = 1.0;
  visitor.setTarget(node, x, x);
  runBetweenWalk();
  decision = visitor.found;
  part = visitor.intervalPart;
  // The bound test must precede isInterval, since found need not be a model node when the walk
  // failed.
  if (part == IntervalPart::None && visitor.found < dag_->kernel().nbNodes &&
      dag_->kernel().isInterval(visitor.found)) {
    part = IntervalPart::Start;
  }
  if (!visitor.success) return false;
  if (value != nullptr) *value = chooseValue(visitor.found, visitor.foundLow, visitor.foundHigh);
  return true;
}

bool TargetingContext::satisfyConstraint(NodeIndex constraint, NodeIndex* decision, double* value,
                                         IntervalPart* part) {
  FindNodeForSatVisitor& visitor = satVisitor_;
  visitor.next = constraint;
  // Stays NaN when the walk settles on a decision without giving it a value.
  visitor.foundValue = std::numeric_limits<double>::quiet_NaN();
  visitor.intervalPart = IntervalPart::None;
  visitor.success = false;
  visitor.wantValue = value != nullptr;
  // Unlike the between loop, success is not cleared at each node and shortcuts are not consulted:
  // handlers run on every node visited.
  while (visitor.next != kNoTargetNode) {
    const NodeIndex node = visitor.next;
    visitor.next = kNoTargetNode;
    dag_->handler(node).accept(visitor, node);
  }
  if (decision != nullptr) *decision = visitor.found;
  if (value != nullptr) *value = visitor.foundValue;
  if (part != nullptr) *part = visitor.intervalPart;
  return visitor.success;
}

double TargetingContext::chooseValue(NodeIndex decision, double lo, double hi) {
  const KernelDag& k = dag_->kernel();
  if (decision >= k.nbNodes) return lo;
  if (isScalarDecisionKind(k.kind[decision]) && k.valueClass[decision] == kScalarValueClass) {
    const double t = dag_->tValue(decision);
    // For the range [2, 5], a tentative value of 1 gives 2 and one of 7 gives 5, without a draw. A
    // value of 3, or NaN, for which both comparisons fail, gives a random end.
    if (lo > t) return lo;
    if (t > hi) return hi;
    return random_->below(2) == 1 ? lo : hi;
  }
  if (k.valueClass[decision] == kIntervalValueClass) return random_->below(2) == 1 ? lo : hi;
  return lo;
}

}  // namespace vorlan
