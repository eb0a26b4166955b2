// Optional intervals synchronised with a master, solved by the scheduling
// engine through the C interface: each member equals the master when
// present (its presence implying the master's), the number of present
// members is tied to the master's presence, fixed, bounded or counted in
// the objective, and the objective weighs the members' presences and reads
// their starts with a value for the absent case. On random small instances
// the engine's optimum equals a brute force over the master's presence and
// start and the set of present members. Independent optional intervals
// whose objective reads their presences (constants per case, lengths with a
// value for the absent case, a weighted count) reach the optimum of an
// enumeration of the present sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace optional_interval_solve_test {

constexpr std::int64_t kHorizon = 8;

// How the number of present members is stated.
enum class Count { EqualsMasterPresence, ExactlyOne, AtLeastOne, AtMostOne, InObjective };

const char* nameOf(Count c) {
  switch (c) {
    case Count::EqualsMasterPresence:
      return "sum == presence(m)";
    case Count::ExactlyOne:
      return "sum == 1";
    case Count::AtLeastOne:
      return "sum >= 1";
    case Count::AtMostOne:
      return "sum <= 1";
    case Count::InObjective:
      return "sum in the objective";
  }
  return "";
}

struct Instance {
  bool masterOptional = false;
  std::int64_t length = 1;      // the master's length
  std::int64_t masterRelease = 0;
  std::int64_t masterAbsent = 0;  // the value read for an absent master
  Count count = Count::EqualsMasterPresence;
  std::int64_t countWeight = 0;
  struct Member {
    std::int64_t weight;    // of its presence
    std::int64_t release;   // earliest start when present
    std::int64_t offset;    // added to its start when present
    std::int64_t absent;    // read when absent
  };
  std::vector<Member> members;
};

std::string toString(const Instance& inst) {
  std::ostringstream out;
  out << nameOf(inst.count) << (inst.masterOptional ? ", optional master" : ", present master") << " length "
      << inst.length << " release " << inst.masterRelease << " absent " << inst.masterAbsent << " count weight "
      << inst.countWeight << "\n";
  for (const auto& m : inst.members) {
    out << "  member weight " << m.weight << " release " << m.release << " offset " << m.offset << " absent "
        << m.absent << "\n";
  }
  return out.str();
}

Instance randomInstance(std::mt19937& draw, Count count, bool optionalMasters) {
  std::uniform_int_distribution<int> members(2, 3);
  std::uniform_int_distribution<std::int64_t> length(1, 3);
  std::uniform_int_distribution<std::int64_t> value(-4, 6);
  Instance inst;
  inst.count = count;
  inst.masterOptional = optionalMasters && std::bernoulli_distribution(0.5)(draw);
  inst.length = length(draw);
  std::uniform_int_distribution<std::int64_t> release(0, kHorizon - inst.length);
  inst.masterRelease = release(draw);
  inst.masterAbsent = value(draw);
  inst.countWeight = value(draw);
  const int n = members(draw);
  for (int k = 0; k < n; ++k) inst.members.push_back({value(draw), release(draw), value(draw), value(draw)});
  return inst;
}

// The optimum by enumeration, INT64_MAX when nothing is feasible.
std::int64_t bruteForce(const Instance& inst) {
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  const auto n = static_cast<int>(inst.members.size());
  for (int present = inst.masterOptional ? 0 : 1; present <= 1; ++present) {
    for (std::int64_t s = 0; s + inst.length <= kHorizon; ++s) {
      if (present == 1 && s < inst.masterRelease) continue;
      for (int subset = 0; subset < (1 << n); ++subset) {
        if (present == 0 && subset != 0) continue;
        const int size = __builtin_popcount(static_cast<unsigned>(subset));
        bool ok = true;
        switch (inst.count) {
          case Count::EqualsMasterPresence:
            ok = size == present;
            break;
          case Count::ExactlyOne:
            ok = size == 1;
            break;
          case Count::AtLeastOne:
            ok = size >= 1;
            break;
          case Count::AtMostOne:
            ok = size <= 1;
            break;
          case Count::InObjective:
            break;
        }
        std::int64_t value = present == 1 ? s + inst.length : inst.masterAbsent;
        if (inst.count == Count::InObjective) value += inst.countWeight * size;
        for (int k = 0; k < n; ++k) {
          const Instance::Member& m = inst.members[static_cast<std::size_t>(k)];
          if ((subset >> k) & 1) {
            ok = ok && s >= m.release;
            value += m.weight + s + m.offset;
          } else {
            value += m.absent;
          }
        }
        if (ok) best = std::min(best, value);
      }
      if (present == 0) break;  // an absent master has no start
    }
  }
  return best;
}

