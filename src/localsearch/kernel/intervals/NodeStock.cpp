/*
 * Keeps a stock's running totals in three parallel arrays laid out as one binary tree and reads
 * value and violation off the root. init fills the leaves and combines upwards; then childModified
 * saves a movement's committed value and repairs one path, evaluate reads the root, and commit or
 * rollback ends the move. The free functions work on raw array pointers, so the stored trees, the
 * compiled step's temporary ones and the scratch triples of the self-check share one arithmetic.
 * init must have succeeded before a movement changes or the node is evaluated, because those paths
 * read structure_ without a null test.
 */
#include "localsearch/kernel/intervals/NodeStock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/scalar/SignedZero.h"
#include "localsearch/kernel/functions/SubDagStep.h"

namespace vorlan {

namespace node_stock_detail {

constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();
constexpr double kLevelTolerance = 1e-6;

// The three aggregates of every tree position, as three parallel arrays.
struct Trees {
  // Borrowed pointers: the arrays belong to the handler's vectors, to freshValue's locals or to
  // the scratch arrays of innerNodesHold, and must outlive the call.
  double* sums;
  double* upper;  // L
  double* lower;  // U
};

// A leaf is a segment of one movement, so its running total is v itself. A movement of 5 under
// levels 0 and 4 stores sum 5, upper margin -1 and lower margin -5. The tree position and the
// movement index i are different numbers; the levels are indexed by i.
void setLeaf(const NodeStockStructure& s, const Trees& t, std::uint32_t position, std::uint32_t i, double v) noexcept {
  t.sums[position] = v;
  t.upper[position] = s.upperBounds[i] - v;
  t.lower[position] = s.lowerBounds[i] - v;
}

// Position j from its children a (earlier movements) and b (later ones):
// b's margins are shifted by the total of a.
void combine(const Trees& t, std::uint32_t j) noexcept {
  const std::uint32_t a = 2 * j + 1;
  const std::uint32_t b = 2 * j + 2;
  t.sums[j] = t.sums[b] + t.sums[a];
  // Movements 5 and -3 under upper levels 4 and 4 have upper margins -1 and 7. The later one
  // shifts to 7 - 5 = 2, and the minimum -1 says that the total 5 went one above its level.
  const double shiftedUpper = t.upper[b] - t.sums[a];
  // A comparison with NaN is false and would just select the shifted margin, so both sides are
  // tested first: one undefined margin makes the whole segment's margin undefined.
  t.upper[j] = std::isnan(t.upper[a]) || std::isnan(shiftedUpper) ? kUndefined
               : t.upper[a] < shiftedUpper                        ? t.upper[a]
                                                                  : shiftedUpper;
  const double shiftedLower = t.lower[b] - t.sums[a];
  t.lower[j] = std::isnan(t.lower[a]) || std::isnan(shiftedLower) ? kUndefined
               : t.lower[a] > shiftedLower                        ? t.lower[a]
                                                                  : shiftedLower;
}

// The inner positions, from the last one up to the root.
void combineAll(const Trees& t, std::int32_t treeSize) noexcept {
  // Children sit at higher positions than their parent, so the descending order finds them already
  // combined. With treeSize 5 the loop runs j = 1, then 0; with a single movement the leaf is the
  // root and nothing is combined.
  for (std::int32_t j = (treeSize - 3) / 2; j >= 0 && treeSize >= 3; --j) combine(t, static_cast<std::uint32_t>(j));
}

// Some running total leaves its levels beyond the relative tolerance; the
// last step's levels scale it. False when a margin is undefined.
bool violated(const NodeStockStructure& s, double u0, double l0) noexcept {
  // u0 is the root's lower margin, positive for a shortfall, and l0 the root's upper margin,
  // negative for an overshoot.
  if (std::isnan(u0) || std::isnan(l0)) return false;
  const double upper = s.upperBounds.back();
  const double lower = s.lowerBounds.back();
  // Adding the margin to the level makes the comparison relative to the level's size: with upper
  // 10 and l0 = -1, 9 is compared with 10.
  if (upper + l0 < upper && !approxEqual(upper + l0, upper, kLevelTolerance)) return true;
  return lower + u0 > lower && !approxEqual(lower + u0, lower, kLevelTolerance);
}

// From the root's aggregates.
double value(const NodeStockStructure& s, double s0, double u0, double l0) noexcept {
  // An undefined movement is not reported by violated; its NaN reaches the result through the sum
  // s0.
  return violated(s, u0, l0) ? kUndefined : s0;
}

// 0 when defined, 1 for an undefined movement, else the larger of the
// shortfall and one more than the overshoot.
double violation(const NodeStockStructure& s, double s0, double u0, double l0) noexcept {
  if (!std::isnan(value(s, s0, u0, l0))) return 0;
  // The value is NaN here, either from broken levels or from an undefined movement. Without this
  // test the NaN margins of the second case would enter the maxima below.
  if (!violated(s, u0, l0)) return 1;
  const double shortfall = std::max(u0, 0.0);
  const double overshoot = std::max(1 - l0, 0.0);
  // With u0 = -1 and l0 = -2 the shortfall is 0 and the overshoot term 3, so the amount is 3.
  return std::max(shortfall, overshoot);
}

// The value of trees built afresh from the movements movement(i).
template <class Movement>
double freshValue(const NodeStockStructure& s, std::uint32_t m, const Movement& movement) {
  const auto size = static_cast<std::size_t>(s.treeSize);
  std::vector<double> sums(size), upper(size), lower(size);
  const Trees trees{sums.data(), upper.data(), lower.data()};
  for (std::uint32_t i = 0; i < m; ++i) {
    setLeaf(s, trees, NodeStock::leafPosition(s.treeSize, s.firstLeaf, i), i, movement(i));
  }
  combineAll(trees, s.treeSize);
  // The lower margins' root is passed as u0 and the upper margins' root as l0; exchanging them
  // would test each level against the other's margin.
  return value(s, sums[0], lower[0], upper[0]);
}

// The levels fit the node's movements.
bool fits(const NodeStockStructure* s, std::uint32_t m) noexcept {
  // A binary tree with m leaves has m - 1 inner positions, so 3 movements need treeSize 5. Zero
  // movements are refused because the root is read unconditionally.
  return s != nullptr && m != 0 && s->upperBounds.size() == m && s->lowerBounds.size() == m &&
         s->treeSize == static_cast<std::int32_t>(2 * m - 1);
}

// Slots: the movements, then the result.
void stockStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const std::uint32_t m = frame.model->nbChildren(node);
  const auto* s = dynamic_cast<const NodeStockStructure*>(frame.model->structure(node));
  // Levels that do not fit give an undefined result here, where init throws instead.
  slots[m].scalarCell() =
      fits(s, m) ? freshValue(*s, m, [&](std::uint32_t i) { return slots[i].scalar(); }) : kUndefined;
}

}  // namespace node_stock_detail

