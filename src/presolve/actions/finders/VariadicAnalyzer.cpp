/*
 * Drives the walk over the aggregates and leaves the decisions to the subclass through accept,
 * acceptWindow and apply. For each candidate, run fills the shared fields, analyze collects the
 * reads with their offsets, and apply may then turn them into function arguments with
 * rewriteAsWindow. The fields describe one aggregate at a time and are overwritten by the next, so
 * they are valid only within its own calls. Only the removal seeds build up over the whole walk.
 */
#include "presolve/actions/finders/VariadicAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

constexpr double kWindowInf = std::numeric_limits<double>::infinity();

bool isVariadicAggregateKind(NodeKind k) noexcept {
  using namespace kind;
  return k == kFunDistinct || k == kFunHull || k == kFunArray || k == kPureFunArray || k == kArrayFunArray ||
         isFunctionOverRangeKind(k);
}

// An integer read of one element of a list or a numeric array, at(A, index).
bool isElementRead(PNode p, PNode index) {
  if (p.type() != kind::kAt || p.subValueType() != subvalue::kInt || p.operandCount() != 2) return false;
  if (p.operand(1) != index) return false;
  const PNode array = p.operand(0);
  if (array.type() == kind::kArrayFunArray) return false;
  return nodeValueTypeOf(array.type()) == NodeValueType::List || isNumericArrayKind(array.type());
}

// i + k: a one-operand integer sum over i with an integer constant part.
bool isShiftedIndex(PNode p, PNode i, std::int64_t& k) {
  if (p.type() != kind::kSum || p.operandCount() != 1 || p.operand(0) != i) return false;
  if (p.subValueType() != subvalue::kBool && p.subValueType() != subvalue::kInt) return false;
  const double v = p.value();
  // NaN fails the first test because it differs from itself and infinities fail the second, so the
  // cast sees only whole numbers well inside the 64-bit range. A constant of 3.0 gives k = 3,
  // while 2.5 is refused.
  if (std::floor(v) != v || std::fabs(v) >= 4503599627370496.0) return false;
  k = static_cast<std::int64_t>(v);
  return true;
}

}  // namespace

VariadicAnalyzer::~VariadicAnalyzer() = default;

void VariadicAnalyzer::run() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  // Fixed before the loop, as a rewrite adds argument nodes that are not to be visited.
  const std::uint32_t n = graph_->nodeCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode node = graph_->node(i);
    if (!isVariadicAggregateKind(node.type()) || node.operandCount() < 2) continue;
    if (node.operand(0).type() != kind::kRange || node.operand(1).operandCount() == 3) continue;
    range_ = node.operand(0);
    function_ = node.operand(1);
    kind_ = node.type();
    subValueType_ = node.subValueType();
    if (accept() && analyze()) apply(node);
  }
  // Removal waits for the end of the walk, which goes by node index. The lists cleared afterwards
  // hold node handles that should not outlive it.
  PDagCleaner cleaner;
  cleaner.collectRemovable(*graph_, removalSeeds_);
  removeNodes(*graph_, cleaner.output());
  removalSeeds_.clear();
  indexReads_.clear();
  offsets_.clear();
  windowArguments_.clear();
}

// Stops at the first use of the argument that does not fit, possibly with reads already recorded;
// the resets at the top keep those from leaking into the next aggregate.
bool VariadicAnalyzer::analyze() {
  array_ = PNode{};
  indexReads_.clear();
  offsets_.clear();
  // A function of exactly one argument, used by this aggregate alone.
  if (function_.type() != kind::kFunction || function_.operandCount() != 2 || function_.parentCount() >= 2) return false;
  const PNode argument = function_.operand(0);
  if (argument.type() != kind::kFunArg) return false;
  const std::vector<PNode> uses(argument.parents().begin(), argument.parents().end());
  for (const PNode p : uses) {
    if (p.type() == kind::kFunction) {
      // The argument's own function lists it as an operand, which is no use of its value; another
      // function sharing it rules out the rewrite.
      if (p != function_) return false;
      continue;
    }
    if (isElementRead(p, argument)) {
      if (!recordRead(p, 0)) return false;
      continue;
    }
    std::int64_t k = 0;
    if (!isShiftedIndex(p, argument, k) || p.parentCount() == 0) return false;
    const std::vector<PNode> reads(p.parents().begin(), p.parents().end());
    for (const PNode q : reads) {
      if (!isElementRead(q, p) || !recordRead(q, k)) return false;
    }
  }
  // Without a read there is no smallest or largest offset to dereference below. Reads at(A, i) and
  // at(A, i + 2) give offsets 0 and 2, hence a window from 0 to 2.
  if (indexReads_.empty()) return false;
  const auto [lo, hi] = std::minmax_element(offsets_.begin(), offsets_.end());
  minOffset_ = *lo;
  maxOffset_ = *hi;
  return acceptWindow();
}

bool VariadicAnalyzer::recordRead(PNode read, std::int64_t offset) {
  // The first read settles the array; a later read of a different one ends the analysis.
  if (!array_.isEmpty() && read.operand(0) != array_) return false;
  array_ = read.operand(0);
  indexReads_.push_back(read);
  offsets_.push_back(offset);
  return true;
}

void VariadicAnalyzer::rewriteAsWindow() {
  const PNode argument = function_.operand(0);
  // The former index is reused as the first argument, so its meaning changes from a position to an
  // element. Offsets 0 and 2 give three arguments, the middle one for the gap at offset 1.
  windowArguments_.assign(1, argument);
  for (std::int64_t k = minOffset_; k < maxOffset_; ++k) windowArguments_.push_back(graph_->addNode(kind::kFunArg, subvalue::kInt));
  // The values each argument now stands for: those of the reads it takes
  // over, by the operands of those reads.
  std::vector<DoubleInterval> hulls(windowArguments_.size(), DoubleInterval::empty());
  for (std::size_t r = 0; r < indexReads_.size(); ++r) {
    const PNode read = indexReads_[r];
    const std::size_t j = static_cast<std::size_t>(offsets_[r] - minOffset_);
    const DoubleInterval b = read.computeFloatBounds();
    // Reads sharing an offset share an argument, so their bounds are joined: [0, 4] and [2, 9]
    // become [0, 9]. An empty interval adds nothing.
    hulls[j] = hulls[j].isEmpty() ? b : b.isEmpty() ? hulls[j] : makeDoubleInterval(std::min(hulls[j].lo, b.lo), std::max(hulls[j].hi, b.hi));
    graph_->transferParents(read, windowArguments_[j]);
    removalSeeds_.push_back(read);
    // The read still has its operands here. Only a sum is queued: a plain index is the argument
    // itself, which stays in the function.
    const PNode index = read.operand(1);
    if (index.type() == kind::kSum) removalSeeds_.push_back(index);
  }
  for (std::size_t j = 0; j < windowArguments_.size(); ++j) {
    // No former bound of the index may stay: an argument without reads
    // (a gap in the offsets) or without known values takes any.
    const DoubleInterval b = hulls[j].isEmpty() ? makeDoubleInterval(-kWindowInf, kWindowInf) : hulls[j];
    windowArguments_[j].setBoundsRounded(b);
  }
  // Taken after the transfers, so a body that was itself a read is already the argument replacing
  // it, and before the operands are cleared. It is added back last, behind the arguments.
  const PNode body = function_.operand(1);
  function_.clearOperands();
  for (const PNode a : windowArguments_) function_.addOperand(a);
  function_.addOperand(body);
}

}  // namespace vorlan
