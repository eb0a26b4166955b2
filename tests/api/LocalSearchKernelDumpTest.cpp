// "dumpKernelFile" through the C interface: closing a model the local search
// applies to writes its kernel model as a program of the modeling language
// when the parameter is set, and nothing otherwise; the written program,
// run by vnrun, solves to the optimum the optimizer finds on the model; a
// file that cannot be opened fails neither the close nor the solve.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_kernel_dump_test {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Eight items, capacity 165: the best value is 309 (items 0, 1, 2, 3, 5).
struct Knapsack {
  int value = -1;
};

Knapsack buildKnapsack(VnOptimizer* o) {
  const std::int64_t weights[] = {23, 31, 29, 44, 53, 38, 63, 85};
  const std::int64_t values[] = {92, 57, 49, 68, 60, 43, 67, 84};
  std::vector<int> weighted;
  std::vector<int> valued;
  for (int i = 0; i < 8; ++i) {
    const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
    weighted.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, weights[i]), x));
    valued.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, values[i]), x));
  }
  const int weight = vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), 8);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, vn_create_int_constant(o, 165)));
  Knapsack k;
  k.value = vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), 8);
  vn_add_objective(o, k.value, VN_OBJECTIVE_MAXIMIZE);
  return k;
}

int exitStatus(const std::vector<std::string>& arguments, const fs::path& out) {
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen(out.c_str(), "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class LocalSearchKernelDumpTest : public ScratchFolderApiTest {};

TEST_F(LocalSearchKernelDumpTest, TheDumpedKnapsackSolvesToTheSameOptimum) {
  const OptimizerPtr o = createOptimizer();
  const Knapsack k = buildKnapsack(o.get());
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "timeLimit", 5);
  vn_attrs_set_string(params, "dumpKernelFile", file("kernel.vnm").c_str());
  vn_close(o.get());
  expectNoError();
  const std::string dump = readText(file("kernel.vnm"));
  ASSERT_EQ(dump.rfind("function model() {\n", 0), 0u) << dump;
  std::smatch objective;
  ASSERT_TRUE(std::regex_search(dump, objective, std::regex("\n    maximize n([0-9]+);"))) << dump;
  vn_solve(o.get());
  expectNoError();
  const std::int64_t best = vn_solution_int_value(vn_best_solution(o.get()), k.value);
  EXPECT_EQ(best, 309);

  // The program with an output function that prints the objective.
  std::ofstream(file("program.vnm"))
      << dump << "function output() { println(\"best \", n" << objective[1].str() << ".value); }\n";
  const fs::path out = folder_ / "program.out";
  ASSERT_EQ(exitStatus({VORLAN_VNRUN_PATH, file("program.vnm"), "vnTimeLimit=5", "vnNbThreads=1"}, out), 0)
      << readText(out);
  EXPECT_NE(readText(out).find("best " + std::to_string(best) + "\n"), std::string::npos) << readText(out);
}

TEST_F(LocalSearchKernelDumpTest, NothingIsWrittenUnlessTheFileIsNamed) {
  const OptimizerPtr o = createOptimizer();
  buildKnapsack(o.get());
  vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
  vn_attrs_set_int(vn_params(o.get()), "timeLimit", 1);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  EXPECT_TRUE(fs::is_empty(folder_));
}

// A folder, or a file in a folder that does not exist: the close and the
// solve go on, and no error is recorded.
TEST_F(LocalSearchKernelDumpTest, AFileThatCannotBeOpenedFailsNeitherTheCloseNorTheSolve) {
  for (const std::string& path : {file("missing/kernel.vnm"), folder_.string()}) {
    SCOPED_TRACE(path);
    const OptimizerPtr o = createOptimizer();
    const Knapsack k = buildKnapsack(o.get());
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
    vn_attrs_set_int(vn_params(o.get()), "timeLimit", 1);
    vn_attrs_set_string(vn_params(o.get()), "dumpKernelFile", path.c_str());
    vn_close(o.get());
    expectNoError();
    vn_solve(o.get());
    expectNoError();
    EXPECT_GT(vn_solution_int_value(vn_best_solution(o.get()), k.value), 0);
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
  }
}

}  // namespace local_search_kernel_dump_test
}  // namespace vorlan::test
