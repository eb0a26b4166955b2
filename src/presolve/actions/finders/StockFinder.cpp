/*
 * Folds chains of nested sums into stock nodes. run() first computes a chain depth for each node,
 * then scans the levels from the highest down; at each eligible top, collectChain() lists the
 * chain and buildStock() rewrites it. The depths come from the graph before any fold, so
 * buildStock() zeroes those of the levels it consumes, which keeps a later step of the scan from
 * folding them again.
 */
#include "presolve/actions/finders/StockFinder.h"

#include <algorithm>
#include <limits>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/StructureDataSets.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagLevels.h"

namespace vorlan {

namespace {

// sum(sum(a, b), c) has depth 2 and is left alone; one more level around it makes a stock.
constexpr std::uint32_t kMinStockLevels = 3;

bool isStockLevelKind(NodeKind k) noexcept { return k == kind::kSum || k == kind::kScalarSum; }

}  // namespace

void StockFinder::run() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  const std::uint32_t n = dag_->nodeCount();
  depth_.assign(n, 0);
  collectionFree_.assign(n, false);

  PDagLevels levels(*dag_);
  levels.computeLevels();
  levels.buildLevelIndex();
  computeDepths(levels);

  const std::vector<std::uint32_t>& order = levels.order();
  const std::vector<std::uint32_t>& offsets = levels.offsets();
  // Going from the highest level down meets a chain at its top, before its inner sums, which also
  // can have depth 3 or more.
  for (std::uint64_t level = levels.levelCount(); level-- > 0;) {
    for (std::uint32_t pos = offsets[level]; pos < offsets[level + 1]; ++pos) {
      const std::uint32_t v = order[pos];
      if (depth_[v] < kMinStockLevels || !collectionFree_[v]) continue;
      if (dag_->dataSetManager(kind::kStock, dag_->subValueType(v)) == nullptr) continue;
      collectChain(dag_->node(v));
      buildStock();
    }
  }

  chain_ = {};
  collectionFree_ = {};
  depth_ = {};
}

bool StockFinder::isLink(PNode parent, std::uint32_t i) const {
  const PNode o = parent.operand(i);
  if (o.index >= depth_.size() || !isStockLevelKind(o.type())) return false;
  // A shared sum cannot be a link: the fold reduces it to its increment, which would change the
  // value its other users see.
  if (o.isFailable() || o.isObjective() || o.isConstraint() || o.parentCount() > 1) return false;
  // A weight other than exactly 1 would scale the lower level: the fold
  // would change the value.
  if (parent.type() == kind::kScalarSum) return i < parent.coefficientCount() && parent.coefficient(i) == 1.0;
  return true;
}

// In sum(sum(sum(a, b), c), d) the depths are 1, 2 and 3 from the inside out.
std::uint32_t StockFinder::sumDepth(PNode node) const {
  std::uint32_t deepest = 0;
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    if (isLink(node, i)) deepest = std::max(deepest, depth_[node.operand(i).index]);
  }
  return deepest + 1;
}

std::uint32_t StockFinder::weightedSumDepth(PNode node) const {
  // isLink reads the weight of every scalar_sum slot.
  return sumDepth(node);
}

void StockFinder::computeDepths(const PDagLevels& levels) {
  // Operands must come before their users in this order, as both tables are filled from the
  // operands' entries.
  for (const std::uint32_t v : levels.order()) {
    const PNode node = dag_->node(v);
    const NodeKind k = node.type();
    if (node.isFailable()) {
      depth_[v] = 0;
    } else if (k == kind::kSum) {
      depth_[v] = sumDepth(node);
    } else if (k == kind::kScalarSum) {
      depth_[v] = weightedSumDepth(node);
    } else {
      depth_[v] = 0;
    }
    bool free = k != kind::kList && k != kind::kSet;
    for (std::uint32_t i = 0; free && i < node.operandCount(); ++i) free = collectionFree_[node.operand(i).index];
    collectionFree_[v] = free;
  }
}

void StockFinder::collectChain(PNode top) {
  chain_.clear();
  PNode current = top;
  for (;;) {
    chain_.push_back(current);
    const std::uint32_t d = depth_[current.index];
    if (d <= 1) return;
    PNode next;
    for (std::uint32_t i = 0; i < current.operandCount(); ++i) {
      // The depth falls by one at each step, so the walk ends. A second link stays an operand of
      // its level, and its own chain can still become a separate stock later in the scan.
      if (isLink(current, i) && depth_[current.operand(i).index] == d - 1) {
        next = current.operand(i);
        break;
      }
    }
    if (next.isEmpty()) return;  // cannot happen by the definition of depth
    current = next;
  }
}

void StockFinder::buildStock() {
  const PNode top = chain_.front();
  const PNode s = dag_->addNode(kind::kStock, top.subValueType());
  (void)replaceNode(top, s, kReplaceMerge);
  // The stock's own bounds stand: its operands imply nothing about them.
  dag_->setRestrictionMarks(s.index, s.finalize(0));

  auto& data = static_cast<StockDataSet&>(*s.dataSet());
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The chain is stored top first, so walking it backwards appends the innermost level first.
  for (std::size_t k = chain_.size(); k-- > 0;) {
    const PNode level = chain_[k];
    const DoubleInterval b = level.getBounds();
    // An empty interval is recorded as lower 1 and upper -1, so the pair still reads as empty. The
    // bounds must be read before they are relaxed below.
    data.lowerBounds.push_back(b.isEmpty() ? 1.0 : b.lo);
    data.upperBounds.push_back(b.isEmpty() ? -1.0 : b.hi);
    level.setBounds({-kInf, kInf});
    // The inner level became an operand of the stock in the previous pass, so it still has a user
    // when it is detached here.
    if (k + 1 < chain_.size()) {
      const PNode inner[] = {chain_[k + 1]};
      level.removeOperands(inner);
    }
    // A level that held only the inner sum and a constant 5 becomes the constant 5.
    if (level.operandCount() == 0) {
      level.resetToFloatConstant(level.subValueType(), level.value());
    } else {
      dag_->setRestrictionMarks(level.index, level.finalize(0));
    }
    s.addOperand(level);
    depth_[level.index] = 0;
  }
}

}  // namespace vorlan
