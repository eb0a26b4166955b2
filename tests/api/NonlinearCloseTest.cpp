// Closing continuous models through libvorlan.so: the nonlinear engines
// build their light DFF at close and write it where they are asked to,
// while a solve goes on with the engines that search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace nonlinear_close_test {

// Hock and Schittkowski's problem 71: minimise x1 x4 (x1 + x2 + x3) + x3
// subject to x1 x2 x3 x4 >= 25 and x1² + x2² + x3² + x4² = 40, every x in
// [1, 5].
void buildHs071(VnOptimizer* o) {
  std::vector<int> x;
  for (int i = 0; i < 4; ++i) {
    x.push_back(
        vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 1), vn_create_double_constant(o, 5)));
  }
  const int partial = vn_create_expression(o, VN_OPERATOR_SUM);
  for (int i = 0; i < 3; ++i) vn_expr_add_operand(o, partial, x[i]);
  const int product = vn_create_expression(o, VN_OPERATOR_PROD);
  vn_expr_add_operand(o, product, x[0]);
  vn_expr_add_operand(o, product, x[3]);
  vn_expr_add_operand(o, product, partial);
  const int objective = vn_create_expression_2(o, VN_OPERATOR_SUM, product, x[2]);
  const int all = vn_create_expression(o, VN_OPERATOR_PROD);
  for (int i = 0; i < 4; ++i) vn_expr_add_operand(o, all, x[i]);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, all, vn_create_double_constant(o, 25)));
  const int squares = vn_create_expression(o, VN_OPERATOR_SUM);
  for (int i = 0; i < 4; ++i) {
    vn_expr_add_operand(o, squares, vn_create_expression_2(o, VN_OPERATOR_POW, x[i], vn_create_double_constant(o, 2)));
  }
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, squares, vn_create_double_constant(o, 40)));
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
}

struct CloseSettings {
  std::string channel;  // "nlp" or "minlp"
  int verbosity = 0;
  std::vector<std::pair<std::string, int>> ints = {};
  std::string dumpFile = {};
  bool integerDecision = false;  // adds an integer in [0, 3] to the objective
};

// The lines a close of HS071 writes on the settings' channel (tag
// removed), with that channel at its verbosity and every other one silent.
std::vector<std::string> closeLines(const CloseSettings& settings) {
  OptimizerPtr o = createOptimizer();
  std::string log;
  vn_set_log_writer(o.get(), &appendToStringLog, &log, 0);
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, (settings.channel + "Verbosity").c_str(), settings.verbosity);
  for (const auto& [name, value] : settings.ints) vn_attrs_set_int(params, name.c_str(), value);
  if (!settings.dumpFile.empty()) vn_attrs_set_string(params, "dumpMinlpFile", settings.dumpFile.c_str());
  buildHs071(o.get());
  if (settings.integerDecision) {
    const int i = vn_create_expression_2(o.get(), VN_OPERATOR_INT, vn_create_int_constant(o.get(), 0),
                                         vn_create_int_constant(o.get(), 3));
    vn_add_objective(o.get(), i, VN_OBJECTIVE_MAXIMIZE);
  }
  vn_close(o.get());
  expectNoError();
  EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
  std::vector<std::string> lines;
  std::istringstream in(log);
  const std::string tag = "<" + settings.channel;
  for (std::string line; std::getline(in, line);) {
    const std::size_t end = line.find("> ");
    if (line.rfind(tag, 0) == 0 && end != std::string::npos) lines.push_back(line.substr(end + 2));
  }
  return lines;
}

const std::vector<std::string> kHs071Operators = {
    "Operators in DFF:",
    "     4 nodes of type Float",  // x1 .. x4
    "     3 nodes of type Cte",    // 2, 25, 40
    "     3 nodes of type Sum",    // x1 + x2 + x3, the objective, the squares
    "     2 nodes of type Prod",   // x1 x4 (x1 + x2 + x3), x1 x2 x3 x4
    "     4 nodes of type Pow",   "     1 nodes of type Eq", "     1 nodes of type Geq",
};

class NonlinearCloseTest : public ScratchFolderApiTest {};

