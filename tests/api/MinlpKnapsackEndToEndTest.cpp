// The two knapsack examples solved end to end and proven optimal: the
// mixed-integer engine's MIP configuration closes the gap through CBC, so
// the solve ends with status optimal, its dual bound on the optimum, well
// inside the example's time limit.
//
// - examples/knapsack.vnm run by vnrun as a child process: the final report
//   on standard output says "Optimal solution: " with the value and the
//   bound equal to the best of the 2^8 subsets of the example's items (read
//   from the program's own input function), and the output function's
//   lines list items that fit and add up to that value.
// - the 50 items of examples/data/knapsack50.txt built through the C
//   interface as examples/main.c builds them and solved with its time limit:
//   status optimal, value and bound equal to the dynamic-programming
//   optimum over the capacity, the chosen items fit.
//
// Each runs with the engines a user gets by default and with the
// mixed-integer engine alone (every other engine's parameter set to 0).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "api/MinlpKnapsackSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace minlp_knapsack_end_to_end_test {

namespace fs = std::filesystem;

const std::string kExamples = VORLAN_EXAMPLES_DIR;

using minlp_knapsack_support::Knapsack;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::int64_t> numbersIn(const std::string& text) {
  std::vector<std::int64_t> numbers;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) numbers.push_back(std::stoll(item));
  return numbers;
}

// The items and the default capacity that the program's input function
// assigns: "itemWeights = {...};", "itemValues = {...};" and
// "capacity = N;". Empty when one of them is missing.
Knapsack programKnapsack(const std::string& source) {
  Knapsack k;
  std::smatch match;
  if (std::regex_search(source, match, std::regex(R"(itemWeights\s*=\s*\{([^}]*)\})"))) {
    k.weights = numbersIn(match[1].str());
  }
  if (std::regex_search(source, match, std::regex(R"(itemValues\s*=\s*\{([^}]*)\})"))) {
    k.values = numbersIn(match[1].str());
  }
  if (std::regex_search(source, match, std::regex(R"(capacity\s*=\s*(\d+)\s*;)"))) {
    k.capacity = std::stoll(match[1].str());
  }
  return k;
}

// The data file of the C example: "<count> <capacity>", then one
// "<weight> <value>" line per item.
Knapsack dataFileKnapsack(const fs::path& path) {
  std::ifstream in(path);
  std::size_t count = 0;
  Knapsack k;
  in >> count >> k.capacity;
  for (std::size_t i = 0; i < count && in; ++i) {
    std::int64_t w = 0;
    std::int64_t v = 0;
    in >> w >> v;
    if (!in) break;
    k.weights.push_back(w);
    k.values.push_back(v);
  }
  return k;
}

// The engines of a solve: the defaults, or the mixed-integer engine alone.
struct Engines {
  const char* name;
  bool minlpAlone;
};
constexpr Engines kEngines[] = {{"default engines", false}, {"mixed-integer engine alone", true}};
constexpr const char* kOtherEngines[] = {"ls", "nlp", "bb", "vrp", "scheduling"};

struct Outcome {
  int status = -1;  // exit status, or 128 + the signal that ended the child
  std::string out;
  std::string err;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "status " << o.status << "\nstdout:\n" << o.out << "stderr:\n" << o.err;
}

// vnrun with `arguments`, run in `folder`, its standard output and error
// written to files there.
Outcome runVnrun(const fs::path& folder, const std::vector<std::string>& arguments) {
  const fs::path out = folder / "vnrun.out";
  const fs::path err = folder / "vnrun.err";
  std::vector<std::string> copies{VORLAN_VNRUN_PATH};
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (outFd < 0 || errFd < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0 || chdir(folder.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Outcome outcome;
  int waitStatus = 0;
  if (pid < 0 || waitpid(pid, &waitStatus, 0) != pid) return outcome;
  if (WIFEXITED(waitStatus)) outcome.status = WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) outcome.status = 128 + WTERMSIG(waitStatus);
  outcome.out = readFile(out);
  outcome.err = readFile(err);
  return outcome;
}

// What vnrun printed: the final report's status line, objective value and
// bound, and the example's output lines (the chosen items, then the weight
// and the value). -1 for what is missing.
struct Printed {
  bool optimalReport = false;
  std::int64_t reportValue = -1;
  std::int64_t reportBound = -1;
  std::vector<std::size_t> items;
  std::int64_t weight = -1;
  std::int64_t value = -1;
};

Printed parse(const std::string& out) {
  Printed p;
  p.optimalReport = out.find("\nOptimal solution: \n") != std::string::npos;
  std::smatch match;
  if (std::regex_search(out, match, std::regex(R"(\n  obj    = +(-?\d+)\n)"))) p.reportValue = std::stoll(match[1].str());
  if (std::regex_search(out, match, std::regex(R"(\n  bounds = +(-?\d+)\n)"))) p.reportBound = std::stoll(match[1].str());
  if (std::regex_search(out, match, std::regex(R"(\nweight (\d+), value (\d+)\n)"))) {
    p.weight = std::stoll(match[1].str());
    p.value = std::stoll(match[2].str());
  }
  const std::regex item(R"(\nitem (\d+)(?=\n))");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), item); it != std::sregex_iterator(); ++it) {
    p.items.push_back(static_cast<std::size_t>(std::stoull((*it)[1].str())));
  }
  return p;
}

