// Remainders of sums of integers far from 0. The engines read s % d over a
// sum s of integers near +-m (m from 1e8 to 1e12, each within a few units,
// some fixed) beside a small one as the row s - r - d q = 0 with the
// quotient q near m / d: at 7.3e9 the LP library's own rounding of that
// row passed its primal tolerance, it found the node of the optimum
// infeasible, and minimize (x0 + (x1 - 2 + x2) + x3) % 6 ended OPTIMAL at
// -4 where -5 holds. The remainder minimized, maximized, and held at a
// value under the small integer as the objective, in models drawn with a
// fixed seed, built through the C interface, solved with 1 and 4 threads,
// with the default engines and with the local search off, each held
// against the enumeration of every point: the solve ends OPTIMAL at the
// optimum, its point holds the model and gives its value, and its bound is
// on the other side of the optimum.
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace large_integer_remainder_solve_test {

struct Range {
  std::int64_t lower;
  std::int64_t upper;
};

// The remainder as the objective, or held at a value under the small
// integer as the objective.
enum class Form { Remainder, HeldRemainder };

struct Instance {
  std::vector<Range> ranges;  // a small integer first, then the far ones
  std::int64_t constant = 0;
  std::int64_t divisor = 2;
  Form form = Form::Remainder;
  bool maximize = false;
  std::int64_t held = 0;  // the remainder's value under HeldRemainder

  std::int64_t sumAt(const std::vector<std::int64_t>& x) const {
    std::int64_t s = constant;
    for (const std::int64_t v : x) s += v;
    return s;
  }
  // Whether x holds the model, and the objective there (% over integers
  // as C++ reads it: the remainder of the sign of s).
  bool holds(const std::vector<std::int64_t>& x) const {
    return form == Form::Remainder || sumAt(x) % divisor == held;
  }
  std::int64_t valueAt(const std::vector<std::int64_t>& x) const {
    return form == Form::Remainder ? sumAt(x) % divisor : x[0];
  }
  std::string text() const {
    std::ostringstream out;
    std::ostringstream sum;
    sum << "sum(";
    for (std::size_t i = 0; i < ranges.size(); ++i) sum << "x" << i << ", ";
    sum << constant << ") % " << divisor;
    out << (maximize ? "maximize " : "minimize ");
    if (form == Form::Remainder) {
      out << sum.str();
    } else {
      out << "x0 under " << sum.str() << " == " << held;
    }
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      out << ", x" << i << " in [" << ranges[i].lower << ", " << ranges[i].upper << "]";
    }
    return out.str();
  }
};

// The optimum over every point (none when no point holds the model).
std::optional<std::int64_t> optimumOf(const Instance& instance) {
  std::vector<std::int64_t> x;
  for (const Range& r : instance.ranges) x.push_back(r.lower);
  bool any = false;
  std::int64_t best = 0;
  while (true) {
    if (instance.holds(x)) {
      const std::int64_t v = instance.valueAt(x);
      if (!any || (instance.maximize ? v > best : v < best)) best = v;
      any = true;
    }
    std::size_t i = 0;
    for (; i < x.size(); ++i) {
      if (x[i] < instance.ranges[i].upper) {
        ++x[i];
        break;
      }
      x[i] = instance.ranges[i].lower;
    }
    if (i == x.size()) return any ? std::optional<std::int64_t>(best) : std::nullopt;
  }
}