// The NLP environment holds HS071's DFF: its operators at "nlp" verbosity
// 2, and with the full report at 3 its 18 nodes and 28 operand links.
TEST_F(NonlinearCloseTest, Hs071DffIsPrintedOnTheNlpChannel) {
  EXPECT_EQ(closeLines({"nlp", 1}), std::vector<std::string>{});
  EXPECT_EQ(closeLines({"nlp", 2}), kHs071Operators);
  const std::vector<std::string> report = closeLines({"nlp", 3});
  ASSERT_GE(report.size(), kHs071Operators.size());
  EXPECT_EQ(std::vector<std::string>(report.begin(), report.begin() + 8), kHs071Operators);
  for (const char* line : {"######### Light DFF #########", "Nb variables : 4", "Nb floats : 4",
                           "Nb integers (bools) : 0 (0)", "Nb nodes : 18", "Nb links : 28"}) {
    EXPECT_TRUE(holdsLine(report, line)) << line;
  }
}

// An integer decision that is not fixed keeps the continuous engine away:
// no DFF, nothing written.
TEST_F(NonlinearCloseTest, AnUnfixedIntegerLeavesTheNlpEnvironmentWithoutDff) {
  CloseSettings settings{"nlp", 3};
  settings.integerDecision = true;
  EXPECT_EQ(closeLines(settings), std::vector<std::string>{});
}

// The MINLP environment writes the convexity statuses of its DFF, or the
// reason it refused the model.
TEST_F(NonlinearCloseTest, MinlpWritesItsDffOrWhyItRefusedTheModel) {
  const std::vector<std::string> convexity = {"Convexity status of DFF : inconclusive",
                                              "Convexity status of DFF assuming fixed integers: inconclusive"};
  EXPECT_EQ(closeLines({"minlp", 1}), convexity);
  EXPECT_EQ(closeLines({"minlp", 0}), std::vector<std::string>{});
  CloseSettings two{"minlp", 1};
  two.integerDecision = true;  // a second objective: still admitted
  EXPECT_EQ(closeLines(two), convexity);
  CloseSettings small{"minlp", 1, {{"minlpSizeLimit", 10}}};
  EXPECT_EQ(closeLines(small), std::vector<std::string>{"abort due to problem size"});
  small.ints.push_back({"minlp", 2});
  EXPECT_EQ(closeLines(small), convexity);
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios_base::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes `folder` the working folder for a scope.
class ScopedWorkingFolder {
public:
  explicit ScopedWorkingFolder(const std::filesystem::path& folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedWorkingFolder() { std::filesystem::current_path(saved_); }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
  std::filesystem::path saved_;
};

// "dumpMinlpFile" names, relative to the working folder, the file that
// receives the DFF as a binary token stream at version 2. A name whose
// text from its last "." on is not ".minlp" receives nothing, silently; a
// name that leaves the working folder is refused with the reason on the
// "minlp" channel. The close goes on in every case.
TEST_F(NonlinearCloseTest, DumpMinlpFileReceivesTheDff) {
  const std::vector<std::string> convexity = {"Convexity status of DFF : inconclusive",
                                              "Convexity status of DFF assuming fixed integers: inconclusive"};
  std::filesystem::create_directories(folder_ / "work" / "sub");
  const ScopedWorkingFolder inWork(folder_ / "work");
  struct Case {
    std::string name;
    bool written;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a.b.minlp", true, false},         {"sub/hs071.minlp", true, false},
      {"hs071.MINLP", false, false},      {"hs071", false, false},
      {"hs071.minlp.bak", false, false},  {"../up.minlp", false, true},
      {"sub/../../up.minlp", false, true}, {file("abs.minlp"), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseSettings settings{"minlp", 1};
    settings.dumpFile = c.name;
    std::vector<std::string> expected = convexity;
    if (c.refused) {
      expected.push_back("Cannot dump the DFF: the file name [" + c.name +
                         "] is not a relative path inside the working folder");
    }
    EXPECT_EQ(closeLines(settings), expected);
    if (c.written) {
      const std::string bytes = readBytes(c.name);
      EXPECT_EQ(bytes.substr(0, 7), "<CVB02>");
      EXPECT_GT(bytes.size(), 18u * 8u);
      std::filesystem::remove(c.name);
    }
    // Nothing else was written, in the working folder or above it.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
      left.push_back(std::filesystem::relative(entry.path(), folder_).string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"work", "work/sub"}));
  }
}

}  // namespace nonlinear_close_test
}  // namespace vorlan::test
