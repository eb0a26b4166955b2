// The search layer over alternatives: the decision graph places a master
// with its members, and the large-neighbourhood search keeps the number of
// chosen members with the master.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scheduling/constraints/intervals/SAlternativeCt.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/decisions/SDecGraphBuilder.h"
#include "scheduling/search/strategies/SLearner.h"
#include "scheduling/search/decisions/SPositionalNetwork.h"
#include "scheduling/search/decisions/SRestriction.h"
#include "scheduling/search/SSearch.h"
#include "scheduling/search/SSearchMaster.h"

namespace vorlan::scheduling {
namespace salternative_search_test {

constexpr std::int64_t kHorizon = 100;

// One operation: its length on each of the three machines, 0 where it is
// not eligible.
struct Operation {
  std::int64_t length[3] = {0, 0, 0};
};

// Three jobs of three operations; each operation is eligible on two or
// three machines (everywhere when allEligible), lengths 1 to 5.
std::vector<std::vector<Operation>> randomShop(unsigned seed, bool someIneligible) {
  std::mt19937 rng(seed);
  std::vector<std::vector<Operation>> jobs(3);
  for (auto& job : jobs) {
    for (int op = 0; op < 3; ++op) {
      Operation o;
      const int skipped = someIneligible ? static_cast<int>(rng() % 4) : 3;  // 3: eligible everywhere
      for (int machine = 0; machine < 3; ++machine) {
        if (machine != skipped) o.length[machine] = 1 + static_cast<std::int64_t>(rng() % 5);
      }
      job.push_back(o);
    }
  }
  return jobs;
}

std::string describe(const std::vector<std::vector<Operation>>& jobs) {
  std::string out;
  for (const auto& job : jobs) {
    out += "job:";
    for (const Operation& o : job) {
      out += " (" + std::to_string(o.length[0]) + "," + std::to_string(o.length[1]) + "," +
             std::to_string(o.length[2]) + ")";
    }
    out += "\n";
  }
  return out;
}

// The optimal makespan over every assignment and every order: each step
// schedules the next operation of some job on one of its machines at the
// earliest time, which reaches every semi-active schedule.
std::int64_t bruteForce(const std::vector<std::vector<Operation>>& jobs) {
  std::int64_t best = INT64_MAX;
  std::vector<std::size_t> next(jobs.size(), 0);
  std::vector<std::int64_t> jobReady(jobs.size(), 0);
  std::int64_t machineReady[3] = {0, 0, 0};
  std::size_t left = 0;
  for (const auto& job : jobs) left += job.size();
  const std::function<void(std::size_t, std::int64_t)> dfs = [&](std::size_t remaining, std::int64_t span) {
    if (span >= best) return;
    if (remaining == 0) {
      best = span;
      return;
    }
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      if (next[j] == jobs[j].size()) continue;
      const Operation& o = jobs[j][next[j]];
      for (int machine = 0; machine < 3; ++machine) {
        if (o.length[machine] == 0) continue;
        const std::int64_t start = std::max(jobReady[j], machineReady[machine]);
        const std::int64_t end = start + o.length[machine];
        const std::int64_t savedJob = jobReady[j];
        const std::int64_t savedMachine = machineReady[machine];
        jobReady[j] = end;
        machineReady[machine] = end;
        ++next[j];
        dfs(remaining - 1, std::max(span, end));
        --next[j];
        jobReady[j] = savedJob;
        machineReady[machine] = savedMachine;
      }
    }
  };
  dfs(left, 0);
  return best;
}

// A flexible job-shop built in the engine model: every operation is a
// master interval with one optional member per eligible machine; the
// operations of a job run in order and the members of a machine do not
// overlap; the makespan is minimised.
struct FlexibleJobShop {
  explicit FlexibleJobShop(const std::vector<std::vector<Operation>>& instance) : jobs(instance) {
    std::vector<std::vector<SIntervalVar*>> machines(3);
    std::vector<SIntegerVar*> ends;
    for (const auto& job : jobs) {
      SIntervalVar* previous = nullptr;
      for (const Operation& o : job) {
        SIntervalVar* master = model.createIntervalVar(false, 0, kHorizon, 0, kHorizon, 0, kHorizon);
        std::vector<SIntervalVar*> members(3, nullptr);
        std::vector<SIntervalVar*> eligible;
        for (int machine = 0; machine < 3; ++machine) {
          if (o.length[machine] == 0) continue;
          members[static_cast<std::size_t>(machine)] =
              model.createIntervalVar(true, 0, kHorizon, 0, kHorizon, o.length[machine], o.length[machine]);
          eligible.push_back(members[static_cast<std::size_t>(machine)]);
          machines[static_cast<std::size_t>(machine)].push_back(eligible.back());
        }
        model.postAlternative(master, eligible);
        if (previous != nullptr) model.postLessOrEqual(model.createIntervalEnd(previous), model.createIntervalStart(master));
        previous = master;
        masters.push_back(master);
        memberLists.push_back(eligible);
        byMachine.push_back(members);
      }
      ends.push_back(model.createIntervalEnd(previous));
    }
    for (const auto& machine : machines) model.postDisjoint(machine, nullptr, nullptr, nullptr);
    model.objective->addTerm(0, model.createMaxPresent(ends));
  }

