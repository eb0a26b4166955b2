// The collection pre-pass: before any recogniser asks whether a value can
// lie in a collection, the members of a family that gives every value to at
// most one member lose the values another member must hold.
#include <cstdint>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SPatternBuilders.h"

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

}  // namespace vorlan
