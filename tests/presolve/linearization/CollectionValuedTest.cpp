/*
 * Checks isCollectionValued against a table of nodes built in one graph. List, set, interval and
 * range nodes answer true, and a sort answers as the node under it does, through nested sorts too;
 * a sort with no operand answers false.
 */
#include "presolve/linearization/CollectionValued.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace collection_valued_test {

TEST(CollectionValuedTest, ListsSetsIntervalsAndTheirSortsAreCollections) {
  PDag dag;
  const PNode list = dag.addNode(kind::kList, subvalue::kInt);
  const PNode array = dag.addNode(kind::kConstArray, subvalue::kInt);
  // Sorts can be stacked: sortOf(sortOf(list)) reaches the list only after two steps, so a check
  // that looked a single operand down would fail that case.
  const auto sortOf = [&](PNode operand) {
    const PNode s = dag.addNode(kind::kSort, subvalue::kInt);
    s.addOperand(operand);
    return s;
  };
  const struct {
    const char* what;
    PNode node;
    bool collection;
  } cases[] = {
      {"list", list, true},
      {"set", dag.addNode(kind::kSet, subvalue::kInt), true},
      {"interval", dag.addNode(kind::kInterval, subvalue::kInt), true},
      {"range", dag.addNode(kind::kRange, subvalue::kInt), true},
      {"sort of a list", sortOf(list), true},
      {"sort of a sort of a list", sortOf(sortOf(list)), true},
      {"integer", dag.addNode(kind::kInteger, subvalue::kInt), false},
      {"array", array, false},
      {"sort of an array", sortOf(array), false},
      {"sort without operand", dag.addNode(kind::kSort, subvalue::kInt), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isCollectionValued(c.node), c.collection) << c.what;
}

}  // namespace collection_valued_test
}  // namespace vorlan