  // The stored schedule checked against the instance: its makespan, or -1
  // (with the reason) when it is no schedule.
  std::int64_t checkedMakespan(const SSolution& store, std::string& why) const {
    struct Placed {
      std::int64_t start, end;
    };
    std::vector<std::vector<Placed>> onMachine(3);
    std::int64_t makespan = 0;
    std::size_t op = 0;
    for (const auto& job : jobs) {
      std::int64_t ready = 0;
      for (std::size_t k = 0; k < job.size(); ++k, ++op) {
        const SIntervalDomain& m = store.intervals[masters[op]->intervalIndex];
        if (m.present == 0 || m.startMin != m.startMax || m.endMin != m.endMax) {
          why = "operation " + std::to_string(op) + " not placed";
          return -1;
        }
        int chosen = 0;
        for (int machine = 0; machine < 3; ++machine) {
          const SIntervalVar* b = byMachine[op][static_cast<std::size_t>(machine)];
          if (b == nullptr) continue;
          const SIntervalDomain& d = store.intervals[b->intervalIndex];
          if (d.absent != 0) continue;
          if (d.present == 0 || d.startMin != m.startMin || d.endMin != m.endMin ||
              d.endMin - d.startMin != job[k].length[machine]) {
            why = "operation " + std::to_string(op) + " and its member on machine " + std::to_string(machine) +
                  " differ";
            return -1;
          }
          ++chosen;
          onMachine[static_cast<std::size_t>(machine)].push_back({m.startMin, m.endMin});
        }
        if (chosen != 1) {
          why = "operation " + std::to_string(op) + " on " + std::to_string(chosen) + " machines";
          return -1;
        }
        if (m.startMin < ready) {
          why = "operation " + std::to_string(op) + " starts before its predecessor ends";
          return -1;
        }
        ready = m.endMin;
        makespan = std::max(makespan, ready);
      }
    }
    for (auto& placed : onMachine) {
      std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.start < b.start; });
      for (std::size_t i = 1; i < placed.size(); ++i) {
        if (placed[i].start < placed[i - 1].end) {
          why = "two operations overlap on a machine";
          return -1;
        }
      }
    }
    return makespan;
  }

  std::vector<std::vector<Operation>> jobs;
  SModel model;
  std::vector<SIntervalVar*> masters;
  std::vector<std::vector<SIntervalVar*>> memberLists;
  // Per operation, the member on each machine (null where not eligible).
  std::vector<std::vector<SIntervalVar*>> byMachine;
};

bool hasLink(const SDecGroup* from, const SDecGroup* to, std::int32_t kind, std::int32_t strict) {
  return std::any_of(from->outLinks.begin(), from->outLinks.end(), [&](const SDecLink* l) {
    return l->to == to && l->kind == kind && l->strict == strict;
  }) && std::any_of(to->inLinks.begin(), to->inLinks.end(), [&](const SDecLink* l) { return l->from == from; });
}

