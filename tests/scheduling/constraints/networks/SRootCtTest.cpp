// The root constraint: the energetic precedence pass (size limits, cycles,
// optional ancestors, cumul capacities and their clique weights), the
// length pass and its switches, the orientation pass, and two oracles: the
// start minima it leaves never exceed the earliest start of any schedule
// (enumerated), and on la01 to la05 the bounds after closing are never
// looser than those closing gives without the root reasoning.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/constraints/networks/SRootCt.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "core/SkipList.h"

namespace vorlan {
namespace root_ct_test {

constexpr std::int64_t kHorizon = 1000;

bool rootConsistent(const SModel& model) {
  return (model.rootFlags & SModel::kRootInconsistent) == 0 && model.conflict == nullptr;
}

SIntervalVar* task(SModel& model, std::int64_t length, bool optional = false) {
  return model.createIntervalVar(optional, 0, kHorizon, 0, kHorizon, length, length);
}

void before(SModel& model, SIntervalVar* a, SIntervalVar* b, std::int64_t delay = 0) {
  model.addPrecedenceArc(a->endNode, delay, b->startNode, false);
}

SRootCt* rootOf(SModel& model) {
  for (SConstraint* c : model.constraints) {
    if (auto* root = dynamic_cast<SRootCt*>(c)) return root;
  }
  return nullptr;
}

// Lengths 5 (a) and 3 (b) share one machine with a far-away third task;
// both come before c, which is on no machine. The network alone puts c at
// 5; the energy of both ancestors on their machine puts it at 8.
struct FanIn {
  SIntervalVar* a;
  SIntervalVar* b;
  SIntervalVar* c;
};

FanIn buildFanIn(SModel& model, bool optionalA = false) {
  FanIn f{task(model, 5, optionalA), task(model, 3), task(model, 1)};
  SIntervalVar* other = model.createIntervalVar(false, 500, 600, 0, kHorizon, 2, 2);
  model.postDisjoint({f.a, f.b, other}, nullptr, nullptr, nullptr);
  before(model, f.a, f.c);
  before(model, f.b, f.c);
  return f;
}

TEST(SRootCt, EnergeticPassRunsUpToAThousandIntervals) {
  struct Case {
    std::size_t intervals;
    std::int64_t startMin;
  };
  for (const Case& c : {Case{1000, 8}, Case{1001, 5}}) {
    SCOPED_TRACE(c.intervals);
    SModel model;
    const FanIn f = buildFanIn(model);
    while (model.intervalVars.size() < c.intervals) task(model, 1);
    ASSERT_EQ(model.intervalVars.size(), c.intervals);
    model.close();
    ASSERT_TRUE(rootConsistent(model));
    EXPECT_EQ(f.c->domain.startMin, c.startMin);
  }
}

TEST(SRootCt, EnergeticPassPreconditions) {
  struct Case {
    const char* name;
    bool cycle;
    bool optionalA;
    std::int64_t startMin;
  };
  const Case cases[] = {
      {"fan-in", false, false, 8},
      // Two zero-length tasks before one another: no topological order.
      {"end-before-start cycle elsewhere", true, false, 5},
      // a may be absent while c is present: its energy does not count, and
      // the network does not push from a either.
      {"optional ancestor without implication", false, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    const FanIn f = buildFanIn(model, c.optionalA);
    if (c.cycle) {
      SIntervalVar* p = task(model, 0);
      SIntervalVar* q = task(model, 0);
      before(model, p, q);
      before(model, q, p);
    }
    model.close();
    ASSERT_TRUE(rootConsistent(model));
    EXPECT_EQ(f.c->domain.startMin, c.startMin);
  }
}

TEST(SRootCt, ChainOfThreeOnOneMachine) {
  SModel model;
  SIntervalVar* a = task(model, 5);
  SIntervalVar* b = task(model, 3);
  SIntervalVar* c = task(model, 1);
  model.postDisjoint({a, b, c}, nullptr, nullptr, nullptr);
  before(model, a, b);
  before(model, b, c);
  model.close();
  ASSERT_TRUE(rootConsistent(model));
  EXPECT_EQ(b->domain.startMin, 5);
  EXPECT_EQ(c->domain.startMin, 8);
}

// a (length 4) and b (length 2) of height 2 each on a cumul function capped
// at 3 come before c. Raw energy 12 against 3 gives 4 (what the network
// gives too); the two cannot run together (2 + 2 > 3), so the clique column
// weighs each 1 against capacity 1 and c starts at 6. Under a cap of 4 they
// may run together: 12 / 4 = 3, and c keeps the network's 4.
TEST(SRootCt, CumulColumns) {
  struct Case {
    std::int64_t cap;
    std::int64_t startMin;
  };
  for (const Case& k : {Case{3, 6}, Case{4, 4}}) {
    SCOPED_TRACE(k.cap);
    SModel model;
    SIntervalVar* a = task(model, 4);
    SIntervalVar* b = task(model, 2);
    SIntervalVar* c = task(model, 1);
    SFunctionVar* f = model.createIntervalCumul({a, b}, {model.createIntegerVar(false, 2, 2), model.createIntegerVar(false, 2, 2)});
    f->upperNeeded = 1;
    f->upper.assign(SkipList::kMinusInfinity, SkipList::kPlusInfinity, k.cap);
    before(model, a, c);
    before(model, b, c);
    model.close();
    ASSERT_TRUE(rootConsistent(model));
    EXPECT_EQ(c->domain.startMin, k.startMin);
  }
}

TEST(SRootCt, CliqueWeights) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> heights;
    std::int64_t capacity;
    bool applies;
    std::vector<std::int64_t> weights;
    std::int64_t newCapacity;
  };
  const Case cases[] = {
      {"one task", {5}, 3, false, {}, 0},
      {"two that fit", {1, 2}, 3, false, {}, 0},
      {"two that do not fit", {2, 2}, 3, true, {1, 1}, 1},
      {"three tallest fit", {1, 1, 1, 5}, 10, false, {}, 0},
      {"no three of the four tallest fit, two may", {6, 4, 4, 4, 1}, 10, true, {1, 1, 1, 1, 0}, 2},
      {"a tall one alone, the others by pairs", {4, 7, 4, 4, 1}, 10, true, {1, 2, 1, 1, 0}, 2},
      {"all pairwise too tall", {6, 6, 6}, 10, true, {2, 2, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int64_t> lengths(c.heights.size(), 1);
    std::vector<std::int64_t> weights;
    std::int64_t newCapacity = 0;
    ASSERT_EQ(root_ct::computeCliqueWeights(lengths, c.heights, c.capacity, weights, newCapacity), c.applies);
    if (!c.applies) continue;
    EXPECT_EQ(weights, c.weights);
    EXPECT_EQ(newCapacity, c.newCapacity);
  }
}

// Every set of tasks that fits together under the capacity weighs at most
// the new capacity.
TEST(SRootCt, CliqueWeightsAreSoundOnRandomHeights) {
  std::mt19937 rng(130130);
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 2 + static_cast<int>(rng() % 6);
    const std::int64_t capacity = 1 + static_cast<std::int64_t>(rng() % 10);
    std::vector<std::int64_t> heights(static_cast<std::size_t>(n));
    for (auto& h : heights) h = static_cast<std::int64_t>(rng() % 8);
    std::vector<std::int64_t> lengths(heights.size(), 1);
    std::vector<std::int64_t> weights;
    std::int64_t newCapacity = 0;
    if (!root_ct::computeCliqueWeights(lengths, heights, capacity, weights, newCapacity)) continue;
    std::ostringstream shown;
    shown << "capacity " << capacity << " heights";
    for (auto h : heights) shown << ' ' << h;
    SCOPED_TRACE(shown.str());
    for (unsigned mask = 1; mask < (1u << n); ++mask) {
      std::int64_t height = 0;
      std::int64_t weight = 0;
      for (int i = 0; i < n; ++i) {
        if ((mask >> i) & 1u) {
          height += heights[static_cast<std::size_t>(i)];
          weight += weights[static_cast<std::size_t>(i)];
        }
      }
      if (height <= capacity) {
        EXPECT_LE(weight, newCapacity) << "subset " << mask;
      }
    }
  }
}

// x's start comes before y's, y's end before x's end: x is at least as long
// as y (5). w's start is at least x's end - 10 and at most x's start: x is
// at most 10 long. The bounds alone show neither.
TEST(SRootCt, LengthPassAndItsSwitches) {
  struct Case {
    const char* name;
    std::int64_t pathLimit;
    std::int64_t budget;
    std::int64_t lengthMin, lengthMax;
  };
  const Case cases[] = {
      {"runs", 0, 50000000, 5, 10},
      {"path limit set", 1, 50000000, 0, 100},
      {"no budget", 0, 0, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    model.precNetPathLimit = c.pathLimit;
    model.initLengthPropBudget = c.budget;
    SIntervalVar* x = model.createIntervalVar(false, 0, kHorizon, 0, kHorizon, 0, 100);
    SIntervalVar* y = model.createIntervalVar(false, 0, kHorizon, 0, kHorizon, 5, 7);
    SIntervalVar* w = task(model, 1);
    model.addPrecedenceArc(x->startNode, 0, y->startNode, false);
    model.addPrecedenceArc(y->endNode, 0, x->endNode, false);
    model.addPrecedenceArc(x->endNode, -10, w->startNode, false);
    model.addPrecedenceArc(w->startNode, 0, x->startNode, false);
    model.close();
    ASSERT_TRUE(rootConsistent(model));
    EXPECT_EQ(x->domain.lengthMin, c.lengthMin);
    EXPECT_EQ(x->domain.lengthMax, c.lengthMax);
  }
}

// --- orientation -------------------------------------------------------------------

bool hasArc(const SModel& model, const SPrecNetNode* from, const SPrecNetNode* to) {
  for (const auto& arc : model.precNet->arcs) {
    if (arc->source() == from && arc->target() == to) return true;
  }
  return false;
}

// i and w on one machine (with a third task far away), and the end of w
// at least 1 after the start of i: w cannot come first, so closing adds
// end(i) -> start(w), unless more intervals are indexed than the budget.
TEST(SRootCt, OrientationOrdersAPairThatCannotOverlap) {
  struct Case {
    std::int64_t budget;
    bool arc;
  };
  for (const Case& c : {Case{3, true}, Case{1000, true}, Case{2, false}, Case{0, false}}) {
    SCOPED_TRACE(c.budget);
    SModel model;
    model.rootNonOverlap = c.budget;
    SIntervalVar* i = task(model, 3);
    SIntervalVar* w = task(model, 4);
    SIntervalVar* far = model.createIntervalVar(false, 500, 600, 0, kHorizon, 2, 2);
    model.postDisjoint({i, w, far}, nullptr, nullptr, nullptr);
    model.addPrecedenceArc(i->startNode, 1, w->endNode, false);
    model.close();
    ASSERT_TRUE(rootConsistent(model));
    EXPECT_EQ(hasArc(model, i->endNode, w->startNode), c.arc);
    EXPECT_FALSE(hasArc(model, w->endNode, i->startNode));
    if (c.arc) {
      EXPECT_GE(w->domain.startMin, i->domain.startMin + 3);
    }
  }
}

// The ranked part of a sequence: a chain through the ranked elements, then
// arcs from the last one to every unranked element; nothing for a single
// ranked element.
TEST(SRootCt, RankedElementsAreChained) {
  for (const std::vector<std::uint32_t>& head :
       {std::vector<std::uint32_t>{0, 1}, std::vector<std::uint32_t>{2}, std::vector<std::uint32_t>{}}) {
    SCOPED_TRACE(head.size());
    SModel model;
    std::vector<SIntervalVar*> xs;
    for (int k = 0; k < 4; ++k) xs.push_back(task(model, 2));
    model.postDisjoint(xs, nullptr, nullptr, nullptr);
    model.close();
    ASSERT_TRUE(rootConsistent(model));
    auto* d = static_cast<SDisjointBaseCt*>(model.disjoints[0]);
    if (!head.empty()) {
      ASSERT_TRUE(d->list->appendHeadSequence(head));
    }
    model.propagate();
    ASSERT_EQ(model.conflict, nullptr);
    const std::size_t before = model.precNet->arcs.size();
    SRootCt* root = rootOf(model);
    ASSERT_NE(root, nullptr);
    root->chainRankedIntervals();
    std::vector<std::pair<int, int>> added;
    for (std::size_t k = before; k < model.precNet->arcs.size(); ++k) {
      const SPrecNetArc& arc = *model.precNet->arcs[k];
      int from = -1;
      int to = -1;
      for (int x = 0; x < 4; ++x) {
        if (arc.source() == xs[static_cast<std::size_t>(x)]->endNode) from = x;
        if (arc.target() == xs[static_cast<std::size_t>(x)]->startNode) to = x;
      }
      added.emplace_back(from, to);
    }
    if (head.size() < 2) {
      EXPECT_TRUE(added.empty());
      continue;
    }
    // The chain first, then the unranked elements in block order (which
    // of them are candidates is the list's business).
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0], std::make_pair(0, 1));
    std::sort(added.begin() + 1, added.end());
    EXPECT_EQ(added[1], std::make_pair(1, 2));
    EXPECT_EQ(added[2], std::make_pair(1, 3));
  }
}

// A pair of the disjunction network orients i and w only when it cannot
// be switched off: a reified pair whose order variable is open forbids
// nothing yet; fixed to "disjoint" it does.
TEST(SRootCt, ReifiedPairsOrientOnlyOnceDisjoint) {
  struct Case {
    const char* name;
    int form;  // 0 plain pair, 1 reified and open, 2 reified and fixed to 1
    bool arc;
  };
  const Case cases[] = {{"plain pair", 0, true}, {"reified, open", 1, false}, {"reified, disjoint", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    model.rootNonOverlap = 1000;
    SIntervalVar* i = task(model, 3);
    SIntervalVar* w = task(model, 4);
    if (c.form == 0) {
      model.postDisjoint({i, w}, nullptr, nullptr, nullptr);
    } else {
      SIntegerVar* order = model.createDisjointPair(i, w, 0, 0);
      if (c.form == 2) {
        ASSERT_TRUE(order->setMin(1));
      }
    }
    model.addPrecedenceArc(i->startNode, 1, w->endNode, false);
    model.close();
    ASSERT_TRUE(rootConsistent(model));
    EXPECT_EQ(hasArc(model, i->endNode, w->startNode), c.arc);
  }
}

// --- start minima against every schedule ---------------------------------------

struct SmallInstance {
  std::vector<std::int64_t> lengths;
  std::vector<std::pair<int, int>> arcs;  // end(a) <= start(b), a < b
  std::vector<int> machine;               // the tasks on the one machine
  std::string describe() const {
    std::ostringstream out;
    out << "lengths";
    for (auto l : lengths) out << ' ' << l;
    out << "; arcs";
    for (auto [a, b] : arcs) out << ' ' << a << "->" << b;
    out << "; machine";
    for (int m : machine) out << ' ' << m;
    return out.str();
  }
};

// The earliest start of every task over every order of the machine: each
// order adds its chain, and the earliest schedule of the resulting acyclic
// graph (starts at least 0) is optimal for every task at once.
std::vector<std::int64_t> earliestStarts(const SmallInstance& inst) {
  const std::size_t n = inst.lengths.size();
  std::vector<std::int64_t> best(n, INT64_MAX);
  std::vector<int> order = inst.machine;
  std::sort(order.begin(), order.end());
  do {
    std::vector<std::pair<int, int>> arcs = inst.arcs;
    for (std::size_t k = 0; k + 1 < order.size(); ++k) arcs.emplace_back(order[k], order[k + 1]);
    // Bellman-Ford style longest paths over at most n rounds; a change in
    // round n means a cycle (the order contradicts the arcs).
    std::vector<std::int64_t> est(n, 0);
    bool changed = true;
    std::size_t round = 0;
    while (changed && round <= n) {
      changed = false;
      for (auto [a, b] : arcs) {
        const std::int64_t v = est[static_cast<std::size_t>(a)] + inst.lengths[static_cast<std::size_t>(a)];
        if (v > est[static_cast<std::size_t>(b)]) {
          est[static_cast<std::size_t>(b)] = v;
          changed = true;
        }
      }
      ++round;
    }
    if (changed) continue;
    for (std::size_t i = 0; i < n; ++i) best[i] = std::min(best[i], est[i]);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

TEST(SRootCt, StartMinimaNeverExceedTheEarliestSchedules) {
  std::mt19937 rng(20261231);
  int raised = 0;
  for (int trial = 0; trial < 150; ++trial) {
    SmallInstance inst;
    const int n = 4 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) inst.lengths.push_back(1 + static_cast<std::int64_t>(rng() % 6));
    for (int a = 0; a < n; ++a) {
      for (int b = a + 1; b < n; ++b) {
        if (rng() % 3 == 0) inst.arcs.emplace_back(a, b);
      }
    }
    for (int i = 0; i < n; ++i) {
      if (rng() % 2 == 0) inst.machine.push_back(i);
    }
    if (inst.machine.size() < 3) continue;
    SCOPED_TRACE(inst.describe());
    const std::vector<std::int64_t> best = earliestStarts(inst);

    SModel model;
    std::vector<SIntervalVar*> xs;
    for (std::int64_t l : inst.lengths) xs.push_back(task(model, l));
    for (auto [a, b] : inst.arcs) before(model, xs[static_cast<std::size_t>(a)], xs[static_cast<std::size_t>(b)]);
    std::vector<SIntervalVar*> onMachine;
    for (int i : inst.machine) onMachine.push_back(xs[static_cast<std::size_t>(i)]);
    model.postDisjoint(onMachine, nullptr, nullptr, nullptr);
    model.close();
    ASSERT_TRUE(rootConsistent(model));

    // Without the energetic reasoning: the longest paths of the arcs alone.
    std::vector<std::int64_t> plain(static_cast<std::size_t>(n), 0);
    for (auto [a, b] : inst.arcs) {
      plain[static_cast<std::size_t>(b)] = std::max(plain[static_cast<std::size_t>(b)],
                                                    plain[static_cast<std::size_t>(a)] + inst.lengths[static_cast<std::size_t>(a)]);
    }
    for (int i = 0; i < n; ++i) {
      const std::int64_t got = xs[static_cast<std::size_t>(i)]->domain.startMin;
      EXPECT_LE(got, best[static_cast<std::size_t>(i)]) << "task " << i;
      if (got > plain[static_cast<std::size_t>(i)]) ++raised;
    }
  }
  // The instances are not all trivial: somewhere the bounds beat the arcs.
  EXPECT_GT(raised, 0);
}

// --- la01 to la05 ----------------------------------------------------------------

struct JobShop {
  int jobs = 0;
  int machines = 0;
  std::vector<std::pair<int, std::int64_t>> ops;  // (machine, duration), job by job
};

JobShop readJobShop(const std::string& path) {
  std::ifstream in(path);
  JobShop js;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream header(line);
    if (header >> js.jobs >> js.machines) break;
  }
  for (int j = 0; j < js.jobs; ++j) {
    for (int k = 0; k < js.machines; ++k) {
      int machine = 0;
      std::int64_t duration = 0;
      in >> machine >> duration;
      js.ops.emplace_back(machine, duration);
    }
  }
  return js;
}

// The job-shop files of the source tree, found above the test binary or
// the working directory.
std::string dataDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::path start : {fs::read_symlink("/proc/self/exe", ec).parent_path(), fs::current_path(ec)}) {
    for (fs::path dir = start; !dir.empty(); dir = dir.parent_path()) {
      const fs::path candidate = dir / "tests" / "data" / "jobshop";
      if (fs::exists(candidate / "la01.txt", ec)) return candidate.string() + "/";
      if (dir == dir.parent_path()) break;
    }
  }
  return "tests/data/jobshop/";
}

