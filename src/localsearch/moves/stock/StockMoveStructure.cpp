// The stock moves find their decisions through the search's targeting walk
// and write them through its value application, so that shortcut nodes
// are steered and set the same way as for every other targeted move.
#include "localsearch/moves/stock/StockMoveStructure.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/moves/Move.h"
#include "localsearch/moves/stock/StockSumIndex.h"
#include "localsearch/moves/targeting/TargetingContext.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/moves/targeting/TargetingVisitors.h"
#include "model/NodeKinds.h"

namespace vorlan {

// Gives the stock moves one place to draw a stock, measure its levels, walk from a flow down to a
// decision and write a new value. Reading goes through the Dag and its kernel, while walks and
// writes share the one targeting context, whose visitor holds the latest walk's result. A second
// part grows a path of nodes and steps whose changes offset one another, hopping between stocks
// through nodes they have in common. The path, its marks and its cursor persist between calls, so
// clearPath has to run before buildPath when a fresh path is wanted.
StockMoveStructure::StockMoveStructure(Dag& dag, const StockSumIndex& index, TargetingManager& targeting,
                                       RandomGenerator& random)
    : dag_(&dag), index_(&index), targeting_(&targeting), random_(&random) {
  // One mark per kernel node, so path code can test any node index directly; the size is fixed
  // here from the kernel's node count.
  marks_.resize(dag.kernel().nbNodes);
}

const KernelDag& StockMoveStructure::kernel() const noexcept { return dag_->kernel(); }

bool StockMoveStructure::coin() { return random_->below(2) == 1; }

// For a draw below 2^32, the multiply and shift scale it to an integer from 0 to 2147483646: a
// draw of 2^31 gives 1073741823, a fraction of about 0.5. Rounding to float can lift the largest
// fractions to exactly 1, so callers must accept both ends.
double StockMoveStructure::uniformFraction() {
  const std::uint64_t r = random_->next();
  const double fraction = static_cast<double>((r * 2147483647u) >> 32) / 2147483647.0;
  return static_cast<double>(static_cast<float>(fraction));
}

// Needs at least one stock, which callers check first. A single stock is returned without using up
// a random draw.
NodeIndex StockMoveStructure::pickStock() {
  const std::vector<NodeIndex>& stocks = index_->stocks();
  const auto n = static_cast<std::uint32_t>(stocks.size());
  return stocks[n <= 1 ? 0 : random_->below(n)];
}

std::uint32_t StockMoveStructure::nbFlows(NodeIndex stock) const noexcept { return kernel().nbChildren(stock); }

NodeIndex StockMoveStructure::flow(NodeIndex stock, std::uint32_t position) const noexcept {
  return kernel().child(stock, position);
}

// Null when the node carries another structure or when either bound array lacks one entry per
// flow, so a non-null result can be indexed by any flow position.
const NodeStockStructure* StockMoveStructure::levelBounds(NodeIndex stock) const noexcept {
  const auto* s = dynamic_cast<const NodeStockStructure*>(kernel().structure(stock));
  const std::uint32_t n = nbFlows(stock);
  if (s == nullptr || s->lowerBounds.size() != n || s->upperBounds.size() != n) return nullptr;
  return s;
}

// Levels are running totals of the flow values: flows 3, -1, 2 give levels 3, 2, 4. A change to
// flow i therefore shifts level i and each later one.
void StockMoveStructure::computeLevels(NodeIndex stock, std::vector<double>& levels) const {
  const std::uint32_t n = nbFlows(stock);
  levels.resize(n);
  double level = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    level += dag_->value(flow(stock, i));
    levels[i] = level;
  }
}

std::uint32_t StockMoveStructure::pureTermCount(NodeIndex node) const noexcept {
  return index_->isIndexedSum(node) ? kernel().nbChildren(node) : 0;
}

// Both ends are inclusive. One flow that is not an indexed sum brings the result to 0, and an
// empty range gives the largest uint32.
std::uint32_t StockMoveStructure::smallestTermCount(NodeIndex stock, std::uint32_t first,
                                                    std::uint32_t last) const noexcept {
  std::uint32_t m = std::numeric_limits<std::uint32_t>::max();
  for (std::uint32_t i = first; i <= last; ++i) m = std::min(m, pureTermCount(flow(stock, i)));
  return m;
}

bool StockMoveStructure::isScalarDecision(NodeIndex node) const noexcept {
  const NodeKind k = kernel().kind[node];
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat;
}

