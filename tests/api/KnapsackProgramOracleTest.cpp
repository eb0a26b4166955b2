// Random 0-1 knapsacks written as modeler programs and run in-process
// through the C interface, against the dynamic-programming optimum.
//
// Each instance (20 items, weights and values in [1, 100], a capacity in
// [1, total weight], fixed seed) becomes a program whose output prints the
// chosen items and the total value on the io module's standard output. The
// run ends as soon as it reaches the optimum, given as objective threshold. The printed value must equal the
// optimum and the printed items must add up to it within the capacity.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "api/MinlpKnapsackSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace knapsack_program_oracle_test {

// The threshold ends a run at the optimum: the limit only keeps a failing
// run from hanging.
const std::string kTimeLimit = "vnTimeLimit=" + std::to_string(kProofAllowance);

namespace fs = std::filesystem;

constexpr int kInstances = 50;
constexpr int kItems = 20;

using minlp_knapsack_support::Knapsack;

Knapsack randomKnapsack(std::mt19937_64& random) {
  std::uniform_int_distribution<std::int64_t> draw(1, 100);
  Knapsack k;
  std::int64_t totalWeight = 0;
  for (int i = 0; i < kItems; ++i) {
    k.weights.push_back(draw(random));
    k.values.push_back(draw(random));
    totalWeight += k.weights.back();
  }
  k.capacity = std::uniform_int_distribution<std::int64_t>(1, totalWeight)(random);
  return k;
}

std::string list(const std::vector<std::int64_t>& numbers) {
  std::string text = "{";
  for (std::size_t i = 0; i < numbers.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
  return text + "}";
}

std::string program(const Knapsack& k) {
  return "function input() {\n"
         "  weights = " + list(k.weights) + ";\n"
         "  values = " + list(k.values) + ";\n"
         "  capacity = " + std::to_string(k.capacity) + ";\n"
         "}\n"
         "function model() {\n"
         "  x[i in 0...weights.count()] <- bool();\n"
         "  constraint sum[i in 0...weights.count()](weights[i] * x[i]) <= capacity;\n"
         "  total <- sum[i in 0...weights.count()](values[i] * x[i]);\n"
         "  maximize total;\n"
         "}\n"
         "function output() {\n"
         "  for [i in 0...weights.count()] { if (x[i].value == 1) println(\"item \", i); }\n"
         "  println(\"value \", total.value);\n"
         "}\n";
}

// What the output printed: the chosen items, then the value.
struct Printed {
  std::vector<std::size_t> items;
  std::int64_t value = -1;
};

Printed parse(const std::string& output) {
  Printed printed;
  std::istringstream lines(output);
  std::string word;
  std::int64_t number = 0;
  while (lines >> word >> number) {
    if (word == "item") printed.items.push_back(static_cast<std::size_t>(number));
    if (word == "value") printed.value = number;
  }
  return printed;
}

VnmReference* refOf(const VnmData& d) {
  return reinterpret_cast<VnmReference*>(static_cast<std::uintptr_t>(d.value));
}

// Each test writes its program into a folder of its own, so that two test
// runs on one machine never read each other's programs.
class KnapsackProgramOracleTest : public ScratchFolderApiTest {
protected:
  void SetUp() override {
    ScratchFolderApiTest::SetUp();
    directory = folder_;
  }

  // Runs the program on a new modeler and optimizer; returns what it
  // printed, or the recorded error.
  std::string run(const std::string& source, const std::string& threshold) {
    const fs::path path = directory / "knapsack.vnm";
    std::ofstream(path) << source;
    VnmModeler* modeler = vnm_create_modeler();
    const VnmData module = vnm_load_module_from_file(modeler, "knapsack", path.c_str());
    const VnmData optimizer = vnm_create_optimizer(modeler);
    vnm_inc_ref(refOf(optimizer));
    std::string args;
    for (const std::string& argument : {std::string("vnVerbosity=0"), std::string(kTimeLimit),
                                        "vnObjectiveThreshold=" + threshold}) {
      args += argument + '\0';
    }
    ::testing::internal::CaptureStdout();
    vnm_module_run(refOf(module), refOf(optimizer), args.data(), static_cast<int>(args.size()));
    const std::string output = ::testing::internal::GetCapturedStdout();
    const TakenError error = takeLastError();
    vnm_dec_ref(refOf(optimizer));
    vnm_delete_modeler(modeler);
    return error.pending ? "error: " + error.message : output;
  }

  fs::path directory;
};

TEST_F(KnapsackProgramOracleTest, PrintedValueIsTheDynamicProgrammingOptimum) {
  std::mt19937_64 random(20261218);
  for (int instance = 0; instance < kInstances; ++instance) {
    const Knapsack k = randomKnapsack(random);
    const std::int64_t best = k.dynamicProgrammingOptimum();
    const std::string output = run(program(k), std::to_string(best));
    const Printed printed = parse(output);
    std::int64_t weight = 0;
    std::int64_t value = 0;
    for (const std::size_t i : printed.items) {
      ASSERT_LT(i, k.weights.size()) << output;
      weight += k.weights[i];
      value += k.values[i];
    }
    EXPECT_EQ(printed.value, best) << "instance " << instance << ": " << k << "\n" << output;
    EXPECT_EQ(value, printed.value) << "instance " << instance << ": " << k << "\n" << output;
    EXPECT_LE(weight, k.capacity) << "instance " << instance << ": " << k << "\n" << output;
  }
}

}  // namespace
}  // namespace vorlan::test