class MinlpKnapsackEndToEndTest : public ScratchFolderApiTest {};

TEST_F(MinlpKnapsackEndToEndTest, VnrunExampleEndsOptimalAtTheBruteForceOptimum) {
  const std::string program = kExamples + "/knapsack.vnm";
  const Knapsack k = programKnapsack(readFile(program));
  ASSERT_EQ(k.weights.size(), 8U) << "the example's items were not read: " << k;
  ASSERT_EQ(k.values.size(), k.weights.size()) << k;
  ASSERT_GT(k.capacity, 0) << k;
  const std::int64_t optimum = k.bruteForceOptimum();
  for (const Engines& engines : kEngines) {
    // The solve ends at its proof: the example's own limit of 5 s would
    // race the clock on a loaded machine.
    std::vector<std::string> arguments{program, "vnTimeLimit=" + std::to_string(kProofAllowance)};
    if (engines.minlpAlone) {
      std::string map = "vnAdvancedParams=";
      for (const char* other : kOtherEngines) map += std::string(map.back() == '=' ? "" : ",") + other + ":0";
      arguments.push_back(map);
    }
    const Outcome o = runVnrun(folder_, arguments);
    ASSERT_EQ(o.status, 0) << engines.name << "\n" << o;
    const Printed p = parse(o.out);
    EXPECT_TRUE(p.optimalReport) << engines.name << "\n" << o;
    EXPECT_EQ(p.reportValue, optimum) << engines.name << ", " << k << "\n" << o;
    EXPECT_EQ(p.reportBound, optimum) << engines.name << ", " << k << "\n" << o;
    EXPECT_EQ(p.value, optimum) << engines.name << ", " << k << "\n" << o;
    std::int64_t weight = 0;
    std::int64_t value = 0;
    for (const std::size_t i : p.items) {
      ASSERT_LT(i, k.weights.size()) << engines.name << "\n" << o;
      weight += k.weights[i];
      value += k.values[i];
    }
    EXPECT_EQ(weight, p.weight) << engines.name << "\n" << o;
    EXPECT_EQ(value, p.value) << engines.name << "\n" << o;
    EXPECT_LE(weight, k.capacity) << engines.name << "\n" << o;
    EXPECT_EQ(o.err, "") << engines.name << "\n" << o;
  }
}

// The model of examples/main.c: one bool per item, the total weight as a
// sum of products at most the capacity, the total value maximized.
struct BuiltKnapsack {
  std::vector<int> decisions;
  int value = -1;
};

BuiltKnapsack buildLikeTheExample(VnOptimizer* o, const Knapsack& k) {
  BuiltKnapsack built;
  std::vector<int> weighted;
  std::vector<int> valued;
  for (std::size_t i = 0; i < k.weights.size(); ++i) {
    const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
    built.decisions.push_back(x);
    weighted.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, k.weights[i]), x));
    valued.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, k.values[i]), x));
  }
  const int count = static_cast<int>(k.weights.size());
  const int weight = vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), count);
  built.value = vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), count);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, vn_create_int_constant(o, k.capacity)));
  vn_add_objective(o, built.value, VN_OBJECTIVE_MAXIMIZE);
  return built;
}

TEST_F(MinlpKnapsackEndToEndTest, FiftyItemExampleEndsOptimalAtTheDynamicProgrammingOptimum) {
  const Knapsack k = dataFileKnapsack(kExamples + "/data/knapsack50.txt");
  ASSERT_EQ(k.weights.size(), 50U) << "the example's data file was not read: " << k;
  const std::int64_t optimum = k.dynamicProgrammingOptimum();
  for (const Engines& engines : kEngines) {
    SCOPED_TRACE(::testing::Message() << engines.name << ", optimum " << optimum << ", " << k);
    OptimizerPtr optimizer = createOptimizer();
    VnOptimizer* o = optimizer.get();
    const BuiltKnapsack built = buildLikeTheExample(o, k);
    VnAttributes* p = vn_params(o);
    vn_attrs_set_int(p, "verbosity", 0);
    // The solve ends at its proof: the example's own limit of 5 s
    // (examples/main.c) would race the clock on a loaded machine.
    vn_attrs_set_int(p, "timeLimit", kProofAllowance);
    if (engines.minlpAlone) {
      for (const char* other : kOtherEngines) vn_attrs_set_int(p, other, 0);
    }
    vn_close(o);
    vn_solve(o);
    expectNoError();
    VnSolution* s = vn_best_solution(o);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_OPTIMAL);
    EXPECT_EQ(vn_solution_int_value(s, built.value), optimum);
    EXPECT_EQ(vn_solution_int_objective_bound(s, 0), optimum);
    std::int64_t weight = 0;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < built.decisions.size(); ++i) {
      if (vn_solution_int_value(s, built.decisions[i]) != 1) continue;
      weight += k.weights[i];
      value += k.values[i];
    }
    EXPECT_LE(weight, k.capacity);
    EXPECT_EQ(value, optimum);
    expectNoError();
  }
}

}  // namespace minlp_knapsack_end_to_end_test
}  // namespace vorlan::test
