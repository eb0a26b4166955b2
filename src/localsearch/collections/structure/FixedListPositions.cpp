#include "localsearch/collections/structure/FixedListPositions.h"

#include <cmath>
#include <cstdint>

#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/PatternBuilders.h"

namespace vorlan {

namespace {

// Capture slots of the four rules.
constexpr std::uint32_t kFixedEndsListSlot = 1;
constexpr std::uint32_t kFixedEndsPositionSlot = 2;
constexpr std::uint32_t kFixedEndsItemSlot = 3;
constexpr std::uint32_t kFixedEndsFromEndSlot = 4;

PAndPattern listIn(std::uint32_t slot) { return PAndPattern(PTypePattern({kind::kList}), PSubMatchFilter(slot)); }

PAndPattern intConstantIn(std::uint32_t slot) {
  return PAndPattern(
      PTypeAndSubValueTypePattern({typeKeyOf(kind::kConstant, subvalue::kBool), typeKeyOf(kind::kConstant, subvalue::kInt)}),
      PSubMatchFilter(slot));
}

// count(list of slot 1) + k: an integer sum of that one operand.
PAndPattern countFromEndIn(std::uint32_t slot) {
  return PAndPattern(PTypeAndSubValueTypePattern({typeKeyOf(kind::kSum, subvalue::kInt)}),
                     PChildrenPattern(PAndPattern(PTypePattern({kind::kCount}),
                                                  PChildrenPattern(PSubMatchFilter(kFixedEndsListSlot)))),
                     PSubMatchFilter(slot));
}

// A node of kind `k` with exactly the operands a then b.
template <PatternClass A, PatternClass B>
PAndPattern readOf(NodeKind k, const A& a, const B& b) {
  return PAndPattern(PTypePattern({k}), PChildrenPattern(a, b));
}

// An eq node whose two operands match a and b in either order.
template <PatternClass A, PatternClass B>
PAndPattern equalityOf(const A& a, const B& b) {
  return PAndPattern(PTypePattern({kind::kEq}), PUnorderedChildrenPattern(a, b));
}

// The domain size of a list node, 0 when its graph gives none.
std::int64_t listDomainSize(const PNode& list) {
  const auto* size = dynamic_cast<const DomainSizeDataSet*>(list.dataSet());
  return size == nullptr || size->domainSize < 0 ? 0 : size->domainSize;
}

// Stores `item` at entry `entry` of the list's row, creating the row on
// the list's first match. An entry outside [0, n) is ignored.
void record(FixedListPositions& table, const PNode& list, double entry, double item) {
  auto it = table.find(list.index);
  if (it == table.end()) {
    const auto n = static_cast<std::size_t>(listDomainSize(list));
    it = table.emplace(list.index, std::vector<double>(n, kUnfixedListPosition)).first;
  }
  std::vector<double>& row = it->second;
  const double index = std::trunc(entry);
  if (!(index >= 0 && index < static_cast<double>(row.size()))) return;
  row[static_cast<std::size_t>(index)] = item;
}

}  // namespace

FixedListPositions findFixedListPositions(PDag& graph) {
  FixedListPositions table;
  PMatcher matcher(graph);
  const PAndPattern list = listIn(kFixedEndsListSlot);
  const PAndPattern position = intConstantIn(kFixedEndsPositionSlot);
  const PAndPattern item = intConstantIn(kFixedEndsItemSlot);
  const PAndPattern fromEnd = countFromEndIn(kFixedEndsFromEndSlot);

  // Position given by a constant.
  const auto atConstant = [&table](const PMatcherContext& m) {
    record(table, m.capture(kFixedEndsListSlot), m.capture(kFixedEndsPositionSlot).value(),
           m.capture(kFixedEndsItemSlot).value());
  };
  // Position count + k: entry n + k.
  const auto atFromEnd = [&table](const PMatcherContext& m) {
    const PNode l = m.capture(kFixedEndsListSlot);
    const double n = static_cast<double>(listDomainSize(l));
    record(table, l, n + std::trunc(m.capture(kFixedEndsFromEndSlot).value()), m.capture(kFixedEndsItemSlot).value());
  };

  matcher.addRule(equalityOf(readOf(kind::kAt, list, position), item), atConstant);
  matcher.addRule(equalityOf(readOf(kind::kIndexOf, list, item), position), atConstant);
  matcher.addRule(equalityOf(readOf(kind::kAt, list, fromEnd), item), atFromEnd);
  matcher.addRule(equalityOf(readOf(kind::kIndexOf, list, item), fromEnd), atFromEnd);
  matcher.matchAll();
  return table;
}

}  // namespace vorlan
