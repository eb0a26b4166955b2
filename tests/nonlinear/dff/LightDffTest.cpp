/*
 * Checks how a LightDff stores an expression graph in flat columns, and how its accessors,
 * consistency check and text dumps read them. Most graphs come from handBuiltDff, which takes node
 * rows, then constraint indices, then objectives, and yields the ranks, parents and variable lists
 * compared here. The twelve-node graph is shared by several tests, so a change to one of its rows
 * shifts expected columns, violation messages and report text together. Tables of cases hold a
 * builder function and its expected result, so each case gets a fresh graph.
 */
#include "nonlinear/dff/LightDff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/dff/HandBuiltDff.h"

namespace vorlan {
namespace light_dff_test {

using hand_built_dff::handBuiltDff;
using hand_built_dff::HandNode;
using hand_built_dff::HandObjective;
using T = DffNodeType;

// Serves for the open ends of bounds; the report prints them as inf and -inf.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Twelve nodes over three ranks: the leaves 0..6 and 9, then Sum, SSum and
// the objective Prod, then the constraint Leq.
LightDff twelveNodes() {
  // A row gives type, lower bound, upper bound, operands, coefficients and the integer flag, with
  // trailing fields left at their defaults. Operands are row indices, so inserting or moving a row
  // means renumbering them as well as the constraint {10} and the objective {11, true}. Node 8 has
  // two operands but three coefficients: 2 and 3 multiply nodes 4 and 6, and the last, 5, is the
  // constant term, as the report's "5 2*#4 3*#6" shows.
  return handBuiltDff(
      {
          {T::Float, 0, 10},
          {T::Float, -1, 1},
          {T::Int, 0, 1, {}, {}, true},
          {T::Int, 0, 2, {}, {}, true},
          {T::Cte, 2.5, 2.5, {}, {2.5}},
          {T::Float, -kInf, kInf},
          {T::Float, 0, 1e10},
          {T::Sum, -kInf, kInf, {3, 5}, {0}},
          {T::SSum, 10, kInf, {4, 6}, {2, 3, 5}},
          {T::CteA, 1, 3, {}, {1, 2, 3}},
          {T::Leq, 0, 1, {7, 8}, {}, true},
          {T::Prod, -10, 10, {0, 1}, {1}},
      },
      {10}, {{11, true}});
}

// Pins the numeric codes as well as the names, because the columns store types as plain numbers.
// Inserting an enumerator in the middle would shift the later codes and fail here.
TEST(LightDffTest, NodeTypeNamesFollowTheCodes) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "Float"}, {1, "Int"},    {2, "Cte"},    {3, "Sum"},    {4, "SSum"},  {5, "Prod"},    {6, "Div"},
      {7, "Pow"},   {8, "Sqrt"},   {9, "Exp"},    {10, "Log"},   {11, "Sin"},  {12, "Cos"},    {13, "Tan"},
      {14, "Abs"},  {15, "Min"},   {16, "Max"},   {17, "SMin"},  {18, "SMax"}, {19, "If"},     {20, "Eq"},
      {21, "Neq"},  {22, "Leq"},   {23, "Lt"},    {24, "Geq"},   {25, "Gt"},   {26, "Or"},     {27, "And"},
      {28, "Xor"},  {29, "Not"},   {30, "Ceil"},  {31, "Floor"}, {32, "Round"}, {33, "Mod"},   {34, "Pw"},
      {35, "CteA"}, {36, "1DArr"}, {37, "NDArr"}, {38, "CompA"}, {39, "At"},   {40, "Lift"},   {41, "Ext"},
      {42, "ExtCall"}, {43, ""},   {-1, ""},      {1000, ""},
  };
  // Codes just outside the range, 43 and -1, and the distant 1000 give an empty name.
  for (const auto& [code, name] : cases) EXPECT_EQ(nodeTypeName(code), name) << "code " << code;
  // Ties the enumerators to the table: the printed name 1DArr cannot be a C++ identifier, hence
  // OneDArr.
  EXPECT_EQ(dffCode(DffNodeType::OneDArr), 36);
  EXPECT_EQ(dffCode(DffNodeType::ExtCall), 42);
}