int constant(VnOptimizer* o, std::int64_t v) { return vn_create_int_constant(o, v); }
int unary(VnOptimizer* o, VnOperator op, int x) { return vn_create_expression_1(o, op, x); }
int binary(VnOptimizer* o, VnOperator op, int x, int y) { return vn_create_expression_2(o, op, x, y); }
int iif(VnOptimizer* o, int c, int a, int b) { return vn_create_expression_3(o, VN_OPERATOR_IF, c, a, b); }
int sumOf(VnOptimizer* o, std::vector<int> xs) {
  return vn_create_expression_n(o, VN_OPERATOR_SUM, xs.data(), static_cast<int>(xs.size()));
}

// The model; returns the objective.
int buildModel(VnOptimizer* o, const Instance& inst) {
  const int m = binary(o, inst.masterOptional ? VN_OPERATOR_OPTIONAL_INTERVAL : VN_OPERATOR_INTERVAL, constant(o, 0),
                       constant(o, kHorizon));
  const int pm = unary(o, VN_OPERATOR_PRESENCE, m);
  vn_add_constraint(o, iif(o, pm, binary(o, VN_OPERATOR_EQ, unary(o, VN_OPERATOR_LENGTH, m), constant(o, inst.length)),
                           constant(o, 1)));
  vn_add_constraint(o, iif(o, pm, binary(o, VN_OPERATOR_GEQ, unary(o, VN_OPERATOR_START, m), constant(o, inst.masterRelease)),
                           constant(o, 1)));
  std::vector<int> presences;
  std::vector<int> weighted;
  std::vector<int> reads;
  for (const Instance::Member& member : inst.members) {
    const int y = binary(o, VN_OPERATOR_OPTIONAL_INTERVAL, constant(o, 0), constant(o, kHorizon));
    const int py = unary(o, VN_OPERATOR_PRESENCE, y);
    vn_add_constraint(o, binary(o, VN_OPERATOR_LEQ, py, unary(o, VN_OPERATOR_PRESENCE, m)));
    const int both = binary(o, VN_OPERATOR_AND, unary(o, VN_OPERATOR_PRESENCE, m), unary(o, VN_OPERATOR_PRESENCE, y));
    vn_add_constraint(o, iif(o, both, binary(o, VN_OPERATOR_EQ, m, y), constant(o, 1)));
    vn_add_constraint(o, iif(o, unary(o, VN_OPERATOR_PRESENCE, y),
                             binary(o, VN_OPERATOR_GEQ, unary(o, VN_OPERATOR_START, y), constant(o, member.release)),
                             constant(o, 1)));
    presences.push_back(py);
    weighted.push_back(binary(o, VN_OPERATOR_PROD, constant(o, member.weight), unary(o, VN_OPERATOR_PRESENCE, y)));
    const int start = binary(o, VN_OPERATOR_SUM, unary(o, VN_OPERATOR_START, y), constant(o, member.offset));
    reads.push_back(iif(o, unary(o, VN_OPERATOR_PRESENCE, y), start, constant(o, member.absent)));
  }
  const int count = sumOf(o, presences);
  switch (inst.count) {
    case Count::EqualsMasterPresence:
      vn_add_constraint(o, binary(o, VN_OPERATOR_EQ, count, unary(o, VN_OPERATOR_PRESENCE, m)));
      break;
    case Count::ExactlyOne:
      vn_add_constraint(o, binary(o, VN_OPERATOR_EQ, count, constant(o, 1)));
      break;
    case Count::AtLeastOne:
      vn_add_constraint(o, binary(o, VN_OPERATOR_GEQ, count, constant(o, 1)));
      break;
    case Count::AtMostOne:
      vn_add_constraint(o, binary(o, VN_OPERATOR_LEQ, count, constant(o, 1)));
      break;
    case Count::InObjective:
      reads.push_back(binary(o, VN_OPERATOR_PROD, constant(o, inst.countWeight), count));
      break;
  }
  reads.push_back(iif(o, unary(o, VN_OPERATOR_PRESENCE, m), unary(o, VN_OPERATOR_END, m), constant(o, inst.masterAbsent)));
  reads.push_back(sumOf(o, weighted));
  const int objective = sumOf(o, reads);
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  return objective;
}

class OptionalIntervalSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  OptionalIntervalSolveTest() {
    settings_.verbosity = 1;
    settings_.timeLimit = 5;
  }
};

// The counts that keep a member present whenever the master is, on random
// instances with a fixed seed: the engine alone proves the enumerated
// optimum, and a count fixed while the master is present reaches the
// engine as an alternative. Optima with the master or every member absent
// are among them.
TEST_F(OptionalIntervalSolveTest, SynchronisedMembersReachTheBruteForceOptimum) {
  struct Variant {
    Count count;
    bool optionalMasters;
  };
  const Variant variants[] = {{Count::ExactlyOne, true},           {Count::AtLeastOne, true},
                              {Count::EqualsMasterPresence, false}, {Count::EqualsMasterPresence, true},
                              {Count::AtMostOne, false},            {Count::AtMostOne, true},
                              {Count::InObjective, false},          {Count::InObjective, true}};
  std::mt19937 draw(1231);
  for (const Variant& variant : variants) {
    for (int round = 0; round < 8; ++round) {
      const Instance inst = randomInstance(draw, variant.count, variant.optionalMasters);
      SCOPED_TRACE(toString(inst));
      const std::int64_t optimum = bruteForce(inst);
      ASSERT_NE(optimum, std::numeric_limits<std::int64_t>::max());
      log_.clear();
      OptimizerPtr o = schedulingOnly();
      const int objective = buildModel(o.get(), inst);
      vn_close(o.get());
      vn_solve(o.get());
      expectNoError();
      VnSolution* solution = vn_best_solution(o.get());
      const VnSolutionStatus status = vn_solution_status(solution);
      ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
      EXPECT_EQ(vn_solution_int_value(solution, objective), optimum) << log_;
      EXPECT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL) << log_;
      if (variant.count == Count::EqualsMasterPresence || variant.count == Count::ExactlyOne) {
        EXPECT_GE(vn_attrs_get_llong(vn_stats(o.get()), "scheduling0.model.alternatives"), 1) << log_;
      }
      EXPECT_EQ(vn_attrs_get_llong(vn_stats(o.get()), "scheduling0.model.liftedNodes"), 0) << log_;
    }
  }
}

// One optional interval read with a value for the absent case: minimising
// picks the cheaper of absent and present at its earliest.
TEST_F(OptionalIntervalSolveTest, AGuardedReadOfOneIntervalReachesItsOptimum) {
  struct Case {
    std::int64_t absent;
    std::int64_t release;
    std::int64_t expected;
  };
  for (const Case c : {Case{1, 5, 1}, Case{9, 2, 3}, Case{-3, 0, -3}}) {
    SCOPED_TRACE(std::to_string(c.absent) + " " + std::to_string(c.release));
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    VnOptimizer* m = o.get();
    const int x = binary(m, VN_OPERATOR_OPTIONAL_INTERVAL, constant(m, 0), constant(m, kHorizon));
    vn_add_constraint(m, iif(m, unary(m, VN_OPERATOR_PRESENCE, x),
                             binary(m, VN_OPERATOR_EQ, unary(m, VN_OPERATOR_LENGTH, x), constant(m, 1)), constant(m, 1)));
    vn_add_constraint(m, iif(m, unary(m, VN_OPERATOR_PRESENCE, x),
                             binary(m, VN_OPERATOR_GEQ, unary(m, VN_OPERATOR_START, x), constant(m, c.release)),
                             constant(m, 1)));
    const int objective = iif(m, unary(m, VN_OPERATOR_PRESENCE, x), unary(m, VN_OPERATOR_END, x), constant(m, c.absent));
    vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    VnSolution* solution = vn_best_solution(m);
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, objective), std::min(c.absent, c.release + 1)) << log_;
  }
}

