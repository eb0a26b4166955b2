// Detection of the difference graph that proves array indices in range.
//
// Only relations that can matter to an array access are kept: the arrays
// and indices of the at-expressions seed a node group, the group grows
// through the extracted two-node relations (NodeGroup parks a relation
// between two outsiders until one of them joins, so one pass suffices
// whatever the order of the relations), and every relation with an end
// outside the group is dropped. The size facts of the collections in the
// group are added last. Three matchers run in turn, each from the same
// kind counts, so rules whose kinds do not occur cost nothing; the graph
// is committed on every path.
#include <algorithm>
#include <limits>
#include <ostream>
#include <string>

#include "core/NumericConstants.h"
#include "core/TraceContext.h"
#include "presolve/AtGraph.h"
#include "presolve/RelationGraph.h"
#include "presolve/bounds/FailabilityContext.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/NodeGroup.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/RelationRules.h"

namespace vorlan {

namespace {

using numeric_constants::kInf;
constexpr std::int32_t kSummaryLevel = 4;
constexpr std::int32_t kDetailLevel = 7;

void traceLine(std::int32_t level, const std::string& text) {
  if (auto* os = trace(TraceChannel::Preprocessing, level)) *os << text << std::endl;
}

// The relation text, whose lines already end with a newline.
void traceRelations(std::int32_t level, const RelationGraph& relations) {
  if (auto* os = trace(TraceChannel::Preprocessing, level)) {
    const std::string text = relations.toString();
    *os << text;
    if (!text.empty() && text.back() != '\n') *os << '\n';
    *os << std::flush;
  }
}

void seedWithAtOperands(PDag& dag, const PDagTypeCounts& counts, NodeGroup& group) {
  PMatcher matcher(dag, counts);
  matcher.addRule(typeAnyAt, [&group](const PMatcherContext& context) {
    const PNode at = context.root;
    for (std::uint32_t i = 0; i < 2 && i < at.operandCount(); ++i) group.add(at.operand(i).index);
  });
  matcher.matchAll();
}

void extractRelations(PDag& dag, const PDagTypeCounts& counts, RelationGraph& relations) {
  PMatcher matcher(dag, counts);
  const RelationRuleTarget target{matcher, relations};
  const PPatternPtr operands = copyPattern(valueTypePattern());
  addEqualityRelationRules(target, operands);
  addSizeRelationRules(target, operands);
  addOrderRelationRules(target, operands);
  addSetRelationRules(target, operands);
  matcher.matchAll();
}

bool touchesGroup(const RelationGraph& relations, const NodeGroup& group) {
  const auto touches = [&group](const DifferenceRelation& r) {
    return group.contains(r.first.node.index) || group.contains(r.second.node.index);
  };
  return std::any_of(relations.equalities.begin(), relations.equalities.end(), touches) ||
         std::any_of(relations.inequalities.begin(), relations.inequalities.end(), touches);
}

// Stable in-place removal of every relation with an end outside the group.
void keepGroupRelations(RelationGraph& relations, const NodeGroup& group) {
  const auto outsideBound = [&group](const BoundRelation& r) { return !group.contains(r.term.node.index); };
  const auto outsideDifference = [&group](const DifferenceRelation& r) {
    return !group.contains(r.first.node.index) || !group.contains(r.second.node.index);
  };
  std::erase_if(relations.equalBounds, outsideBound);
  std::erase_if(relations.lowerBounds, outsideBound);
  std::erase_if(relations.upperBounds, outsideBound);
  std::erase_if(relations.equalities, outsideDifference);
  std::erase_if(relations.inequalities, outsideDifference);
}

// [lo, +inf] then [-inf, hi]; nothing for an empty (or NaN) range.
void addRange(AtGraph& graph, PNode node, DoubleInterval range) {
  if (range.isEmpty()) return;
  graph.addBounds(node, {range.lo, kInf});
  graph.addBounds(node, {-kInf, range.hi});
}

void addCollectionSizes(PDag& dag, const PDagTypeCounts& counts, const NodeGroup& group, AtGraph& graph) {
  const PConnectedNodesToGroupPattern<> inGroup(group);
  PMatcher matcher(dag, counts);
  // count(c) or length(c) of one collection, array or interval c in the group
  const PAndPattern sizeOfMember(POrPattern(typeCount, typeLength),
                                 PChildrenPattern(PAndPattern(typeCompositeValued, inGroup)));
  matcher.addRule(sizeOfMember, [&graph](const PMatcherContext& c) { addRange(graph, c.root, c.root.getBounds()); });
  matcher.addRule(PAndPattern(typeCompositeValued, inGroup),
                  [&graph](const PMatcherContext& c) { addRange(graph, c.root, c.root.sizeRange()); });
  matcher.matchAll();
}

}  // namespace

void FailabilityContext::detectAtGraph() {
  const PDagTypeCounts counts(dag_);
  NodeGroup group(dag_.nodeCount());
  seedWithAtOperands(dag_, counts, group);
  if (group.count() == 0) {
    traceLine(kSummaryLevel, "Fast detection for AtGraph failed.");
    atGraph_.commit();
    return;
  }

  RelationGraph relations;
  extractRelations(dag_, counts, relations);
  if (auto* os = trace(TraceChannel::Preprocessing, kDetailLevel)) {
    *os << "Detection for AtGraph before filtering:" << std::endl;
    traceRelations(kDetailLevel, relations);
  }
  traceLine(kSummaryLevel, "Detection for AtGraph after filtering:");
  if (!touchesGroup(relations, group)) {
    atGraph_.commit();
    return;
  }

  group.absorbRelations(relations);
  keepGroupRelations(relations, group);
  relations.normalizeBounds();
  relations.normalizeDifferences();
  traceRelations(kSummaryLevel, relations);
  atGraph_.addRelations(relations);

  addCollectionSizes(dag_, counts, group, atGraph_);
  atGraph_.commit();
  if (auto* os = trace(TraceChannel::Preprocessing, kSummaryLevel)) {
    *os << "AtGraph after close: " << atGraph_.nodeCount() << " nodes and " << atGraph_.arcCount() << " arcs"
        << std::endl;
  }
}

}  // namespace vorlan
