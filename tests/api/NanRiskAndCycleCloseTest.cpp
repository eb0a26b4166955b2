// Two checks of vn_close as a host meets them through libvorlan.so: a model
// whose expressions form a cycle (which only a loaded file can hold, the
// editing exports refuse such operands) is refused with the cycle's path,
// and the warnings pass (warningLevel 2) writes one warning naming the
// first objective, else constraint, that may be undefined and its probable
// cause.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace nan_risk_cycle_test {

void collect(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

int intDecision(VnOptimizer* o, std::int64_t lo, std::int64_t hi) {
  return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lo), vn_create_int_constant(o, hi));
}

// --- cycles in a loaded model ---

class CycleCloseTest : public ScratchFolderApiTest {
protected:
  // Writes an environment of expressions `types` ("const" ones with value 1)
  // with these operand lists, names and objective, and loads it into `o`.
  void load(VnOptimizer* o, const std::vector<const char*>& types, const std::vector<std::string>& operands,
            const std::string& names, int objective) {
    std::string text = "<CVM01>\n{\"expressions\"={";
    for (std::size_t e = 0; e < types.size(); ++e) {
      text += std::string(e == 0 ? "" : ",") + "{\"type\"=\"" + types[e] + "\"" +
              (std::string(types[e]) == "const" ? ",\"value\"=1" : "") + "}";
    }
    text += "},\"operands\"={";
    for (std::size_t e = 0; e < operands.size(); ++e) text += std::string(e == 0 ? "" : ",") + "{" + operands[e] + "}";
    text += "},\"constraints\"={},\"objectives\"={{\"idx\"=" + std::to_string(objective) +
            ",\"dir\"=\"minimize\"}},\"names\"={" + names + "}}";
    const std::string path = file("model.cvm");
    std::ofstream(path) << text;
    vn_attrs_set_bool(vn_params(o), "useAdvancedFormats", true);
    vn_load_environment(o, path.c_str());
    expectNoError();
    ASSERT_EQ(vn_nb_expressions(o), static_cast<int>(types.size()));
  }
};

