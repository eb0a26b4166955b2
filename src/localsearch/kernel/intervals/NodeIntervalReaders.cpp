/*
 * Computes scalar values from interval nodes, with one pure function per reader that maps one or
 * two intervals to a double, NaN standing for no value. The node templates take that function as a
 * template argument and use it on two paths: computeTValue applies it to the children's views, and
 * the registered step applies it to the slots of a running function body. The views must be bound
 * in init before a value is computed. Changing a value function therefore changes both paths
 * together.
 */
#include "localsearch/kernel/intervals/NodeIntervalReaders.h"

#include "core/NumericConstants.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "localsearch/kernel/functions/SubDagStep.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;

// Both tests are needed, because an undefined interval carries presence true. With the flag alone,
// NaN bounds would reach the comparisons below, which would then yield 0 instead of NaN.
bool isPresentInterval(const IntervalCell& a) noexcept { return isDefinedInterval(a) && a.present; }

// Reads the class recorded in the value class column, whereas hasIntervalKind derives it from the
// node's kind.
bool hasIntervalClass(const KernelDag& k, NodeIndex child) noexcept {
  return k.valueClass[child] == static_cast<std::uint8_t>(NodeValueType::Interval);
}

bool hasIntervalKind(const KernelDag& k, NodeIndex child) noexcept {
  return nodeValueTypeOf(k.kind[child]) == NodeValueType::Interval;
}

// Slots: the interval child, the node's scalar cell.
template <double (*Value)(const IntervalCell&) noexcept>
void unaryReaderStep(EvaluationFrame&, NodeIndex, ValueSlot* slots) {
  // The slot order is fixed: children first, in child order, then the result cell.
  slots[1].scalarCell() = Value(tentativeIntervalOf(slots[0].collection()));
}

// Slots: the two interval children, the node's scalar cell.
template <double (*Value)(const IntervalCell&, const IntervalCell&) noexcept>
void binaryReaderStep(EvaluationFrame&, NodeIndex, ValueSlot* slots) {
  slots[2].scalarCell() = Value(tentativeIntervalOf(slots[0].collection()), tentativeIntervalOf(slots[1].collection()));
}

// The checks of before and interval_eq (children's classes from their
// kinds) and of interval_contains (from the value class column).
void checkTwoIntervals(const Dag& dag, NodeIndex node, bool byKind, const char* secondOpening) {
  // The count comes first, since the lines below read children 0 and 1.
  const KernelDag& k = dag.kernel();
  checkChildCount(k, node, 2, " must have exactly two children.");
  const auto isInterval = [&](NodeIndex c) { return byKind ? hasIntervalKind(k, c) : hasIntervalClass(k, c); };
  if (!isInterval(k.child(node, 0))) throwChildError(k, node, "Child #1 of ", " must be an interval.");
  // The opening is a parameter because callers word this message differently, down to the number
  // of blanks.
  if (!isInterval(k.child(node, 1))) throwChildError(k, node, secondOpening, " must be an interval.");
}

}  // namespace

// --- Values ---

double intervalStartValue(const IntervalCell& a) noexcept { return isPresentInterval(a) ? a.start : kNaN; }

double intervalEndValue(const IntervalCell& a) noexcept { return isPresentInterval(a) ? a.end : kNaN; }

// [3, 7) gives 4 and the present empty [5, 5) gives 0. An absent (+inf, -inf) gives NaN, where
// plain subtraction would give -inf.
double intervalLengthValue(const IntervalCell& a) noexcept { return isPresentInterval(a) ? a.end - a.start : kNaN; }

// Tests definedness alone, so that an absent interval yields 0 here and not the NaN of the other
// unary readers.
double intervalPresenceValue(const IntervalCell& a) noexcept {
  if (!isDefinedInterval(a)) return kNaN;
  return a.present ? 1.0 : 0.0;
}

// Ends are exclusive, so touching intervals qualify: [1, 4) before [4, 6) compares 4 <= 4 and
// gives 1.
double intervalBeforeValue(const IntervalCell& a, const IntervalCell& b) noexcept {
  if (!isPresentInterval(a) || !isPresentInterval(b)) return kNaN;
  return a.end <= b.start ? 1.0 : 0.0;
}

// Compares bounds, not contents: [2, 2) and [5, 5) are both empty yet give 0. Two absent intervals
// give NaN, not 1.
double intervalEqValue(const IntervalCell& a, const IntervalCell& b) noexcept {
  if (!isPresentInterval(a) || !isPresentInterval(b)) return kNaN;
  return a.start == b.start && a.end == b.end ? 1.0 : 0.0;
}

