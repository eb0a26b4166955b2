// The node remover and the constant simplifier as a host sees them through
// libvorlan.so: each announces itself in the presolve trace of vn_close, and
// the graph after preprocessing is smaller than before on a model whose
// close leaves nodes that nothing needs.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace dead_node_removal_close_test {

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The lines of the presolve trace in `text`, without their channel tag.
std::vector<std::string> linesOf(const std::string& text) {
  static const std::string kTag = "<pp...> ";
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (startsWith(line, kTag)) lines.push_back(line.substr(kTag.size()));
  }
  return lines;
}

// The node count of the summary right after the line `heading`.
std::int64_t nodeCountAfter(const std::vector<std::string>& lines, const std::string& heading) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != heading) continue;
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      const std::size_t at = lines[j].find(" nodes, ");
      if (at != std::string::npos) return std::stoll(lines[j].substr(0, at));
    }
  }
  return -1;
}

class DeadNodeRemovalCloseTest : public ApiTest {
protected:
  // Closes, with the presolve trace at level 2 and the given switch of the
  // node remover, the model x, y int in [0, 10]; x + y >= 15; x <= 20;
  // minimise x; with an integer decision z that nothing reads. After the
  // bounds are propagated, x <= 20 and its constant say nothing, and z
  // neither. Returns the presolve trace lines.
  std::vector<std::string> close(int nodeRemoverEnabled) {
    OptimizerPtr o = createOptimizer();
    VnOptimizer* opt = o.get();
    VnAttributes* params = vn_params(opt);
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "preprocessingVerbosity", 2);
    vn_attrs_set_int(params, "nodeRemoverEnabled", nodeRemoverEnabled);
    vn_attrs_set_int(params, "nbPreprocessingPasses", 1);
    std::string log;
    vn_set_log_writer(opt, appendToLog, &log, 0);
    const int x = intDecision(opt, 0, 10);
    const int y = intDecision(opt, 0, 10);
    intDecision(opt, 0, 10);
    const int sum = vn_create_expression_2(opt, VN_OPERATOR_SUM, x, y);
    vn_add_constraint(opt, vn_create_expression_2(opt, VN_OPERATOR_GEQ, sum, vn_create_int_constant(opt, 15)));
    vn_add_constraint(opt, vn_create_expression_2(opt, VN_OPERATOR_LEQ, x, vn_create_int_constant(opt, 20)));
    vn_add_objective(opt, x, VN_OBJECTIVE_MINIMIZE);
    vn_close(opt);
    expectNoError();
    EXPECT_EQ(vn_solution_int_objective_bound(vn_best_solution(opt), 0), 5);
    return linesOf(log);
  }

  int intDecision(VnOptimizer* o, int lo, int hi) {
    return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lo), vn_create_int_constant(o, hi));
  }
};

// The trace, one line each, for failure messages.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST_F(DeadNodeRemovalCloseTest, TheRemoverAnnouncesItselfAndShrinksTheGraph) {
  const std::vector<std::string> lines = close(1);
  std::int64_t announced = 0;
  for (const std::string& line : lines) announced += line == "--- Executing NodeRemover ---" ? 1 : 0;
  EXPECT_EQ(announced, 2) << joined(lines);  // twice in the one pass
  const std::int64_t before = nodeCountAfter(lines, "--- Before preprocessing ---");
  const std::int64_t after = nodeCountAfter(lines, "--- After preprocessing ---");
  ASSERT_GT(before, 0);
  EXPECT_LT(after, before);
}

TEST_F(DeadNodeRemovalCloseTest, WithoutTheRemoverTheGraphKeepsItsNodes) {
  const std::vector<std::string> lines = close(0);
  for (const std::string& line : lines) EXPECT_NE(line, "--- Executing NodeRemover ---");
  const std::int64_t before = nodeCountAfter(lines, "--- Before preprocessing ---");
  ASSERT_GT(before, 0);
  EXPECT_EQ(nodeCountAfter(lines, "--- After preprocessing ---"), before);
}

TEST_F(DeadNodeRemovalCloseTest, TheConstantSimplifierAnnouncesItself) {
  const std::vector<std::string> lines = close(1);
  std::int64_t announced = 0;
  for (const std::string& line : lines) announced += line == "--- Executing ConstantSimplifier ---" ? 1 : 0;
  EXPECT_EQ(announced, 1) << joined(lines);
}

}  // namespace dead_node_removal_close_test
}  // namespace vorlan::test
