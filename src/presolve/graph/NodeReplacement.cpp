// Node replacement, single and batched.
//
// The batch is a union-find forest over node indices (path compression in
// find, no ranks: the replaced root always points at the replacing root, so
// the direction of each replacement is kept). Applying it flattens every
// path, merges each replaced node into its root, rewrites all operand slots
// in one linear pass, rebuilds the parent lists once and moves the roles.
#include "presolve/graph/NodeReplacement.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <ostream>

#include "core/TraceContext.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

constexpr int kReplaceTraceLevel = 7;
constexpr DoubleInterval kTrue{1.0, 1.0};

bool hasCoefficientOperands(NodeKind type) {
  return type == kind::kScalarMax || type == kind::kScalarMin || type == kind::kScalarSum || type == kind::kConstArray;
}

void traceReplacement(const char* what, PNode oldNode, PNode newNode) {
  if (auto* os = trace(TraceChannel::Preprocessing, kReplaceTraceLevel))
    *os << what << oldNode.toString() << "\tby #" << newNode.index << " " << kernelKindName(newNode.type())
        << std::endl;
}

// Every objective entry of `from` becomes `to`, which takes the flag and
// becomes non-failable.
void moveObjective(PDag& dag, std::uint32_t from, std::uint32_t to) {
  if (from == to || !dag.testFlag(from, PNodeFlag::Objective)) return;
  std::vector<std::uint32_t>& objectives = dag.mutableObjectives();
  std::replace(objectives.begin(), objectives.end(), from, to);
  dag.clearFlag(from, PNodeFlag::Objective);
  dag.setFlag(to, PNodeFlag::Objective);
  dag.setFailableFlag(to, false);
}

// oldNode becomes a copy of the parentless newNode; the roles go to newNode.
void takeOver(PNode oldNode, PNode newNode) {
  PDag& dag = *oldNode.dag;
  const NodeKind type = newNode.type();
  const SubValueType subValueType = newNode.subValueType();
  resetNodeContent(oldNode, type, subValueType, kResetDropOperands | kResetDropValue);
  oldNode.appendOperands(dag.operands(newNode.index).view());
  if (hasCoefficientOperands(type)) oldNode.appendCoefficients(newNode.coefficients());
  if (kindHasValueAttribute(type)) dag.setValue(oldNode.index, newNode.value());
  if (newNode.dataSet() && oldNode.dataSet())
    dag.dataSetManager(type, subValueType)->assign(*newNode.dataSet(), *oldNode.dataSet());
  if (newNode.domain() && oldNode.domain()) dag.domainManager(type)->assign(*newNode.domain(), *oldNode.domain());
  dag.setRestrictionMarks(oldNode.index, newNode.restrictionMarks());
  dag.setKeepMarks(oldNode.index, newNode.keepMarks());
  moveObjective(dag, oldNode.index, newNode.index);
  dag.moveConstraint(oldNode, newNode);
}

// --- Keeping the windows of the comparisons above a replacement ---
//
// The model's ==, <= and >= of doubles accept a difference of 2e-6 relative
// to max(1, s, |a|, |b|), s the largest constant of a sum operand; the
// graph reads s from its operands' kinds. A replacement that gives such a
// comparison a sum operand with a constant past 1 where it read none (an
// iif of a fixed condition folded into its branch sum(x, x, 2)) would widen
// the window the model reads at the plain one. Such a comparison becomes
// the negation of its complement, which compares at the plain window (the
// model's !=, < and > are the exact negations of its ==, >= and <= there).

bool isWidenableComparison(NodeKind k) noexcept {
  return k == kind::kDoubleEq || k == kind::kDoubleLeq || k == kind::kDoubleGeq;
}

// The scale a tolerant comparison reads from an operand of kind `k` with
// folded constant `value`: |value| for a sum, at least 1; NaN (unknown)
// for a NaN constant.
double sumScale(NodeKind k, double value) noexcept {
  if (k != kind::kSum && k != kind::kScalarSum) return 1.0;
  return std::isnan(value) ? value : std::max(1.0, std::fabs(value));
}

double operandScale(PDag& dag, std::uint32_t i) {
  const PNode x = dag.node(i);
  return sumScale(x.type(), x.value());
}

bool widens(double before, double after) noexcept { return before <= 1.0 && !(after <= 1.0); }