TEST(LightDffTest, EmptyRecordHasItsDefaults) {
  const LightDff dff;
  EXPECT_EQ(dff.nbNodes, 0u);
  EXPECT_EQ(dff.nbRanks, 0u);
  EXPECT_EQ(dff.nbObjectives, 0u);
  EXPECT_EQ(dff.nbVariables, 0u);
  EXPECT_TRUE(dff.types.empty());
  EXPECT_TRUE(dff.operands.empty());
  EXPECT_TRUE(dff.integerArrays.empty());
  // The standard leaves the initial bucket count to the library, so only a lower bound is checked.
  EXPECT_GE(dff.integerArrays.bucket_count(), 8u);
  EXPECT_EQ(dff.floatArrays.max_load_factor(), 1.0f);
  EXPECT_EQ(dff.continuousReady, 1);
  EXPECT_EQ(dff.wellPosed, 1);
  EXPECT_EQ(dff.convexityStatus, 1u);
  EXPECT_EQ(dff.convexityStatusFixedIntegers, 1u);
  EXPECT_EQ(dff.hasLiftedNodes, 0);
  EXPECT_EQ(dff.hasPwModXor, 0);
  EXPECT_EQ(dff.isLp, 0);
  EXPECT_EQ(dff.isMipRepresentable, 0);
  EXPECT_EQ(dff.isLinear, 0);
}

// A memberwise move would copy the plain counter nbNodes and leave it at 2 beside emptied columns.
// The source must instead end up as a consistent empty record, counter included.
TEST(LightDffTest, MoveLeavesTheSourceEmpty) {
  LightDff source;
  source.nbNodes = 2;
  source.types = {dffCode(DffNodeType::Float), dffCode(DffNodeType::CompA)};
  source.lower = {0.0, 1.0};
  source.isInteger = {false, true};
  // The repeated 4 matters: valueAt(2) must count positions in the full sequence 4, 4, 7 and give
  // 7, whereas the distinct values alone have no index 2.
  source.integerArrays.emplace(1, DffIntegerArray::fromValues(std::vector<std::int64_t>{4, 4, 7}));
  source.externalFunctions.emplace(0, ExternalFunctionEntry{[](const std::vector<double>& x) { return x[0] * 2; }, {}});

  const LightDff moved(std::move(source));
  EXPECT_EQ(moved.nbNodes, 2u);
  EXPECT_EQ(moved.nodeType(1), 38);
  EXPECT_TRUE(moved.isIntegerNode(1));
  EXPECT_EQ(moved.integerArray(1).valueAt(2), 7);
  EXPECT_EQ(moved.externalFunction(0).value({3.0}), 6.0);

  EXPECT_EQ(source.nbNodes, 0u);  // NOLINT(bugprone-use-after-move): the moved-from state is specified
  EXPECT_TRUE(source.types.empty());
  EXPECT_TRUE(source.lower.empty());
  EXPECT_TRUE(source.isInteger.empty());
  EXPECT_TRUE(source.integerArrays.empty());
  EXPECT_TRUE(source.externalFunctions.empty());
  // The emptied map must also keep the bucket minimum of a freshly built record, not just have no
  // entries.
  EXPECT_GE(source.externalFunctions.bucket_count(), 8u);
}

TEST(LightDffTest, HandBuiltGraphsHoldTheInvariants) {
  struct Case {
    const char* name;
    std::function<LightDff()> build;
    std::uint64_t nodes, ranks, links, variables, floats, integers, bools;
  };
  // Counts follow the order of the last fields of Case. Bools are a subset of integers: bounds
  // 0..1 and 0..2 give two integers but one bool. Constants, arrays and operators are not
  // variables, so the twelve nodes hold six. The square counts two links although both reach the
  // same operand.
  const std::vector<Case> cases = {
      {"one float", [] { return handBuiltDff({{T::Float, 0, 1}}); }, 1, 1, 0, 1, 1, 0, 0},
      {"twelve nodes", twelveNodes, 12, 3, 8, 6, 4, 2, 1},
      {"bool and int",
       [] { return handBuiltDff({{T::Int, 0, 1, {}, {}, true}, {T::Int, 0, 2, {}, {}, true}}); }, 2, 1, 0, 2, 0, 2, 1},
      {"square", [] { return handBuiltDff({{T::Float, -1, 1}, {T::Prod, 0, 1, {0, 0}, {1}}}, {}, {{1}}); }, 2, 2, 2, 1,
       1, 0, 0},
  };
  for (const Case& c : cases) {
    // Adds the case name to failures, since all cases share the expectations below.
    SCOPED_TRACE(c.name);
    const LightDff dff = c.build();
    EXPECT_EQ(dff.invariantViolation(), "");
    EXPECT_EQ(dff.nbNodes, c.nodes);
    EXPECT_EQ(dff.nbRanks, c.ranks);
    EXPECT_EQ(dff.operands.size(), c.links);
    EXPECT_EQ(dff.nbVariables, c.variables);
    EXPECT_EQ(dff.nbFloats, c.floats);
    EXPECT_EQ(dff.nbIntegers, c.integers);
    EXPECT_EQ(dff.nbBools, c.bools);
  }
}

