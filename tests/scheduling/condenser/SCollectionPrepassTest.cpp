// The collection pre-pass: in a family that gives every value to at most
// one member, the values a member must hold leave the other members; a
// family that lets a value lie in two members is left alone.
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

}  // namespace scollection_prepass_test
}  // namespace vorlan