// Rewrites the comparison p, in place, as the negation of its complement.
void keepPlainWindow(PNode p) {
  PDag& dag = *p.dag;
  if (!isWidenableComparison(p.type()) || p.operandCount() != 2) return;
  const NodeKind complement = p.type() == kind::kDoubleEq    ? kind::kDoubleNeq
                              : p.type() == kind::kDoubleGeq ? kind::kDoubleLt
                                                             : kind::kDoubleGt;
  const PNode a = p.operand(0);
  const PNode b = p.operand(1);
  const DoubleInterval truth = p.getBounds();
  const bool failable = p.isFailable();
  if (auto* os = trace(TraceChannel::Preprocessing, kReplaceTraceLevel))
    *os << "Keeping the plain window of " << p.toString() << std::endl;
  const PNode inner = dag.addNode(complement, subvalue::kBool);
  inner.addOperand(a);
  inner.addOperand(b);
  // It fails where the comparison did: on the same operands.
  dag.setFailableFlag(inner.index, failable);
  if (!truth.isEmpty()) inner.intersectBoundsTyped(makeDoubleInterval(1.0 - truth.hi, 1.0 - truth.lo));
  resetNodeWith(p, kind::kNot, subvalue::kBool, [&] { p.addOperand(inner); });
}

// A comparison the model requires true that nothing else reads: a wider
// window only relaxes it, and the model's final check still decides the
// points published.
bool onlyRequiredTrue(PNode p) {
  const DoubleInterval truth = p.getBounds();
  return p.isConstraint() && !p.isObjective() && p.parentCount() == 0 && truth.lo == 1.0 && truth.hi == 1.0;
}

// Calls visit(p, before, after) for each two-operand tolerant comparison p
// reading `slot`, with the scale of its window as it is and as it would be
// with `slot` read at `scale`, while visit returns true; false once it
// returns false.
template <class Visit>
bool forEachComparisonScale(PDag& dag, std::uint32_t slot, double scale, const Visit& visit) {
  if (dag.testFlag(slot, PNodeFlag::ParentsStale)) dag.rebuildParents();
  for (const std::uint32_t p : dag.parents(slot).view()) {
    if (!isWidenableComparison(dag.type(p)) || dag.operands(p).size() != 2) continue;
    const std::uint32_t a = dag.operands(p)[0];
    const std::uint32_t b = dag.operands(p)[1];
    const double before = std::max(operandScale(dag, a), operandScale(dag, b));
    const double after = std::max(a == slot ? scale : operandScale(dag, a), b == slot ? scale : operandScale(dag, b));
    if (!visit(p, before, after)) return false;
  }
  return true;
}

}  // namespace

void collectWidenedComparisons(PDag& dag, std::uint32_t slot, NodeKind k, double value,
                               std::vector<std::uint32_t>& out) {
  const double scale = sumScale(k, value);
  if (!widens(1.0, scale)) return;
  forEachComparisonScale(dag, slot, scale, [&](std::uint32_t p, double before, double after) {
    if (widens(before, after)) out.push_back(p);
    return true;
  });
}

bool collectRewrittenWindows(PDag& dag, std::uint32_t slot, NodeKind k, double value,
                             std::vector<std::uint32_t>& widened) {
  const double scale = sumScale(k, value);
  if (operandScale(dag, slot) == scale) return true;
  return forEachComparisonScale(dag, slot, scale, [&](std::uint32_t p, double before, double after) {
    if (before == after || (before <= 1.0 && after <= 1.0)) return true;
    if (onlyRequiredTrue(dag.node(p))) return after > before;
    if (!(before <= 1.0)) return false;
    widened.push_back(p);
    return true;
  });
}

void keepPlainWindows(PDag& dag, std::span<const std::uint32_t> comparisons) {
  for (const std::uint32_t p : comparisons) keepPlainWindow(dag.node(p));
}

PNode replaceNode(PNode oldNode, PNode newNode, unsigned mode) {
  if (oldNode == newNode) return newNode;
  traceReplacement("Replacing ", oldNode, newNode);
  PDag& dag = *oldNode.dag;
  std::vector<std::uint32_t> widened;
  collectWidenedComparisons(dag, oldNode.index, newNode.type(), newNode.value(), widened);
  const bool merged = mode <= kReplaceMerge && oldNode.mergeInto(newNode);
  if (mode == kReplaceMergeAndDrop && merged && newNode.parentCount() == 0) {
    takeOver(oldNode, newNode);
    keepPlainWindows(dag, widened);
    return oldNode;
  }
  dag.transferParents(oldNode, newNode);
  dag.moveConstraint(oldNode, newNode);
  moveObjective(dag, oldNode.index, newNode.index);
  keepPlainWindows(dag, widened);
  return newNode;
}

void applyRedirection(PDag& dag, std::span<const std::uint32_t> table) {
  const std::uint32_t n = dag.nodeCount();
  bool changed = false;
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t& slot : dag.mutableOperands(i)) {
      const std::uint32_t x = slot;
      if (x >= table.size() || table[x] == x) continue;
      const std::uint32_t y = table[x];
      slot = y;
      dag.setParentCount(x, dag.parentCount(x) - 1);
      dag.setParentCount(y, dag.parentCount(y) + 1);
      changed = true;
    }
  }
  if (!changed) return;
  dag.rebuildParents();
  for (std::uint32_t x = 0; x < table.size(); ++x)
    if (table[x] != x) dag.notifyReplaced(x, table[x]);
}