TEST(LightDffTest, ColumnsOfTheTwelveNodeGraph) {
  const LightDff dff = twelveNodes();
  // Nodes are sorted by rank, then by index within a rank. Node 9 therefore precedes 7 because it
  // is a leaf, and 11 precedes 10 because the Leq depends on nodes 7 and 8 of rank 1.
  EXPECT_EQ(dff.order, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 9, 7, 8, 11, 10}));
  EXPECT_EQ(dff.rankStart, (std::vector<std::uint64_t>{0, 8, 11}));
  EXPECT_EQ(dff.rankSize, (std::vector<std::uint64_t>{8, 3, 1}));
  EXPECT_EQ(dff.variables, (std::vector<std::uint64_t>{0, 1, 2, 3, 5, 6}));
  EXPECT_EQ(dff.variableOfNode[4], kDffNone);
  // variables and variableOfNode are inverse to each other: skipping constant 4 puts node 5 at
  // position 4 of the variable list.
  EXPECT_EQ(dff.variableOfNode[5], 4u);
  EXPECT_EQ(dff.objectiveOfNode[11], 0u);
  // A node that is no objective holds 2^31 - 1 here, not zero, as zero is a valid objective index.
  EXPECT_EQ(dff.objectiveOfNode[10], 2147483647u);
  EXPECT_EQ(dff.inequalities, (std::vector<std::uint64_t>{10}));
  EXPECT_TRUE(dff.equalities.empty());
}

TEST(LightDffTest, ASquareListsItsOperandTwiceAmongTheParents) {
  const LightDff dff = handBuiltDff({{T::Float, -1, 1}, {T::Prod, 0, 1, {0, 0}, {1}}}, {}, {{1}});
  EXPECT_EQ(dff.parentCount[0], 2u);
  // Parents are kept one per link, without removing duplicates, so their total matches the number
  // of operands.
  EXPECT_EQ(dff.parents, (std::vector<std::uint64_t>{1, 1}));
}

TEST(LightDffTest, InvariantViolationNamesTheFirstBrokenRule) {
  struct Case {
    const char* name;
    std::function<void(LightDff&)> breakIt;
    std::string violation;
  };
  // Each edit breaks one rule, and the expected text depends on the flat layout. operands[0]
  // belongs to node 7, the first node with operands. Parents read 11, 11, 7, 8, 7, 8, 10, 10,
  // grouped by child, so swapping entries 2 and 3 gives node 3 the parent 8 instead of 7. Swapping
  // order[8] and order[9] puts node 8 ahead of node 7 in the same rank.
  const std::vector<Case> cases = {
      {"short column", [](LightDff& d) { d.lower.pop_back(); }, "lower has 11 entries, not 12"},
      {"operand out of range", [](LightDff& d) { d.operands[0] = 12; }, "node 7: operand 12 out of range"},
      {"rank too low", [](LightDff& d) { d.rankOfNode[10] = 1; }, "node 10: rank 1, expected 2"},
      {"order by index", [](LightDff& d) { std::swap(d.order[8], d.order[9]); }, "node 7: out of index order within its rank"},
      {"parents", [](LightDff& d) { std::swap(d.parents[2], d.parents[3]); }, "node 3: parents are not the reverse of the operands"},
      {"variable sentinel", [](LightDff& d) { d.variableOfNode[4] = 0; }, "node 4: wrong variableOfNode"},
      {"objective sentinel", [](LightDff& d) { d.objectiveOfNode[10] = 0; }, "node 10: wrong objectiveOfNode"},
      {"bool count", [](LightDff& d) { d.nbBools = 2; }, "wrong variable counts"},
      {"constant without value", [](LightDff& d) { d.coefCount[4] = 0; }, "node 4: a constant without its value"},
      {"constraint bit", [](LightDff& d) { d.isConstraint[10] = false; }, "node 10: listed as a constraint without its bit"},
      {"inequality list", [](LightDff& d) { d.inequalities.clear(); }, "inequalities differ from the Leq, Lt, Geq and Gt constraints"},
  };
  for (const Case& c : cases) {
    // Rebuilt for each case so that one broken column cannot hide or trigger the next message.
    LightDff dff = twelveNodes();
    c.breakIt(dff);
    EXPECT_EQ(dff.invariantViolation(), c.violation) << c.name;
  }
}

