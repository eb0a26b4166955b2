// The inconsistency core against brute force, through libvorlan.so: on
// random small infeasible models over a few integer decisions with small
// domains, the core of the fast search ("iisLevel" 0) and of the deep
// analysis ("iisLevel" 2) is infeasible on its own and, when the solver calls
// it irreducible, feasible again without any one of its causes.
//
// The constraints are bounds, differences x - y <= c and sums x + y <= c:
// each has at most one decision with a negative coefficient, so once bound
// propagation reaches its fix point without emptying a domain, every
// decision at its lower bound satisfies them all. Propagation therefore
// decides the infeasibility of every subset, and minimality with respect to
// what it proves is minimality in truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace inconsistency_oracle_test {

constexpr int kDecisions = 4;
constexpr int kDomainMax = 4;  // domains [0, kDomainMax]
constexpr int kInstances = 40;

enum class Kind { AtLeast, AtMost, Difference, PairSum };

// x[a] >= c, x[a] <= c, x[a] - x[b] <= c or x[a] + x[b] <= c.
struct Constraint {
  Kind kind;
  int a;
  int b;
  int c;

  bool holds(const std::vector<int>& x) const {
    switch (kind) {
      case Kind::AtLeast: return x[a] >= c;
      case Kind::AtMost: return x[a] <= c;
      case Kind::Difference: return x[a] - x[b] <= c;
      case Kind::PairSum: return x[a] + x[b] <= c;
    }
    return false;
  }
};

std::string describe(const std::vector<Constraint>& constraints) {
  std::ostringstream text;
  text << kDecisions << " decisions in [0, " << kDomainMax << "]:";
  for (const Constraint& k : constraints) {
    switch (k.kind) {
      case Kind::AtLeast: text << "  x" << k.a << " >= " << k.c; break;
      case Kind::AtMost: text << "  x" << k.a << " <= " << k.c; break;
      case Kind::Difference: text << "  x" << k.a << " - x" << k.b << " <= " << k.c; break;
      case Kind::PairSum: text << "  x" << k.a << " + x" << k.b << " <= " << k.c; break;
    }
    text << ';';
  }
  return text.str();
}

// Whether some assignment of the domains satisfies every constraint.
bool feasible(const std::vector<Constraint>& constraints) {
  std::vector<int> x(kDecisions, 0);
  while (true) {
    if (std::all_of(constraints.begin(), constraints.end(), [&x](const Constraint& k) { return k.holds(x); })) {
      return true;
    }
    int d = 0;
    while (d < kDecisions && x[d] == kDomainMax) x[d++] = 0;
    if (d == kDecisions) return false;
    ++x[d];
  }
}

Constraint randomConstraint(std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<int> decision(0, kDecisions - 1);
  Constraint k{static_cast<Kind>(kind(random)), decision(random), decision(random), 0};
  while (k.b == k.a) k.b = decision(random);
  switch (k.kind) {
    case Kind::AtLeast: k.c = std::uniform_int_distribution<int>(1, kDomainMax)(random); break;
    case Kind::AtMost: k.c = std::uniform_int_distribution<int>(0, kDomainMax - 1)(random); break;
    case Kind::Difference: k.c = std::uniform_int_distribution<int>(-kDomainMax, kDomainMax - 1)(random); break;
    case Kind::PairSum: k.c = std::uniform_int_distribution<int>(0, 2 * kDomainMax - 1)(random); break;
  }
  return k;
}

// An infeasible set of 4 to 9 constraints.
std::vector<Constraint> randomInfeasibleModel(std::mt19937& random) {
  std::uniform_int_distribution<int> count(4, 9);
  while (true) {
    std::vector<Constraint> constraints(static_cast<std::size_t>(count(random)));
    for (Constraint& k : constraints) k = randomConstraint(random);
    if (!feasible(constraints)) return constraints;
  }
}

struct Level {
  int iisLevel;
  std::uint32_t seed;
};

