// State constraints in the large-neighbourhood search: the positional
// network's layers (a new layer when the state changes, reached through a
// delayed synchro when the matrix has a transition), the state fragment
// (offered, releasing the entries of the chosen constraints) and the link
// of every state variable to its interval's node.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/cumulative/SStateCt.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/decisions/SFragment.h"
#include "scheduling/search/decisions/SPositionalNetwork.h"
#include "scheduling/search/decisions/SRestriction.h"
#include "scheduling/search/strategies/SSearchLns.h"

namespace vorlan::scheduling {
namespace sstate_search_test {

const SPosArc* arcTo(const SPosNode& from, const SPosNode* to) {
  for (const SPosArc& a : from.arcs) {
    if (a.target == to) return &a;
  }
  return nullptr;
}

// Three intervals of length 2 with states s0, s1, s2 (decision variables
// over [1, 2]) under one state constraint, optionally with the transition
// 5 from state 1 to state 2.
struct StateModel {
  explicit StateModel(bool withMatrix) {
    for (int i = 0; i < 3; ++i) {
      xs.push_back(model.createIntervalVar(false, 0, 100, 0, 100, 2, 2));
      states.push_back(model.createIntegerVar(false, 1, 2));
    }
    SConstantMatrix* matrix = nullptr;
    if (withMatrix) {
      matrix = model.create<SConstantMatrix>(
          std::vector<std::vector<std::int64_t>>{{0, 0, 0}, {0, 0, 5}, {0, 0, 0}}, std::vector<std::int32_t>{});
    }
    model.postState({xs[0], xs[1], xs[2]}, {states[0], states[1], states[2]}, matrix, nullptr);
    model.close();
    EXPECT_EQ(model.conflict, nullptr);
    net = std::make_unique<SPosNetwork>(model);
  }

  // x0 and x1 at 0 in state 1, x2 at 7 in state 2.
  SSolution incumbent() const {
    SSolution s(model);
    const std::int64_t starts[] = {0, 0, 7};
    const std::int64_t values[] = {1, 1, 2};
    for (std::size_t i = 0; i < 3; ++i) {
      SIntervalDomain& d = s.intervals[xs[i]->intervalIndex];
      d.present = 1;
      d.absent = 0;
      d.startMin = d.startMax = starts[i];
      d.lengthMin = d.lengthMax = 2;
      d.endMin = d.endMax = starts[i] + 2;
      s.integers[states[i]->integerIndex] = SSolution::IntegerEntry{1, 0, values[i], values[i]};
    }
    return s;
  }
  SPosNodeIntervalVar* node(std::size_t i) const { return net->nodeOf(xs[i]); }

  SModel model;
  std::vector<SIntervalVar*> xs;
  std::vector<SIntegerRangeVar*> states;
  std::unique_ptr<SPosNetwork> net;
};

TEST(SStateSearch, LayersChangeWithTheStateValue) {
  for (const bool withMatrix : {false, true}) {
    SCOPED_TRACE(withMatrix ? "transition 5" : "no matrix");
    StateModel m(withMatrix);
    ASSERT_EQ(m.model.states.size(), 1u);
    m.net->build(m.incumbent());
    // The first layer {x0, x1} between s0 and s1; the second {x2} after
    // s1, or after a synchro that s1 reaches through the delay 5.
    ASSERT_EQ(m.net->synchros.size(), withMatrix ? 4u : 3u);
    SPosNodeSynchro* s0 = m.net->synchros[0].get();
    SPosNodeSynchro* s1 = m.net->synchros[1].get();
    for (std::size_t i : {0u, 1u}) {
      EXPECT_NE(arcTo(*s0, m.node(i)), nullptr);
      EXPECT_NE(arcTo(*m.node(i), s1), nullptr);
    }
    SPosNodeSynchro* second = s1;
    SPosNodeSynchro* last = m.net->synchros[2].get();
    if (withMatrix) {
      second = m.net->synchros[2].get();
      last = m.net->synchros[3].get();
      const SPosArc* delayed = arcTo(*s1, second);
      ASSERT_NE(delayed, nullptr);
      EXPECT_EQ(delayed->delay, 5);
    }
    EXPECT_NE(arcTo(*second, m.node(2)), nullptr);
    EXPECT_NE(arcTo(*m.node(2), last), nullptr);
    EXPECT_EQ(arcTo(*m.node(0), m.node(1)), nullptr);
    EXPECT_EQ(s1->count, withMatrix ? 2 : 3);
  }
}

TEST(SStateSearch, TheFragmentReleasesTheEntriesOfAStateConstraint) {
  StateModel m(true);
  SSolution store(m.model);
  SObjectiveValues bounds(m.model);
  SSearchLns lns(SSearchArgs{&m.model, &m.model.randomB, &store, &bounds, 0});
  std::set<std::string> tags;
  for (const auto& fragment : lns.fragments) tags.insert(fragment->tag());
  EXPECT_EQ(tags.count("state"), 1u);

  SLearnerList owned;
  SStateFragment f(*m.net, m.model, owned);
  ASSERT_TRUE(f.usable());
  ASSERT_EQ(owned.size(), 1u);
  const SSolution incumbent = m.incumbent();
  m.net->build(incumbent);
  f.relax(incumbent);
  EXPECT_EQ(f.chosen, std::vector<std::uint32_t>{0});
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(m.node(i)->released, 0) << "interval " << i;

  // Without a state constraint the fragment has nothing to release.
  SModel plain;
  plain.createIntervalVar(false, 0, 10, 0, 10, 1, 1);
  plain.close();
  SPosNetwork plainNet(plain);
  SLearnerList none;
  SStateFragment g(plainNet, plain, none);
  EXPECT_FALSE(g.usable());
  EXPECT_TRUE(none.empty());
}

TEST(SStateSearch, StateVariablesAreLinkedToTheirIntervals) {
  StateModel m(false);
  ASSERT_TRUE(m.model.decGraph->hasValueDecisions());
  std::vector<SLearnerBase*> learners;
  {
    SIncumbentRestrict r(m.net.get(), &m.model, learners);
    for (std::size_t i = 0; i < 3; ++i) {
      ASSERT_EQ(r.links.count(m.states[i]), 1u) << "state " << i;
      EXPECT_EQ(r.links.at(m.states[i]), std::vector<SPosNodeIntervalVar*>{m.node(i)});
    }
  }
  for (SLearnerBase* l : learners) delete l;
}

}  // namespace sstate_search_test
}  // namespace vorlan::scheduling
