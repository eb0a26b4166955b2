// Helpers of the C interface tests: reading the calling thread's last error
// as values, and an optimizer that is deleted with the test.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "vorlan/vorlan.h"

namespace vorlan::test {

// The time limit of a solve whose test asserts what the engines prove or
// reach by themselves (OPTIMAL, the optimum, an inconsistency). Such a solve
// ends at its proof, so the limit only keeps a failing run from hanging; it
// stays far above what a quiet machine needs, since the suite also runs on
// machines loaded several times over, where a tight limit races the clock.
inline constexpr int kProofAllowance = 300;

// The calling thread's last error, taken with vn_check_last_error (which
// clears the pending flag).
struct TakenError {
  bool pending = false;
  int code = -1;
  std::string message;
  std::string file;
  std::string function;
  int line = 0;
  void* data = nullptr;
};

inline TakenError takeLastError() {
  VnLastError e{};
  TakenError taken;
  taken.pending = vn_check_last_error(&e);
  taken.code = e.code;
  taken.message = e.message != nullptr ? e.message : "";
  taken.file = e.file != nullptr ? e.file : "";
  taken.function = e.function != nullptr ? e.function : "";
  taken.line = e.line;
  taken.data = e.data;
  return taken;
}

// Expects exactly one pending error with this code, message and function.
inline void expectError(int code, const std::string& message, const std::string& function) {
  const TakenError e = takeLastError();
  EXPECT_TRUE(e.pending) << "no error pending; expected: " << message;
  EXPECT_EQ(e.code, code);
  EXPECT_EQ(e.message, message);
  EXPECT_EQ(e.function, function);
  EXPECT_EQ(e.file, "src/api/entrypoint");
  EXPECT_FALSE(vn_check_last_error(nullptr)) << "the flag was not cleared";
}

inline void expectNoError() {
  const TakenError e = takeLastError();
  EXPECT_FALSE(e.pending) << "unexpected error: " << e.message << " (" << e.function << ")";
}

struct OptimizerDeleter {
  void operator()(VnOptimizer* o) const { vn_delete_optimizer(o); }
};
using OptimizerPtr = std::unique_ptr<VnOptimizer, OptimizerDeleter>;

inline OptimizerPtr createOptimizer() {
  OptimizerPtr o(vn_create_optimizer());
  EXPECT_NE(o, nullptr);
  return o;
}

// Solves the closed model of `o` quietly on `threads` threads within
// `timeLimit` seconds; an error pending after the solve fails the test.
inline void solveQuietly(VnOptimizer* o, int threads, int timeLimit) {
  VnAttributes* parameters = vn_params(o);
  vn_attrs_set_int(parameters, "verbosity", 0);
  vn_attrs_set_int(parameters, "nbThreads", threads);
  vn_attrs_set_int(parameters, "timeLimit", timeLimit);
  vn_solve(o);
  expectNoError();
}

// A fresh optimizer that has read the model file at `path` (the advanced
// formats on, so an LP file is read as one) and solved it quietly on
// `threads` threads within `timeLimit` seconds, without the local search
// ("ls" 0) unless `localSearch`; an error pending after the load or after
// the solve fails the test.
inline OptimizerPtr solveModelFile(const std::string& path, int threads, int timeLimit, bool localSearch = true) {
  OptimizerPtr o = createOptimizer();
  vn_attrs_set_bool(vn_params(o.get()), "useAdvancedFormats", true);
  vn_load_environment(o.get(), path.c_str());
  expectNoError();
  if (!localSearch) vn_attrs_set_int(vn_params(o.get()), "ls", 0);
  solveQuietly(o.get(), threads, timeLimit);
  return o;
}

// The status, the first objective's value and its bound of a solve.
struct FileSolveOutcome {
  int status = -1;
  double value = 0.0;
  double bound = 0.0;
};

// solveModelFile within `seconds` (kProofAllowance by default), read back
// as an outcome.
inline FileSolveOutcome solveModelFileOutcome(const std::string& path, int threads, bool localSearch,
                                              int seconds = kProofAllowance) {
  OptimizerPtr o = solveModelFile(path, threads, seconds, localSearch);
  FileSolveOutcome out;
  VnSolution* solution = vn_best_solution(o.get());
  out.status = vn_solution_status(solution);
  out.value = vn_solution_double_value(solution, vn_objective(o.get(), 0));
  out.bound = vn_solution_double_objective_bound(solution, 0);
  return out;
}

// Every test starts and ends with no callback and nothing pending.
class ApiTest : public ::testing::Test {
protected:
  void SetUp() override {
    vn_set_exception_callback(nullptr, nullptr);
    vn_check_last_error(nullptr);
  }
  void TearDown() override {
    vn_set_exception_callback(nullptr, nullptr);
    expectNoError();
  }
};

// An api test with a folder of its own for the files it writes, made under
// `scratchRoot()` before each test and removed after it.
class ScratchFolderApiTest : public ApiTest {
protected:
  void SetUp() override {
    ApiTest::SetUp();
    std::string pattern = (scratchRoot() / "vorlan-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    ApiTest::TearDown();
  }
  virtual std::filesystem::path scratchRoot() const { return std::filesystem::temp_directory_path(); }
  std::string file(const std::string& name) const { return (folder_ / name).string(); }
  // Writes `text` to the file `name` of the folder; its path.
  std::filesystem::path writeFile(const std::string& name, const std::string& text) const {
    const std::filesystem::path path = folder_ / name;
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path;
  }

  std::filesystem::path folder_;
};

// The names of vn_attrs_to_string's "name = value" lines, in its order.
inline std::vector<std::string> attributeNames(VnAttributes* attributes) {
  const int length = vn_attrs_to_string(attributes, nullptr, 0);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
  vn_attrs_to_string(attributes, text.data(), static_cast<int>(text.size()));
  std::vector<std::string> names;
  std::istringstream lines(text.c_str());
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find(" = ");
    if (equals != std::string::npos) names.push_back(line.substr(0, equals));
  }
  return names;
}

}  // namespace vorlan::test