class InconsistencyOracleTest : public ApiTest, public ::testing::WithParamInterface<Level> {};

TEST_P(InconsistencyOracleTest, TheCoreIsInfeasibleAndMinimalWhenSaidIrreducible) {
  std::mt19937 random(GetParam().seed);
  int irreducible = 0;
  int reduced = 0;  // instances whose core left some constraint out
  for (int instance = 0; instance < kInstances; ++instance) {
    const std::vector<Constraint> constraints = randomInfeasibleModel(random);
    SCOPED_TRACE(describe(constraints));
    OptimizerPtr o = createOptimizer();
    VnOptimizer* opt = o.get();
    std::string log;
    vn_attrs_set_int(vn_params(opt), "iisLevel", GetParam().iisLevel);
    vn_set_log_writer(opt, appendToStringLog, &log, 0);
    std::vector<int> x;
    for (int d = 0; d < kDecisions; ++d) {
      x.push_back(vn_create_expression_2(opt, VN_OPERATOR_INT, vn_create_int_constant(opt, 0),
                                         vn_create_int_constant(opt, kDomainMax)));
    }
    // The expression of each constraint, in the same order.
    std::vector<int> expressions;
    for (const Constraint& k : constraints) {
      const int bound = vn_create_int_constant(opt, k.c);
      int e = -1;
      switch (k.kind) {
        case Kind::AtLeast: e = vn_create_expression_2(opt, VN_OPERATOR_GEQ, x[k.a], bound); break;
        case Kind::AtMost: e = vn_create_expression_2(opt, VN_OPERATOR_LEQ, x[k.a], bound); break;
        case Kind::Difference:
          e = vn_create_expression_2(opt, VN_OPERATOR_LEQ, vn_create_expression_2(opt, VN_OPERATOR_SUB, x[k.a], x[k.b]),
                                     bound);
          break;
        case Kind::PairSum:
          e = vn_create_expression_2(opt, VN_OPERATOR_LEQ, vn_create_expression_2(opt, VN_OPERATOR_SUM, x[k.a], x[k.b]),
                                     bound);
          break;
      }
      vn_add_constraint(opt, e);
      expressions.push_back(e);
    }
    vn_add_objective(opt, x[0], VN_OBJECTIVE_MINIMIZE);
    vn_close(opt);
    vn_compute_iis(opt);
    ASSERT_FALSE(vn_check_last_error(nullptr)) << log;

    // The core as constraints; the objective, always defined, restricts
    // nothing.
    std::vector<Constraint> core;
    for (int i = 0; i < vn_iis_nb_causes(opt); ++i) {
      const auto found = std::find(expressions.begin(), expressions.end(), vn_iis_cause(opt, i));
      if (found != expressions.end()) core.push_back(constraints[static_cast<std::size_t>(found - expressions.begin())]);
    }
    ASSERT_FALSE(core.empty()) << log;
    if (core.size() < constraints.size()) ++reduced;
    EXPECT_FALSE(feasible(core)) << "core: " << describe(core) << "\n" << log;
    if (log.find("Irreducible inconsistency core found with ") == std::string::npos) continue;
    ++irreducible;
    for (std::size_t drop = 0; drop < core.size(); ++drop) {
      std::vector<Constraint> rest = core;
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(drop));
      EXPECT_TRUE(feasible(rest)) << "core: " << describe(core) << "; still infeasible without cause " << drop;
    }
  }
  // Nothing stops these searches: every core is called irreducible.
  EXPECT_EQ(irreducible, kInstances);
  EXPECT_GT(reduced, kInstances / 2);
}

INSTANTIATE_TEST_SUITE_P(Levels, InconsistencyOracleTest,
                         ::testing::Values(Level{0, 20260117u}, Level{2, 20260118u}),
                         [](const ::testing::TestParamInfo<Level>& info) {
                           return info.param.iisLevel == 0 ? std::string("Fast") : std::string("Deep");
                         });

}  // namespace
}  // namespace vorlan::test