TEST(LightDffTest, AccessorsReadTheFlatColumns) {
  LightDff dff = handBuiltDff(
      {
          {T::Float, 0, 1},
          {T::Float, 0, 1},
          {T::Int, 0, 1, {}, {}, true},
          {T::If, 0, 1, {2, 0, 1}},
          {T::SSum, -kInf, kInf, {0, 1}, {4, -2, 0.5}},
          {T::CteA, 1, 9, {}, {1, 4, 9}},
          {T::CompA, 3, 5, {}, {}, true},
          {T::CompA, 0.5, 0.5},
          {T::Ext, 0, 0},
      },
      {}, {{4}});
  // Array contents and callables live in maps keyed by node index, apart from the node rows, so
  // they are added after the build. Nodes 6 and 7 are both CompA; one has its values in the
  // integer map, the other in the float map.
  dff.integerArrays.emplace(6, DffIntegerArray::fromValues(std::vector<std::int64_t>{3, 3, 5}));
  dff.floatArrays.emplace(7, DffFloatArray::fromValues(std::vector<double>{0.5}));
  dff.externalFunctions.emplace(8, ExternalFunctionEntry{[](const std::vector<double>& x) { return x[0] + x[1]; }, {}});

  EXPECT_EQ(dff.nodeType(3), 19);
  EXPECT_EQ(dff.nbOperands(3), 3u);
  // Operands keep the order given, 2, 0, 1, and are not sorted by index.
  EXPECT_EQ(dff.firstOperand(3), 2u);
  EXPECT_EQ(dff.secondOperand(3), 0u);
  EXPECT_EQ(dff.thirdOperand(3), 1u);
  EXPECT_EQ(dff.operand(4, 1), 1u);
  EXPECT_EQ(dff.nbCoefs(4), 3u);
  EXPECT_EQ(dff.coef(4, 0), 4.0);
  EXPECT_EQ(dff.coef(4, 2), 0.5);
  EXPECT_EQ(*dff.firstCoef(5), 1.0);
  EXPECT_EQ(*dff.lastCoef(5), 9.0);
  // lastCoef points at the last coefficient, not one past it, so three coefficients lie two apart.
  EXPECT_EQ(dff.lastCoef(5) - dff.firstCoef(5), 2);
  EXPECT_TRUE(dff.isIntegerNode(2));
  EXPECT_FALSE(dff.isIntegerNode(3));
  EXPECT_EQ(dff.integerArray(6).length(), 3);
  EXPECT_EQ(dff.integerArray(6).valueAt(2), 5);
  EXPECT_EQ(dff.floatArray(7).valueAt(0), 0.5);
  EXPECT_EQ(dff.externalFunction(8).value({1.5, 2.0}), 3.5);
}