TEST_F(CycleCloseTest, CloseRefusesACycleWithThePathFromWhereTheSearchStarted) {
  struct Case {
    const char* name;
    std::vector<const char*> types;
    std::vector<std::string> operands;
    std::string names;
    int objective;
    std::string message;  // empty: the model closes
  };
  const Case cases[] = {
      {"no cycle", {"const", "int", "sum", "sum"}, {"", "0,0", "1", "2,1"}, "", 3, ""},
      {"self-loop", {"const", "int", "sum", "sum"}, {"", "0,0", "2", "1"}, "", 3,
       "A cycle of length 1 was detected in the model : \n  - sum#2"},
      // Reached from sum#2 first: the path starts there.
      {"self-loop below", {"const", "int", "sum", "sum"}, {"", "0,0", "1,3", "3"}, "", 2,
       "A cycle of length 2 was detected in the model : \n  - sum#2\n  - sum#3"},
      // 0 -> 5 -> 7 -> 5: expression 0 leads to the cycle and is listed.
      {"path into a cycle", {"sum", "const", "const", "int", "sum", "sum", "const", "sum"},
       {"5", "", "", "1,2", "3", "7", "", "5,3"}, "", 4,
       "A cycle of length 3 was detected in the model : \n  - sum#0\n  - sum#5\n  - sum#7"},
      {"named expressions", {"const", "int", "sum", "sum", "sum"}, {"", "0,0", "1,4", "2", "3"},
       "{\"idx\"=2,\"name\"=\"top\"},{\"idx\"=4,\"name\"=\"back\"}", 2,
       "A cycle of length 3 was detected in the model : \n  - top\n  - back\n  - sum#3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptimizerPtr o = createOptimizer();
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
    load(o.get(), c.types, c.operands, c.names, c.objective);
    vn_close(o.get());
    if (c.message.empty()) {
      expectNoError();
      EXPECT_TRUE(vn_is_closed(o.get()));
    } else {
      expectError(VN_ERROR_MODEL, c.message, "vn_close");
      EXPECT_FALSE(vn_is_closed(o.get()));
      EXPECT_EQ(vn_state(o.get()), VN_STATE_MODELING);
    }
  }
}

// The refused model stays in modeling: the host breaks the cycle with an
// edit and closes again.
TEST_F(CycleCloseTest, TheHostBreaksTheCycleAndClosesAgain) {
  OptimizerPtr o = createOptimizer();
  vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
  load(o.get(), {"sum", "const", "const", "int", "sum", "sum", "const", "sum"}, {"5", "", "", "1,2", "3", "7", "", "5,3"},
       "", 4);
  vn_close(o.get());
  EXPECT_TRUE(takeLastError().pending);
  vn_expr_set_operand(o.get(), 7, 0, 3);
  expectNoError();
  vn_close(o.get());
  expectNoError();
  EXPECT_TRUE(vn_is_closed(o.get()));
}

// --- the not-a-number warning ---

// Builds the model into an open optimizer.
using ModelBuilder = std::function<void(VnOptimizer*)>;

struct WarningCase {
  const char* name;
  int warningLevel;
  ModelBuilder build;
  std::string log;
};

const std::string kRisk = "Warning: A risk of \"Not a Number\" error on ";
const std::string kAdvice = " was identified. Please make sure that this expression will always be well-defined.";

// Expression numbers below: x = int(-1, 4) is #2 (its bounds #0 and #1),
// y = int(0, 3) is #5, then the expressions of the case.
void decisions(VnOptimizer* o, int& x, int& y) {
  x = intDecision(o, -1, 4);
  y = intDecision(o, 0, 3);
}

std::vector<WarningCase> warningCases() {
  return {
      {"cause below the objective", 2,
       [](VnOptimizer* o) {
         int x, y;
         decisions(o, x, y);
         const int s = vn_create_expression_1(o, VN_OPERATOR_SQRT, x);
         vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_SUM, s, y), VN_OBJECTIVE_MINIMIZE);
       },
       kRisk + "objective (expression #7): sum(sqrt(int#2(-1, 4)), int#5(0, 3))" + kAdvice +
           " The probable cause is expression #6: sqrt(int#2(-1, 4)).\n"},
      {"the objective is its own cause", 2,
       [](VnOptimizer* o) {
         int x, y;
         decisions(o, x, y);
         vn_add_objective(o, vn_create_expression_1(o, VN_OPERATOR_SQRT, x), VN_OBJECTIVE_MAXIMIZE);
       },
       kRisk + "objective (expression #6): sqrt(int#2(-1, 4))" + kAdvice +
           " The probable cause is expression #6: sqrt(int#2(-1, 4)) itself.\n"},
      {"a constraint when no objective is at risk", 2,
       [](VnOptimizer* o) {
         int x, y;
         decisions(o, x, y);
         vn_add_objective(o, y, VN_OBJECTIVE_MINIMIZE);
         const int s = vn_create_expression_1(o, VN_OPERATOR_SQRT, x);
         vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, s, vn_create_int_constant(o, 1)));
       },
       kRisk + "constraint (expression #8): sqrt(int#2(-1, 4)) >= 1" + kAdvice +
           " The probable cause is expression #6: sqrt(int#2(-1, 4)).\n"},
      {"the objectives come first", 2,
       [](VnOptimizer* o) {
         int x, y;
         decisions(o, x, y);
         const int s = vn_create_expression_1(o, VN_OPERATOR_SQRT, x);
         vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, s, vn_create_int_constant(o, 1)));
         vn_add_objective(o, y, VN_OBJECTIVE_MINIMIZE);
         const int d = vn_create_expression_2(o, VN_OPERATOR_MOD, y, x);
         vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_SUM, y, d), VN_OBJECTIVE_MINIMIZE);
       },
       kRisk + "objective (expression #10): sum(int#5(0, 3), int#5(0, 3) % int#2(-1, 4))" + kAdvice +
           " The probable cause is expression #9: int#5(0, 3) % int#2(-1, 4).\n"},
      // The search stops at the conditional, which is the cause although
      // its failable branch lies below it.
      {"stops at a conditional", 2,
       [](VnOptimizer* o) {
         int x, y;
         decisions(o, x, y);
         const int b = vn_create_expression(o, VN_OPERATOR_BOOL);
         const int s = vn_create_expression_1(o, VN_OPERATOR_SQRT, x);
         const int c = vn_create_expression_3(o, VN_OPERATOR_IF, b, s, y);
         vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_SUM, c, y), VN_OBJECTIVE_MINIMIZE);
       },
       kRisk +
           "objective (expression #9): sum(iif(bool#6(), sqrt(int#2(-1, 4)), int#5(0, 3)), int#5(0, 3))" + kAdvice +
           " The probable cause is expression #8: iif(bool#6(), sqrt(int#2(-1, 4)), int#5(0, 3)).\n"},
      {"nothing at risk", 2,
       [](VnOptimizer* o) {
         int x, y;
         decisions(o, x, y);
         vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_SUM, x, y), VN_OBJECTIVE_MINIMIZE);
       },
       ""},
      {"warnings pass off", 1,
       [](VnOptimizer* o) {
         int x, y;
         decisions(o, x, y);
         vn_add_objective(o, vn_create_expression_1(o, VN_OPERATOR_SQRT, x), VN_OBJECTIVE_MINIMIZE);
       },
       ""},
  };
}