TEST(SAlternativeDecGraphTest, MasterAndMembersAreLinkedBothWays) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    FlexibleJobShop shop(randomShop(seed, true));
    shop.model.close();
    ASSERT_EQ(shop.model.conflict, nullptr);
    SDecGraphBuilder builder(shop.model, SDecGraphSwitches{true, true, false});
    builder.createGroups();
    ASSERT_EQ(shop.model.alternatives.size(), shop.masters.size());
    for (std::size_t op = 0; op < shop.masters.size(); ++op) {
      const SIntervalVar* master = shop.masters[op];
      const auto* ct = static_cast<const SAlternativeCt*>(shop.model.alternatives[op]);
      ASSERT_EQ(ct->master, master);
      const SDecIntervalGroups& m = builder.intervalGroups[master->intervalIndex];
      for (const SIntervalVar* member : shop.memberLists[op]) {
        SCOPED_TRACE("operation " + std::to_string(op) + " member " + member->print(false));
        const SDecIntervalGroups& b = builder.intervalGroups[member->intervalIndex];
        for (const auto& [u, v] : {std::pair{m.presenceGroup, b.presenceGroup}, std::pair{m.startGroup, b.startGroup},
                                   std::pair{m.endGroup, b.endGroup}}) {
          EXPECT_TRUE(hasLink(u, v, 2, 0));
          EXPECT_TRUE(hasLink(v, u, 2, 0));
        }
      }
      // Members of different operations are not linked by the alternatives.
      if (op + 1 < shop.masters.size()) {
        const SDecIntervalGroups& next = builder.intervalGroups[shop.masters[op + 1]->intervalIndex];
        EXPECT_FALSE(hasLink(m.presenceGroup, next.presenceGroup, 2, 0));
      }
    }
    // The master is placed through its members: no start decision of its
    // own in the graph the model built.
    for (const SIntervalVar* master : shop.masters) EXPECT_FALSE(master->hasFlag(sflag::kDecision));
  }
}

TEST(SAlternativeRestrictionTest, TheChosenCountGoesWithTheMaster) {
  SModel model;
  SIntervalVar* master = model.createIntervalVar(true, 0, 50, 0, 60, 0, 60);
  std::vector<SIntervalVar*> members;
  for (int i = 0; i < 3; ++i) members.push_back(model.createIntervalVar(true, 0, 50, 0, 60, 2 + i, 2 + i));
  SIntegerVar* k = model.createIntegerVar(false, 1, 2);
  model.postAlternativeCountVar(master, members, k);
  model.objective->addTerm(0, model.createIntervalEnd(master));
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  ASSERT_FALSE(k->isFixed());
  ASSERT_TRUE(model.decGraph->hasValueDecisions());
  SPosNetwork net(model);
  std::vector<SLearnerBase*> learners;
  {
    SIncumbentRestrict r(&net, &model, learners);
    const auto it = r.links.find(k);
    ASSERT_NE(it, r.links.end());
    ASSERT_EQ(it->second.size(), 1u);
    EXPECT_EQ(it->second.front(), net.nodeOf(master));
  }
  for (SLearnerBase* l : learners) delete l;
}

// Random flexible job-shops solved by the search master: every stored
// schedule is a schedule, no bound passes the best one, and the best one
// is the optimum over every assignment and order.
TEST(SAlternativeSolveTest, FlexibleJobShopsReachTheBruteForceOptimum) {
  int proven = 0;
  for (unsigned seed = 1; seed <= 10; ++seed) {
    const auto instance = randomShop(100 + seed, seed % 2 == 0);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + describe(instance));
    const std::int64_t optimum = bruteForce(instance);
    FlexibleJobShop shop(instance);
    shop.model.close();
    ASSERT_EQ(shop.model.conflict, nullptr);
    SSolution store(shop.model);
    SSolution initial;
    SObjectiveValues bounds(shop.model);
    SSearchMaster master(shop.model, &initial, &store, &bounds, SSearchSettings{});
    std::int64_t best = -1;
    bool optimal = false;
    for (int step = 0; step < 3000; ++step) {
      const bool more = master.execute();
      const std::uint8_t status = master.status;
      if ((status & SSearch::kImprovedSolution) != 0) {
        ASSERT_TRUE(store.allFixed);
        std::string why;
        const std::int64_t makespan = shop.checkedMakespan(store, why);
        ASSERT_GE(makespan, 0) << why;
        ASSERT_EQ(store.objectiveValues.integerRanges[0].lo, makespan);
        if (best >= 0) {
          ASSERT_LE(makespan, best);
        }
        best = makespan;
      }
      if (best >= 0) {
        ASSERT_LE(bounds.integerRanges[0].lo, best);
      }
      ASSERT_EQ(status & SSearch::kInfeasible, 0);
      if ((status & SSearch::kOptimal) != 0) {
        optimal = true;
        break;
      }
      if (!more) break;
    }
    EXPECT_EQ(best, optimum);
    EXPECT_LE(bounds.integerRanges[0].lo, optimum);
    proven += optimal ? 1 : 0;
  }
  // Each shop is small enough for the search to close it.
  EXPECT_EQ(proven, 10);
}

}  // namespace salternative_search_test
}  // namespace vorlan::scheduling
