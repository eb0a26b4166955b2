// Fragments on small random job-shops (one disjunctive constraint per
// machine): what each kind releases, checked against a replay of its
// draws or against the model structure it reads; that after the release
// and fix the incumbent still fits; and how the learners' choices show and
// move with the rewards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "presolve/Stn.h"
#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/decisions/SFragment.h"
#include "scheduling/search/decisions/SPositionalNetwork.h"

namespace vorlan::scheduling {
namespace sfragment_test {

using sjobshop::JobShopEngineModel;
using sjobshop::JobShopInstance;
using sjobshop::JobShopPropagation;

// Maps a generator state to [0, 1). The 64-bit product cannot overflow, and the shift leaves at
// most 2147483646, so the quotient stays below 1. State 2147483648 gives 1073741823 / 2147483647,
// just under 0.5.
double unit(std::uint32_t state) { return static_cast<double>((std::uint64_t{state} * 2147483647u) >> 32) / 2147483647.0; }
// Rounds a draw through float, as the slack replay needs: a comparison near a tie can go the other
// way at double precision. Rounding can lift a draw just below 1 to 1.0.
double single(double u) { return static_cast<double>(static_cast<float>(u)); }

// The generator states a call went through, from before to after: the
// last entries are the call's last draws.
std::vector<std::uint32_t> statesBetween(std::uint32_t before, std::uint32_t after) {
  // The seed of 1 is overwritten at once by setState. Equal states give an empty list, and the cap
  // ends the walk when the second state is not reached, which the check after the loop then
  // reports. Callers index from the back, because a call may draw for its learners before it draws
  // for the nodes.
  std::vector<std::uint32_t> states;
  RandomGenerator g(1);
  g.setState(before);
  for (int i = 0; i < 1000000 && g.state() != after; ++i) states.push_back(g.next());
  EXPECT_EQ(g.state(), after) << "the call's draws are not a run of the generator";
  return states;
}

// A job-shop with an incumbent from a random dive (machine orders ranked in
// a random order that follows the job chains, then earliest starts), the
// model back at its root and the network built on the incumbent.
struct Case {
  // The initialisers share one random stream: the instance draws from rng first and solve() goes
  // on from there, so a seed fixes the whole case. The size argument cycles through 3, 4 and 5;
  // seed 7 gives 3 + 1 = 4.
  explicit Case(unsigned seed)
      : rng(seed),
        inst(sjobshop::jobShopRandom(rng, 3 + static_cast<int>(seed % 3), 9)),
        js(inst, inst.totalDuration(), JobShopPropagation::kDisjointConstraint) {}

  // Returns false as soon as the root or any step of the dive meets a conflict. Callers must
  // assert the result, since the incumbent, the starts and the network are set only near the end.
  bool solve() {
    SModel& model = js.model;
    if (!js.rootConsistent || !model.propagateFromScratch(false)) return false;
    // Counts the operations of each job already taken, so a job's operations are ranked in chain
    // order. With 3 machines, job 2 with one operation taken yields operation 2 * 3 + 1 = 7.
    std::vector<int> next(static_cast<std::size_t>(inst.jobs), 0);
    for (int step = 0; step < inst.jobs * inst.machines; ++step) {
      std::vector<int> open;
      for (int j = 0; j < inst.jobs; ++j)
        if (next[static_cast<std::size_t>(j)] < inst.machines) open.push_back(j);
      const int j = open[std::uniform_int_distribution<std::size_t>(0, open.size() - 1)(rng)];
      const int op = j * inst.machines + next[static_cast<std::size_t>(j)]++;
      SListVar* list = js.machineCts[static_cast<std::size_t>(js.machineOf[static_cast<std::size_t>(op)])]->list;
      const std::uint32_t e = js.positionOnMachine[static_cast<std::size_t>(op)];
      // Propagation after an earlier step may already have ranked this operation, and it must not
      // be appended a second time.
      if (!list->isRanked(e)) list->appendHead(e);
      model.propagate();
      if (model.conflict != nullptr) return false;
    }
    // Starts are fixed one at a time with propagation between them, so each minimum read here
    // already reflects the starts fixed before it.
    for (SIntervalVar* x : js.ops) {
      x->setStartRange(x->domain.startMin, x->domain.startMin);
      model.propagate();
      if (model.conflict != nullptr) return false;
    }
    // The solution and the starts must be taken while the dive's domains are in place; the return
    // to the root below widens them again.
    incumbent = SSolution(model);
    starts.clear();
    for (const SIntervalVar* x : js.ops) starts.push_back(x->domain.startMin);
    if (!model.propagateFromScratch(false)) return false;
    net = std::make_unique<SPosNetwork>(model);
    net->build(incumbent);
    return true;
  }

