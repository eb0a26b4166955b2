/*
 * Compares the start bounds a list transition constraint derives for jobs on one machine with
 * schedules worked out by plain arithmetic. The randomised tests draw a machine, collect the
 * orders that scheduleBounds accepts, build the same machine as a model, then rank a prefix of one
 * accepted order element by element. After each step, the accepted orders that begin with that
 * prefix must still fit the job domains. The transition is posted before the model is closed, and
 * list decisions are taken only afterwards. Smaller tests fix the posting, the link between
 * presence and list membership, and exact setup arithmetic.
 */
#include "scheduling/constraints/disjunctive/SListTransitionCt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/disjunctive/SListTransition.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace slisttransitionct_test {

namespace lt = slisttransition;

// One machine: every job runs once, in the list's order, with the setup
// time M[a][b] between a job a and the job b right after it.
struct Machine {
  // Parallel vectors indexed by job. The deadline limits the end of a job, so its latest start is
  // deadline minus length.
  std::vector<std::int64_t> release, deadline, length;
  // Row is the earlier job, column the later one. The diagonal stays 0 and is not read, since a
  // job occurs once in an order.
  std::vector<std::vector<std::int64_t>> setup;

  std::size_t size() const { return length.size(); }
  std::string describe() const {
    std::ostringstream out;
    for (std::size_t j = 0; j < size(); ++j) {
      out << "j" << j << " [" << release[j] << "," << deadline[j] << "] p" << length[j] << "; ";
    }
    out << "setups ";
    for (const auto& row : setup) {
      for (std::int64_t v : row) out << v << " ";
      out << "| ";
    }
    return out.str();
  }
};

// Each job fits on its own, because its deadline leaves 3 to 30 units of slack after release plus
// length; only the sequence can make an order infeasible. Metric setups are distances between
// points on a line and so obey the triangle inequality, while independent draws from 0 to 6 may
// break it.
Machine randomMachine(std::mt19937& rng, std::size_t n, bool metric) {
  Machine m;
  for (std::size_t j = 0; j < n; ++j) {
    m.length.push_back(std::uniform_int_distribution<int>(1, 4)(rng));
    m.release.push_back(std::uniform_int_distribution<int>(0, 8)(rng));
    m.deadline.push_back(m.release.back() + m.length.back() + std::uniform_int_distribution<int>(3, 30)(rng));
  }
  m.setup.assign(n, std::vector<std::int64_t>(n, 0));
  std::vector<std::int64_t> x(n);
  for (auto& v : x) v = std::uniform_int_distribution<int>(0, 6)(rng);
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) {
      if (a == b) continue;
      m.setup[a][b] = metric ? std::abs(x[a] - x[b]) : std::uniform_int_distribution<int>(0, 6)(rng);
    }
  }
  return m;
}

// The earliest and latest starts of the jobs in the given order; false
// when the order has no schedule.
bool scheduleBounds(const Machine& m, const std::vector<std::uint32_t>& order, std::vector<std::int64_t>& est,
                    std::vector<std::int64_t>& lst) {
  // The order may be a subset of the jobs, so est and lst are sized by the machine. Jobs outside
  // the order keep 0 there, which is not a bound and must not be read as one.
  const std::size_t n = order.size();
  est.assign(m.size(), 0);
  lst.assign(m.size(), 0);
  // Forward pass, with t the end of the job before. For lengths 3, releases 0, order 2, 0, 1 and
  // setups 4 then 5, the starts are 0, 0 + 3 + 4 = 7 and 7 + 3 + 5 = 15.
  std::int64_t t = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t j = order[k];
    const std::int64_t ready = k == 0 ? m.release[j] : std::max(m.release[j], t + m.setup[order[k - 1]][j]);
    est[j] = ready;
    t = ready + m.length[j];
  }
  // Backward pass, with s the latest start of the job after. With deadlines 103 in the same
  // example, job 1 starts by 100, job 0 by 100 - 5 - 3 = 92 and job 2 by 92 - 4 - 3 = 85.
  std::int64_t s = 0;
  // The test reads k before decrementing it, so the unsigned counter ends after index 0 and an
  // empty order skips the loop.
  for (std::size_t k = n; k-- > 0;) {
    const std::uint32_t j = order[k];
    const std::int64_t latest = m.deadline[j] - m.length[j];
    lst[j] = k + 1 == n ? latest : std::min(latest, s - m.setup[j][order[k + 1]] - m.length[j]);
    s = lst[j];
  }
  // Both vectors are filled even when the answer is false. An empty order passes, so the empty
  // list counts as a solution for optional jobs.
  for (std::uint32_t j : order) {
    if (est[j] > lst[j]) return false;
  }
  return true;
}

