// The mixed-integer engine through libvorlan.so on models whose interval
// decisions it cannot linearize yet: it refuses them at close with its
// reason, and a solve left to it alone ends without its part. Set models,
// and list models the presolve turns into set models, reach its task.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace minlp_linearization_close_test {

enum class Decisions { Integer, Set, List, Interval, OptionalInterval };

const char* nameOf(Decisions d) {
  switch (d) {
    case Decisions::Integer:
      return "integer";
    case Decisions::Set:
      return "set";
    case Decisions::List:
      return "list";
    case Decisions::Interval:
      return "interval";
    case Decisions::OptionalInterval:
      return "optional interval";
  }
  return "?";
}

// Integer: a 0-1 knapsack of three items (weights 2, 3, 2, values 3, 2, 4,
// capacity 4). Set and list: the largest collection over 5 values with at
// most 3 of them. Interval: the earliest interval in [0, 10) at least 4
// long. Optional interval: see its case.
void buildModel(VnOptimizer* o, Decisions d) {
  const auto c = [o](long long v) { return vn_create_int_constant(o, v); };
  switch (d) {
    case Decisions::Integer: {
      const long long weights[] = {2, 3, 2};
      const long long values[] = {3, 2, 4};
      const int weight = vn_create_expression(o, VN_OPERATOR_SUM);
      const int value = vn_create_expression(o, VN_OPERATOR_SUM);
      for (int i = 0; i < 3; ++i) {
        const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
        vn_expr_add_operand(o, weight, vn_create_expression_2(o, VN_OPERATOR_PROD, c(weights[i]), x));
        vn_expr_add_operand(o, value, vn_create_expression_2(o, VN_OPERATOR_PROD, c(values[i]), x));
      }
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, c(4)));
      vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
      break;
    }
    case Decisions::Set:
    case Decisions::List: {
      const int collection = vn_create_expression_1(o, d == Decisions::Set ? VN_OPERATOR_SET : VN_OPERATOR_LIST, c(5));
      const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, collection);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, count, c(3)));
      vn_add_objective(o, count, VN_OBJECTIVE_MAXIMIZE);
      break;
    }
    case Decisions::OptionalInterval: {
      // Absent or at least 4 long, its presence maximised.
      const int interval = vn_create_expression_2(o, VN_OPERATOR_OPTIONAL_INTERVAL, c(0), c(10));
      const int present = vn_create_expression_1(o, VN_OPERATOR_PRESENCE, interval);
      const int length = vn_create_expression_1(o, VN_OPERATOR_LENGTH, interval);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, length,
                                                  vn_create_expression_2(o, VN_OPERATOR_PROD, c(4), present)));
      vn_add_objective(o, present, VN_OBJECTIVE_MAXIMIZE);
      break;
    }
    case Decisions::Interval: {
      const int interval = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, c(0), c(10));
      vn_add_constraint(
          o, vn_create_expression_2(o, VN_OPERATOR_LEQ, c(4), vn_create_expression_1(o, VN_OPERATOR_LENGTH, interval)));
      vn_add_objective(o, vn_create_expression_1(o, VN_OPERATOR_START, interval), VN_OBJECTIVE_MINIMIZE);
      break;
    }
  }
}

// The lines of the "minlp" channel (tag removed) written while the model
// is closed and solved with only the mixed-integer engine enabled, at
// level `minlp`.
std::vector<std::string> minlpLines(Decisions d, int minlp = 1) {
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  std::string log;
  vn_set_log_writer(o, &appendToStringLog, &log, 0);
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "minlpVerbosity", 1);
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "nlp", 0);
  vn_attrs_set_int(params, "timeLimit", 5);
  vn_attrs_set_int(params, "minlp", minlp);
  buildModel(o, d);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("<minlp> ", 0) == 0) lines.push_back(line.substr(8));
  }
  return lines;
}

class MinlpLinearizationCloseTest : public ApiTest {};

// The list of the list model is only counted: the common presolve makes it
// a set, which the linearization takes like the set model's.
TEST_F(MinlpLinearizationCloseTest, IntervalModelsAreRefusedByTheLinearization) {
  struct Case {
    Decisions decisions;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> admitted = {"Convexity status of DFF : convex",
                                             "Convexity status of DFF assuming fixed integers: convex"};
  const std::vector<Case> cases = {
      {Decisions::Integer, admitted},
      {Decisions::Set, admitted},
      {Decisions::List, admitted},
      {Decisions::Interval, {" aborted due to linearization fail"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(nameOf(c.decisions));
    std::vector<std::string> lines = minlpLines(c.decisions);
    // The admitted model is then searched by the engine's task, whose
    // solve lines follow.
    if (c.lines == admitted && lines.size() > c.lines.size()) {
      EXPECT_EQ(lines[c.lines.size()], "Starting solve of objective 0");
      lines.resize(c.lines.size());
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// An interval that may be absent fails the pre-check: nothing is written.
// At "minlp" 2 the pre-check passes without looking at the model, and the
// linearization refuses it.
TEST_F(MinlpLinearizationCloseTest, AnOptionalIntervalFailsThePreCheckUnlessForced) {
  EXPECT_EQ(minlpLines(Decisions::OptionalInterval), std::vector<std::string>{});
  EXPECT_EQ(minlpLines(Decisions::OptionalInterval, 2), std::vector<std::string>{" aborted due to linearization fail"});
  EXPECT_EQ(minlpLines(Decisions::Interval, 2), std::vector<std::string>{" aborted due to linearization fail"});
}

}  // namespace minlp_linearization_close_test
}  // namespace vorlan::test