TEST(NanRiskWarningTest, TheWarningsPassNamesTheFirstExpressionAtRiskAndItsCause) {
  for (const WarningCase& c : warningCases()) {
    SCOPED_TRACE(c.name);
    OptimizerPtr o = createOptimizer();
    std::string log;
    vn_set_log_writer(o.get(), &collect, &log, 0);
    vn_attrs_set_int(vn_params(o.get()), "warningLevel", c.warningLevel);
    c.build(o.get());
    vn_close(o.get());
    expectNoError();
    EXPECT_TRUE(vn_is_closed(o.get()));
    EXPECT_EQ(log, c.log);
  }
}

// On a console with colour sequences the warning is one bold and yellow
// line up to the style reset, among the progress lines of the close; at
// verbosity 0 it is not written.
TEST(NanRiskWarningTest, TheWarningIsStyledOnAColourConsoleAndSilentAtVerbosityZero) {
  const std::string styled = "\x1b[1m\x1b[33m" + kRisk + "objective (expression #3): sqrt(int#2(-1, 4))" + kAdvice +
                             " The probable cause is expression #3: sqrt(int#2(-1, 4)) itself.\x1b[0m\n";
  for (const int verbosity : {1, 0}) {
    SCOPED_TRACE(verbosity);
    OptimizerPtr o = createOptimizer();
    std::string log;
    vn_set_log_writer(o.get(), &collect, &log, 2);
    vn_attrs_set_int(vn_params(o.get()), "warningLevel", 2);
    vn_attrs_set_int(vn_params(o.get()), "verbosity", verbosity);
    const int x = intDecision(o.get(), -1, 4);
    vn_add_objective(o.get(), vn_create_expression_1(o.get(), VN_OPERATOR_SQRT, x), VN_OBJECTIVE_MINIMIZE);
    vn_close(o.get());
    expectNoError();
    const std::size_t at = log.find(styled);
    if (verbosity == 0) {
      EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    } else {
      ASSERT_NE(at, std::string::npos) << log;
      EXPECT_EQ(log.find("Warning", at + styled.size()), std::string::npos) << "a second warning: " << log;
    }
  }
}

}  // namespace nan_risk_cycle_test
}  // namespace vorlan::test