  // One flag per operation, in the order of js.ops, so that tests can compare it directly with
  // their own expected vector.
  std::vector<bool> released() const {
    std::vector<bool> out;
    for (const SIntervalVar* x : js.ops) out.push_back(net->nodeOf(x)->released != 0);
    return out;
  }

  std::string describe() const {
    std::ostringstream out;
    out << inst.describe() << "starts:";
    for (std::int64_t s : starts) out << " " << s;
    out << "\nreleased:";
    const std::vector<bool> r = released();
    for (std::size_t a = 0; a < r.size(); ++a)
      if (r[a]) out << " " << a;
    return out.str();
  }

  // Fix, propagate as a search does, then the incumbent's dates on top:
  // they must fit, and the kept operations must be free to take them.
  void expectIncumbentFits() {
    // The assertions here leave only this helper, not the calling test, which is why the callers'
    // loops also test HasFailure().
    SModel& model = js.model;
    net->fix();
    // Queues the precedence network, so that the propagation that follows also takes in what fix()
    // has posted.
    model.scheduleDelayed(model.precNet);
    model.propagate();
    ASSERT_EQ(model.conflict, nullptr);
    // All domains are checked before any start is fixed. Fixing the first start would narrow the
    // others and could hide which operation had already lost its incumbent date.
    for (std::size_t a = 0; a < js.ops.size(); ++a) {
      EXPECT_LE(js.ops[a]->domain.startMin, starts[a]) << "operation " << a;
      EXPECT_GE(js.ops[a]->domain.startMax, starts[a]) << "operation " << a;
    }
    for (std::size_t a = 0; a < js.ops.size(); ++a) {
      js.ops[a]->setStartRange(starts[a], starts[a]);
      model.propagate();
      ASSERT_EQ(model.conflict, nullptr);
    }
    // Goes back to the root, because the next iteration resets and rebuilds the network from
    // there.
    ASSERT_TRUE(model.propagateFromScratch(false));
  }

