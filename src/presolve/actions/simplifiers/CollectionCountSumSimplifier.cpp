/*
 * Finds the one partition that qualifies, then shortens sums that count all its collections but
 * one. With collections A, B, C over 10 values, count(A) + count(B) + x becomes x + 10 - count(C).
 * The member list and universe size must be set by findMembers before analyse reads them, and
 * analyse changes a sum only once all its checks have passed.
 */
#include "presolve/actions/simplifiers/CollectionCountSumSimplifier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

bool ccsIsCollectionDecision(PNode c) { return c.type() == kind::kList || c.type() == kind::kSet; }

// count(C) over a list or set C.
bool ccsIsCollectionCount(PNode x) {
  return x.type() == kind::kCount && x.operandCount() == 1 && ccsIsCollectionDecision(x.operand(0));
}

// The -1 for a missing data set makes findMembers give up.
std::int64_t ccsUniverseSize(PNode c) {
  const auto* size = dynamic_cast<const DomainSizeDataSet*>(c.dataSet());
  return size == nullptr ? -1 : size->domainSize;
}

}  // namespace

bool CollectionCountSumSimplifier::findMembers() {
  members_.clear();
  PNode partition;
  for (const std::uint32_t c : dag_.constraints()) {
    const PNode p = dag_.node(c);
    if (p.type() != kind::kPartition || p.operandCount() == 0 || p.operand(0).operandCount() < 3) continue;
    // A second partition of three or more collections ends the search with members_ still empty;
    // smaller partitions are passed over and do not count.
    if (!partition.isEmpty()) return false;
    partition = p;
  }
  if (partition.isEmpty()) return false;
  for (const PNode m : partition.operand(0).operands()) members_.push_back(m);
  // The counts add up to the number of values only when every collection
  // draws from the same values.
  universe_ = ccsUniverseSize(members_.front());
  if (universe_ < 0) return false;
  return std::all_of(members_.begin(), members_.end(),
                     [&](PNode m) { return ccsIsCollectionDecision(m) && ccsUniverseSize(m) == universe_; });
}

void CollectionCountSumSimplifier::run() {
  if (!findMembers()) return;
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  // The count is taken before the loop, so nodes that analyse appends are not visited.
  const std::uint32_t n = dag_.nodeCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode s = dag_.node(i);
    if (s.type() != kind::kSum && s.type() != kind::kScalarSum) continue;
    const auto operands = s.operands();
    if (std::any_of(operands.begin(), operands.end(), ccsIsCollectionCount)) analyse(s);
  }
}

void CollectionCountSumSimplifier::analyse(PNode s) {
  const bool scalar = s.type() == kind::kScalarSum;
  if (scalar && s.coefficientCount() != s.operandCount()) return;
  std::vector<PNode> remaining = members_;
  std::vector<std::uint32_t> positions;  // descending
  double c = 1.0;
  // Going from the last operand down yields descending positions, so each later removal leaves the
  // positions still to be removed unshifted.
  for (std::uint32_t k = s.operandCount(); k-- > 0;) {
    const PNode x = s.operand(k);
    if (!ccsIsCollectionCount(x)) continue;
    const auto at = std::find(remaining.begin(), remaining.end(), x.operand(0));
    // A member is matched once: in count(A) + count(A) + count(B), the second count(A) is taken
    // and the first stays as an ordinary term.
    if (at == remaining.end()) continue;
    if (scalar) {
      const double w = s.coefficient(k);
      if (positions.empty()) c = w;
      if (std::isnan(w) || std::isnan(c) || w != c) return;
    }
    positions.push_back(k);
    remaining.erase(at);
  }
  // Exactly one member must be left uncounted; a sum that counts all of them is left alone.
  if (remaining.size() != 1 || positions.empty()) return;
  const PNode r = remaining.front();
  for (const std::uint32_t k : positions) s.removeOperand(k);
  const PNode total = dag_.addIntConstant(universe_);
  const PNode count = dag_.addNode(kind::kCount, subvalue::kInt);
  count.addOperand(r);
  count.refreshFloatBounds();
  count.updateFailableByKind();
  // With c = 2 and n = 10, 2·count(A) + 2·count(B) becomes 2·10 - 2·count(C).
  if (scalar) {
    s.addOperand(total);
    s.addCoefficient(c);
    s.addOperand(count);
    s.addCoefficient(-c);
    return;
  }
  // A plain sum is given no coefficients here, so the minus sign comes from a product whose
  // constant factor is -1.
  const PNode negated = dag_.addNode(kind::kProduct, subvalue::kInt);
  negated.addOperand(count);
  dag_.setValue(negated.index, -1.0);
  negated.refreshFloatBounds();
  negated.updateFailableByKind();
  s.addOperand(total);
  s.addOperand(negated);
}

}  // namespace vorlan