// Filled in place by build through a reference, because the pointers refer to objects made through
// this very model.
struct Built {
  SModel model;
  SListVar* list = nullptr;
  std::vector<SIntervalVar*> jobs;
  SListTransitionCt* ct = nullptr;
};

// Creates mandatory jobs of fixed length whose windows match the machine, so that the engine and
// scheduleBounds solve the same problem. List element j stands for jobs[j].
void build(const Machine& m, Built& b) {
  SModel& model = b.model;
  for (std::size_t j = 0; j < m.size(); ++j) {
    b.jobs.push_back(model.createIntervalVar(false, m.release[j], m.deadline[j] - m.length[j],
                                             m.release[j] + m.length[j], m.deadline[j], m.length[j], m.length[j]));
  }
  b.list = model.createListVar(static_cast<std::uint32_t>(m.size()));
  auto* matrix = model.create<SConstantMatrix>(m.setup);
  // Reads start(next) - end(prev) >= setup[prev][next]. The constant 0 has no effect, as a matrix
  // takes precedence in a term.
  SListTransition* rule = model.createListTransitionBinary(lt::kEndPrev, lt::kStartNext, lt::kGeq, {0, nullptr, nullptr, matrix});
  model.postListTransition(b.list, b.jobs, {}, rule);
  b.ct = dynamic_cast<SListTransitionCt*>(model.listTransitions.back());
  model.close();
}

}  // namespace slisttransitionct_test

namespace ltc = slisttransitionct_test;

TEST(SListTransitionCtTest, PostBuildsTheConstraint) {
  SModel model;
  std::vector<SIntervalVar*> jobs;
  for (int j = 0; j < 3; ++j) jobs.push_back(model.createIntervalVar(true, 0, 20, 0, 30, 2, 2));
  SListVar* list = model.createListVar(3);
  SListTransition* rule =
      model.createListTransitionBinary(slisttransition::kEndPrev, slisttransition::kStartNext, slisttransition::kGeq,
                                       {1, nullptr, nullptr, nullptr});
  // Taken after the variables and the rule exist, so that the difference counts only what the
  // posting adds.
  const std::size_t before = model.constraints.size();
  EXPECT_NO_THROW(model.postListTransition(list, jobs, {}, rule));
  ASSERT_EQ(model.constraints.size(), before + 1);
  auto* ct = dynamic_cast<SListTransitionCt*>(model.constraints.back());
  ASSERT_NE(ct, nullptr);
  EXPECT_EQ(model.listTransitions.back(), ct);
  EXPECT_EQ(ct->classCode(), 26);
  // A constant non-negative gap from an end to a start also holds between jobs that are not
  // neighbours.
  EXPECT_TRUE(ct->transitive);
  const std::string text = ct->print(true);
  EXPECT_NE(text.find("list_transition(" + list->print(false) + ", [" + jobs[0]->print(false) + ":0, "),
            std::string::npos);
  EXPECT_NE(text.find(", start(next)-end(prev) >= 1)"), std::string::npos);
  model.close();
  EXPECT_EQ(model.conflict, nullptr);
}

// The rule is the constant 1, which permits each pair, so the changes seen here can come only from
// the link between list and jobs. It is checked in both directions: a required element makes its
// job present, and an absent job excludes its element.
TEST(SListTransitionCtTest, PresenceFollowsTheList) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 0, 20, 0, 30, 2, 2);
  SIntervalVar* b = model.createIntervalVar(true, 0, 20, 0, 30, 2, 2);
  SListVar* list = model.createListVar(2);
  SListTransition* rule = model.createListTransitionConstant({1, nullptr, nullptr, nullptr});
  model.postListTransition(list, {a, b}, {}, rule);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  list->require(0);
  EXPECT_TRUE(a->isPresent());
  b->setAbsent();
  EXPECT_TRUE(list->domain.isExcluded(1));
}

