// List-transition constraints in the large-neighbourhood search: the
// positional network's arc between consecutive elements (the first order
// the incumbent satisfies), and the list-transition fragment (offered; it
// cuts the incumbent sequence at gaps at least as long as every gap it
// keeps inside a block, ties each block's order and releases whole blocks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/disjunctive/SListTransition.h"
#include "scheduling/constraints/disjunctive/SListTransitionCt.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/decisions/SFragment.h"
#include "scheduling/search/decisions/SPositionalNetwork.h"
#include "scheduling/search/strategies/SSearchLns.h"

namespace vorlan::scheduling {
namespace slist_transition_search_test {

// n intervals in [0, 200] of open length on one list under a rule that
// always holds.
struct ListModel {
  // One count sizes both the list and the interval vector, so list element i stands for xs[i]; the
  // tests index by element on that basis.
  explicit ListModel(std::uint32_t n) {
    list = model.createListVar(n);
    for (std::uint32_t i = 0; i < n; ++i) xs.push_back(model.createIntervalVar(false, 0, 200, 0, 200, 0, 200));
    model.postListTransition(list, xs, {}, model.createListTransitionConstant({1, nullptr, nullptr, nullptr}));
    model.close();
    EXPECT_EQ(model.conflict, nullptr);
    EXPECT_EQ(model.listTransitions.size(), 1u);
  }

  // The list ranked in the given order with the intervals at the given
  // (start, end); the model back at its root.
  SSolution incumbent(const std::vector<std::uint32_t>& order, const std::vector<std::pair<std::int64_t, std::int64_t>>& at) {
    // The ranking is propagated before the SSolution is constructed, since only interval entries
    // are written by hand afterwards and the sequence has to come from the model.
    EXPECT_TRUE(model.propagateFromScratch(false));
    EXPECT_TRUE(list->appendHeadSequence(order));
    model.propagate();
    EXPECT_EQ(model.conflict, nullptr);
    SSolution s(model);
    // Times are looked up by element number, not by rank: with order {1, 0}, at[1] belongs to the
    // interval that comes first.
    for (std::size_t i = 0; i < xs.size(); ++i) {
      SIntervalDomain& d = s.intervals[xs[i]->intervalIndex];
      d.present = 1;
      d.absent = 0;
      d.startMin = d.startMax = at[i].first;
      d.endMin = d.endMax = at[i].second;
      // Derived from the same pair as start and end, so the three agree: (2, 6) gives length 4.
      d.lengthMin = d.lengthMax = at[i].second - at[i].first;
    }
    EXPECT_TRUE(model.propagateFromScratch(false));
    return s;
  }