std::uint32_t NodeStock::leafPosition(std::int32_t treeSize, std::int32_t firstLeaf, std::uint32_t i) noexcept {
  // Leaves may lie on two depths, and the deepest ones hold the earliest movements. With treeSize
  // 5 and firstLeaf 3, deepest is 2: movements 0 and 1 go to positions 3 and 4, and movement 2
  // goes to 2 - 2 + 2 = 2, the leaf right of their parent.
  const auto deepest = static_cast<std::uint32_t>(treeSize - firstLeaf);
  if (i < deepest) return static_cast<std::uint32_t>(firstLeaf) + i;
  return i - deepest + static_cast<std::uint32_t>((treeSize - 1) / 2);
}

void NodeStock::checkChildren(const Dag&, NodeIndex) const {}

void NodeStock::init(Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  structure_ = dynamic_cast<const NodeStockStructure*>(kernel.structure(node));
  const std::uint32_t m = kernel.nbChildren(node);
  // Levels that do not fit the children would be read out of bounds.
  if (!node_stock_detail::fits(structure_, m)) {
    // Cleared before the throw so that the methods testing structure_ for null treat the node as
    // not ready.
    structure_ = nullptr;
    throw KernelError("Node " + kernel.describeNode(node) + " has no stock levels.");
  }
  const auto size = static_cast<std::size_t>(structure_->treeSize);
  lowerMargins_.assign(size, 0);
  upperMargins_.assign(size, 0);
  sums_.assign(size, 0);
  const node_stock_detail::Trees trees{sums_.data(), upperMargins_.data(), lowerMargins_.data()};
  for (std::uint32_t i = 0; i < m; ++i) {
    // Reads the children's tentative values, so the children must already hold theirs when the
    // stock is initialised.
    node_stock_detail::setLeaf(*structure_, trees, leafPosition(structure_->treeSize, structure_->firstLeaf, i), i,
                               dag.tValue(kernel.child(node, i)));
  }
  node_stock_detail::combineAll(trees, structure_->treeSize);
  pendingChanges_.clear();
  // The root is valid only after combineAll, so violation and value are taken last. Both states
  // start equal, with no change pending.
  committedViolation_ = currentViolation();
  const double v = currentValue();
  dag.values(node) = ValuePair{v, v};
}