TEST(LightDffTest, ReportListsTheNodesInRankOrder) {
  struct Case {
    const char* name;
    std::function<LightDff()> build;
    std::string report;
  };
  const std::string head = "######### Light DFF #########\n#### General infos :\n";
  // Texts are compared exactly, trailing spaces included. The first column marks a constraint with
  // C, the second an objective with O. The final line has one number more than there are
  // objectives: "0 " for none, "0 0 " for one, "0 1 0 " for two, while a record without nodes
  // prints no number.
  const std::vector<Case> cases = {
      {"empty", [] { return LightDff(); },
       head +
           "Nb variables : 0\nNb floats : 0\nNb integers (bools) : 0 (0)\nNb nodes : 0\nNb ranks : 0\nNb links : 0\n"
           "#### Nodes list :\n"
           "#### Lifted nodes by obj :\n"},
      {"one float", [] { return handBuiltDff({{T::Float, 0, 1}}); },
       head +
           "Nb variables : 1\nNb floats : 1\nNb integers (bools) : 0 (0)\nNb nodes : 1\nNb ranks : 1\nNb links : 0\n"
           "#### Nodes list :\n"
           "   #0 Float [            0,             1] \n"
           "#### Lifted nodes by obj :\n"
           "0 "},
      {"twelve nodes", twelveNodes,
       head +
           "Nb variables : 6\nNb floats : 4\nNb integers (bools) : 2 (1)\nNb nodes : 12\nNb ranks : 3\nNb links : 8\n"
           "#### Nodes list :\n"
           "   # 0 Float [            0,            10] \n"
           "   # 1 Float [           -1,             1] \n"
           "   # 2   Int [            0,             1] \n"
           "   # 3   Int [            0,             2] \n"
           "   # 4   Cte [          2.5,           2.5] 2.5 \n"
           "   # 5 Float [         -inf,           inf] \n"
           "   # 6 Float [            0,         1e+10] \n"
           "   # 9  CteA [            1,             3] 1 2 3 \n"
           "   # 7   Sum [         -inf,           inf] 0 #3 #5 \n"
           "   # 8  SSum [           10,           inf] 5 2*#4 3*#6 \n"
           " O #11  Prod [          -10,            10] 1 #0 #1 \n"
           "C  #10   Leq [            0,             1] #7 #8 \n"
           "#### Lifted nodes by obj :\n"
           "0 0 "},
      {"lifted node of objective 1",
       [] {
         // Bounds print with six significant digits, so 1234567 and 1234568 both appear as
         // 1.23457e+06. Both objectives refer to node 2, which is still listed once with a single
         // O.
         return handBuiltDff({{T::Float, 0, 1}, {T::Float, 0.125, 1234567.0, {}, {}, false, 1, false, true},
                              {T::Sum, 0.125, 1234568.0, {0, 1}, {0}, false, 1}},
                             {}, {{2, true}, {2, false}});
       },
       head +
           "Nb variables : 2\nNb floats : 2\nNb integers (bools) : 0 (0)\nNb nodes : 3\nNb ranks : 2\nNb links : 2\n"
           "#### Nodes list :\n"
           "   #0 Float [            0,             1] \n"
           "   #1 Float [        0.125,   1.23457e+06] \n"
           " O #2   Sum [        0.125,   1.23457e+06] 0 #0 #1 \n"
           "#### Lifted nodes by obj :\n"
           "0 1 0 "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.build().report(), c.report) << c.name;
}

// The index column is as wide as the largest index has digits (10 nodes:
// one, 11 nodes: two); a single node gives no padding.
TEST(LightDffTest, ReportIndexColumnWidth) {
  struct Case {
    std::uint64_t nodes;
    std::string firstLine, lastLine;
  };
  // Sizes sit on both sides of each step: 100 nodes end at index 99 and need two digits, 101 end
  // at 100 and need three.
  const std::vector<Case> cases = {
      {1, "   #0 Float", "   #0 Float"},      {2, "   #0 Float", "   #1 Float"},
      {10, "   #0 Float", "   #9 Float"},     {11, "   # 0 Float", "   #10 Float"},
      {100, "   # 0 Float", "   #99 Float"},  {101, "   #  0 Float", "   #100 Float"},
      {1000, "   #  0 Float", "   #999 Float"},
  };
  for (const Case& c : cases) {
    const LightDff dff = handBuiltDff(std::vector<HandNode>(c.nodes, HandNode{T::Float, 0, 1}));
    const std::string report = dff.report();
    const std::size_t list = report.find("#### Nodes list :\n") + std::string("#### Nodes list :\n").size();
    const std::size_t end = report.find("\n#### Lifted");
    const std::string first = report.substr(list, report.find('\n', list) - list);
    // The search starts at end - 1 because end is itself a newline and would be found at once.
    // With one node it stops at the newline closing the list heading, so last equals first.
    const std::string last = report.substr(report.rfind('\n', end - 1) + 1, end - report.rfind('\n', end - 1) - 1);
    EXPECT_EQ(first.substr(0, c.firstLine.size()), c.firstLine) << c.nodes << " nodes";
    EXPECT_EQ(last.substr(0, c.lastLine.size()), c.lastLine) << c.nodes << " nodes";
  }
}

TEST(LightDffTest, OperatorCountsListThePresentTypesInCodeOrder) {
  struct Case {
    const char* name;
    std::function<LightDff()> build;
    std::string counts;
  };
  // The sum is node 0 yet is listed after the constants, since lines follow type codes, not node
  // indices. Types without nodes are left out, and the text has no final newline. CteA, code 35,
  // therefore comes after Leq, code 22.
  const std::vector<Case> cases = {
      {"empty", [] { return LightDff(); }, "Operators in DFF:"},
      {"two constants and a sum",
       [] { return handBuiltDff({{T::Sum, 3, 3, {1, 2}, {0}}, {T::Cte, 1, 1, {}, {1}}, {T::Cte, 2, 2, {}, {2}}}); },
       "Operators in DFF:\n     2 nodes of type Cte\n     1 nodes of type Sum"},
      {"twelve nodes", twelveNodes,
       "Operators in DFF:\n     4 nodes of type Float\n     2 nodes of type Int\n     1 nodes of type Cte\n"
       "     1 nodes of type Sum\n     1 nodes of type SSum\n     1 nodes of type Prod\n     1 nodes of type Leq\n"
       "     1 nodes of type CteA"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.build().operatorCounts(), c.counts) << c.name;
}

}  // namespace light_dff_test
}  // namespace vorlan