// Two free optional intervals read only through their presences, with a
// constant for each case: every combination of cheaper cases is reached and
// proven, the absent ones included.
TEST_F(OptionalIntervalSolveTest, ConstantReadsOfPresencesReachTheCheaperCases) {
  struct Case {
    std::int64_t presentX, absentX, presentY, absentY;
  };
  for (const Case c : {Case{4, -5, 6, -3}, Case{-2, 3, 6, -3}, Case{1, 7, -4, 0}, Case{2, 2, 0, 5}}) {
    SCOPED_TRACE(std::to_string(c.presentX) + " " + std::to_string(c.absentX) + " " + std::to_string(c.presentY) +
                 " " + std::to_string(c.absentY));
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    VnOptimizer* m = o.get();
    const int x = binary(m, VN_OPERATOR_OPTIONAL_INTERVAL, constant(m, 0), constant(m, kHorizon));
    const int y = binary(m, VN_OPERATOR_OPTIONAL_INTERVAL, constant(m, 0), constant(m, kHorizon));
    const int objective =
        binary(m, VN_OPERATOR_SUM,
               iif(m, unary(m, VN_OPERATOR_PRESENCE, x), constant(m, c.presentX), constant(m, c.absentX)),
               iif(m, unary(m, VN_OPERATOR_PRESENCE, y), constant(m, c.presentY), constant(m, c.absentY)));
    vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    VnSolution* solution = vn_best_solution(m);
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, objective),
              std::min(c.presentX, c.absentX) + std::min(c.presentY, c.absentY))
        << log_;
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(m), "scheduling0.model.liftedNodes"), 0) << log_;
  }
}

// Independent optional intervals whose objective depends on which of them
// are present: a constant per case, a weighted length read with a value for
// the absent case, and a weight on the number present, under bounds on
// that number.
struct PresenceModel {
  struct Item {
    std::int64_t release, lengthMin, lengthMax;
    std::int64_t present, absent;             // iif(presence, present, absent)
    std::int64_t lengthWeight, absentLength;  // lengthWeight * iif(presence, length, absentLength)
  };
  std::vector<Item> items;
  std::int64_t countWeight = 0;
  std::int64_t countMin = 0, countMax = 0;
};

std::string toString(const PresenceModel& model) {
  std::ostringstream out;
  out << "count in [" << model.countMin << ", " << model.countMax << "] weight " << model.countWeight << "\n";
  for (const PresenceModel::Item& item : model.items) {
    out << "  release " << item.release << " length [" << item.lengthMin << ", " << item.lengthMax << "] iif("
        << item.present << ", " << item.absent << ") + " << item.lengthWeight << " * iif(length, "
        << item.absentLength << ")\n";
  }
  return out.str();
}

PresenceModel randomPresenceModel(std::mt19937& draw) {
  std::uniform_int_distribution<std::int64_t> value(-5, 6);
  std::uniform_int_distribution<std::int64_t> weight(-2, 2);
  PresenceModel model;
  const int n = std::uniform_int_distribution<int>(2, 4)(draw);
  for (int k = 0; k < n; ++k) {
    PresenceModel::Item item{};
    item.lengthMin = std::uniform_int_distribution<std::int64_t>(1, 2)(draw);
    item.lengthMax = item.lengthMin + std::uniform_int_distribution<std::int64_t>(0, 2)(draw);
    item.release = std::uniform_int_distribution<std::int64_t>(0, kHorizon - item.lengthMax)(draw);
    item.present = value(draw);
    item.absent = value(draw);
    item.lengthWeight = weight(draw);
    item.absentLength = value(draw);
    model.items.push_back(item);
  }
  model.countWeight = weight(draw);
  model.countMin = std::uniform_int_distribution<std::int64_t>(0, 1)(draw);
  // At least one may be present: with none, presolve alone decides.
  model.countMax = std::uniform_int_distribution<std::int64_t>(1, n)(draw);
  return model;
}