// The job-shop under the given horizon; without the root reasoning, the
// budgets of the length and orientation passes are 0 and intervals that
// take part in nothing lift the count above the energetic pass's limit.
std::vector<SIntervalVar*> buildJobShop(SModel& model, const JobShop& js, std::int64_t horizon, bool root) {
  std::vector<SIntervalVar*> ops;
  std::vector<std::vector<SIntervalVar*>> onMachine(static_cast<std::size_t>(js.machines));
  for (int j = 0; j < js.jobs; ++j) {
    for (int k = 0; k < js.machines; ++k) {
      const auto [machine, duration] = js.ops[static_cast<std::size_t>(j * js.machines + k)];
      SIntervalVar* x = model.createIntervalVar(false, 0, horizon, 0, horizon, duration, duration);
      if (k > 0) before(model, ops.back(), x);
      ops.push_back(x);
      onMachine[static_cast<std::size_t>(machine)].push_back(x);
    }
  }
  for (const auto& machine : onMachine) model.postDisjoint(machine, nullptr, nullptr, nullptr);
  if (root) {
    model.initLengthPropBudget = 50000000;
    model.rootNonOverlap = 1000;
  } else {
    while (model.intervalVars.size() <= SRootCt::kEnergeticIntervalLimit) task(model, 1);
  }
  model.close();
  return ops;
}