  SModel model;
  SListVar* list = nullptr;
  std::vector<SIntervalVar*> xs;
};

TEST(SListTransitionSearch, ConsecutiveElementsGetTheFirstOrderTheIncumbentSatisfies) {
  struct Case {
    const char* name;
    std::pair<std::int64_t, std::int64_t> previous, next;
    bool arc;
    std::uint8_t flags;
  };
  // Orders are tried from strictest to loosest and the first that fits decides the flags. For
  // previous (2, 4) and next (0, 6), end 4 <= start 0 and start 2 <= start 0 fail, then end 4 <=
  // end 6 holds, giving kTargetAtEnd, although start before end would hold too. In the last row
  // even start 4 <= end 2 fails, so no arc is expected.
  const Case cases[] = {
      {"end before start", {0, 2}, {2, 4}, true, 0},
      {"start before start", {0, 4}, {1, 3}, true, SPosArc::kSourceAtStart},
      {"end before end", {2, 4}, {0, 6}, true, SPosArc::kTargetAtEnd},
      {"start before end", {2, 6}, {0, 3}, true, SPosArc::kSourceAtStart | SPosArc::kTargetAtEnd},
      {"next entirely before", {4, 6}, {0, 2}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListModel m(2);
    // Element 1 ranked first, then element 0.
    const SSolution s = m.incumbent({1, 0}, {c.next, c.previous});
    SPosNetwork net(m.model);
    net.build(s);
    const SPosNodeIntervalVar* p = net.nodeOf(m.xs[1]);
    const SPosNodeIntervalVar* q = net.nodeOf(m.xs[0]);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    // Arcs run from the earlier ranked element to the later one, so the second node has none in
    // any row.
    EXPECT_TRUE(q->arcs.empty());
    ASSERT_EQ(p->arcs.size(), c.arc ? 1u : 0u);
    if (!c.arc) continue;
    EXPECT_EQ(p->arcs[0].target, q);
    EXPECT_EQ(p->arcs[0].delay, 0);
    EXPECT_EQ(p->arcs[0].flags, c.flags);
  }
}

TEST(SListTransitionSearch, TheFragmentCutsAtLongGapsAndReleasesWholeBlocks) {
  {
    ListModel m(3);
    SSolution store(m.model);
    SObjectiveValues bounds(m.model);
    SSearchLns lns(SSearchArgs{&m.model, &m.model.randomB, &store, &bounds, 0});
    std::set<std::string> tags;
    for (const auto& fragment : lns.fragments) tags.insert(fragment->tag());
    EXPECT_EQ(tags.count("lstran"), 1u);
  }
  std::mt19937 rng(1301);
  int cutSequences = 0;
  for (int trial = 0; trial < 12 && !HasFailure(); ++trial) {
    const std::uint32_t n = 2 + static_cast<std::uint32_t>(rng() % 6);
    ListModel m(n);
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<std::pair<std::int64_t, std::int64_t>> at(n);
    std::int64_t t = 0;
    std::ostringstream shown;
    for (std::uint32_t e : order) {
      // Each element, the first included, is preceded by a gap of 0 to 3 and lasts 3, so seven
      // elements end by 42 at the latest, well inside the [0, 200] windows.
      t += static_cast<std::int64_t>(rng() % 4);
      at[e] = {t, t + 3};
      shown << e << "@" << t << " ";
      t += 3;
    }
    SCOPED_TRACE(shown.str());
    const SSolution incumbent = m.incumbent(order, at);
    SPosNetwork net(m.model);
    SLearnerList owned;
    SListTransitionFragment f(net, m.model, owned);
    ASSERT_EQ(owned.size(), 2u);
    for (int iteration = 0; iteration < 5 && !HasFailure(); ++iteration) {
      // Each relax has to start from the root, otherwise chains left by the previous iteration
      // would be counted as ties of this one.
      ASSERT_TRUE(m.model.propagateFromScratch(false));
      net.build(incumbent);
      f.relax(incumbent);
      ASSERT_EQ(m.model.conflict, nullptr);
      const SListDomain& dom = m.list->domain;
      std::int64_t keptMax = INT64_MIN;
      std::int64_t cutMin = INT64_MAX;
      std::vector<std::size_t> blockStarts{0};
      for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        const std::int64_t gap = at[order[i + 1]].first - at[order[i]].second;
        const std::int32_t chain = dom.chains.chainOf(order[i]);
        // The sign test matters because two elements outside any chain could otherwise compare as
        // equal. Sharing a chain is not enough either: the next element must sit directly after
        // this one.
        const bool tied = chain >= 0 && chain == dom.chains.chainOf(order[i + 1]) &&
                          dom.chains.positionOf(order[i + 1]) == dom.chains.positionOf(order[i]) + 1;
        if (tied) {
          keptMax = std::max(keptMax, gap);
        } else {
          cutMin = std::min(cutMin, gap);
          blockStarts.push_back(i + 1);
        }
      }
      // A sentinel still in place means nothing was kept or nothing was cut, so there is no pair
      // to compare. The comparison is strict: once a gap of 2 is cut, no other gap of 2 may be
      // kept.
      if (keptMax != INT64_MIN && cutMin != INT64_MAX) {
        EXPECT_LT(keptMax, cutMin);
      }
      if (blockStarts.size() > 1) ++cutSequences;
      // Closes the last block, after the count above has looked at the real starts only. Five
      // elements cut after the second give {0, 2, 5}, read as ranks [0, 2) and [2, 5).
      blockStarts.push_back(order.size());
      bool someReleased = false;
      for (std::size_t b = 0; b + 1 < blockStarts.size(); ++b) {
        // The first element's flag stands for its block, and every other member must match it.
        const bool released = net.nodeOf(m.xs[order[blockStarts[b]]])->released != 0;
        someReleased = someReleased || released;
        for (std::size_t i = blockStarts[b]; i < blockStarts[b + 1]; ++i) {
          EXPECT_EQ(net.nodeOf(m.xs[order[i]])->released != 0, released) << "block " << b;
        }
      }
      EXPECT_TRUE(someReleased);
      for (auto& learner : owned) learner->reward(1.0);
    }
  }
  // Without a single cut the gap comparison would never have run, and the test would pass without
  // checking it.
  EXPECT_GT(cutSequences, 0);
}

}  // namespace slist_transition_search_test
}  // namespace vorlan::scheduling