// Single machine with sequence-dependent setups, release dates and
// deadlines, 4 to 6 jobs, metric setups and setups violating the triangle
// inequality. After the close and after ranking a random prefix, every
// start of every feasible order stays inside the engine's bounds.
TEST(SListTransitionCtTest, SoundAgainstEveryFeasibleOrder) {
  std::mt19937 rng(1301);
  for (int round = 0; round < 90; ++round) {
    // Sizes cycle through 4, 5 and 6 while the setup kind alternates, so six consecutive rounds
    // cover each size with both kinds.
    const std::size_t n = 4 + static_cast<std::size_t>(round % 3);
    const ltc::Machine machine = ltc::randomMachine(rng, n, round % 2 == 0);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + machine.describe());
    std::vector<std::vector<std::uint32_t>> feasible;
    std::vector<std::uint32_t> order(n);
    // next_permutation reaches each order only when it starts from the sorted one. It also returns
    // to the sorted order at the end, which leaves a valid fallback target when nothing is
    // feasible.
    std::iota(order.begin(), order.end(), 0U);
    std::vector<std::int64_t> est, lst;
    do {
      if (ltc::scheduleBounds(machine, order, est, lst)) feasible.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    ltc::Built b;
    ltc::build(machine, b);
    for (std::uint32_t e = 0; e < n; ++e) b.list->require(e);
    // Rank a prefix of a feasible order (or of any order).
    const std::vector<std::uint32_t> target = feasible.empty() ? order : feasible[rng() % feasible.size()];
    // Runs from 0 to n inclusive: 0 checks the state before any ranking, n ranks the whole order.
    const std::size_t prefix = rng() % (n + 1);
    for (std::size_t depth = 0; depth <= prefix; ++depth) {
      SCOPED_TRACE("prefix of " + std::to_string(depth));
      // A conflict is accepted only if no feasible order shares the first depth elements. At depth
      // 0 the compared range is empty and matches each order, so any feasible order at all makes
      // the conflict an error.
      if (b.model.conflict != nullptr) {
        // Only an order without schedule may fail.
        bool any = false;
        for (const auto& o : feasible) any = any || std::equal(o.begin(), o.begin() + static_cast<long>(depth), target.begin());
        EXPECT_FALSE(any) << "a conflict although a feasible order ranks the prefix";
        break;
      }
      for (const auto& o : feasible) {
        if (!std::equal(o.begin(), o.begin() + static_cast<long>(depth), target.begin())) continue;
        // Recomputed because est and lst still hold the values of the order evaluated last.
        ltc::scheduleBounds(machine, o, est, lst);
        for (std::uint32_t j = 0; j < n; ++j) {
          // The engine's bounds may be looser than one order's schedule but not tighter, since
          // other orders with the same prefix are still open.
          ASSERT_LE(b.jobs[j]->domain.startMin, est[j]) << "job " << j;
          ASSERT_GE(b.jobs[j]->domain.startMax, lst[j]) << "job " << j;
        }
        // The next element of the order is still allowed.
        if (depth < n) {
          ASSERT_FALSE(b.list->domain.isAbsent(o[depth]));
        } else {
          // The whole order ranked: the bounds are exactly its schedule's.
          for (std::uint32_t j = 0; j < n; ++j) {
            EXPECT_EQ(b.jobs[j]->domain.startMin, est[j]) << "job " << j;
            EXPECT_EQ(b.jobs[j]->domain.startMax, lst[j]) << "job " << j;
          }
        }
      }
      // Leaves before target[depth] is read, which would be past the end at depth n.
      if (depth == prefix || depth == n) break;
      // The list may have ranked it already (the only candidate left).
      if (!b.list->domain.isRanked(target[depth])) b.list->appendHead(target[depth]);
      // Holds whether the element was appended here or ranked by propagation: the prefix grows
      // from the head, one position per step.
      ASSERT_EQ(b.list->domain.position(target[depth]), depth);
    }
  }
}

TEST(SListTransitionCtTest, RankedPairsKeepTheirSetups) {
  SModel model;
  std::vector<SIntervalVar*> jobs;
  for (int j = 0; j < 3; ++j) jobs.push_back(model.createIntervalVar(false, 0, 100, 0, 110, 3, 3));
  SListVar* list = model.createListVar(3);
  // The matrix is asymmetric, so swapped indices would show: M[0][2] = 1 would give job 0 the
  // start 4 instead of 7.
  auto* matrix = model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 5, 1}, {2, 0, 7}, {4, 9, 0}});
  SListTransition* rule = model.createListTransitionBinary(slisttransition::kEndPrev, slisttransition::kStartNext,
                                                           slisttransition::kGeq, {0, nullptr, nullptr, matrix});
  model.postListTransition(list, jobs, {}, rule);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  list->appendHead(2);
  list->appendHead(0);
  ASSERT_EQ(model.conflict, nullptr);
  EXPECT_EQ(jobs[0]->domain.startMin, 7);   // 0 + 3 + M[2][0]
  EXPECT_EQ(jobs[1]->domain.startMin, 15);  // 7 + 3 + M[0][1], the only element left
}


