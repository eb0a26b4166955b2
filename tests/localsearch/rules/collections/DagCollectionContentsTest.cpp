// The collection contents the rules network of a search task reads: the
// reader over a Dag's views, and, through a whole local-search task on a
// job-shop written with one list per machine, the interval chains attached
// to the intervals their lists hold.
#include "localsearch/rules/collections/DagCollectionContents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/KernelRows.h"
#include "localsearch/LsSearchTask.h"
#include "localsearch/LsSolverFixture.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/intervals/RuleIntervalLeqChain.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicFixture.h"
#include "localsearch/tasks/IntervalJobShopModel.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace dag_collection_contents_test {

using testing_kernel::appendKernelRow;

// A list over 0 .. 5 (node 0), a set over 0 .. 5 (node 1) and an integer
// decision (node 2), the objective.
struct Collections {
  static constexpr NodeIndex kList = 0;
  static constexpr NodeIndex kSet = 1;
  static constexpr NodeIndex kInt = 2;
  static constexpr std::uint32_t kDomain = 6;

  Collections() {
    KernelDagBuilder b;
    auto list = std::make_unique<NodeListStructure>();
    auto set = std::make_unique<NodeSetStructure>();
    for (NodeCollectionStructure* s : {static_cast<NodeCollectionStructure*>(list.get()),
                                       static_cast<NodeCollectionStructure*>(set.get())}) {
      s->domainSize = kDomain;
      s->minSize = 0;
      s->maxSize = kDomain;
    }
    list->node = kList;
    set->node = kSet;
    appendKernelRow(b, {kind::kList, KernelDag::kIntegerType, 0, kDomain, {}, {}, 0, std::move(list)});
    appendKernelRow(b, {kind::kSet, KernelDag::kIntegerType, 0, kDomain, {}, {}, 0, std::move(set)});
    appendKernelRow(b, {kind::kInteger, KernelDag::kIntegerType, 0, 9, {}, {}, 0, nullptr});
    b.objectives = {kInt};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
    kernel = std::make_unique<KernelDag>(std::move(b));
    dag = std::make_unique<Dag>(*kernel, nullptr, DagSettings{});
  }

  // Puts `list` (in order) and `set` in the tentative values.
  void place(const std::vector<std::int64_t>& list, const std::vector<std::int64_t>& set) {
    dag->clearList(kList);
    for (const std::int64_t v : list) dag->appendListElement(kList, static_cast<double>(v));
    dag->clearSet(kSet);
    for (const std::int64_t v : set) dag->addSetElement(kSet, static_cast<double>(v));
  }

  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

std::vector<std::int64_t> tentativeOf(const DagCollectionContents& contents, NodeIndex node) {
  std::vector<std::int64_t> out;
  contents.forEachTentative(node, [&out](std::int64_t e) { out.push_back(e); });
  return out;
}

std::string text(const std::vector<std::int64_t>& v) {
  std::string s;
  for (const std::int64_t x : v) s += std::to_string(x) + " ";
  return s;
}

// Random committed and tentative contents of both collections: the reader
// answers what the two value lists say, and lists the tentative elements
// in the list's order (the set's in any order).
TEST(DagCollectionContentsTest, MembershipsFollowTheCommittedAndTheTentativeValues) {
  Collections c;
  const DagCollectionContents contents(*c.dag);
  RandomGenerator random(11);
  const auto draw = [&](bool ordered) {
    std::vector<std::int64_t> v;
    for (std::int64_t e = 0; e < Collections::kDomain; ++e) {
      if (random.below(2) == 1) v.push_back(e);
    }
    if (ordered) {
      for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[random.below(static_cast<std::uint32_t>(i))]);
    }
    return v;
  };
  for (int round = 0; round < 30; ++round) {
    const std::vector<std::int64_t> committedList = draw(true);
    const std::vector<std::int64_t> committedSet = draw(false);
    c.place(committedList, committedSet);
    c.dag->commit();
    const std::vector<std::int64_t> list = draw(true);
    const std::vector<std::int64_t> set = draw(false);
    c.place(list, set);
    SCOPED_TRACE("committed list " + text(committedList) + "set " + text(committedSet) + "; tentative list " +
                 text(list) + "set " + text(set));
    const auto holds = [](const std::vector<std::int64_t>& v, std::int64_t e) {
      return std::find(v.begin(), v.end(), e) != v.end();
    };
    for (std::int64_t e = -1; e <= Collections::kDomain; ++e) {
      EXPECT_EQ(contents.committedContains(Collections::kList, e), holds(committedList, e)) << e;
      EXPECT_EQ(contents.tentativeContains(Collections::kList, e), holds(list, e)) << e;
      EXPECT_EQ(contents.committedContains(Collections::kSet, e), holds(committedSet, e)) << e;
      EXPECT_EQ(contents.tentativeContains(Collections::kSet, e), holds(set, e)) << e;
    }
    EXPECT_EQ(tentativeOf(contents, Collections::kList), list);
    std::vector<std::int64_t> setElements = tentativeOf(contents, Collections::kSet);
    std::sort(setElements.begin(), setElements.end());
    EXPECT_EQ(setElements, set);
    c.dag->rollback();
  }
}