bool StockMoveStructure::isSettable(NodeIndex node) const noexcept {
  const NodeKind k = kernel().kind[node];
  return isScalarDecision(node) || k == kind::kList || k == kind::kSet || k == kind::kInterval ||
         index_->markedNodes().test(node);
}

double StockMoveStructure::current(NodeIndex node) const noexcept { return dag_->tValue(node); }
double StockMoveStructure::lower(NodeIndex node) const noexcept { return kernel().minBound[node]; }
double StockMoveStructure::upper(NodeIndex node) const noexcept { return kernel().maxBound[node]; }

// A nonzero value class skips the bound test. Float nodes must be clear of the bound by more than
// the tolerance; other types only need to be strictly inside.
bool StockMoveStructure::canMove(NodeIndex node, bool up) const noexcept {
  if (kernel().valueClass[node] != 0) return true;
  const double v = current(node);
  const double bound = up ? upper(node) : lower(node);
  const bool inside = up ? v < bound : v > bound;
  if (kernel().valueType[node] != KernelDag::kFloatType) return inside;
  return inside && !approxEqual(v, bound, kTolerance);
}

bool StockMoveStructure::targetValue(NodeIndex node, double t, StockTarget& out) {
  TargetingContext& context = targeting_->context();
  NodeIndex decision = kNoTargetNode;
  if (!context.findDecisionForValue(node, t, decision, nullptr)) return false;
  // The visitor belongs to the context and the next walk reuses it, so its results are copied out
  // at once; moves that walk twice before writing depend on this. On failure `out` is left
  // untouched.
  const FindBetweenVisitor& walk = context.betweenVisitor();
  out = {decision, walk.sensitivity, walk.foundLow, walk.foundHigh};
  return true;
}

double StockMoveStructure::chooseValue(const StockTarget& target) {
  return targeting_->context().chooseValue(target.decision, target.low, target.high);
}

bool StockMoveStructure::applyValue(Move& move, NodeIndex node, double x) {
  TargetingContext& context = targeting_->context();
  // Stricter than isSettable: a list, set or interval is refused here unless the context treats it
  // as a shortcut.
  if (!isScalarDecision(node) && !context.isShortcut(node)) return false;
  return context.betweenVisitor().applyTargetValue(move, node, x, false);
}

bool StockMoveStructure::stockMoveActive() const noexcept { return targeting_->context().shortcutsEnabled; }

void StockMoveStructure::setStockMoveActive(bool active) noexcept { targeting_->context().shortcutsEnabled = active; }

// Resets only the marks of path nodes, which costs the path's length rather than the whole graph;
// the marks must go before the node list that names them.
void StockMoveStructure::clearPath() {
  for (const NodeIndex node : pathNodes_) marks_.reset(node);
  pathNodes_.clear();
  pathSteps_.clear();
  currentStock_ = -1;
}

// Nodes and steps stay parallel, and the mark keeps isMovableTerm from offering the same node
// again.
void StockMoveStructure::pushPathNode(NodeIndex node, double step) {
  pathNodes_.push_back(node);
  pathSteps_.push_back(step);
  marks_.set(node);
}

void StockMoveStructure::setCursor(std::int32_t stock, std::uint32_t flowPosition, std::uint32_t termPosition,
                                   double step) noexcept {
  currentStock_ = stock;
  flowPosition_ = flowPosition;
  termPosition_ = termPosition;
  step_ = step;
}

bool StockMoveStructure::isMovableTerm(NodeIndex flowNode, std::uint32_t position, bool totalUp) const {
  const KernelDag& k = kernel();
  // buildPath probes other flows at a term position taken from this one, and those flows may have
  // fewer terms.
  if (position >= k.nbChildren(flowNode)) return false;
  const NodeIndex node = k.child(flowNode, position);
  if (marks_.test(node) || !isSettable(node)) return false;
  const double c = k.coefficientsOf(flowNode)[position];
  // buildPath divides by this coefficient, so one that is NaN or about 0 is refused.
  if (std::isnan(c) || approxEqual(c, 0, kTolerance)) return false;
  // A negative coefficient reverses the direction: with -2, raising the total means lowering the
  // node.
  return canMove(node, (c > 0) == totalUp);
}

// Scans circularly from a random start, trying each position once; -1 means no term can move.
std::int32_t StockMoveStructure::findTerm(NodeIndex flowNode, bool totalUp) {
  const std::uint32_t n = kernel().nbChildren(flowNode);
  if (n == 0) return -1;
  const std::uint32_t start = random_->below(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t position = (start + i) % n;
    if (isMovableTerm(flowNode, position, totalUp)) return static_cast<std::int32_t>(position);
  }
  return -1;
}