// Optional jobs: the list holds exactly the present ones. Every ordered
// subset of the jobs whose schedule meets the windows is a solution; after
// the close and after ranking a prefix of one, no solution loses a value.
TEST(SListTransitionCtTest, OptionalJobsSoundAgainstEveryOrderedSubset) {
  std::mt19937 rng(1302);
  for (int round = 0; round < 80; ++round) {
    const std::size_t n = 4;
    ltc::Machine machine = ltc::randomMachine(rng, n, round % 2 == 0);
    // Tighter windows so that not every job fits.
    for (std::size_t j = 0; j < n; ++j) machine.deadline[j] = machine.release[j] + machine.length[j] + static_cast<std::int64_t>(rng() % 8);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + machine.describe());
    std::vector<std::vector<std::uint32_t>> feasible;
    // Mask 0 contributes the empty order, which scheduleBounds accepts, so feasible has at least
    // one entry and the modulus used to pick a target is not zero.
    for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
      std::vector<std::uint32_t> order;
      for (std::uint32_t j = 0; j < n; ++j) {
        if ((mask >> j) & 1u) order.push_back(j);
      }
      std::vector<std::int64_t> est, lst;
      do {
        if (ltc::scheduleBounds(machine, order, est, lst)) feasible.push_back(order);
      } while (std::next_permutation(order.begin(), order.end()));
    }
    ltc::Built b;
    SModel& model = b.model;
    // Same windows as in build, but with the optional flag set, so the engine has to decide
    // presence too.
    for (std::size_t j = 0; j < n; ++j) {
      b.jobs.push_back(model.createIntervalVar(true, machine.release[j], machine.deadline[j] - machine.length[j],
                                               machine.release[j] + machine.length[j], machine.deadline[j],
                                               machine.length[j], machine.length[j]));
    }
    b.list = model.createListVar(static_cast<std::uint32_t>(n));
    auto* matrix = model.create<SConstantMatrix>(machine.setup);
    model.postListTransition(b.list, b.jobs, {},
                             model.createListTransitionBinary(slisttransition::kEndPrev, slisttransition::kStartNext,
                                                              slisttransition::kGeq, {0, nullptr, nullptr, matrix}));
    model.close();
    const std::vector<std::uint32_t>& target = feasible[rng() % feasible.size()];
    const std::size_t prefix = rng() % (target.size() + 1);
    for (std::size_t depth = 0;; ++depth) {
      SCOPED_TRACE("prefix of " + std::to_string(depth));
      // No conflict is tolerated at any depth, because target itself is a solution that extends
      // the ranked prefix.
      ASSERT_EQ(model.conflict, nullptr);
      for (const auto& o : feasible) {
        // The size is tested first, since comparing depth elements of a shorter order would read
        // past its end.
        if (o.size() < depth || !std::equal(o.begin(), o.begin() + static_cast<long>(depth), target.begin())) continue;
        std::vector<std::int64_t> est, lst;
        ltc::scheduleBounds(machine, o, est, lst);
        for (std::uint32_t j = 0; j < n; ++j) {
          const bool in = std::find(o.begin(), o.end(), j) != o.end();
          if (!in) {
            // Some solution leaves this job out, so the engine must not have forced it present.
            ASSERT_FALSE(b.jobs[j]->isPresent()) << "job " << j << " absent in a solution";
            continue;
          }
          ASSERT_FALSE(b.jobs[j]->isAbsent()) << "job " << j;
          ASSERT_LE(b.jobs[j]->domain.startMin, est[j]) << "job " << j;
          ASSERT_GE(b.jobs[j]->domain.startMax, lst[j]) << "job " << j;
        }
      }
      // The loop header has no limit; this exit, with prefix at most target.size(), keeps
      // target[depth] in range.
      if (depth == prefix) break;
      if (!b.list->domain.isRanked(target[depth])) b.list->appendHead(target[depth]);
    }
  }
}

}  // namespace vorlan
