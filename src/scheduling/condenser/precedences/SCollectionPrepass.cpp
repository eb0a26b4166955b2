// The collection pre-pass: before any recogniser asks whether a value can
// lie in a collection, the members of a family that gives every value to at
// most one member lose the values another member must hold, and a member
// loses an item whose data, read from a constant array at the member's
// position, lies outside the bounds the model allows the read.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/TableMatchers.h"
#include "scheduling/condenser/SCondenser.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"

namespace vorlan {

namespace collection_prepass {

// A family whose every value lies in at most one member.
bool isDisjointFamily(PNode family) {
  const auto* d = dynamic_cast<const CollectionFamilyDomain*>(family.domain());
  if (d == nullptr) return false;
  const DoubleInterval count = d->globalOccurrence();
  return !count.isEmpty() && count.hi <= 1.0;
}

// The values a member must hold: all of them when its domain is full,
// else the ones its domain records as in.
std::vector<std::int64_t> requiredValues(PNode member, std::int64_t universe) {
  std::vector<std::int64_t> in;
  const auto* d = dynamic_cast<const CollectionDomain*>(member.domain());
  if (d == nullptr) return in;
  if (d->certainlyContainsAll()) {
    for (std::int64_t v = 0; v < universe; ++v) in.push_back(v);
    return in;
  }
  d->inOutValues(&in, nullptr);
  return in;
}

// find(F, c) over a collection family F and a bool or int constant c.
bool isFamilyFind(PNode n) {
  if (n.type() != kind::kFind || n.operandCount() != 2) return false;
  const PNode c = n.operand(1);
  return n.operand(0).type() == kind::kCollectionFamily && c.type() == kind::kConstant &&
         c.subValueType() != subvalue::kFloat;
}

// An element of a constant array read at the collection of an item:
// at(A, ..., find(F, c) [+ k], ...), every other index a constant. The
// index operand, its find and the offset k.
struct IndexedRead {
  PNode index;
  PNode find;
  std::int64_t offset = 0;
};

std::optional<IndexedRead> readIndexed(PNode at) {
  if (at.type() != kind::kAt || at.operandCount() < 2 || at.subValueType() == subvalue::kFloat) return std::nullopt;
  std::optional<IndexedRead> read;
  for (std::uint32_t j = 1; j < at.operandCount(); ++j) {
    const PNode x = at.operand(j);
    IndexedRead r{x, PNode(), 0};
    if (isFamilyFind(x)) {
      r.find = x;
    } else if (x.type() == kind::kSum && x.subValueType() != subvalue::kFloat && x.operandCount() == 1 &&
               isFamilyFind(x.operand(0))) {
      r.find = x.operand(0);
      r.offset = x.getIntValue();
      if (r.offset == kIntUndefined || r.offset == kIntPlusInfinity || r.offset == kIntMinusInfinity) {
        return std::nullopt;
      }
    } else if (intConstantValue(x) >= 0) {
      continue;
    } else {
      return std::nullopt;
    }
    if (read) return std::nullopt;
    read = r;
  }
  return read;
}

std::int64_t universeOf(PNode collection) {
  const auto* d = dynamic_cast<const DomainSizeDataSet*>(collection.dataSet());
  return d != nullptr ? d->domainSize : 0;
}

}  // namespace collection_prepass

void SCondenser::pruneDisjointFamilyMembers() {
  using namespace collection_prepass;
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kCollectionFamily}),
                         PLambdaPatternWithoutMatcher([](const PNode& n) { return isDisjointFamily(n); }));
  matcher.addRule(rule, [this](const PMatcherContext& context) {
    const PNode family = context.root;
    const std::uint32_t m = family.operandCount();
    for (std::uint32_t i = 0; i < m; ++i) {
      const PNode member = family.operand(i);
      if (member.type() != kind::kList && member.type() != kind::kSet) continue;
      const std::int64_t universe = collectionVarOf(member).universeSize;
      for (const std::int64_t v : requiredValues(member, universe)) {
        for (std::uint32_t j = 0; j < m; ++j) {
          const PNode other = family.operand(j);
          if (j == i || (other.type() != kind::kList && other.type() != kind::kSet)) continue;
          collectionVarOf(other).excludeAndPropagate(v);
        }
      }
    }
  });
  matcher.matchAll();
}

void SCondenser::pruneByIndexedData() {
  using namespace collection_prepass;
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kAt}),
                         PLambdaPatternWithoutMatcher([](const PNode& n) { return readIndexed(n).has_value(); }));
  matcher.addRule(rule, [this](const PMatcherContext& context) {
    const PNode at = context.root;
    const auto read = readIndexed(at);
    if (!read) return;
    const PNode family = read->find.operand(0);
    const std::int64_t c = intConstantValue(read->find.operand(1));
    const std::uint32_t m = family.operandCount();
    const std::int64_t values = m > 0 ? universeOf(family.operand(0)) : 0;
    if (c < 0 || c >= values || c > std::int64_t{INT32_MAX}) return;
    // The read when the item sits in member i, for i = 0 .. m - 1.
    const std::int64_t lo = read->offset;
    const std::int64_t hi = addIntValues(lo, m);
    if (hi == kIntPlusInfinity || hi == kIntUndefined) return;
    SumTermsMatch<std::int64_t> reader(at, {read->index}, &intConstantValue);
    if (!reader.valid()) return;
    std::vector<std::int64_t> data;
    const TermRange ranges[] = {{read->index, lo, hi}};
    if (!reader.match(ranges, false, data) || data.size() != m) return;
    const Int64Interval bounds = toIntInterval(at.getBounds());
    const Int64Interval allowed = bounds.isEmpty() ? Int64Interval{1, -1} : bounds;
    for (std::uint32_t i = 0; i < m; ++i) {
      const PNode member = family.operand(i);
      if (member.type() != kind::kList && member.type() != kind::kSet) continue;
      CollectionVar& var = collectionVarOf(member);
      const std::int64_t v = data[i];
      if ((v >= allowed.lo && v <= allowed.hi) || var.isExcluded(c)) continue;
      var.excludeAndPropagate(c);
    }
    markCondensed(at);
  });
  matcher.matchAll();
}

}  // namespace vorlan