TEST(DagCollectionContentsTest, ANodeWithoutACollectionViewHoldsNothing) {
  Collections c;
  const DagCollectionContents contents(*c.dag);
  EXPECT_FALSE(contents.committedContains(Collections::kInt, 0));
  EXPECT_FALSE(contents.tentativeContains(Collections::kInt, 0));
  EXPECT_TRUE(tentativeOf(contents, Collections::kInt).empty());
}

// The search task gives its network the contents of its own Dag: once the
// search has filled the machines' lists, each machine's chain rule is
// attached to the interval of every operation its list holds, and to no
// other interval.
class TaskContentsTest : public testing_ls::LsSolverFixture {};

TEST_F(TaskContentsTest, TheTasksChainRulesAreAttachedToTheIntervalsTheirListsHold) {
  using namespace testing_interval_job_shop;
  buildJobShop(*this, kJobShop3x3, 3, Form{"plain", 0, false, true});
  LsEnvironment& environment = close();
  std::vector<std::unique_ptr<SolverTask>> tasks = createTasks(environment, 1, 1);
  ASSERT_FALSE(tasks.empty());
  LsSearchTask& task = searchTask(tasks.front());
  std::vector<const RuleIntervalLeqChain*> chains;
  for (const std::unique_ptr<Rule>& rule : environment.shared().rulesNetworkFixedFields->rules()) {
    if (const auto* chain = dynamic_cast<const RuleIntervalLeqChain*>(rule.get())) chains.push_back(chain);
  }
  ASSERT_EQ(chains.size(), 3u) << environment.shared().rulesNetworkFixedFields->report();

  testing_search::StopAfter stop(task.heuristic(), task.heuristic().nbIterations() + 2000);
  task.heuristic().addCallback(&stop);
  task.run();
  task.heuristic().removeCallback(&stop);
  ASSERT_EQ(task.ownPrimal().infeasibility(), 0u);

  const RulesNetwork& network = task.rulesNetwork();
  for (const RuleIntervalLeqChain* chain : chains) {
    const CollectionData<double>* list = collectionDataOf<double>(task.dag(), chain->listId());
    ASSERT_NE(list, nullptr);
    std::set<std::int64_t> members;
    list->forEachCommitted([&members](double x) { members.insert(static_cast<std::int64_t>(x)); });
    // Every operation of the machine is in its list in a feasible solution.
    EXPECT_EQ(members.size(), chain->decisions().size());
    for (std::size_t e = 0; e < chain->decisions().size(); ++e) {
      EXPECT_EQ(network.attachedRules(chain->decisions()[e]).contains(chain),
                members.contains(static_cast<std::int64_t>(e)))
          << "element " << e;
    }
    // The rules of the other machines are attached to their own intervals.
    for (const RuleIntervalLeqChain* other : chains) {
      if (other == chain) continue;
      for (const NodeIndex interval : other->decisions()) {
        EXPECT_FALSE(network.attachedRules(interval).contains(chain)) << interval;
      }
    }
  }
}

}  // namespace dag_collection_contents_test
}  // namespace vorlan