// --- BatchReplacerUtils ---

void BatchReplacerUtils::attach(PDag& dag) {
  detach();
  dag.addListener(this);
  dag_ = &dag;
  pending_ = false;
  extraRemovals_.clear();
  table_.resize(dag.nodeCount());
  for (std::uint32_t i = 0; i < table_.size(); ++i) table_[i] = i;
}

void BatchReplacerUtils::detach() noexcept {
  if (dag_ == nullptr) return;
  dag_->removeListener(this);
  dag_ = nullptr;
  std::vector<std::uint32_t>().swap(table_);
  std::vector<PNode>().swap(extraRemovals_);
}

std::uint32_t BatchReplacerUtils::findIndex(std::uint32_t i) {
  if (i >= table_.size()) return i;
  std::uint32_t root = i;
  while (table_[root] != root) root = table_[root];
  while (table_[i] != root) {
    const std::uint32_t next = table_[i];
    table_[i] = root;
    i = next;
  }
  return root;
}

PNode BatchReplacerUtils::find(PNode node) { return {node.dag, findIndex(node.index)}; }

void BatchReplacerUtils::record(PNode replaced, PNode replacement) {
  const std::uint32_t from = findIndex(replaced.index);
  const std::uint32_t to = findIndex(replacement.index);
  if (from == to || from >= table_.size()) return;
  table_[from] = to;
  pending_ = true;
}

void BatchReplacerUtils::replaceBatch(unsigned mode) {
  assert(dag_ != nullptr);
  PDag& dag = *dag_;
  dag.removeListener(this);
  struct Rejoin {
    PDag& dag;
    NodeListener* listener;
    ~Rejoin() { dag.addListener(listener); }
  } rejoin{dag, this};

  std::vector<PNode> removals(extraRemovals_);
  std::vector<std::uint32_t> widened;
  const std::uint32_t n = std::min<std::uint32_t>(dag.nodeCount(), static_cast<std::uint32_t>(table_.size()));
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t r = findIndex(i);
    if (r == i) continue;
    traceReplacement("Replacing (batch) ", dag.node(i), dag.node(r));
    collectWidenedComparisons(dag, i, dag.node(r).type(), dag.node(r).value(), widened);
    if (mode <= kReplaceMerge && dag.node(i).mergeInto(dag.node(r)) && mode == kReplaceMergeAndDrop)
      removals.push_back(dag.node(i));
  }
  applyRedirection(dag, table_);
  std::sort(widened.begin(), widened.end());
  widened.erase(std::unique(widened.begin(), widened.end()), widened.end());
  for (const std::uint32_t p : widened) {
    // A comparison replaced in the same batch goes with its replacement.
    if (p < table_.size() && table_[p] != p) continue;
    keepPlainWindow(dag.node(p));
  }
  redirectObjectives();
  redirectConstraints();
  if (removals.empty()) return;
  PDagCleaner cleaner;
  cleaner.collectRemovable(dag, removals);
  removeNodes(dag, cleaner.output());
}

void BatchReplacerUtils::redirectObjectives() {
  PDag& dag = *dag_;
  for (std::uint32_t& x : dag.mutableObjectives()) {
    if (x >= table_.size() || table_[x] == x) continue;
    const std::uint32_t y = table_[x];
    dag.clearFlag(x, PNodeFlag::Objective);
    dag.setFlag(y, PNodeFlag::Objective);
    // A failable root (failability under analysis) stays as y's own
    // inference has it.
    if (!dag.testFlag(x, PNodeFlag::Failable)) dag.setFailableFlag(y, false);
    x = y;
  }
}

void BatchReplacerUtils::redirectConstraints() {
  PDag& dag = *dag_;
  for (std::uint32_t x : dag.constraints()) {
    if (x >= table_.size() || table_[x] == x) continue;
    const std::uint32_t y = table_[x];
    dag.clearFlag(x, PNodeFlag::Constraint);
    dag.setFlag(y, PNodeFlag::Constraint);
    if (!dag.testFlag(x, PNodeFlag::Failable)) dag.setFailableFlag(y, false);
    dag.node(y).intersectBoundsTyped(kTrue);
  }
  std::vector<std::uint32_t>& constraints = dag.mutableConstraints();
  constraints.clear();
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i)
    if (dag.testFlag(i, PNodeFlag::Constraint)) constraints.push_back(i);
}

}  // namespace vorlan