void NodeStock::setLeaf(std::uint32_t i, double v) noexcept {
  const node_stock_detail::Trees trees{sums_.data(), upperMargins_.data(), lowerMargins_.data()};
  const std::uint32_t p = leafPosition(structure_->treeSize, structure_->firstLeaf, i);
  node_stock_detail::setLeaf(*structure_, trees, p, i, v);
  updatePath(p);
}

void NodeStock::updatePath(std::uint32_t position) noexcept {
  const node_stock_detail::Trees trees{sums_.data(), upperMargins_.data(), lowerMargins_.data()};
  // From position 4 of a five-position tree this combines 1 and then 0. Each parent reads what the
  // step below wrote, so the order must be upwards; a leaf that is itself the root needs no step.
  while (position != 0) {
    position = (position - 1) / 2;
    node_stock_detail::combine(trees, position);
  }
}

double NodeStock::currentValue() const noexcept {
  return node_stock_detail::value(*structure_, sums_[0], lowerMargins_[0], upperMargins_[0]);
}

double NodeStock::currentViolation() const noexcept {
  return node_stock_detail::violation(*structure_, sums_[0], lowerMargins_[0], upperMargins_[0]);
}

// Constant time: childModified has already brought the root up to date for each movement it was
// told of.
void NodeStock::evaluate(Dag& dag, NodeIndex node) { dag.values(node).tValue = currentValue(); }

void NodeStock::childModified(Dag& dag, NodeIndex, std::uint32_t position, NodeIndex child) {
  // The committed value is saved now so that rollback can restore the leaf without reading the
  // children.
  pendingChanges_.push_back({position, dag.value(child)});
  setLeaf(position, dag.tValue(child));
}

void NodeStock::commit(Dag& dag, NodeIndex node) {
  pendingChanges_.clear();
  // The trees already describe the accepted state, so only the amount and the value are carried
  // over.
  committedViolation_ = currentViolation();
  dag.values(node).value = dag.values(node).tValue;
}

void NodeStock::rollback(Dag& dag, NodeIndex node) {
  // Restored leaves are recombined by the same formulas, not corrected by a difference, so no
  // rounding error builds up over rejected moves. committedViolation_ was not touched by the move
  // and still holds.
  for (const PendingChange& change : pendingChanges_) setLeaf(change.position, change.committedValue);
  pendingChanges_.clear();
  dag.values(node).tValue = dag.values(node).value;
}

double NodeStock::computeTValue(Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  // Reads none of the stored trees, which makes the result an independent check of the incremental
  // value.
  if (structure_ == nullptr) return node_stock_detail::kUndefined;
  return node_stock_detail::freshValue(*structure_, kernel.nbChildren(node),
                                       [&](std::uint32_t i) { return dag.tValue(kernel.child(node, i)); });
}

