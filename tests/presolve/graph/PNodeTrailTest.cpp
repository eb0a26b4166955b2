/*
 * Checks that PNodeTrail can put changed nodes back into an earlier state: bounds, failable flag
 * and domain contents. save records a node at its first call and refuses it afterwards, saveRanked
 * records a whole ranked region, and restore writes the records back, with the domain listeners of
 * the graph hearing of the changes. Tests that look at events attach their listener after making
 * their own changes, so that what it records comes from restore alone.
 */
#include "presolve/graph/PNodeTrail.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/GraphTestSupport.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PSubDagRanker.h"

namespace vorlan {
namespace p_node_trail_test {

using Strings = std::vector<std::string>;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(PNodeTrailTest, ANodeIsSavedOnce) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  PNodeTrail trail;
  EXPECT_TRUE(trail.save(x));
  EXPECT_FALSE(trail.save(x));
  EXPECT_EQ(trail.size(), 1u);
}

TEST(PNodeTrailTest, RestoreRoundsBoundsInwardUnlessDouble) {
  struct Case {
    NodeKind type;
    SubValueType sub;
    DoubleInterval saved;
    DoubleInterval restored;
  };
  // Lower bounds round up and upper bounds down, so {1.2, 3.7} becomes {2, 3}. {1.2, 1.7} would
  // cross as {2, 1} and comes back as {1, -1} instead; an infinite bound passes unchanged.
  const Case cases[] = {
      {kind::kInteger, subvalue::kInt, {1.2, 3.7}, {2, 3}},
      {kind::kInteger, subvalue::kInt, {1.2, 1.7}, {1, -1}},  // no integer left
      {kind::kFloat, subvalue::kFloat, {1.2, 3.7}, {1.2, 3.7}},
      {kind::kInteger, subvalue::kInt, {-kInfinity, 4.0000001}, {-kInfinity, 4}},
  };
  for (const Case& c : cases) {
    PDag dag;
    const PNode x = dag.addNode(c.type, c.sub);
    x.setBounds(c.saved);
    PNodeTrail trail;
    trail.save(x);
    x.setBounds({5, 5});
    trail.restore();
    EXPECT_EQ(x.lower(), c.restored.lo) << c.saved.lo << " " << c.saved.hi;
    EXPECT_EQ(x.upper(), c.restored.hi) << c.saved.lo << " " << c.saved.hi;
  }
}

TEST(PNodeTrailTest, RestoreSetsTheFailableFlagBackWithOneNotice) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode y = dag.addNode(kind::kInteger, subvalue::kInt);
  ASSERT_TRUE(x.isFailable());
  PNodeTrail trail;
  trail.save(x);
  trail.save(y);
  // y is saved but left as it was, so restoring it must raise no event.
  x.setFailable(false);
  graph_test::RecordingDomainListener listener;
  dag.addDomainListener(&listener);
  trail.restore();
  dag.removeDomainListener(&listener);
  EXPECT_TRUE(x.isFailable());
  EXPECT_EQ(listener.events, Strings{"failability #0"});
}

TEST(PNodeTrailTest, RestoreCopiesTheSavedDomainBack) {
  PDag dag;
  const PNode a = dag.addNode(kind::kInterval, subvalue::kInt);
  auto* domain = dynamic_cast<IntervalDomain*>(a.domain());
  ASSERT_NE(domain, nullptr);
  const IntervalBounds before = domain->bounds();
  PNodeTrail trail;
  trail.save(a);
  ASSERT_TRUE(domain->requirePresent(a));
  ASSERT_TRUE(domain->restrictStart(a, {2, 3}));
  trail.restore();
  EXPECT_EQ(a.domain(), domain);  // the same domain object, its contents restored
  EXPECT_EQ(domain->bounds().toString(), before.toString());
}

TEST(PNodeTrailTest, SaveRankedSavesTheRegionLevelByLevel) {
  // Created users first, so index order and level order differ:
  // n = sum(x, y), y = x + 1.
  PDag dag;
  const PNode n = dag.addNode(kind::kSum, subvalue::kInt);
  const PNode y = dag.addNode(kind::kSum, subvalue::kInt);
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode one = dag.addIntConstant(1);
  const PNode outside = dag.addNode(kind::kSum, subvalue::kInt);
  y.addOperand(x);
  y.addOperand(one);
  n.addOperand(x);
  n.addOperand(y);
  outside.addOperand(n);
  // The region is n, y and x: rankableNode rejects the constant, and outside is a user of n, which
  // a walk towards operands does not reach.
  PTopDownSubDagRanker ranker(dag, n, rankableNode);
  ranker.rank();
  PNodeTrail trail;
  trail.saveRanked(ranker);
  EXPECT_EQ(trail.size(), 3u);
  for (const PNode node : {n, y, x, outside}) node.setBounds({4, 4});
  graph_test::RecordingDomainListener listener;
  dag.addDomainListener(&listener);
  trail.restore();
  dag.removeDomainListener(&listener);
  // Levels ascend from x (0) over y (1) to n (2), the reverse of creation order, so restoring by
  // index would report #0 first.
  EXPECT_EQ(listener.events, (Strings{"bounds #2", "bounds #1", "bounds #0"}));
  EXPECT_EQ(outside.lower(), 4);
  // restore keeps the records: x still counts as saved, while one never was.
  EXPECT_FALSE(trail.save(x));
  EXPECT_TRUE(trail.save(one));
}

}  // namespace
}  // namespace vorlan
