// Resources in one state at a time, solved by the scheduling engine alone
// through the C interface against an enumeration: intervals carrying a
// state, written pairwise (equal states, or one interval ends plus the
// transition time between the two states before the other starts), with a
// random gap matrix and release dates. The states are constants or integer
// decisions (each barred from one value); the reads s[i], s[j], A[i] and
// A[j] bound once or read again at each use, with the duplicates removal
// on or off: one state constraint in every spelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace state_sequence_solve_test {

struct StateInstance {
  std::vector<std::int64_t> lengths;
  std::vector<std::int64_t> releases;
  std::vector<std::int64_t> states;
  std::vector<std::vector<std::int64_t>> gaps;  // by (state, state), 0 on the diagonal

  std::string toString() const {
    std::ostringstream out;
    for (std::size_t k = 0; k < lengths.size(); ++k)
      out << "interval " << k << ": length " << lengths[k] << ", release " << releases[k] << ", state " << states[k]
          << "\n";
    out << "gaps:";
    for (const auto& row : gaps) {
      for (const std::int64_t g : row) out << " " << g;
      out << ";";
    }
    return out.str();
  }
};

StateInstance randomInstance(std::mt19937& draw, int n, int stateCount) {
  StateInstance s;
  std::uniform_int_distribution<std::int64_t> length(1, 5);
  std::uniform_int_distribution<std::int64_t> release(0, 6);
  std::uniform_int_distribution<std::int64_t> state(0, stateCount - 1);
  std::uniform_int_distribution<std::int64_t> gap(0, 6);
  for (int k = 0; k < n; ++k) {
    s.lengths.push_back(length(draw));
    s.releases.push_back(release(draw));
    s.states.push_back(state(draw));
  }
  s.gaps.assign(static_cast<std::size_t>(stateCount), std::vector<std::int64_t>(static_cast<std::size_t>(stateCount), 0));
  for (int a = 0; a < stateCount; ++a)
    for (int b = 0; b < stateCount; ++b)
      if (a != b) s.gaps[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = gap(draw);
  return s;
}

// The least makespan. Placing the intervals in the order of their starts,
// each as early as its release and the intervals of other states placed
// before it allow, never starts one later than a feasible schedule does
// (an interval of another state that starts first must end, plus the
// transition, before this one starts): the best order gives the optimum.
std::int64_t enumerate(const StateInstance& s) {
  const std::size_t n = s.lengths.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  std::vector<std::int64_t> end(n);
  do {
    std::int64_t makespan = 0;
    for (std::size_t t = 0; t < n; ++t) {
      const std::size_t x = order[t];
      std::int64_t start = s.releases[x];
      for (std::size_t u = 0; u < t; ++u) {
        const std::size_t y = order[u];
        if (s.states[y] == s.states[x]) continue;
        start = std::max(start, end[y] + s.gaps[static_cast<std::size_t>(s.states[y])][static_cast<std::size_t>(s.states[x])]);
      }
      end[x] = start + s.lengths[x];
      makespan = std::max(makespan, end[x]);
    }
    best = std::min(best, makespan);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// The least makespan over every choice of states that avoids the barred
// value of each interval.
std::int64_t enumerateStates(StateInstance s, const std::vector<std::int64_t>& barred, int stateCount) {
  const std::size_t n = s.lengths.size();
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  std::int64_t codes = 1;
  for (std::size_t k = 0; k < n; ++k) codes *= stateCount;
  for (std::int64_t code = 0; code < codes; ++code) {
    bool allowed = true;
    for (std::size_t k = 0, rest = static_cast<std::size_t>(code); k < n; ++k, rest /= static_cast<std::size_t>(stateCount)) {
      s.states[k] = static_cast<std::int64_t>(rest % static_cast<std::size_t>(stateCount));
      allowed = allowed && s.states[k] != barred[k];
    }
    if (allowed) best = std::min(best, enumerate(s));
  }
  return best;
}

// How the loop reads the states and intervals of i and j: bound once, or
// read again at each use.
enum class Reads { Once, EachUse };

struct Spelling {
  const char* label;
  Reads reads;
  // With false the duplicates removal is off: the reads written again
  // reach the recogniser as separate nodes.
  bool mergeDuplicates;
  bool decisionStates;
  int rounds;
};

void PrintTo(const Spelling& s, std::ostream* os) { *os << s.label; }

class StateSequenceSolveTest : public ApiTest, public ::testing::WithParamInterface<Spelling> {
 protected:
  std::string log_;
};

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }

// and(range(0, n), i => and(range(i + 1, n), j => or(s[i] == s[j],
// end(A[i]) + G[s[i]][s[j]] <= start(A[j]), end(A[j]) + G[s[j]][s[i]] <= start(A[i])))).
TEST_P(StateSequenceSolveTest, TheOptimumIsTheEnumeratedOne) {
  const Spelling& spelling = GetParam();
  constexpr int kStates = 3;
  std::mt19937 draw(20261231);
  for (int round = 0; round < spelling.rounds; ++round) {
    const int n = 4 + round % 2;
    const StateInstance s = randomInstance(draw, n, kStates);
    std::vector<std::int64_t> barred;
    for (int k = 0; k < n; ++k) barred.push_back(std::uniform_int_distribution<std::int64_t>(0, kStates - 1)(draw));
    SCOPED_TRACE(s.toString());
    log_.clear();
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    scheduling_solve::setSchedulingDetectionLog(m, log_, 20);
    if (!spelling.mergeDuplicates) vn_attrs_set_int(vn_params(m), "duplicatesRemoverEnabled", 0);
    std::vector<int> items;
    std::vector<int> ends;
    for (int k = 0; k < n; ++k) {
      const auto uk = static_cast<std::size_t>(k);
      const int a = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, constant(m, s.releases[uk]), constant(m, 200));
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, a),
                                                  constant(m, s.lengths[uk])));
      items.push_back(a);
      ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, a));
    }
    const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, items.data(), n);
    int states = -1;
    if (spelling.decisionStates) {
      std::vector<int> decisions;
      for (int k = 0; k < n; ++k) {
        const int x = vn_create_expression_2(m, VN_OPERATOR_INT, constant(m, 0), constant(m, kStates - 1));
        vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_NEQ, x, constant(m, barred[static_cast<std::size_t>(k)])));
        decisions.push_back(x);
      }
      states = vn_create_expression_n(m, VN_OPERATOR_ARRAY, decisions.data(), n);
    } else {
      states = vn_create_int_const_array(m, s.states.data(), n);
    }
    std::vector<int> rows;
    for (const auto& row : s.gaps) rows.push_back(vn_create_int_const_array(m, row.data(), static_cast<int>(row.size())));
    const int gaps = vn_create_expression_n(m, VN_OPERATOR_ARRAY, rows.data(), static_cast<int>(rows.size()));
    const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int j = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    // A read of `table` at `index`: one node, or a new one at each use.
    const auto reader = [&](int table, int index) {
      const int once = vn_create_expression_2(m, VN_OPERATOR_AT, table, index);
      return [m, table, index, once, each = spelling.reads == Reads::EachUse] {
        return each ? vn_create_expression_2(m, VN_OPERATOR_AT, table, index) : once;
      };
    };
    const auto si = reader(states, i);
    const auto sj = reader(states, j);
    const auto ai = reader(array, i);
    const auto aj = reader(array, j);
    const auto before = [m, gaps](int a, int b, int sa, int sb) {
      const int delayed = vn_create_expression_2(m, VN_OPERATOR_SUM, vn_create_expression_1(m, VN_OPERATOR_END, a),
                                                 vn_create_expression_3(m, VN_OPERATOR_AT, gaps, sa, sb));
      return vn_create_expression_2(m, VN_OPERATOR_LEQ, delayed, vn_create_expression_1(m, VN_OPERATOR_START, b));
    };
    const int body = vn_create_expression_3(m, VN_OPERATOR_OR, vn_create_expression_2(m, VN_OPERATOR_EQ, si(), sj()),
                                            before(ai(), aj(), si(), sj()), before(aj(), ai(), sj(), si()));
    const int inner = vn_create_expression_2(
        m, VN_OPERATOR_AND,
        vn_create_expression_2(m, VN_OPERATOR_RANGE, vn_create_expression_2(m, VN_OPERATOR_SUM, i, constant(m, 1)),
                               constant(m, n)),
        vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, j, body));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND,
                                                vn_create_expression_2(m, VN_OPERATOR_RANGE, constant(m, 0), constant(m, n)),
                                                vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, inner)));
    const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), n);
    vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    vn_solve(m);
    // The rule is the engine's: no part of it is left to a relaxation.
    EXPECT_NE(log_.find("[ state ]"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("Lifting node"), std::string::npos) << log_;
    VnSolution* solution = vn_best_solution(m);
    ASSERT_NE(solution, nullptr);
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
    EXPECT_EQ(vn_solution_int_value(solution, makespan),
              spelling.decisionStates ? enumerateStates(s, barred, kStates) : enumerate(s));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, StateSequenceSolveTest,
    ::testing::Values(Spelling{"constantStatesBoundOnce", Reads::Once, true, false, 6},
                      Spelling{"constantStatesReadAtEachUse", Reads::EachUse, true, false, 2},
                      Spelling{"constantStatesReadAtEachUseUnmerged", Reads::EachUse, false, false, 2},
                      Spelling{"decisionStatesBoundOnce", Reads::Once, true, true, 2},
                      Spelling{"decisionStatesReadAtEachUse", Reads::EachUse, true, true, 2},
                      Spelling{"decisionStatesReadAtEachUseUnmerged", Reads::EachUse, false, true, 2}),
    [](const ::testing::TestParamInfo<Spelling>& info) { return std::string(info.param.label); });

}  // namespace state_sequence_solve_test
}  // namespace vorlan::test
