// The collection pre-pass: in a family that gives every value to at most
// one member, the values a member must hold leave the other members; a
// family that lets a value lie in two members is left alone. A constant
// array read at the collection of an item takes the item out of the members
// whose entry lies outside the bounds the model allows the read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"

namespace vorlan {
namespace scollection_prepass_test {

using Graph = condenser_test::LiteralGraph;

TEST(SCollectionPrepassTest, RequiredValuesLeaveTheOtherMembers) {
  struct Case {
    const char* name;
    double occurrenceHi;  // of every value over the family
    std::vector<std::int64_t> required;  // of member 0; all five: full
    bool pruned;
  };
  const Case cases[] = {
      {"full member of a partition", 1, {0, 1, 2, 3, 4}, true},
      {"two required values", 1, {1, 3}, true},
      {"values may lie in two members", 2, {0, 1, 2, 3, 4}, false},
  };
  for (const Case& c : cases) {
    Graph g;
    g.interval();
    const std::vector<PNode> members = {g.collection(kind::kSet, 5), g.collection(kind::kList, 5),
                                        g.collection(kind::kSet, 5)};
    dynamic_cast<DecisionCollectionDomain&>(*members[0].domain()).addInAll(members[0], c.required);
    const PNode f = g.family(members, 5);
    dynamic_cast<CollectionFamilyDomain&>(*f.domain()).restrictGlobalOccurrence(f, {0, c.occurrenceHi});
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run()) << c.name;
    for (std::int64_t v = 0; v < 5; ++v) {
      const bool required = std::find(c.required.begin(), c.required.end(), v) != c.required.end();
      EXPECT_FALSE(condenser.collectionVarOf(members[0]).isExcluded(v)) << c.name << v;
      for (std::size_t j = 1; j < members.size(); ++j) {
        EXPECT_EQ(condenser.collectionVarOf(members[j]).isExcluded(v), c.pruned && required) << c.name << " " << j << " " << v;
      }
    }
    EXPECT_TRUE(condenser.cpNodes.empty());
    EXPECT_TRUE(condenser.condensedNodes.empty());
  }
}

TEST(SCollectionPrepassTest, IndexedDataOutsideTheBoundsTakesTheItemOut) {
  struct Case {
    const char* name;
    std::vector<double> table;
    std::int64_t item;
    std::int64_t offset;  // find(F, item) + offset; 0: the find alone
    std::vector<bool> excluded;  // per member, of the item
    bool condensed;
  };
  const Case cases[] = {
      {"duration [4, 6, 9] within [5, 8]", {4, 6, 9}, 3, 0, {true, false, true}, true},
      {"shifted by one", {0, 4, 6, 9}, 3, 1, {true, false, true}, true},
      {"every entry within", {5, 6, 8}, 2, 0, {false, false, false}, true},
      {"an item equal to the number of values", {4, 6, 9}, 5, 0, {false, false, false}, false},
      {"a table shorter than the family", {4, 6}, 3, 0, {false, false, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    g.interval();
    const std::vector<PNode> members = {g.collection(kind::kList, 5), g.collection(kind::kSet, 5),
                                        g.collection(kind::kList, 5)};
    const PNode f = g.family(members, 5);
    const PNode table = g.dag.addNode(kind::kConstArray, subvalue::kInt);
    for (const double v : c.table) table.addCoefficient(v);
    PNode index = g.integer(kind::kFind, {f, g.constant(c.item)});
    if (c.offset != 0) index = g.integer(kind::kSum, {index}, static_cast<double>(c.offset));
    const PNode at = g.integer(kind::kAt, {table, index});
    at.setBounds({5, 8});
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    for (std::size_t m = 0; m < members.size(); ++m) {
      EXPECT_EQ(condenser.collectionVarOf(members[m]).isExcluded(c.item), c.excluded[m]) << "member " << m;
      for (std::int64_t v = 0; v < 5; ++v) {
        if (v == c.item) continue;
        EXPECT_FALSE(condenser.collectionVarOf(members[m]).isExcluded(v)) << "member " << m << " " << v;
      }
    }
    EXPECT_EQ(condenser.isCondensed(at), c.condensed);
    EXPECT_TRUE(condenser.cpNodes.empty());
  }
}

}  // namespace scollection_prepass_test
}  // namespace vorlan
