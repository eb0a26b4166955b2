// The translation of partition, disjointness and cover: a relation fixed to
// true over list decisions only or set decisions only posts its engine
// constraint over the collections in operand order and stands for the
// constant 1; a relation that may be false, an array that mixes lists and
// sets or collections over different universes is left to the driver,
// which lifts it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/constraints/intervals/SCollectionPartitionCts.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace stranslator_partition_test {

struct Harness {
  PDag dag;
  SCondenser condenser;
  std::unique_ptr<SModel> slot = std::make_unique<SModel>();
  std::unique_ptr<SchedulingTranslator> translator;

  Harness() { translator = std::make_unique<SchedulingTranslator>(nullptr, condenser, slot, STranslatorSettings{}); }

  SModel& m() { return *slot; }
  SchedulingTranslator& t() { return *translator; }

  PNode collection(bool list, std::uint32_t n) {
    const PNode c = dag.addNode(list ? kind::kList : kind::kSet, subvalue::kInt);
    dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
    dag.setFailableFlag(c.index, false);
    if (list) {
      t().recordNodeObject(c, m().createListVar(n));
    } else {
      t().recordNodeObject(c, m().createSetVar(n));
    }
    return c;
  }
  // relation(family(collections)) with the bounds [lo, hi].
  PNode relation(NodeKind k, const std::vector<PNode>& collections, double lo = 1, double hi = 1) {
    const PNode family = dag.addNode(kind::kCollectionFamily, subvalue::kInt);
    for (const PNode c : collections) family.addOperand(c);
    dag.setFailableFlag(family.index, false);
    const PNode n = dag.addNode(k, subvalue::kBool);
    n.addOperand(family);
    dag.setBoundColumns(n.index, lo, hi);
    dag.setFailableFlag(n.index, false);
    return n;
  }
};

// The collections of the one constraint of class Ct among the model's
// constraints, or nothing when there is none or several.
template <class Ct, class C>
std::vector<C*> postedOver(SModel& m) {
  std::vector<C*> found;
  int count = 0;
  for (SConstraint* ct : m.constraints) {
    if (auto* c = dynamic_cast<Ct*>(ct)) {
      ++count;
      found = c->collections;
    }
  }
  return count == 1 ? found : std::vector<C*>{};
}

template <class C>
std::vector<C*> varsOf(SchedulingTranslator& t, const std::vector<PNode>& nodes) {
  std::vector<C*> vars;
  for (const PNode n : nodes) {
    if constexpr (std::is_same_v<C, SListVar>) {
      vars.push_back(t.listVarOf(n));
    } else {
      vars.push_back(t.setVarOf(n));
    }
  }
  return vars;
}

template <class C>
bool postedAs(SModel& m, NodeKind k, const std::vector<C*>& vars) {
  if (k == kind::kPartition) return postedOver<SCollPartitionCt<C>, C>(m) == vars;
  if (k == kind::kDisjoint) return postedOver<SCollDisjointCt<C>, C>(m) == vars;
  return postedOver<SCollCoverCt<C>, C>(m) == vars;
}

std::size_t relationCount(SModel& m) {
  std::size_t n = 0;
  for (SConstraint* ct : m.constraints) {
    if (dynamic_cast<SCollectionGroupCt<SListVar>*>(ct) != nullptr) ++n;
    if (dynamic_cast<SCollectionGroupCt<SSetVar>*>(ct) != nullptr) ++n;
  }
  return n;
}

}  // namespace stranslator_partition_test

using PartitionHarness = stranslator_partition_test::Harness;

TEST(STranslatorPartitionTest, EachRelationPostsItsConstraintOverTheCollectionsInOrder) {
  for (const NodeKind k : {kind::kPartition, kind::kDisjoint, kind::kCover}) {
    for (const bool list : {true, false}) {
      for (const std::uint32_t count : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(k) + (list ? " lists " : " sets ") + std::to_string(count));
        PartitionHarness h;
        std::vector<PNode> cs;
        for (std::uint32_t i = 0; i < count; ++i) cs.push_back(h.collection(list, 4));
        const PNode n = h.relation(k, cs);
        ASSERT_TRUE(h.t().buildNode(n));
        auto* value = dynamic_cast<SIntegerConstantVar*>(h.t().engineObjectOf(n));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->getMin(), 1);
        if (list) {
          EXPECT_TRUE(stranslator_partition_test::postedAs(
              h.m(), k, stranslator_partition_test::varsOf<SListVar>(h.t(), cs)));
        } else {
          EXPECT_TRUE(stranslator_partition_test::postedAs(
              h.m(), k, stranslator_partition_test::varsOf<SSetVar>(h.t(), cs)));
        }
        EXPECT_EQ(stranslator_partition_test::relationCount(h.m()), 1u);
      }
    }
  }
}