bool NodeStock::leavesHold(const Dag& dag, NodeIndex node) const noexcept {
  const KernelDag& kernel = dag.kernel();
  for (std::uint32_t i = 0; i < kernel.nbChildren(node); ++i) {
    const double v = dag.tValue(kernel.child(node, i));
    const std::uint32_t p = leafPosition(structure_->treeSize, structure_->firstLeaf, i);
    if (std::isnan(sums_[p]) != std::isnan(v)) return false;
    // For an undefined movement only the NaN of the sum is compared; its margins are not.
    if (std::isnan(v)) continue;
    if (!sameValue(sums_[p], v) || !sameValue(upperMargins_[p], structure_->upperBounds[i] - v) ||
        !sameValue(lowerMargins_[p], structure_->lowerBounds[i] - v)) {
      return false;
    }
  }
  return true;
}

bool NodeStock::innerNodesHold() const noexcept {
  // Each position is recomputed into a scratch triple at index 0 of three
  // small arrays whose children sit at 1 and 2.
  for (std::int32_t j = (structure_->treeSize - 3) / 2; j >= 0 && structure_->treeSize >= 3; --j) {
    const auto a = static_cast<std::size_t>(2 * j + 1);
    const auto b = static_cast<std::size_t>(2 * j + 2);
    double s[3] = {0, sums_[a], sums_[b]};
    double l[3] = {0, upperMargins_[a], upperMargins_[b]};
    double u[3] = {0, lowerMargins_[a], lowerMargins_[b]};
    // The fields of Trees are filled in the order sums, upper, lower, so l carries the upper
    // margins and u the lower ones. Each position is checked only against its stored children;
    // together with leavesHold this covers the whole tree.
    node_stock_detail::combine({s, l, u}, 0);
    const auto k = static_cast<std::size_t>(j);
    if (std::isnan(s[0]) != std::isnan(sums_[k])) return false;
    if (std::isnan(s[0])) continue;
    if (!sameValue(s[0], sums_[k]) || std::isnan(l[0]) || std::isnan(u[0]) || !sameValue(l[0], upperMargins_[k]) ||
        !sameValue(u[0], lowerMargins_[k])) {
      return false;
    }
  }
  return true;
}

bool NodeStock::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  if (structure_ == nullptr) return false;
  const bool leaves = leavesHold(dag, node);
  const bool inner = innerNodesHold();
  return leaves && inner && NodeValue<double>::isCorrectlyCommitted(dag, node);
}

void NodeStock::writeDump(Dag& dag, NodeIndex node, std::ostream& os) {
  NodeValue<double>::writeDump(dag, node, os);
  const bool ready = structure_ != nullptr;
  // Both tests read structure_, so readiness is checked first and an unready node prints 0.
  os << "Leaves are init : " << (ready && leavesHold(dag, node) ? 1 : 0) << "\n";
  os << "Inner nodes are init : " << (ready && innerNodesHold() ? 1 : 0) << "\n";
}

double NodeStock::splitAmount(const Dag& dag, NodeIndex node, bool integerSlot, double amount) const noexcept {
  // Exactly one of the two slots receives the amount, so adding them counts it once: 3 on an
  // integer node gives 3 for the integer slot and 0 for the other.
  return isIntegerScalar(dag.kernel(), node) == integerSlot ? amount : 0;
}

double NodeStock::intViolation(const Dag& dag, NodeIndex node) const {
  return splitAmount(dag, node, true, committedViolation_);
}

double NodeStock::doubleViolation(const Dag& dag, NodeIndex node) const {
  return splitAmount(dag, node, false, committedViolation_);
}

double NodeStock::intTentativeViolation(const Dag& dag, NodeIndex node) const {
  // Before init the trees are empty and have no root to read, hence the null test; the committed
  // variants read a stored number and need none.
  return structure_ != nullptr ? splitAmount(dag, node, true, currentViolation()) : 0;
}

double NodeStock::doubleTentativeViolation(const Dag& dag, NodeIndex node) const {
  return structure_ != nullptr ? splitAmount(dag, node, false, currentViolation()) : 0;
}

void NodeStock::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeStock::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  registerScalarStep(kernel, node, compiler, node_stock_detail::stockStep);
}

}  // namespace vorlan
