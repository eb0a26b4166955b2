// The node tables of the set and scheduling listeners across renumberings:
// rebuilt from the renumbering as a whole, never moved entry by entry.
#include "presolve/linearization/ListenerTables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/SchedulingLinearizationData.h"
#include "presolve/linearization/SetLinearizationData.h"

namespace vorlan {
namespace listener_tables_test {

// Marks a node that the removal dropped. In a renumbering it stands where a surviving node would
// have its new index.
constexpr std::uint32_t kGone = kNoNode;
using Entries = std::map<std::uint32_t, std::int32_t>;  // node -> payload

// One row drives both listener tests, so the payload is plain: the set listener stores it as the
// element, the scheduling listener gets its link fields derived from it.
struct RenumberCase {
  const char* name;
  Entries before;
  // Indexed by the old node, holding the new index or kGone. An empty vector means nothing moved,
  // so node 0 keeps its entry in that case.
  std::vector<std::uint32_t> renumbering;
  Entries after;
  // False promises more than equal contents: the entries must still sit at the same addresses.
  // True is not checked by address.
  bool rebuilt;  // whether the table is built afresh
};

// What counts is whether a node with an entry moves or goes, not whether the renumbering changes
// anything. With {0, kGone, 1, 2} and an entry at node 0 alone, nodes 2 and 3 shift, yet the table
// stays untouched.
const std::vector<RenumberCase> kCases = {
    {"a literal moved from 9 to 5 keeps its payload", {{9, 3}}, {0, 1, 2, 3, 4, kGone, kGone, kGone, kGone, 5}, {{5, 3}},
     true},
    {"a deleted literal's entry is gone", {{1, 4}, {3, 6}}, {0, 1, 2, kGone}, {{1, 4}}, true},
    // Moved one by one, the entry of node 2 would land on the stale entry
    // of the dropped node 1.
    {"a live literal takes the index of a deleted one", {{1, 10}, {2, 20}}, {0, kGone, 1}, {{1, 20}}, true},
    // Moved one by one, node 0 would overwrite node 1 before it moves.
    {"two literals exchange their indices", {{0, 1}, {1, 2}}, {1, 0}, {{1, 1}, {0, 2}}, true},
    {"a renumbering that moves nothing", {{0, 7}, {2, 8}}, {0, 1, 2}, {{0, 7}, {2, 8}}, false},
    {"only unlinked nodes move or go", {{0, 7}}, {0, kGone, 1, 2}, {{0, 7}}, false},
    {"an empty renumbering", {{0, 7}}, {}, {{0, 7}}, false},
    {"an empty table", {}, {kGone, 0}, {}, false},
};

// Prints the old entries and the renumbering with "-" for a dropped node, so a failed check shows
// its input without looking up the row.
std::string describe(const RenumberCase& c) {
  std::ostringstream out;
  out << c.name << ": before";
  for (const auto& [node, payload] : c.before) out << " " << node << ":" << payload;
  out << ", renumbering";
  for (const std::uint32_t to : c.renumbering) out << " " << (to == kGone ? std::string("-") : std::to_string(to));
  return out.str();
}

TEST(ListenerTablesTest, TheSetListenerFollowsTheRenumbering) {
  for (const RenumberCase& c : kCases) {
    SCOPED_TRACE(describe(c));
    SetLinearizationListener listener;
    for (const auto& [node, element] : c.before) listener.addElement(node, element);
    // Taken before the renumbering. The loop binds by reference, so each pointer leads to the
    // element inside the table itself.
    std::map<std::uint32_t, const std::int64_t*> addresses;
    for (const auto& [node, element] : listener.elements()) addresses[node] = &element;
    listener.renumbered(c.renumbering);
    // Copied into an ordered map so that the comparison does not depend on the iteration order of
    // the listener's table.
    Entries got;
    for (const auto& [node, element] : listener.elements()) got[node] = static_cast<std::int32_t>(element);
    EXPECT_EQ(got, c.after);
    // Lookup is checked apart from iteration, as both have to agree after a rebuild.
    for (const auto& [node, element] : c.after) EXPECT_EQ(listener.elementOf(node), element);
    // An old index that is no key afterwards must answer nothing: once the literal at 9 has moved
    // to 5, node 9 has no element.
    for (const auto& [node, element] : c.before) {
      if (!c.after.contains(node)) {
        EXPECT_FALSE(listener.elementOf(node).has_value()) << node;
      }
    }
    // The old addresses mean something just when nothing was rebuilt, hence the guard around this
    // comparison.
    if (!c.rebuilt) {
      // Nothing was rebuilt: every entry still sits where it was stored.
      for (const auto& [node, element] : listener.elements()) EXPECT_EQ(&element, addresses[node]) << node;
    }
  }
}

TEST(ListenerTablesTest, TheSchedulingListenerFollowsTheRenumbering) {
  for (const RenumberCase& c : kCases) {
    SCOPED_TRACE(describe(c));
    SchedulingLinearizationListener listener;
    for (const auto& [node, payload] : c.before) {
      // The fields are offset from one payload so that mixed-up fields show. Payload 3 gives the
      // literal link 43, 3 and the order link 43, 3, 4.
      listener.addLiteralLink(node, 40 + payload, payload);
      listener.addOrderLink(node, 40 + payload, payload, payload + 1);
    }
    std::map<std::uint32_t, const SchedulingLiteralLink*> addresses;
    for (const auto& [node, link] : listener.literalLinks()) addresses[node] = &link;
    listener.renumbered(c.renumbering);
    // The loop below looks up expected nodes alone, so the sizes are what rules out leftover
    // entries.
    EXPECT_EQ(listener.literalLinks().size(), c.after.size());
    EXPECT_EQ(listener.orderLinks().size(), c.after.size());
    for (const auto& [node, payload] : c.after) {
      // A link also stores its own node, so a renumbering has to rewrite that field along with the
      // key: payload 3 moved from 9 to 5 must read {43, 3, 5}.
      const auto n = static_cast<std::int32_t>(node);
      EXPECT_EQ(listener.literalOf(node), (SchedulingLiteralLink{40 + payload, payload, n})) << node;
      EXPECT_EQ(listener.orderOf(node), (SchedulingOrderLink{40 + payload, payload, payload + 1, n})) << node;
    }
    for (const auto& [node, payload] : c.before) {
      if (c.after.contains(node)) continue;
      EXPECT_EQ(listener.literalOf(node), SchedulingLiteralLink{}) << node;
      EXPECT_EQ(listener.orderOf(node), SchedulingOrderLink{}) << node;
    }
    if (!c.rebuilt) {
      for (const auto& [node, link] : listener.literalLinks()) EXPECT_EQ(&link, addresses[node]) << node;
    }
  }
}

// Lookups without a link answer all -1; a second link of a node is dropped.
TEST(ListenerTablesTest, SchedulingLinksKeepTheFirstLinkOfANode) {
  SchedulingLinearizationListener listener;
  EXPECT_EQ(listener.literalOf(3), (SchedulingLiteralLink{-1, -1, -1}));
  EXPECT_EQ(listener.orderOf(3), (SchedulingOrderLink{-1, -1, -1, -1}));
  listener.addLiteralLink(3, 7, 1);
  // Differs from the first link in both fields, so an overwrite of either would show in the
  // lookups below.
  listener.addLiteralLink(3, 8, 2);
  listener.addOrderLink(3, 7, 1, 2);
  listener.addOrderLink(3, 9, 4, 5);
  EXPECT_EQ(listener.literalOf(3), (SchedulingLiteralLink{7, 1, 3}));
  EXPECT_EQ(listener.orderOf(3), (SchedulingOrderLink{7, 1, 2, 3}));
}

// Through the graph: the state's listeners are registered while it lives,
// a removal that shifts the literals carries their links, and a removed
// literal takes its links with it.
TEST(ListenerTablesTest, TheStateTablesFollowARemovalInTheGraph) {
  PDag dag;
  for (int i = 0; i < 6; ++i) dag.addNode(kind::kBoolean, subvalue::kBool);
  {
    // The inner block ends the state's life before the last check of the test, which expects the
    // graph to have no listeners left.
    LinearizationState state(dag);
    ASSERT_EQ(dag.listeners().size(), 4u);
    EXPECT_EQ(dag.listeners()[0], &state.taggedRanges().listener());
    EXPECT_EQ(dag.listeners()[1], &state.setData().listener());
    EXPECT_EQ(dag.listeners()[2], &state.schedulingData().listener());
    EXPECT_EQ(dag.listeners()[3], &state.routingRecord().listener());
    state.setData().addElementDecision(dag.node(4), 2);
    // This literal is removed below while old node 4 moves to its index 1. Reading 2 there, not 0,
    // shows that the stale entry did not survive.
    state.setData().addElementDecision(dag.node(1), 0);
    state.schedulingData().addLiteralLink(dag.node(4), 11, 5);
    state.schedulingData().addOrderLink(dag.node(5), 11, 5, 6);
    const PNode removed[] = {dag.node(0), dag.node(1), dag.node(3)};
    removeNodes(dag, removed);
    ASSERT_EQ(dag.nodeCount(), 3u);  // old 2, 4, 5 are now 0, 1, 2
    EXPECT_EQ(state.setData().elementOf(1u), 2);
    EXPECT_FALSE(state.setData().elementOf(0u).has_value());
    // Index 4 held an entry before the removal and now lies past the three remaining nodes.
    EXPECT_FALSE(state.setData().elementOf(4u).has_value());
    EXPECT_EQ(state.setData().listener().elements().size(), 1u);
    EXPECT_EQ(state.schedulingData().literalOf(1), (SchedulingLiteralLink{11, 5, 1}));
    EXPECT_EQ(state.schedulingData().literalOf(4), SchedulingLiteralLink{});
    // Old node 5 had an order link and no literal link. It is now node 2.
    EXPECT_TRUE(state.schedulingData().isOrderLiteral(2));
    EXPECT_FALSE(state.schedulingData().isOrderLiteral(5));
    EXPECT_EQ(state.schedulingData().orderOf(2), (SchedulingOrderLink{11, 5, 6, 2}));
  }
  EXPECT_TRUE(dag.listeners().empty());
}

}  // namespace listener_tables_test
}  // namespace vorlan
