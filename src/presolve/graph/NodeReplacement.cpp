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

}  // namespace

PNode replaceNode(PNode oldNode, PNode newNode, unsigned mode) {
  if (oldNode == newNode) return newNode;
  traceReplacement("Replacing ", oldNode, newNode);
  const bool merged = mode <= kReplaceMerge && oldNode.mergeInto(newNode);
  if (mode == kReplaceMergeAndDrop && merged && newNode.parentCount() == 0) {
    takeOver(oldNode, newNode);
    return oldNode;
  }
  PDag& dag = *oldNode.dag;
  dag.transferParents(oldNode, newNode);
  dag.moveConstraint(oldNode, newNode);
  moveObjective(dag, oldNode.index, newNode.index);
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
  const std::uint32_t n = std::min<std::uint32_t>(dag.nodeCount(), static_cast<std::uint32_t>(table_.size()));
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t r = findIndex(i);
    if (r == i) continue;
    traceReplacement("Replacing (batch) ", dag.node(i), dag.node(r));
    if (mode <= kReplaceMerge && dag.node(i).mergeInto(dag.node(r)) && mode == kReplaceMergeAndDrop)
      removals.push_back(dag.node(i));
  }
  applyRedirection(dag, table_);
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