// Adds one starting node, then up to two nodes per round, so at most 1 + 2 * length. Any dead end
// returns early and keeps what was pushed.
void StockMoveStructure::buildPath(double step, std::uint32_t length) {
  const KernelDag& k = kernel();
  if (index_->stocks().empty()) return;
  NodeIndex stock = pickStock();
  std::uint32_t n = nbFlows(stock);
  if (n == 0) return;
  std::uint32_t p = random_->below(n);
  NodeIndex flowNode = flow(stock, p);
  if (k.kind[flowNode] != kind::kScalarSum) return;
  // The first node moves by `step`: its flow's total goes the way of
  // step times its coefficient, which the search asks for per term.
  const std::uint32_t nbTerms = k.nbChildren(flowNode);
  if (nbTerms == 0) return;
  std::int32_t c = -1;
  const std::uint32_t start = random_->below(nbTerms);
  for (std::uint32_t i = 0; i < nbTerms && c < 0; ++i) {
    const std::uint32_t position = (start + i) % nbTerms;
    const double coefficient = k.coefficientsOf(flowNode)[position];
    // The two sign tests cancel, so the node itself moves the way of `step`: a step of -1 on
    // coefficient -2 asks for a rising total, hence a falling node.
    if (isMovableTerm(flowNode, position, (coefficient > 0) == (step > 0))) c = static_cast<std::int32_t>(position);
  }
  if (c < 0) return;
  setCursor(static_cast<std::int32_t>(stock), p, static_cast<std::uint32_t>(c), step);
  pushPathNode(k.child(flowNode, termPosition_), step_);

  for (std::uint32_t round = 0; round < length; ++round) {
    // Another flow of the stock compensates the change of this one's total
    // through the same term position.
    const double e = k.coefficientsOf(flow(stock, flowPosition_))[termPosition_];
    const bool otherUp = e * step_ < 0;
    const std::uint32_t first = random_->below(n);
    std::int32_t g = -1;
    for (std::uint32_t i = 0; i < n && g < 0; ++i) {
      const std::uint32_t candidate = (first + i) % n;
      if (candidate == flowPosition_) continue;
      const NodeIndex other = flow(stock, candidate);
      if (k.kind[other] == kind::kScalarSum && isMovableTerm(other, termPosition_, otherUp)) {
        g = static_cast<std::int32_t>(candidate);
      }
    }
    if (g < 0) return;
    flowNode = flow(stock, static_cast<std::uint32_t>(g));
    const double cg = k.coefficientsOf(flowNode)[termPosition_];
    // With e = 2 and a step of 3 the first total gains 6; if cg = 4, this step is -1.5 and the
    // other total loses 6.
    step_ = -e * step_ / cg;
    pushPathNode(k.child(flowNode, termPosition_), step_);
    flowPosition_ = static_cast<std::uint32_t>(g);

    // Another term of that flow keeps its total.
    const double d = cg * step_;
    // The node just pushed is already marked, so the search must settle on a different one.
    // Continuing the example, d = -6 and a term of coefficient 3 gets step 2.
    const std::int32_t c2 = findTerm(flowNode, d < 0);
    if (c2 < 0) return;
    step_ = -d / k.coefficientsOf(flowNode)[static_cast<std::uint32_t>(c2)];
    const NodeIndex moved = k.child(flowNode, static_cast<std::uint32_t>(c2));
    pushPathNode(moved, step_);
    termPosition_ = static_cast<std::uint32_t>(c2);

    // Jump to another stock that reads the node just moved.
    const std::span<const StockSumOccurrence> occurrences = index_->occurrencesOf(moved);
    if (occurrences.empty()) return;
    const auto count = static_cast<std::uint32_t>(occurrences.size());
    const std::uint32_t from = random_->below(count);
    const StockSumOccurrence* next = nullptr;
    for (std::uint32_t i = 0; i < count && next == nullptr; ++i) {
      const StockSumOccurrence& o = occurrences[(from + i) % count];
      if (o.stock != stock) next = &o;
    }
    if (next == nullptr) return;
    stock = next->stock;
    n = nbFlows(stock);
    // The step carries over because it is the same node seen from another stock; the next round
    // reads its coefficient there. `n` is refreshed with the stock, since flow positions are drawn
    // below it.
    setCursor(static_cast<std::int32_t>(stock), next->sumPosition, next->termPosition, step_);
  }
}

}  // namespace vorlan