// Relations that are not posted constraints, or whose collections the
// engine constraint cannot take: nothing is built.
TEST(STranslatorPartitionTest, RelationsOutsideTheConstraintFormAreNotTranslated) {
  struct Case {
    const char* name;
    NodeKind kind;
    std::vector<int> collections;  // 4: list over 4, 5: set over 4, 6: list over 5
    double lo, hi;
  };
  const std::vector<Case> cases{
      {"disjoint that may be false", kind::kDisjoint, {4, 4}, 0, 1},
      {"partition fixed to false", kind::kPartition, {5, 5}, 0, 0},
      {"a list then a set", kind::kPartition, {4, 5}, 1, 1},
      {"a set then a list", kind::kCover, {5, 4, 5}, 1, 1},
      {"lists over different universes", kind::kDisjoint, {4, 6}, 1, 1},
      {"no collection", kind::kPartition, {}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionHarness h;
    std::vector<PNode> cs;
    for (const int code : c.collections) cs.push_back(h.collection(code != 5, code == 6 ? 5 : 4));
    const PNode n = h.relation(c.kind, cs, c.lo, c.hi);
    EXPECT_FALSE(h.t().buildNode(n));
    EXPECT_FALSE(h.t().hasNodeObject(n));
    EXPECT_EQ(stranslator_partition_test::relationCount(h.m()), 0u);
  }
}

// Through the driver's walk a mixed array is lifted: the relation gets a
// free variable, no list constraint meets the set.
TEST(STranslatorPartitionTest, AMixedArrayIsLifted) {
  PartitionHarness h;
  const PNode n = h.relation(kind::kPartition, {h.collection(true, 3), h.collection(false, 3)});
  const auto [object, ok] = h.t().translateNode(n);
  ASSERT_TRUE(ok);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(h.t().liftedCount, 1);
  EXPECT_EQ(stranslator_partition_test::relationCount(h.m()), 0u);
}

// Three sets over 4 elements in a partition: element 2 excluded from the
// first two must be in the third; through the walk nothing is lifted.
TEST(STranslatorPartitionTest, PartitionOfThreeSetsPlacesAnElementExcludedFromTwoInTheThird) {
  PartitionHarness h;
  const std::vector<PNode> cs{h.collection(false, 4), h.collection(false, 4), h.collection(false, 4)};
  const PNode n = h.relation(kind::kPartition, cs);
  const auto [object, ok] = h.t().translateNode(n);
  ASSERT_TRUE(ok);
  EXPECT_EQ(h.t().liftedCount, 0);
  EXPECT_NE(dynamic_cast<SIntegerConstantVar*>(object), nullptr);
  h.m().close();
  ASSERT_EQ(h.m().conflict, nullptr);
  SSetVar* s0 = h.t().setVarOf(cs[0]);
  SSetVar* s1 = h.t().setVarOf(cs[1]);
  SSetVar* s2 = h.t().setVarOf(cs[2]);
  EXPECT_FALSE(s2->isRequired(2));
  s0->exclude(2);
  h.m().propagate();
  EXPECT_FALSE(s2->isRequired(2));
  s1->exclude(2);
  h.m().propagate();
  ASSERT_EQ(h.m().conflict, nullptr);
  EXPECT_TRUE(s2->isRequired(2));
  // The other elements are still open everywhere.
  for (std::uint32_t e : {0u, 1u, 3u}) {
    EXPECT_FALSE(s0->isRequired(e) || s0->isExcluded(e)) << e;
    EXPECT_FALSE(s2->isRequired(e) || s2->isExcluded(e)) << e;
  }
}

}  // namespace vorlan
