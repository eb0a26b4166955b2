/*
 * Expresses partition, disjoint and cover through one sum per element value, counting the members
 * that hold it. Where the node must be true, the requirement becomes bounds on those sums and the
 * node is handed back for removal. Otherwise its truth is still open, so the node is rebuilt in
 * place as a conjunction of comparisons with 1.
 */
#include "presolve/linearization/FamilyReformulator.h"

#include <cstdint>

#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/FindReformulator.h"

namespace vorlan {

std::vector<PNode> FamilyReformulator::run(PNode family, ContainsReformulation& source) {
  const NodeKind k = family.type();
  if (k != kind::kPartition && k != kind::kDisjoint && k != kind::kCover) return {};
  PDag& graph = dag();
  const PNode f = family.operand(0);
  std::vector<std::int32_t> members;
  for (const PNode m : f.operands()) {
    const auto id = static_cast<std::int32_t>(m.index);
    // Every member is checked before a node is added, so giving up here changes nothing.
    if (!source.isReformulated(id)) return {};
    members.push_back(id);
  }
  // Without members the universe is the family's own.
  std::uint32_t n = 0;
  if (!members.empty()) {
    n = source.nbElements(members[0]);
  } else if (const auto* domain = dynamic_cast<const CollectionFamilyDomain*>(f.domain())) {
    n = domain->domainSize() > 0 ? static_cast<std::uint32_t>(domain->domainSize()) : 0;
  }
  const auto m = static_cast<double>(members.size());
  const auto holders = [&](std::uint32_t j) {
    const PNode sum = graph.addNode(kind::kSum, subvalue::kInt);
    sum.setFailable(false);
    std::vector<PNode> literals;
    literals.reserve(members.size());
    for (const std::int32_t id : members) literals.push_back(source.containsLiteral(id, j));
    sum.addOperands(literals);
    return sum;
  };

  if (family.isConstraint() || (family.lower() == 1 && family.upper() == 1)) {
    // With three members a partition asks for 1..1, a disjoint for 0..1 and a cover for 1..3. A
    // cover without members gets the empty interval 1..-1, which no sum can meet, so it fails as
    // soon as the universe has a value.
    const DoubleInterval required = k == kind::kPartition ? DoubleInterval{1, 1}
                                    : k == kind::kDisjoint ? DoubleInterval{0, 1}
                                    : members.empty()      ? DoubleInterval{1, -1}
                                                           : DoubleInterval{1, m};
    for (std::uint32_t j = 0; j < n; ++j) holders(j).setBounds(required);
    return {family};
  }

  const PNode one = graph.addIntConstant(1);
  const NodeKind comparison = k == kind::kPartition ? kind::kEq : k == kind::kDisjoint ? kind::kLeq : kind::kGeq;
  tracedReset(family, kind::kAnd, subvalue::kBool, [&] {
    for (std::uint32_t j = 0; j < n; ++j) {
      const PNode sum = holders(j);
      // These bounds hold for any sum of m literals and demand nothing; the comparison below
      // carries the condition.
      sum.intersectBounds({0, m});
      const PNode test = graph.addNode(comparison, subvalue::kBool);
      test.setFailable(false);
      test.addOperand(sum);
      test.addOperand(one);
      family.addOperand(test);
    }
  });
  return {};
}

}  // namespace vorlan