std::vector<Instance> drawInstances() {
  std::mt19937_64 random(620920727057ULL);
  std::vector<Instance> instances;
  const double magnitudes[] = {1e8, 1e9, 4.3e9, 1e10, 1e11, 1e12};
  for (const double m : magnitudes) {
    for (int k = 0; k < 3; ++k) {
      Instance instance;
      std::uniform_int_distribution<std::int64_t> small(-3, 7);
      const std::int64_t low = small(random);
      instance.ranges.push_back({low, low + std::uniform_int_distribution<std::int64_t>(1, 3)(random)});
      const int far = 1 + static_cast<int>(random() % 2);
      const bool negative = (random() & 1) != 0;
      for (int i = 0; i < far; ++i) {
        std::uniform_real_distribution<double> share(0.7, 1.3);
        const auto center = static_cast<std::int64_t>(m * share(random));
        const std::int64_t width = std::uniform_int_distribution<std::int64_t>(0, 4)(random);
        const std::int64_t lower = negative ? -center - width : center;
        instance.ranges.push_back({lower, lower + width});
      }
      instance.constant = std::uniform_int_distribution<std::int64_t>(-5, 5)(random);
      instance.divisor = std::uniform_int_distribution<std::int64_t>(3, 13)(random);
      instance.form = k == 2 ? Form::HeldRemainder : Form::Remainder;
      instance.maximize = k == 1 || (k == 2 && !negative);
      if (instance.form == Form::HeldRemainder) {
        // The remainder at the far columns' upper bounds and the small
        // one's lower: a point holds it.
        std::vector<std::int64_t> at;
        for (const Range& r : instance.ranges) at.push_back(r.upper);
        at[0] = instance.ranges[0].lower;
        instance.held = instance.sumAt(at) % instance.divisor;
      }
      instances.push_back(instance);
    }
  }
  // The sample that showed it: minimize (x0 + (x1 - 2 + x2) + x3) % 6, x2
  // fixed at -4294967298 and x3 in [-3037000500, -3037000498].
  Instance shown;
  shown.ranges = {{5, 7}, {3, 6}, {-4294967298, -4294967298}, {-3037000500, -3037000498}};
  shown.constant = -2;
  shown.divisor = 6;
  instances.push_back(shown);
  return instances;
}

struct SolveRun {
  int threads;
  bool localSearch;
};

constexpr SolveRun kRuns[] = {{1, true}, {1, false}, {4, true}, {4, false}};

TEST(LargeIntegerRemainderSolveTest, RemaindersOfFarSumsEndOptimalAtTheEnumeratedOptimum) {
  for (const Instance& instance : drawInstances()) {
    const std::optional<std::int64_t> best = optimumOf(instance);
    ASSERT_TRUE(best.has_value()) << instance.text();
    const std::int64_t optimum = *best;
    for (const SolveRun& run : kRuns) {
      SCOPED_TRACE(::testing::Message() << "threads " << run.threads << ", ls " << run.localSearch << ", optimum "
                                        << optimum << ", " << instance.text());
      OptimizerPtr optimizer = createOptimizer();
      VnOptimizer* o = optimizer.get();
      std::vector<int> x;
      for (const Range& r : instance.ranges) {
        x.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, r.lower),
                                           vn_create_int_constant(o, r.upper)));
      }
      std::vector<int> terms = x;
      terms.push_back(vn_create_int_constant(o, instance.constant));
      const int s = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
      const int d = vn_create_int_constant(o, instance.divisor);
      const int r = vn_create_expression_2(o, VN_OPERATOR_MOD, s, d);
      int f = r;
      if (instance.form == Form::HeldRemainder) {
        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, r, vn_create_int_constant(o, instance.held)));
        f = x[0];
      }
      vn_add_objective(o, f, instance.maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
      if (!run.localSearch) vn_attrs_set_int(vn_params(o), "ls", 0);
      vn_close(o);
      solveQuietly(o, run.threads, kProofAllowance);
      VnSolution* solution = vn_best_solution(o);
      ASSERT_NE(solution, nullptr);
      EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
      std::vector<std::int64_t> point;
      for (std::size_t i = 0; i < x.size(); ++i) {
        const std::int64_t v = vn_solution_int_value(solution, x[i]);
        EXPECT_GE(v, instance.ranges[i].lower) << "x" << i;
        EXPECT_LE(v, instance.ranges[i].upper) << "x" << i;
        point.push_back(v);
      }
      EXPECT_TRUE(instance.holds(point)) << "the published point breaks the model";
      const std::int64_t reached = instance.valueAt(point);
      EXPECT_EQ(vn_solution_int_value(solution, f), reached);
      EXPECT_EQ(reached, optimum);
      const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
      if (instance.maximize) {
        EXPECT_GE(bound, optimum);
      } else {
        EXPECT_LE(bound, optimum);
      }
    }
  }
}

}  // namespace large_integer_remainder_solve_test
}  // namespace vorlan::test