TEST(SRootCt, LawrenceBoundsNeverLooserThanWithoutTheRoot) {
  struct Case {
    const char* name;
    std::int64_t optimum;
  };
  const Case cases[] = {{"la01", 666}, {"la02", 655}, {"la03", 597}, {"la04", 590}, {"la05", 593}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JobShop js = readJobShop(dataDir() + c.name + ".txt");
    ASSERT_EQ(js.ops.size(), 50u);
    for (std::int64_t horizon : {c.optimum, c.optimum + 40}) {
      SCOPED_TRACE(horizon);
      SModel with;
      SModel without;
      const std::vector<SIntervalVar*> a = buildJobShop(with, js, horizon, true);
      const std::vector<SIntervalVar*> b = buildJobShop(without, js, horizon, false);
      ASSERT_TRUE(rootConsistent(without));
      // The optimum fits the horizon: the root reasoning must not refute it.
      ASSERT_TRUE(rootConsistent(with));
      for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_GE(a[i]->domain.startMin, b[i]->domain.startMin) << "op " << i;
        EXPECT_LE(a[i]->domain.startMax, b[i]->domain.startMax) << "op " << i;
        EXPECT_GE(a[i]->domain.endMin, b[i]->domain.endMin) << "op " << i;
        EXPECT_LE(a[i]->domain.endMax, b[i]->domain.endMax) << "op " << i;
      }
    }
  }
}

}  // namespace root_ct_test
}  // namespace vorlan