// The optimum over every set of present intervals, each present one at its
// best length (the intervals do not interact otherwise).
std::int64_t bruteForce(const PresenceModel& model) {
  const auto n = static_cast<int>(model.items.size());
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (int subset = 0; subset < (1 << n); ++subset) {
    const int size = __builtin_popcount(static_cast<unsigned>(subset));
    if (size < model.countMin || size > model.countMax) continue;
    std::int64_t value = model.countWeight * size;
    for (int k = 0; k < n; ++k) {
      const PresenceModel::Item& item = model.items[static_cast<std::size_t>(k)];
      if ((subset >> k) & 1) {
        std::int64_t cheapest = std::numeric_limits<std::int64_t>::max();
        for (std::int64_t length = item.lengthMin; length <= item.lengthMax; ++length) {
          cheapest = std::min(cheapest, item.lengthWeight * length);
        }
        value += item.present + cheapest;
      } else {
        value += item.absent + item.lengthWeight * item.absentLength;
      }
    }
    best = std::min(best, value);
  }
  return best;
}

int buildModel(VnOptimizer* o, const PresenceModel& model) {
  std::vector<int> presences;
  std::vector<int> terms;
  for (const PresenceModel::Item& item : model.items) {
    const int x = binary(o, VN_OPERATOR_OPTIONAL_INTERVAL, constant(o, 0), constant(o, kHorizon));
    const int px = unary(o, VN_OPERATOR_PRESENCE, x);
    const int length = unary(o, VN_OPERATOR_LENGTH, x);
    vn_add_constraint(o, iif(o, px, binary(o, VN_OPERATOR_GEQ, length, constant(o, item.lengthMin)), constant(o, 1)));
    vn_add_constraint(o, iif(o, px, binary(o, VN_OPERATOR_LEQ, length, constant(o, item.lengthMax)), constant(o, 1)));
    vn_add_constraint(o, iif(o, px,
                             binary(o, VN_OPERATOR_GEQ, unary(o, VN_OPERATOR_START, x), constant(o, item.release)),
                             constant(o, 1)));
    presences.push_back(px);
    terms.push_back(iif(o, px, constant(o, item.present), constant(o, item.absent)));
    terms.push_back(binary(o, VN_OPERATOR_PROD, constant(o, item.lengthWeight),
                           iif(o, px, unary(o, VN_OPERATOR_LENGTH, x), constant(o, item.absentLength))));
  }
  const int count = sumOf(o, presences);
  vn_add_constraint(o, binary(o, VN_OPERATOR_GEQ, count, constant(o, model.countMin)));
  vn_add_constraint(o, binary(o, VN_OPERATOR_LEQ, count, constant(o, model.countMax)));
  terms.push_back(binary(o, VN_OPERATOR_PROD, constant(o, model.countWeight), count));
  const int objective = sumOf(o, terms);
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  return objective;
}

// Random models of 2 to 4 intervals with a fixed seed: the engine alone
// reaches and proves the enumerated optimum, nothing lifted.
TEST_F(OptionalIntervalSolveTest, PresenceDependentObjectivesReachTheBruteForceOptimum) {
  std::mt19937 draw(4127);
  for (int round = 0; round < 24; ++round) {
    const PresenceModel model = randomPresenceModel(draw);
    SCOPED_TRACE(toString(model));
    const std::int64_t optimum = bruteForce(model);
    ASSERT_NE(optimum, std::numeric_limits<std::int64_t>::max());
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    const int objective = buildModel(o.get(), model);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, objective), optimum) << log_;
    EXPECT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(o.get()), "scheduling0.model.liftedNodes"), 0) << log_;
  }
}

}  // namespace optional_interval_solve_test
}  // namespace vorlan::test
