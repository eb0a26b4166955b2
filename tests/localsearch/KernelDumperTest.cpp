// The kernel dump: the node lines of each kind, the layout of the model
// and param functions, the environment's dump of "dumpKernelFile", and the
// oracle: the dumped program of random scalar models, run by vnrun, builds
// a model whose expressions take the kernel's values at random points.
#include "localsearch/KernelDumper.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/LsEnvironment.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/LsSolverFixture.h"
#include "localsearch/ModelKernel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "model/ExprType.h"
#include "model/ModelTestSupport.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace kernel_dumper_test {

namespace fs = std::filesystem;

// The infinities serve below as neutral constants, -kInf for a max and kInf for a min: there is
// then no constant operand to write.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One node of a kernel written by hand. A node's number is its position in the vector of rows, and
// children refer to these numbers. Trailing members may be left out of the braces: a leaf then has
// no children, no coefficients and the constant 0.
struct Row {
  NodeKind kind;
  std::uint8_t valueType;  // 0 boolean, 1 integer, 2 double
  double lo;
  double hi;
  std::vector<NodeIndex> children = {};
  std::vector<double> coefficients = {};
  // The value of a constant node; for sums, products, extremes and xor, the operand that the dump
  // writes ahead of the children.
  double constant = 0;
};

// Adds one entry per row to each node column, so the columns keep equal length and position i
// describes node i throughout. Constraints and objectives are not set; a caller fills them in
// before moving the builder into a KernelDag.
KernelDagBuilder builderOf(const std::vector<Row>& rows) {
  KernelDagBuilder b;
  for (const Row& row : rows) {
    b.kinds.push_back(row.kind);
    b.valueTypes.push_back(row.valueType);
    b.lowerBounds.push_back(row.lo);
    b.upperBounds.push_back(row.hi);
    b.children.emplace_back();
    for (const NodeIndex c : row.children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    for (const double x : row.coefficients) b.coefficients.back().push_back(x);
    b.constantValues.push_back(row.constant);
    b.changedBits.push_back(0);
    b.keepMarks.push_back(0);
  }
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  return b;
}

// The dump line of a single node. The stream is set to 17 significant digits, enough to recover
// any double exactly on reading; 0.1 therefore appears as 0.10000000000000001.
std::string nodeLine(const KernelDag& kernel, const LoadableSolution& solution, NodeIndex node) {
  std::ostringstream os;
  os.precision(17);
  KernelDumper(kernel, solution).writeNodeLine(os, node);
  return os.str();
}

// Reads the whole file byte for byte. A file that cannot be opened gives an empty string, the same
// as an empty file.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A directory of the test's own, removed with its content.
class ScratchDirectory {
public:
  // The process id in the name keeps test processes that run at the same time apart. Removing
  // first clears what an earlier process with the same id may have left, and does nothing if the
  // path is absent.
  explicit ScratchDirectory(const std::string& name)
      : path_(fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDirectory() {
    // With an error code, a failed removal is not thrown as a filesystem_error; an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

TEST(KernelDumperTest, NodeLinesOfEachForm) {
  // One more than the largest 64-bit integer and exactly representable as a double, which puts it
  // just outside the range of integer output.
  const double big = 9223372036854775808.0;  // 2^63
  const std::vector<Row> rows = {
      {kind::kBoolean, 0, 0, 1},                                // 0
      {kind::kBoolean, 0, 0, 1},                                // 1
      {kind::kInteger, 1, -3, 7},                               // 2
      {kind::kFloat, 2, 0.1, 2.25},                             // 3
      {kind::kConstant, 2, 2.5, 2.5, {}, {}, 2.5},              // 4
      {kind::kSum, 1, -3, 9, {0, 1, 2}, {}, 0},                 // 5
      {kind::kMax, 2, 0.1, 2.5, {3, 4}, {}, -kInf},             // 6
      {kind::kMax, 2, 1.5, 2.5, {3, 4}, {}, 1.5},               // 7
      {kind::kScalarSum, 1, -17, 8, {0, 2}, {2, -3}, 4},        // 8
      {kind::kScalarSum, 2, 0, 2, {3}, {0.5}, 0},               // 9
      {kind::kLeq, 0, 0, 1, {2, 5}},                            // 10
      {kind::kMin, 1, -3, 7, {2, 5}, {}, big},                  // 11
      {kind::kMin, 1, -3, 7, {2, 5}, {}, kNaN},                 // 12
      {kind::kProduct, 1, -21, 49, {2, 2}, {}, 1},              // 13
      {kind::kNot, 0, 0, 1, {0}},                               // 14
      {kind::kIf, 1, -3, 9, {0, 2, 5}},                         // 15
      {kind::kDoubleSqrt, 2, 0, 2, {3}},                        // 16
      {kind::kIntervalEq, 0, 0, 1},                             // 17
      {kind::kScalarMax, 1, 0, 7, {2}, {big}, -big},            // 18
      {kind::kXor, 0, 0, 1, {0, 1}, {}, 0},                     // 19
      {kind::kMin, 2, -kInf, 2.5, {3, 4}, {}, kInf},            // 20
  };
  KernelDagBuilder b = builderOf(rows);
  b.objectives = {5};
  b.objectiveDirections = {0};
  const KernelDag kernel(std::move(b));
  const RootSolution solution(kernel);
  const struct {
    NodeIndex node;
    std::string head;  // the line up to the description
  } cases[] = {
      // A boolean decision: the name, an empty argument list, its description.
      {0, "    n0 <- bool()"},
      // Bounds of the numeric decisions as doubles, 17 digits.
      {2, "    n2 <- int(-3, 7);"},
      {3, "    n3 <- float(0.10000000000000001, 2.25);"},
      {4, "    n4 <- 2.5;"},
      // An integer sum whose constant is 0 writes it first.
      {5, "    n5 <- sum(0, n0, n1, n2)"},
      // A double max without a constant operand writes none.
      {6, "    n6 <- max(n3, n4)"},
      {7, "    n7 <- max(1.5, n3, n4)"},
      // Weighted kinds: coefficient, " * n", child; as integers in integer form.
      {8, "    n8 <- sum(4, 2 * n0, -3 * n2)"},
      {9, "    n9 <- sum(0, 0.5 * n3)"},
      {10, "    n10 <- leq(n2, n5)"},
      // An integer constant at 2^63 is the integer infinity: not written.
      {11, "    n11 <- min(n2, n5)"},
      // NaN is the undefined integer.
      {12, "    n12 <- min(-9223372036854775808, n2, n5)"},
      {13, "    n13 <- prod(1, n2, n2)"},
      {14, "    n14 <- not(n0)"},
      {15, "    n15 <- iif(n0, n2, n5)"},
      {16, "    n16 <- sqrt(n3)"},
      // A coefficient at 2^63 saturates; a constant at -2^63 is not written.
      {18, "    n18 <- max(9223372036854775807 * n2)"},
      {19, "    n19 <- xor(0, n0, n1)"},
      // A double infinity is not written.
      {20, "    n20 <- min(n3, n4)"},
  };
  for (const auto& c : cases) {
    const std::string line = nodeLine(kernel, solution, c.node);
    // A head that ends in ';' is the complete line, as for the constant n4. Otherwise the kernel's
    // own description is appended, so its wording is not repeated in the table: node 0 expects "n0
    // <- bool()" followed by "; // " and the description.
    const bool plain = c.head.back() == ';';
    EXPECT_EQ(line, plain ? c.head : c.head + "; // " + kernel.describeNode(c.node)) << "node " << c.node;
  }
  // A kind the language cannot rebuild is a call of its error function.
  EXPECT_EQ(nodeLine(kernel, solution, 17),
            std::string("    n17 <- error(\"") + kernelKindName(kind::kIntervalEq) +
                " isn't supported in kernel dump\");");
}

TEST(KernelDumperTest, TwentyOneChildrenBreakTheLineAfterTheOpeningAndTheTwentiethChild) {
  std::vector<Row> rows(21, Row{kind::kBoolean, 0, 0, 1});
  std::vector<NodeIndex> all;
  for (NodeIndex i = 0; i < 21; ++i) all.push_back(i);
  rows.push_back({kind::kSum, 1, 0, 21, all, {}, 0});   // 21: with its constant
  rows.push_back({kind::kOr, 0, 0, 1, all});             // 22: without
  std::vector<NodeIndex> twenty(all.begin(), all.begin() + 20);
  rows.push_back({kind::kAnd, 0, 0, 1, twenty});         // 23: twenty children, one line
  KernelDagBuilder b = builderOf(rows);
  b.objectives = {21};
  b.objectiveDirections = {1};
  const KernelDag kernel(std::move(b));
  const RootSolution solution(kernel);
  // Becomes "n0, n1, ..., n19", the part common to the three expected lines. Node 23, with exactly
  // 20 children, stays on one line; a 21st child goes to a line of its own. The sum writes its
  // constant before the first break, so that break follows "0, "; the or has no constant and
  // breaks right after the parenthesis.
  std::string first20;
  for (int i = 0; i < 20; ++i) first20 += (i > 0 ? ", n" : "n") + std::to_string(i);
  EXPECT_EQ(nodeLine(kernel, solution, 21),
            "    n21 <- sum(0, \n        " + first20 + ",\n        n20); // " + kernel.describeNode(21));
  EXPECT_EQ(nodeLine(kernel, solution, 22),
            "    n22 <- or(\n        " + first20 + ",\n        n20); // " + kernel.describeNode(22));
  EXPECT_EQ(nodeLine(kernel, solution, 23), "    n23 <- and(" + first20 + "); // " + kernel.describeNode(23));
}

TEST(KernelDumperTest, ModelFunctionListsRanksConstraintsAndObjectives) {
  // Nodes are grouped by rank, and by number within a rank. n5 is written before n4 because
  // not(n0) has rank 1, while the leq reads the sum n3 and so has rank 2.
  KernelDagBuilder b = builderOf({
      {kind::kBoolean, 0, 0, 1},                    // 0
      {kind::kBoolean, 0, 0, 1},                    // 1
      {kind::kConstant, 1, 1, 1, {}, {}, 1},        // 2
      {kind::kSum, 1, 0, 2, {0, 1}, {}, 0},         // 3
      {kind::kLeq, 0, 0, 1, {3, 2}},                // 4
      {kind::kNot, 0, 0, 1, {0}},                   // 5
  });
  b.constraints = {4};
  // The objectives are written in the order of this list, not sorted by direction, and after the
  // constraints.
  b.objectives = {3, 5};
  b.objectiveDirections = {1, 0};
  const KernelDag kernel(std::move(b));
  const RootSolution solution(kernel);
  std::ostringstream os;
  KernelDumper(kernel, solution).writeModelFunction(os);
  // Takes the descriptions from the kernel, so this test fixes only the layout around them. The
  // constant n2 is written without one.
  const auto d = [&kernel](NodeIndex n) { return kernel.describeNode(n); };
  const std::string expected = "function model() {\n"
                               "    // rank 0, has 3 node(s)\n"
                               "    n0 <- bool(); // " + d(0) + "\n"
                               "    n1 <- bool(); // " + d(1) + "\n"
                               "    n2 <- 1;\n"
                               "\n"
                               "    // rank 1, has 2 node(s)\n"
                               "    n3 <- sum(0, n0, n1); // " + d(3) + "\n"
                               "    n5 <- not(n0); // " + d(5) + "\n"
                               "\n"
                               "    // rank 2, has 1 node(s)\n"
                               "    n4 <- leq(n3, n2); // " + d(4) + "\n"
                               "    constraint n4; // " + d(4) + "\n"
                               "    maximize n3; // " + d(3) + "\n"
                               "    minimize n5; // " + d(5) + "\n"
                               "}\n"
                               "\n";
  EXPECT_EQ(os.str(), expected);
}

TEST(KernelDumperTest, ParamFunctionWritesTheScalarDecisionsOfTheSolution) {
  KernelDagBuilder b = builderOf({
      {kind::kBoolean, 0, 0, 1},                // 0
      {kind::kFloat, 2, -2, 2},                 // 1
      {kind::kInteger, 1, -9, 9},               // 2
      {kind::kSum, 2, -11, 12, {0, 1, 2}, {}, 0},  // 3
  });
  b.objectives = {3};
  b.objectiveDirections = {0};
  const KernelDag kernel(std::move(b));
  RootSolution solution(kernel);
  // Positions follow the decision categories: booleans, integers, floats.
  ASSERT_EQ(solution.nbDecisions(), 3u);
  // The float is node 1 and the integer node 2, so positions differ from node numbers. The setters
  // below take positions; with another order they would give values to the wrong nodes, and these
  // assertions stop the test before that.
  ASSERT_EQ(solution.decisionNode(0), 0u);
  ASSERT_EQ(solution.decisionNode(1), 2u);
  ASSERT_EQ(solution.decisionNode(2), 1u);
  solution.setDecisionValue(0, 1);
  solution.setDecisionValue(1, -7);
  solution.setDoubleDecisionValue(2, 0.1);
  std::ostringstream os;
  os.precision(17);
  KernelDumper(kernel, solution).writeParamFunction(os);
  EXPECT_EQ(os.str(),
            "function param() {\n"
            "    n0.value = 1;\n"
            "    n2.value = -7;\n"
            "    n1.value = 0.10000000000000001;\n"
            "}\n");
}

// Collection and interval decisions are left out of param; the kinds the
// language cannot rebuild are error calls in model.
TEST(KernelDumperTest, EnvironmentDumpLeavesCollectionsAndIntervalsOutOfParam) {
  const ScratchDirectory scratch("kernel-dump-collections");
  const fs::path file = scratch.path() / "kernel.vnm";
  testing_ls::LsSolver solver;
  BModel& model = solver.model();
  const std::uint32_t b = solver.boolDecision();
  const std::uint32_t i = solver.intDecision(0, 4);
  const std::uint32_t list = solver.expression(op::kList, {solver.intConstant(4)});
  const std::uint32_t interval = solver.expression(op::kInterval, {solver.intConstant(0), solver.intConstant(9)});
  const std::uint32_t objective = solver.expression(
      op::kSum, {b, i, solver.expression(op::kCount, {list}), solver.expression(op::kStart, {interval})});
  model.addObjective(objective, ObjectiveDirection::Maximize);
  // Must be set before close(), which builds the environment and with it the file; the test reads
  // the file without asking for a dump itself.
  solver.parameters().setString("dumpKernelFile", file.string());
  LsEnvironment& environment = solver.close();
  ASSERT_TRUE(environment.applicable());
  const KernelDag& kernel = *environment.kernel();
  const std::string text = readText(file);
  const std::size_t param = text.find("function param() {\n");
  ASSERT_NE(param, std::string::npos) << text;
  // Assignments are searched for only from param onward. The error calls stand in model and are
  // looked for in the whole text.
  const std::string paramText = text.substr(param);
  std::size_t scalars = 0;
  for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
    const NodeKind k = kernel.kind[n];
    // The number is followed by ".value", so the text for n1 cannot match a line of n12.
    const std::string assignment = "    n" + std::to_string(n) + ".value = ";
    const bool written = paramText.find(assignment) != std::string::npos;
    if (k == kind::kList || k == kind::kInterval) {
      EXPECT_FALSE(written) << kernelKindName(k) << "\n" << text;
      EXPECT_NE(text.find("    n" + std::to_string(n) + " <- error(\"" + kernelKindName(k) +
                          " isn't supported in kernel dump\");"),
                std::string::npos)
          << text;
    } else if (k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat) {
      EXPECT_TRUE(written) << kernelKindName(k) << "\n" << text;
      ++scalars;
    }
  }
  // Keeps the test from passing on a kernel without scalar decisions; the Boolean and the integer
  // account for two.
  EXPECT_GE(scalars, 2u);
}

TEST(KernelDumperTest, EnvironmentDumpsOnlyWhenTheFileIsNamed) {
  const ScratchDirectory scratch("kernel-dump-named");
  const fs::path file = scratch.path() / "kernel.vnm";
  {
    testing_ls::LsSolver solver;
    solver.buildSmallKnapsack();
    LsEnvironment& environment = solver.close();
    ASSERT_TRUE(environment.applicable());
    EXPECT_TRUE(fs::is_empty(scratch.path()));
  }
  {
    // The file is truncated: nothing of its former content is left.
    std::ofstream(file) << std::string(100000, '#');
    testing_ls::LsSolver solver;
    solver.buildSmallKnapsack();
    solver.parameters().setString("dumpKernelFile", file.string());
    LsEnvironment& environment = solver.close();
    ASSERT_TRUE(environment.applicable());
    const std::string text = readText(file);
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with the phrase.
    EXPECT_EQ(text.rfind("function model() {\n    // rank 0, has ", 0), 0u) << text;
    // A dump shorter than the 100000 characters it replaces would leave some of them behind if the
    // file were not truncated.
    EXPECT_EQ(text.find('#'), std::string::npos);
    EXPECT_NE(text.find("\n    maximize n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n}\n\nfunction param() {\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");
  }
}

// A kernel model the search does not handle (a list drawn from an array of
// lists by a decision) is dumped too, its unhandled nodes as error calls.
TEST(KernelDumperTest, AKernelTheSearchDoesNotHandleIsDumpedToo) {
  const ScratchDirectory scratch("kernel-dump-unhandled");
  const fs::path file = scratch.path() / "kernel.vnm";
  testing_ls::LsSolver solver;
  const std::uint32_t first = solver.expression(op::kList, {solver.intConstant(3)});
  const std::uint32_t second = solver.expression(op::kList, {solver.intConstant(3)});
  const std::uint32_t lists = solver.expression(op::kArray, {first, second});
  const std::uint32_t which = solver.intDecision(0, 1);
  const std::uint32_t chosen = solver.expression(op::kAt, {lists, which});
  solver.model().addObjective(solver.expression(op::kCount, {chosen}), ObjectiveDirection::Maximize);
  solver.parameters().setString("dumpKernelFile", file.string());
  LsEnvironment& environment = solver.close();
  // The case needs both: a kernel that exists and an environment that does not apply to it.
  ASSERT_NE(environment.kernel(), nullptr);
  ASSERT_FALSE(environment.applicable());
  const std::string text = readText(file);
  EXPECT_EQ(text.rfind("function model() {\n", 0), 0u) << text;
  EXPECT_NE(text.find(" isn't supported in kernel dump\");"), std::string::npos) << text;
  EXPECT_NE(text.find("function param() {\n"), std::string::npos) << text;
}

// A path that cannot be opened is reported and changes nothing else: the
// environment applies and builds its tasks.
TEST(KernelDumperTest, AFileThatCannotBeOpenedIsReportedWithoutFailingTheSolve) {
  const ScratchDirectory scratch("kernel-dump-unopenable");
  // A named pipe is no file: opening it for writing would wait for a reader.
  const fs::path pipe = scratch.path() / "pipe";
  // The pipe must exist before the loop, or the third path would name a file that can simply be
  // created, and the dump would succeed.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The three paths are a file below a directory that does not exist, a directory itself, and the
  // pipe.
  for (const fs::path& path : {scratch.path() / "missing" / "kernel.vnm", scratch.path(), pipe}) {
    testing_ls::LsSolver solver;
    solver.buildSmallKnapsack();
    solver.parameters().setString("dumpKernelFile", path.string());
    LsEnvironment* environment = nullptr;
    ASSERT_NO_THROW(environment = &solver.close()) << path;
    ASSERT_TRUE(environment->applicable());
    // close() has already met the path without throwing; this direct call shows the failure as a
    // false result. Neither attempt may create the missing parent directory.
    EXPECT_FALSE(environment->dumpKernel(path.string())) << path;
    EXPECT_FALSE(fs::exists(scratch.path() / "missing"));
    EXPECT_FALSE(solver.createTasks(*environment, 1, 1).empty());
  }
}

// ---- Oracle ---------------------------------------------------------------

enum class Type : std::uint8_t { Bool, Int, Double };

struct Entry {
  std::uint32_t expression;
  Type type;
};

// Random scalar models over the kinds the dump rebuilds: decisions, sums,
// products, extremes, comparisons, logic, conditionals, distances, modulo
// and the double functions. The double functions get operands in their
// domains (sqrt of an absolute value, log of 1 + |x|, a division by
// 1/2 + |x|), so that every value is defined.
class RandomScalarModel {
public:
  explicit RandomScalarModel(std::mt19937& rng) : rng_(rng) {
    // Two decisions of each type come first, so pick finds a candidate of every type from the
    // first operator on. entries_ must receive them before addOperator runs, because operands are
    // drawn from it.
    for (int i = 0; i < 2; ++i) decisions_.push_back({m_.boolDecision(), Type::Bool});
    for (int i = 0; i < 2; ++i) decisions_.push_back({m_.intDecision(-6, 6), Type::Int});
    for (int i = 0; i < 2; ++i) decisions_.push_back({m_.floatDecision(-3.0, 3.0), Type::Double});
    entries_ = decisions_;
    const int count = 6 + static_cast<int>(rng_() % 10);
    for (int i = 0; i < count; ++i) addOperator();
    // The objective sums every numeric entry, decisions included, so it has at least four
    // operands. Boolean entries take part only through the operators that use them.
    std::vector<std::uint32_t> numeric;
    for (const Entry& e : entries_) {
      if (e.type != Type::Bool) numeric.push_back(e.expression);
    }
    m_.model.addObjective(m_.node(op::kSum, numeric), ObjectiveDirection::Minimize);
  }

  BModel& model() { return m_.model; }
  const std::vector<Entry>& decisions() const { return decisions_; }

private:
  std::uint32_t pick(Type type) {
    // Needs at least one entry of the type, as the remainder by the size of an empty list would
    // divide by zero; the decisions made in the constructor ensure it.
    std::vector<const Entry*> candidates;
    for (const Entry& e : entries_) {
      if (e.type == type) candidates.push_back(&e);
    }
    return candidates[rng_() % candidates.size()]->expression;
  }
  std::uint32_t pickNumeric() { return pick(rng_() % 3 == 0 ? Type::Double : Type::Int); }
  std::uint32_t pickAny() {
    // One draw serves both comparisons, which gives the three types equal shares; a new draw for
    // each comparison would not.
    const std::uint32_t r = rng_() % 3;
    return pick(r == 0 ? Type::Bool : r == 1 ? Type::Int : Type::Double);
  }
  std::uint32_t constant(Type type) {
    // The remainder is made signed before 8 is taken off, so that results can be negative: 3 gives
    // (3 - 8) / 4 = -1.25. Doubles run from -2 to 2 in quarters, which are exact in binary;
    // integers run from -4 to 4.
    if (type == Type::Double) return m_.real(static_cast<double>(static_cast<int>(rng_() % 17) - 8) / 4);
    return m_.integer(static_cast<std::int64_t>(rng_() % 9) - 4);
  }
  // The entry's type is the one the model infers.
  void add(std::uint8_t code, const std::vector<std::uint32_t>& operands) {
    const std::uint32_t e = m_.node(code, operands);
    const ExprType t = m_.typeOf(e);
    // Whatever is neither Double nor Bool is entered as Int. The operators that follow can pick
    // the new entry, which is how nested expressions arise.
    entries_.push_back({e, t == ExprType::Double ? Type::Double : t == ExprType::Bool ? Type::Bool : Type::Int});
  }
  // Built with m_.node and not with add, so the absolute value is no entry and later operators
  // cannot pick it.
  std::uint32_t absolute(std::uint32_t x) { return m_.node(op::kAbs, {x}); }

  void addOperator() {
    switch (rng_() % 14) {
      case 0: case 1: {
        std::vector<std::uint32_t> operands;
        const int n = 1 + static_cast<int>(rng_() % 3);
        for (int i = 0; i < n; ++i) operands.push_back(rng_() % 4 == 0 ? constant(Type::Int) : pickAny());
        // One to three operands are followed by a numeric one, so these operators get at least two
        // operands and never Booleans alone.
        operands.push_back(pickNumeric());
        const std::uint8_t codes[] = {op::kSum, op::kProd, op::kMax, op::kMin};
        add(codes[rng_() % 4], operands);
        break;
      }
      case 2: {
        // A weighted sum: constants times decisions.
        std::vector<std::uint32_t> terms;
        for (int i = 0; i < 3; ++i) {
          // The same decision may be drawn more than once and a constant may be 0, so repeated and
          // vanishing terms can occur.
          const Entry& d = decisions_[rng_() % decisions_.size()];
          terms.push_back(m_.node(op::kProd, {constant(rng_() % 3 == 0 ? Type::Double : Type::Int), d.expression}));
        }
        add(op::kSum, terms);
        break;
      }
      case 3: {
        const std::uint8_t codes[] = {op::kEq, op::kNeq, op::kLeq, op::kGeq, op::kLt, op::kGt};
        add(codes[rng_() % 6], {pickNumeric(), rng_() % 2 == 0 ? pickNumeric() : constant(Type::Int)});
        break;
      }
      case 4: {
        const std::uint8_t codes[] = {op::kAnd, op::kOr, op::kXor};
        add(codes[rng_() % 3], {pick(Type::Bool), pick(Type::Bool), pick(Type::Bool)});
        break;
      }
      case 5: add(op::kNot, {pick(Type::Bool)}); break;
      case 6: {
        // Drawn once, so that both branches are picked with the same type.
        const Type type = rng_() % 2 == 0 ? Type::Int : Type::Double;
        add(op::kIf, {pick(Type::Bool), pick(type), pick(type)});
        break;
      }
      case 7: add(rng_() % 2 == 0 ? op::kDist : op::kSub, {pickNumeric(), pickNumeric()}); break;
      case 8: add(op::kAbs, {pickNumeric()}); break;
      // The divisor is 2, 3 or 4 and so never zero, while the dividend may be negative.
      case 9: add(op::kMod, {pick(Type::Int), m_.integer(2 + static_cast<std::int64_t>(rng_() % 3))}); break;
      case 10: add(op::kDiv, {pickNumeric(), m_.node(op::kSum, {m_.real(0.5), absolute(pickNumeric())})}); break;
      case 11: {
        const std::uint8_t codes[] = {op::kFloor, op::kCeil, op::kRound};
        add(codes[rng_() % 3], {pick(Type::Double)});
        break;
      }
      case 12: {
        // Drawn before the function is chosen. For exp, the factor 0.25 holds the exponent down: a
        // float decision in [-3, 3] gives at most 0.75, though larger operands may be picked.
        const std::uint32_t x = pickNumeric();
        switch (rng_() % 5) {
          case 0: add(op::kSqrt, {absolute(x)}); break;
          case 1: add(op::kLog, {m_.node(op::kSum, {m_.integer(1), absolute(x)})}); break;
          case 2: add(op::kExp, {m_.node(op::kProd, {m_.real(0.25), x})}); break;
          case 3: add(op::kCos, {x}); break;
          default: add(op::kSin, {x}); break;
        }
        break;
      }
      // The exponent is the integer 2 or 3, for which a negative base is defined too.
      default: add(op::kPow, {pickNumeric(), m_.integer(2 + static_cast<std::int64_t>(rng_() % 2))});
    }
  }

  // A reference and not a copy, so models built in turn continue one sequence and differ, as do
  // the caller's own draws. The generator must outlive this object.
  std::mt19937& rng_;
  ModelBuilder m_;
  std::vector<Entry> decisions_;
  std::vector<Entry> entries_;
};

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// vnrun on `program` with `arguments`, standard output and error to files.
RunResult runProgram(const fs::path& directory, const fs::path& program, const std::vector<std::string>& arguments) {
  const fs::path outPath = directory / "run.out";
  const fs::path errPath = directory / "run.err";
  // words owns the strings and argv points into them, so words must not change once argv is
  // filled. execv wants pointers to writable characters and a null pointer at the end.
  std::vector<std::string> words = {VORLAN_VNRUN_PATH, program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  // The child redirects its output before the program takes over. It leaves with _exit because
  // exit would run the test process's handlers and flush its copied buffers. Status 127 tells that
  // a redirection or execv failed; on success execv does not return.
  if (pid == 0) {
    if (std::freopen(outPath.c_str(), "w", stdout) == nullptr || std::freopen(errPath.c_str(), "w", stderr) == nullptr) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int waitStatus = 0;
  // The output files are complete only once the child has ended, so they are read after this wait.
  waitpid(pid, &waitStatus, 0);
  RunResult r;
  // A child ended by a signal gives 128 plus the signal's number, as a shell does: 11 gives 139. A
  // crash is thus not taken for status 0.
  r.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
  r.out = readText(outPath);
  r.err = readText(errPath);
  return r;
}

// "n<id> <value>" lines of the program's output.
std::map<NodeIndex, double> parseValues(const std::string& out) {
  std::map<NodeIndex, double> values;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 3 || line[0] != 'n') continue;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string text = line.substr(space + 1);
    double v = 0;
    if (text == "true") {
      v = 1;
    } else if (text == "false") {
      v = 0;
    } else {
      char* end = nullptr;
      v = std::strtod(text.c_str(), &end);
      // strtod leaves end at the start of the text when it could read no number; such a line is
      // skipped.
      if (end == text.c_str()) continue;
    }
    // For "n12 true" the space is at position 3, so substr(1, 2) gives "12" and node 12 gets the
    // value 1. A node printed twice keeps its last value.
    values[static_cast<NodeIndex>(std::stoul(line.substr(1, space - 1)))] = v;
  }
  return values;
}

bool isScalarDecision(NodeKind k) { return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat; }

TEST(KernelDumperTest, OracleTheDumpedProgramEvaluatesAsTheKernel) {
  const ScratchDirectory scratch("kernel-dump-oracle");
  // The seed is fixed and the generator is shared by all rounds, so the rounds differ from each
  // other but repeat from run to run.
  std::mt19937 rng(20270101);
  int compared = 0;
  for (int round = 0; round < 12; ++round) {
    RandomScalarModel random(rng);
    testing_kernel::ConvertedModel converted(random.model());
    const std::unique_ptr<KernelDag> kernel = converted.kernel();
    // A random point in the root solution: the param function gives it to
    // the program's decisions.
    RootSolution root(*kernel);
    for (std::uint32_t p = 0; p < root.nbDecisions(); ++p) {
      const NodeIndex node = root.decisionNode(p);
      const double lo = kernel->minBound[node];
      const double hi = kernel->maxBound[node];
      if (kernel->valueType[node] == KernelDag::kFloatType) {
        // One of 25 evenly spaced points, both bounds included: in [-3, 3] a draw of 5 gives -3 +
        // 5/24 * 6 = -1.75.
        root.setDoubleDecisionValue(p, lo + static_cast<double>(rng() % 25) / 24 * (hi - lo));
      } else {
        // Counts the integers from lo to hi with both ends: 13 for [-6, 6], 2 for a Boolean. This
        // needs finite, integral bounds.
        const auto span = static_cast<std::uint32_t>(hi - lo) + 1;
        root.setDecisionValue(p, lo + static_cast<double>(rng() % span));
      }
    }
    std::ostringstream program;
    program.precision(17);
    const KernelDumper dumper(*kernel, root);
    dumper.writeModelFunction(program);
    dumper.writeParamFunction(program);
    program << "function output() {\n";
    for (NodeIndex n = 0; n < kernel->nbNodes; ++n) {
      // The same condition selects the nodes compared below; a node compared there but not printed
      // here would fail the assertion that it is found.
      if (kernel->valueClass[n] == 0) program << "    println(\"n" << n << " \", n" << n << ".value);\n";
    }
    program << "}\n";
    const fs::path path = scratch.path() / ("model" + std::to_string(round) + ".vnm");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the program is run.
    std::ofstream(path) << program.str();
    SCOPED_TRACE("program:\n" + program.str());

    const RunResult run = runProgram(scratch.path(), path, {"vnIterationLimit=0", "vnNbThreads=1", "vnVerbosity=0"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::map<NodeIndex, double> printed = parseValues(run.out);
    // The kernel evaluated at the decision values the program reports.
    Dag dag(*kernel);
    for (NodeIndex n = 0; n < kernel->nbNodes; ++n) {
      if (!isScalarDecision(kernel->kind[n])) continue;
      const auto found = printed.find(n);
      ASSERT_NE(found, printed.end()) << "n" << n << "\n" << run.out;
      // Using the reported value and not the one drawn above keeps the comparison valid even if
      // the program ends at another point than param gave.
      dag.values(n).value = found->second;
    }
    // Computes the other nodes by rank, so each finds its operands ready; the decision values must
    // be in place before.
    testing_kernel::initialiseInRankOrder(dag);
    for (NodeIndex n = 0; n < kernel->nbNodes; ++n) {
      if (kernel->valueClass[n] != 0) continue;
      const auto found = printed.find(n);
      ASSERT_NE(found, printed.end()) << "n" << n << "\n" << run.out;
      // The tolerance below is relative with a small absolute part: about 1e-7 for an expected
      // 100, and 1e-12 for an expected 0, where a relative one alone would allow no difference.
      const double expected = dag.value(n);
      const double got = found->second;
      // The program prints 15 significant digits.
      EXPECT_NEAR(got, expected, 1e-12 + 1e-9 * std::fabs(expected)) << "n" << n << " " << kernel->describeNode(n);
      ++compared;
    }
  }
  // Keeps the test from passing on rounds that compare next to nothing: over twelve rounds this
  // asks for an average above 12 values each.
  EXPECT_GT(compared, 150);
}

}  // namespace kernel_dumper_test
}  // namespace vorlan
