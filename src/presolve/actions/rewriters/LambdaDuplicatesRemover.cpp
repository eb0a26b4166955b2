/*
 * Finds lambdas that compute the same function by hashing each one's structure, comparing it with
 * the representatives in its hash bucket, and recording a replacement on the first match. The hash
 * only narrows the search; structurallyEqual decides. Replacements are applied together after the
 * scan, so the graph keeps its shape while hashes are cached and compared. The cache and the
 * buckets belong to one run, whereas sameFunction uses neither and compares two lambdas directly.
 */
#include "presolve/actions/rewriters/LambdaDuplicatesRemover.h"

#include <bit>
#include <cmath>
#include <span>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/PDataSet.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"
#include "presolve/datasets/WordHasher.h"

namespace vorlan {

namespace {

bool isLambdaKind(NodeKind k) noexcept {
  return k == kind::kFunction || k == kind::kArrayFunction || k == kind::kIntervalFunction;
}

bool isLambdaArgumentKind(NodeKind k) noexcept { return k == kind::kFunArg || k == kind::kArrayFunArg; }

bool isLambdaDecisionKind(NodeKind k) noexcept {
  switch (k) {
    case kind::kBoolean:
    case kind::kInteger:
    case kind::kFloat:
    case kind::kList:
    case kind::kSet:
    case kind::kInterval:
      return true;
    default:
      return false;
  }
}


// Keeps the low 32 bits of the product. Different inputs may collide, which costs a comparison but
// causes no wrong merge.
std::uint64_t smallLambdaHash(std::uint64_t v) noexcept { return (v * 2654435761ULL) & 0xFFFFFFFFULL; }

// Both zeros hash alike, as they may compare equal below.
std::uint64_t lambdaNumberBits(double x) noexcept { return x == 0 ? 0 : std::bit_cast<std::uint64_t>(x); }

// Equal numbers of the same sign: +0 and -0 stay apart, since a division by
// them tells them apart; a NaN equals nothing.
bool sameLambdaNumber(double a, double b) noexcept { return a == b && std::signbit(a) == std::signbit(b); }

bool lambdaMayFail(PNode n) { return n.isFailable() || n.isInconsistent(); }

// The argument position of `argument` in `lambda` (its operands but the
// last, the body); -1 when it is none of them.
std::int64_t argumentPosition(PNode lambda, PNode argument) {
  const std::span<const std::uint32_t> operands = lambda.dag->operands(lambda.index).view();
  // Writing j + 1 < size leaves out the body and avoids wrapping on an empty list. With operands
  // {4, 7, 9}, node 7 is at position 1 and node 9 gives -1.
  for (std::size_t j = 0; j + 1 < operands.size(); ++j) {
    if (operands[j] == argument.index) return static_cast<std::int64_t>(j);
  }
  return -1;
}

}  // namespace

std::uint64_t LambdaDuplicatesRemover::structuralHash(PNode n, std::int32_t depth) {
  if (maxDepth_ <= 0) return 0;
  const NodeKind k = n.type();
  // Decisions are equal only to themselves, so the index serves as the hash.
  if (isLambdaDecisionKind(k)) return smallLambdaHash(n.index);
  if (const auto cached = hashCache_.find(n.index); cached != hashCache_.end()) return cached->second;
  std::uint64_t h = smallLambdaHash(k);
  if (isLambdaArgumentKind(k)) {
    // Neither index nor position enters the hash: twin lambdas own different argument nodes, and x
    // -> x + 1 must be able to meet y -> y + 1 in one bucket. Positions are checked in
    // structurallyEqual.
    h = combineHashWord(h, smallLambdaHash(n.subValueType()));
  } else {
    h = combineHashWord(h, kindHasValueAttribute(k) ? lambdaNumberBits(n.value()) : 0);
    std::uint64_t coefficients = 0;
    for (const double c : n.coefficients()) coefficients = combineHashWord(coefficients, lambdaNumberBits(c));
    h = combineHashWord(h, coefficients);
    std::uint64_t operands = 0;
    for (const std::uint32_t o : dag_->operands(n.index).view()) {
      // An operand past the depth limit adds 0, whatever it is. With a limit of 2, the lambda and
      // its operands are hashed, but their own operands count as 0.
      operands = combineHashWord(operands, depth > 1 ? structuralHash(dag_->node(o), depth - 1) : 0);
    }
    h = combineHashWord(h, operands);
    const PDataSet* data = n.dataSet();
    h = combineHashWord(h, data == nullptr ? 0 : data->hash());
    h = combineHashWord(h, smallLambdaHash(n.subValueType()));
  }
  hashCache_.emplace(n.index, h);
  return h;
}

// Compares two nodes and recurses into operand pairs that differ. Both roots are handed down
// unchanged, so an argument found at any depth is still looked up in the two lambdas being
// compared.
bool LambdaDuplicatesRemover::structurallyEqual(PNode a, PNode b, PNode aRoot, PNode bRoot,
                                                std::int32_t depth) const {
  if (a.index == b.index) return true;
  const NodeKind k = a.type();
  if (k != b.type() || a.subValueType() != b.subValueType()) return false;
  // Must come before the loops below, which index both nodes' lists by the length of a's.
  if (a.operandCount() != b.operandCount() || a.coefficientCount() != b.coefficientCount()) return false;
  if (kindHasValueAttribute(k) && !sameLambdaNumber(a.value(), b.value())) return false;
  const std::span<const double> ac = a.coefficients();
  const std::span<const double> bc = b.coefficients();
  for (std::size_t i = 0; i < ac.size(); ++i) {
    if (!sameLambdaNumber(ac[i], bc[i])) return false;
  }
  const PDataSet* ad = a.dataSet();
  const PDataSet* bd = b.dataSet();
  // A shared data set, or none on both sides, agrees without a content comparison; one present
  // against one absent differs.
  if (ad != bd && (ad == nullptr || bd == nullptr || !ad->equals(*bd))) return false;
  const std::span<const std::uint32_t> ao = dag_->operands(a.index).view();
  const std::span<const std::uint32_t> bo = dag_->operands(b.index).view();
  for (std::size_t i = 0; i < ao.size(); ++i) {
    // Identical operands agree even at the depth limit; only differing ones need a level left to
    // look into.
    if (ao[i] == bo[i]) continue;
    if (depth <= 1 || !structurallyEqual(dag_->node(ao[i]), dag_->node(bo[i]), aRoot, bRoot, depth - 1)) return false;
  }
  // The indices differ at this point, so these are two separate decisions.
  if (isLambdaDecisionKind(k)) return false;
  if (isLambdaArgumentKind(k)) {
    const std::int64_t j = argumentPosition(aRoot, a);
    // Comparing (x, y) -> x - y with (u, v) -> v - u pairs x at 0 with v at 1 and fails; with u -
    // v the positions agree. The test j >= 0 rejects arguments that belong to neither root, which
    // would otherwise match as -1 and -1.
    return j >= 0 && j == argumentPosition(bRoot, b);
  }
  return true;
}

bool LambdaDuplicatesRemover::sameFunction(PNode a, PNode b) {
  if (maxDepth_ <= 0) return false;
  // Each lambda is the root for its own side, as in run.
  return structurallyEqual(a, b, a, b, maxDepth_);
}

void LambdaDuplicatesRemover::run() {
  PDag& dag = *dag_;
  struct ReleaseWorkingState {
    LambdaDuplicatesRemover& self;
    // Runs on every way out, the early return included. Swapping with an empty map gives the
    // memory back, and the next run starts without hashes of an older graph.
    ~ReleaseWorkingState() {
      std::unordered_map<std::uint32_t, std::uint64_t>().swap(self.hashCache_);
      std::unordered_map<std::uint64_t, std::vector<std::uint32_t>>().swap(self.representatives_);
    }
  } release{*this};
  if (maxDepth_ <= 0) return;

  BatchReplacerUtils batch;
  batch.attach(dag);
  const std::uint32_t n = dag.nodeCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode lambda = dag.node(i);
    // A lambda that may fail does not enter a bucket either, so it cannot become the survivor of
    // others.
    if (!isLambdaKind(lambda.type()) || lambdaMayFail(lambda)) continue;
    std::vector<std::uint32_t>& bucket = representatives_[structuralHash(lambda, maxDepth_)];
    bool merged = false;
    for (const std::uint32_t r : bucket) {
      const PNode representative = dag.node(r);
      if (structurallyEqual(representative, lambda, representative, lambda, maxDepth_)) {
        // Only recorded here. If 12 and 41 are equal and 30 shares their hash but differs, 12 and
        // 30 stay in the bucket and 41 is pointed at 12.
        batch.record(lambda, representative);
        merged = true;
        break;
      }
    }
    // Only unmatched lambdas are added, so a bucket holds one entry per distinct function found.
    if (!merged) bucket.push_back(i);
  }
  if (batch.pending()) {
    RoundingModeGuard rounding(RoundingModeGuard::kDownward);
    batch.replaceBatch(kReplaceMergeAndDrop);
  }
  batch.detach();
}

}  // namespace vorlan