  // Declaration order matters: the instance draws from rng and the model is built from the
  // instance. The network comes last and is therefore destroyed before the model it was built on.
  std::mt19937 rng;
  JobShopInstance inst;
  JobShopEngineModel js;
  SSolution incumbent;
  std::vector<std::int64_t> starts;
  std::unique_ptr<SPosNetwork> net;
};

// Reads the value a learner chose in the latest relax. It expects exactly one pending choice, so
// each relax must be followed by a reward before the next one. The check is not an assertion
// because gtest's ASSERT macros need a void function; with nothing pending, the first item stands
// in after the failure is recorded.
template <class T>
T pendingValue(const SLearner<T>& learner) {
  EXPECT_EQ(learner.pending.size(), 1U);
  return learner.items[learner.pending.empty() ? 0 : learner.pending[0]];
}

// --- random ------------------------------------------------------------------------

TEST(SFragmentTest, RandomReleasesEveryNodeWhoseDrawIsAtMostTheProportion) {
  for (unsigned seed = 1; seed <= 12 && !HasFailure(); ++seed) {
    Case c(seed);
    ASSERT_TRUE(c.solve());
    // The list holds the learners through smart pointers while the fragment keeps raw ones, so the
    // list is declared first and outlives the fragment.
    SLearnerList owned;
    SRandomFragment f(*c.net, c.js.model, owned);
    ASSERT_EQ(owned.size(), 1U);
    EXPECT_EQ(f.learners[0], owned[0].get());
    EXPECT_EQ(f.describe(), "random[-]");
    // Several iterations on one incumbent walk the learner's values.
    for (int iteration = 0; iteration < 8 && !HasFailure(); ++iteration) {
      // Clears the releases of the previous iteration; without this they would show up as releases
      // of the next call.
      for (const auto& node : c.net->intervalNodes) node->reset();
      c.net->build(c.incumbent);
      // On odd iterations the first node is released beforehand: it stays
      // released and still takes its draw.
      const bool preReleased = iteration % 2 == 1;
      if (preReleased) {
        c.net->intervalNodes[0]->released = 1;
        c.net->release(*c.net->intervalNodes[0]);
      }
      // The state is saved just before relax, so the replay covers the draws of this call and no
      // others.
      const std::uint32_t before = c.js.model.randomB.state();
      f.relax(c.incumbent);
      // The trace text is built here, after relax, so that it lists the operations this call
      // released.
      SCOPED_TRACE(c.describe());
      const double p = pendingValue(*f.proportion);
      const std::vector<std::uint32_t> states = statesBetween(before, c.js.model.randomB.state());
      const std::size_t n = c.net->intervalNodes.size();
      // Guards the unsigned subtraction below, which would wrap round if the call had made fewer
      // draws than there are nodes.
      ASSERT_GE(states.size(), n);
      for (std::size_t i = 0; i < n; ++i) {
        // The last n draws belong to the nodes in order. With 14 states and 12 nodes, node 0 reads
        // states[2] and node 11 reads states[13]. The pre-released node still uses up its own
        // entry, so the others do not shift.
        const bool expected = (i == 0 && preReleased) || p >= unit(states[states.size() - n + i]);
        EXPECT_EQ(c.net->intervalNodes[i]->released != 0, expected) << "node " << i << " p " << p;
      }
      // Each draw is below 1, so a proportion of 1 has to release everything.
      if (p == 1.0) {
        for (const auto& node : c.net->intervalNodes) EXPECT_EQ(node->released, 1);
      }
      std::ostringstream text;
      text << "random[" << p << "]";
      EXPECT_EQ(f.describe(), text.str());
      c.expectIncumbentFits();
      // The reward consumes the pending choice, which is why the description goes back to a dash.
      for (auto& learner : owned) learner->reward(1.0);
      EXPECT_EQ(f.describe(), "random[-]");
    }
  }
}

// --- window ------------------------------------------------------------------------

TEST(SFragmentTest, WindowReleasesAStretchOfTheStartOrder) {
  for (unsigned seed = 20; seed < 32 && !HasFailure(); ++seed) {
    Case c(seed);
    ASSERT_TRUE(c.solve());
    SLearnerList owned;
    STimeWindowFragment f(*c.net, c.js.model, owned);
    ASSERT_EQ(owned.size(), 2U);
    EXPECT_EQ(f.describe(), "window[-,-]");
    EXPECT_EQ(f.jitter, 0.1);
    EXPECT_EQ(f.intervals, c.js.model.intervalVars);
    for (int iteration = 0; iteration < 6 && !HasFailure(); ++iteration) {
      for (const auto& node : c.net->intervalNodes) node->reset();
      c.net->build(c.incumbent);
      f.relax(c.incumbent);
      SCOPED_TRACE(c.describe());
      const double a = pendingValue(*f.startLearner);
      const double b = pendingValue(*f.widthLearner);
      // The window's draw is the call's last.
      const double u = unit(c.js.model.randomB.state());
      // The model's whole interval list (with its fixed absent interval,
      // which has no node), by incumbent start then creation.
      const std::vector<SIntervalVar*>& all = c.js.model.intervalVars;
      std::vector<std::size_t> order(all.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      // The sort is stable so that intervals with equal starts keep their creation order; another
      // tie order could move an operation across the edge of the window.
      std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
        return c.incumbent.intervals[l].startMin < c.incumbent.intervals[r].startMin;
      });
      const auto n = static_cast<double>(order.size());
      // The jitter only moves the window later, by less than a tenth of the list. With n = 10, a =
      // 0.5 and u = 0.4, the first position is floor(10 * 0.54) = 5; b = 0.25 then takes ceil(2.5)
      // = 3 places, 5 to 7.
      const auto first = static_cast<std::size_t>(std::floor(n * (u * 0.1 + a)));
      // The window is cut at the end of the list: from position 9 of 10, a width of 3 releases one
      // place.
      const std::size_t last = std::min(first + static_cast<std::size_t>(std::ceil(n * b)), order.size());
      EXPECT_GE(first, static_cast<std::size_t>(std::floor(n * a)));
      std::vector<bool> expected(c.js.ops.size(), false);
      // The absent interval takes up a place in the window but matches no operation, so a window
      // can release fewer operations than its width.
      for (std::size_t i = first; i < last; ++i)
        for (std::size_t op = 0; op < c.js.ops.size(); ++op)
          if (c.js.ops[op] == all[order[i]]) expected[op] = true;
      EXPECT_EQ(c.released(), expected) << "a " << a << " b " << b << " u " << u;
      std::ostringstream text;
      text << "window[" << a << "," << b << "]";
      EXPECT_EQ(f.describe(), text.str());
      c.expectIncumbentFits();
      for (auto& learner : owned) learner->reward(0.5);
    }
  }
}

// With an empty list every window is empty, and relax must cope with that. Only the start of the
// description is compared, which leaves open whether sizes were chosen.
TEST(SFragmentTest, WindowOverNoIntervalReleasesNothing) {
  SModel model;
  model.close();
  SPosNetwork net(model);
  SLearnerList owned;
  STimeWindowFragment f(net, model, owned);
  EXPECT_TRUE(net.intervalNodes.empty());
  f.relax(SSolution(model));
  EXPECT_EQ(f.learners.size(), 2U);
  EXPECT_EQ(f.describe().substr(0, 7), "window[");
}

// --- slack -------------------------------------------------------------------------

TEST(SFragmentTest, SlackReleasesTheLeastSlackOperations) {
  for (unsigned seed = 40; seed < 52 && !HasFailure(); ++seed) {
    Case c(seed);
    ASSERT_TRUE(c.solve());
    SLearnerList owned;
    SSlackFragment f(*c.net, c.js.model, owned);
    // One candidate per model interval, the absent one included, so the number of draws follows
    // the model's list and not the number of operations.
    ASSERT_EQ(f.candidates.size(), c.js.model.intervalVars.size());
    for (int iteration = 0; iteration < 4 && !HasFailure(); ++iteration) {
      // The slacks an independent fix and propagation give.
      for (const auto& node : c.net->intervalNodes) node->reset();
      c.net->build(c.incumbent);
      // (the temporal network first, then the model's fix-point, as the
      // fragment measures: the disjunctive propagation is not confluent).
      c.net->fix();
      // The flag covers only the temporal network's own run. It has to be cleared before the
      // model's propagation, which then starts from the network's result.
      c.js.model.setFlag(SModel::kSuspended);
      ASSERT_TRUE(c.js.model.precNet->network.propagate());
      c.js.model.clearFlag(SModel::kSuspended);
      c.js.model.propagate();
      ASSERT_EQ(c.js.model.conflict, nullptr);
      const std::vector<SIntervalVar*>& all = c.js.model.intervalVars;
      std::vector<double> slack;
      // The slack adds the widths of the start and end ranges, so with a fixed length it counts
      // the same freedom twice: starts 3 to 8 give 5 + 5 = 10. The huge value puts absent
      // intervals behind all others.
      for (const SIntervalVar* x : all)
        slack.push_back(x->isAbsent() ? 1e300
                                      : static_cast<double>(x->domain.startMax - x->domain.startMin + x->domain.endMax -
                                                            x->domain.endMin));
      // The measurement has narrowed the domains, so the model goes back to its root and the
      // network is rebuilt before the fragment runs.
      ASSERT_TRUE(c.js.model.propagateFromScratch(false));
      for (const auto& node : c.net->intervalNodes) node->reset();
      c.net->build(c.incumbent);

      std::vector<std::pair<std::int64_t, std::int64_t>> root;
      for (const SIntervalVar* x : c.js.ops) root.emplace_back(x->domain.startMin, x->domain.startMax);
      // The candidates draw in their order left by the last call.
      std::vector<std::size_t> drawOrder;
      // This order must be read before relax, which may reorder the candidates. It is stored as
      // positions in the model's list, the same positions that index the slacks.
      for (const auto& candidate : f.candidates)
        drawOrder.push_back(static_cast<std::size_t>(
            std::find(c.js.model.intervalVars.begin(), c.js.model.intervalVars.end(), candidate.first) -
            c.js.model.intervalVars.begin()));
      const std::uint32_t before = c.js.model.randomB.state();
      f.relax(c.incumbent);
      SCOPED_TRACE(c.describe());
      // Back at the root: every operation has its root domain again.
      for (std::size_t a = 0; a < c.js.ops.size(); ++a) {
        EXPECT_EQ(c.js.ops[a]->domain.startMin, root[a].first);
        EXPECT_EQ(c.js.ops[a]->domain.startMax, root[a].second);
      }
      const double p = pendingValue(*f.proportion);
      const std::vector<std::uint32_t> states = statesBetween(before, c.js.model.randomB.state());
      const std::size_t n = all.size();
      // Each candidate takes two draws, one for its key and one for the count.
      ASSERT_GE(states.size(), 2 * n);
      // Keys: the slack plus a draw below 1; k: the draws at most p.
      std::vector<std::pair<double, std::size_t>> keys;
      std::size_t k = 0;
      for (std::size_t i = 0; i < n; ++i) {
        // With 23 states and n = 10, the pairs start at index 3: candidate 0 uses 3 and 4,
        // candidate 4 uses 11 and 12.
        const std::size_t at = states.size() - 2 * n + 2 * i;
        keys.emplace_back(slack[drawOrder[i]] + single(unit(states[at])), drawOrder[i]);
        // A passing draw raises the count but does not select its own candidate. Which operations
        // go is decided by the sorted keys alone.
        k += p >= single(unit(states[at + 1])) ? 1 : 0;
      }
      std::sort(keys.begin(), keys.end());
      std::vector<bool> expected(c.js.ops.size(), false);
      // The k smallest keys are released. The added draw is at most 1, so it mainly reorders
      // candidates of equal slack, as slacks are whole numbers.
      for (std::size_t i = 0; i < k; ++i)
        for (std::size_t op = 0; op < c.js.ops.size(); ++op)
          if (c.js.ops[op] == all[keys[i].second]) expected[op] = true;
      std::ostringstream keyText;
      for (const auto& [key, i] : keys) keyText << " " << i << ":" << key;

      EXPECT_EQ(c.released(), expected) << "p " << p << " k " << k << " iteration " << iteration << " keys" << keyText.str();
      c.expectIncumbentFits();
      for (auto& learner : owned) learner->reward(0.0);
    }
  }
}

// --- groups and components ---------------------------------------------------------

TEST(SFragmentTest, DisjointReleasesTheOperationsOfDistinctMachines) {
  for (unsigned seed = 60; seed < 72 && !HasFailure(); ++seed) {
    Case c(seed);
    ASSERT_TRUE(c.solve());
    SLearnerList owned;
    SDisjointFragment f(*c.net, c.js.model, owned);
    ASSERT_EQ(f.countLearner->items, (std::vector<unsigned>{1, 2, 3}));
    // The model has no disjoint groups to offer, so this kind must report itself unusable and
    // leave the learner list as it was.
    SDisjointGroupFragment none(*c.net, c.js.model, owned);
    EXPECT_FALSE(none.usable());
    EXPECT_EQ(owned.size(), 1U);
    for (int iteration = 0; iteration < 6 && !HasFailure(); ++iteration) {
      for (const auto& node : c.net->intervalNodes) node->reset();
      c.net->build(c.incumbent);
      f.relax(c.incumbent);
      SCOPED_TRACE(c.describe());
      const unsigned k = pendingValue(*f.countLearner);
      ASSERT_EQ(f.chosen.size(), k);
      // Duplicates would shrink the set below k, so equal sizes prove that k different machines
      // were chosen.
      EXPECT_EQ(std::set<std::uint32_t>(f.chosen.begin(), f.chosen.end()).size(), k);
      // The expected release is the union of the operations on the chosen machines, whatever their
      // dates in the incumbent.
      std::vector<bool> expected(c.js.ops.size(), false);
      for (std::uint32_t m : f.chosen)
        for (int a : c.js.onMachine[m]) expected[static_cast<std::size_t>(a)] = true;
      EXPECT_EQ(c.released(), expected);
      EXPECT_EQ(f.describe(), "disj[" + std::to_string(k) + "]");
      c.expectIncumbentFits();
      for (auto& learner : owned) learner->reward(1.0);
    }
  }
}

TEST(SFragmentTest, AGroupOfOneElementAlwaysPicksIt) {
  SModel model;
  std::vector<SIntervalVar*> xs;
  for (int i = 0; i < 3; ++i) xs.push_back(model.createIntervalVar(false, 0, 100, 0, 100, 5, 5));
  model.postDisjoint(xs, nullptr, nullptr, nullptr);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  SPosNetwork net(model);
  SLearnerList owned;
  SDisjointFragment f(net, model, owned);
  // With one constraint the only size to learn is 1, so the choice must be element 0 in each
  // round, whatever the rewards do to the weight.
  ASSERT_EQ(f.countLearner->items, std::vector<unsigned>{1});
  for (int i = 0; i < 3; ++i) {
    for (const auto& node : net.intervalNodes) node->reset();
    f.relax(SSolution(model));
    EXPECT_EQ(f.chosen, std::vector<std::uint32_t>{0});
    for (const auto& node : net.intervalNodes) EXPECT_EQ(node->released, 1);
    f.countLearner->reward(1.0);
  }
}

TEST(SFragmentTest, ComponentReleasesWholePrecedenceComponents) {
  for (unsigned seed = 80; seed < 92 && !HasFailure(); ++seed) {
    Case c(seed);
    ASSERT_TRUE(c.solve());
    SLearnerList owned;
    SComponentFragment f(*c.net, c.js.model, owned);
    // The groups are the components of the operations' starts.
    std::size_t grouped = 0;
    // A group's index must equal the component number stored in the temporal network's start node,
    // so chosen can index the groups directly.
    for (std::size_t comp = 0; comp < f.components.size(); ++comp)
      for (const SPosNodeIntervalVar* node : f.components[comp]) {
        ++grouped;
        EXPECT_EQ(static_cast<const Stn<std::int64_t>::Node*>(node->intervalVar->startNode)->component(), comp);
      }
    // An operation missing from the groups would make this count too small; the loop above would
    // not notice it.
    EXPECT_EQ(grouped, c.js.ops.size());
    // A single component would release everything, and one component per operation would release
    // lone operations. In both cases the kind is unusable and the seed is skipped.
    if (f.components.size() <= 1 || f.components.size() == c.js.ops.size()) {
      EXPECT_FALSE(f.usable());
      continue;
    }
    ASSERT_TRUE(f.usable());
    for (int iteration = 0; iteration < 4 && !HasFailure(); ++iteration) {
      for (const auto& node : c.net->intervalNodes) node->reset();
      c.net->build(c.incumbent);
      f.relax(c.incumbent);
      SCOPED_TRACE(c.describe());
      EXPECT_EQ(f.chosen.size(), pendingValue(*f.countLearner));
      std::vector<bool> expected(c.js.ops.size(), false);
      for (std::uint32_t comp : f.chosen)
        for (const SPosNodeIntervalVar* node : f.components[comp])
          for (std::size_t op = 0; op < c.js.ops.size(); ++op)
            if (c.js.ops[op] == node->intervalVar) expected[op] = true;
      EXPECT_EQ(c.released(), expected);
      c.expectIncumbentFits();
      for (auto& learner : owned) learner->reward(1.0);
    }
  }
}

// Without sums there is no proportion to learn, so no learner is added and the description has
// empty brackets instead of a dash.
TEST(SFragmentTest, PseudoPreemptiveNeedsIntervalLengthSums) {
  Case c(7);
  ASSERT_TRUE(c.solve());
  SLearnerList owned;
  SPseudoPreemtiveFragment f(*c.net, c.js.model, owned);
  EXPECT_TRUE(c.js.model.lengthSums.empty());
  EXPECT_FALSE(f.usable());
  EXPECT_TRUE(owned.empty());
  EXPECT_EQ(f.describe(), "preemt[]");
}

// Three sums of interval lengths over six variable-length intervals (one
// shared by two sums):
// every call releases the intervals of the sums whose draws are at most
// the proportion, or of one sum picked at random when none passes.
TEST(SFragmentTest, PseudoPreemptiveReleasesTheIntervalsOfLengthSums) {
  SModel model;
  std::vector<SIntervalVar*> xs;
  // The lengths range over 1 to 10, so the length views stay variable and the sums are recorded in
  // the model's lengthSums.
  for (int i = 0; i < 6; ++i) xs.push_back(model.createIntervalVar(false, 0, 100, 0, 100, 1, 10));
  // Interval 1 is in the first and the third sum, so the releases of these two overlap.
  const std::vector<std::vector<int>> sums = {{0, 1}, {2, 3, 4}, {5, 1}};
  for (const std::vector<int>& sum : sums) {
    std::vector<SIntegerVar*> lengths;
    for (int i : sum) lengths.push_back(model.createIntervalLength(xs[static_cast<std::size_t>(i)]));
    SIntegerVar* total = model.createSum(lengths);
    ASSERT_NE(total, nullptr);
  }
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  ASSERT_EQ(model.lengthSums.size(), sums.size());
  SPosNetwork net(model);
  SLearnerList owned;
  SPseudoPreemtiveFragment f(net, model, owned);
  ASSERT_TRUE(f.usable());
  const SSolution incumbent(model);
  int fallbacks = 0;
  for (int iteration = 0; iteration < 40 && !HasFailure(); ++iteration) {
    for (const auto& node : net.intervalNodes) node->reset();
    const std::uint32_t before = model.randomB.state();
    f.relax(incumbent);
    const double p = pendingValue(*f.proportion);
    std::vector<std::uint32_t> states = statesBetween(before, model.randomB.state());
    std::vector<bool> released;
    for (const SIntervalVar* x : xs) released.push_back(net.nodeOf(x)->released != 0);
    // The readings of the call's last draws that are consistent: the sums'
    // draws with one passing, or the sums' draws with none passing and one
    // more draw, the pick. The release must be one of them.
    std::vector<std::vector<bool>> readings;
    // The learner's own draws come before the sums' draws, so the number of states does not show
    // whether a pick was made. Both layouts are tried: 3 draws from the end, or 4 when the last
    // one is the pick.
    for (const std::size_t offset : {sums.size(), sums.size() + 1}) {
      if (states.size() < offset) continue;
      std::vector<bool> expected(xs.size(), false);
      bool passed = false;
      for (std::size_t k = 0; k < sums.size(); ++k) {
        // A sum passes when its draw is at most p; equality counts as a pass.
        if (p < unit(states[states.size() - offset + k])) continue;
        passed = true;
        for (int i : sums[k]) expected[static_cast<std::size_t>(i)] = true;
      }
      if (offset == sums.size() && passed) readings.push_back(expected);
      if (offset == sums.size() + 1 && !passed) {
        // Scales the last draw to 0, 1 or 2. State 3000000000 gives 9000000000 >> 32 = 2. The
        // factor 3 is the number of sums and has to change with it.
        const auto pick = static_cast<std::size_t>((std::uint64_t{3} * states.back()) >> 32);
        for (int i : sums[pick]) expected[static_cast<std::size_t>(i)] = true;
        readings.push_back(expected);
        fallbacks += released == expected ? 1 : 0;
      }
    }
    EXPECT_NE(std::find(readings.begin(), readings.end(), released), readings.end())
        << "p " << p << " iteration " << iteration;
    // The fallback pick guarantees that no call leaves the incumbent wholly fixed.
    EXPECT_NE(std::count(released.begin(), released.end(), true), 0);
    f.proportion->reward(0.5);
  }
  // Makes sure the 40 rounds reached the fallback at all; otherwise that branch would pass
  // untested.
  EXPECT_GT(fallbacks, 0);
}

// --- learned sizes -----------------------------------------------------------------

// Rewards move only the weight of the value chosen, towards the reward.
TEST(SFragmentTest, RewardsMoveTheChosenSizesWeight) {
  struct Row {
    double reward;
    bool up;
  };
  // The directions hold for a starting weight of at least 1 and below 2. A reward of 1 is listed
  // as not going up, and the check for that allows the weight to stay equal.
  const Row rows[] = {{2.0, true}, {0.0, false}, {1.0, false}};
  for (const Row& row : rows) {
    // A new case and fragment for each row, so that every reward acts on untouched weights.
    Case c(3);
    ASSERT_TRUE(c.solve());
    SLearnerList owned;
    SRandomFragment f(*c.net, c.js.model, owned);
    f.relax(c.incumbent);
    // The choice and the weights are copied before the reward, which consumes the first and
    // changes the second.
    const std::uint32_t picked = f.proportion->pending.at(0);
    const std::vector<double> before = f.proportion->weights;
    owned[0]->reward(row.reward);
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (i != picked) {
        EXPECT_EQ(f.proportion->weights[i], before[i]);
      } else if (row.up) {
        EXPECT_GT(f.proportion->weights[i], before[i]) << "reward " << row.reward;
      } else {
        EXPECT_LE(f.proportion->weights[i], before[i]) << "reward " << row.reward;
      }
    }
    // The weight moves 3 percent of the way to the reward: from 1, a reward of 2 gives 1.03 and a
    // reward of 0 gives 0.97.
    EXPECT_DOUBLE_EQ(f.proportion->weights[picked], before[picked] + (row.reward - before[picked]) * 0.03);
  }
}

}  // namespace sfragment_test
}  // namespace vorlan::scheduling