// The operands are treated differently: an absent a gives 0, but an absent b gives NaN. An empty b
// is still placed by its bounds: [3, 5) contains [5, 5), while [3, 4) does not, as 5 <= 4 fails.
double intervalContainsValue(const IntervalCell& a, const IntervalCell& b) noexcept {
  if (!isDefinedInterval(a) || !isPresentInterval(b)) return kNaN;
  return a.present && a.start <= b.start && b.end <= a.end ? 1.0 : 0.0;
}

// --- NodeUnaryIntervalReader ---

template <class Base, double (*Value)(const IntervalCell&) noexcept>
void NodeUnaryIntervalReader<Base, Value>::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  checkChildCount(k, node, 1, " must have exactly one child.");
  if (!hasIntervalClass(k, k.child(node, 0))) throwChildError(k, node, "Child #1 of ", " must be an interval.");
}

template <class Base, double (*Value)(const IntervalCell&) noexcept>
void NodeUnaryIntervalReader<Base, Value>::registerInSubDag(const KernelDag& kernel, NodeIndex node,
                                                            SubDagFunctionCompiler& compiler) {
  registerScalarStep(kernel, node, compiler, unaryReaderStep<Value>);
}

template <class Base, double (*Value)(const IntervalCell&) noexcept>
void NodeUnaryIntervalReader<Base, Value>::init(Dag& dag, NodeIndex node) {
  // Binding must precede the base init, which settles the value: an unbound view is null and reads
  // as the undefined interval, so the result would be NaN.
  operands_.bind(dag, node);
  Base::init(dag, node);
}

template <class Base, double (*Value)(const IntervalCell&) noexcept>
double NodeUnaryIntervalReader<Base, Value>::computeTValue(Dag&, NodeIndex) {
  // Goes through the bound view at each call, so it sees the child's tentative interval of that
  // moment; nothing is cached here but the pointer.
  return Value(operands_.tentative(0));
}

// --- NodeBinaryIntervalReader ---

template <double (*Value)(const IntervalCell&, const IntervalCell&) noexcept>
void NodeBinaryIntervalReader<Value>::registerInSubDag(const KernelDag& kernel, NodeIndex node,
                                                       SubDagFunctionCompiler& compiler) {
  registerScalarStep(kernel, node, compiler, binaryReaderStep<Value>);
}

template <double (*Value)(const IntervalCell&, const IntervalCell&) noexcept>
void NodeBinaryIntervalReader<Value>::init(Dag& dag, NodeIndex node) {
  operands_.bind(dag, node);
  NodeBoolean::init(dag, node);
}

template <double (*Value)(const IntervalCell&, const IntervalCell&) noexcept>
double NodeBinaryIntervalReader<Value>::computeTValue(Dag&, NodeIndex) {
  // Position 0 is a and position 1 is b; swapping them would change before and interval_contains,
  // though not interval_eq.
  return Value(operands_.tentative(0), operands_.tentative(1));
}

// The template members are defined in this source file, so other translation units rely on these
// instantiations. A reader with a new base or value function belongs in this list too.
template class NodeUnaryIntervalReader<NodeValue<long long>, intervalStartValue>;
template class NodeUnaryIntervalReader<NodeValue<long long>, intervalEndValue>;
template class NodeUnaryIntervalReader<NodeValue<long long>, intervalLengthValue>;
template class NodeUnaryIntervalReader<NodeBoolean, intervalPresenceValue>;
template class NodeBinaryIntervalReader<intervalBeforeValue>;
template class NodeBinaryIntervalReader<intervalEqValue>;
template class NodeBinaryIntervalReader<intervalContainsValue>;

// --- The readers ---

void NodeStart::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
// Defined per concrete class, so that *this has the final type and overload resolution picks the
// matching visit.
void NodeEnd::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeLength::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodePresence::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeBefore::checkChildren(const Dag& dag, NodeIndex node) const {
  checkTwoIntervals(dag, node, true, "Child #2 of  ");
}
void NodeBefore::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeIntervalEq::checkChildren(const Dag& dag, NodeIndex node) const {
  checkTwoIntervals(dag, node, true, "Child #2 of  ");
}
void NodeIntervalEq::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeIntervalContains::checkChildren(const Dag& dag, NodeIndex node) const {
  // False selects the value class column, the same test the unary readers use.
  checkTwoIntervals(dag, node, false, "Child #2 of ");
}
void NodeIntervalContains::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

}  // namespace vorlan
