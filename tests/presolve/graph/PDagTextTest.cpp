/*
 * Builds small graphs node by node and compares their printed form with exact expected strings,
 * from single values and bounds up to node lines, full dumps, per-type counts, the folded summary
 * table and the trace log. Tables of value and line texts run on a fixture that holds a rounding
 * mode for the duration of each test. Two builders supply shared graphs whose node indices the
 * expected texts repeat, so inserting a node in the middle of a builder shifts the indices in
 * those strings. Trace output is captured by a handler installed through a scoped context, and a
 * last test prints a very deep chain on a small stack.
 */
#include "presolve/graph/PDagText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "presolve/graph/GraphTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace p_dag_text_test {

using graph_test::runOnSmallStack;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Printed as int_inf, and its negation as -int_inf. kMin lies one below -kMax and is not an
// infinity: intValueText gives its digits.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Doubles next to 1 + 1e-6 and 1 - 1e-6 where the tolerant rounding of
// bounds gives another integer under downward rounding than under
// round-to-nearest.
constexpr double kJustAboveOne = 1.0000010000000001;
// As an upper bound it still counts as 1, so the bool range from 0 to this value reads [ false,
// true ]. As a lower bound, kJustAboveOne already rounds up to 2.
constexpr double kJustBelowOne = 0.99999899999999997;

// Every text must read the same whatever rounding mode the caller holds:
// each table runs under both modes and checks that the caller's mode is
// restored.
class PDagTextUnderRoundingTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
  void SetUp() override { guard_.emplace(GetParam()); }
  void TearDown() override {
    // Checked while the guard is still alive, so a text function that changed the mode and did not
    // put it back is caught here. After reset() the mode under test would no longer be in force.
    EXPECT_EQ(std::fegetround(), GetParam() == RoundingModeGuard::kDownward ? FE_DOWNWARD : FE_TONEAREST);
    guard_.reset();
  }

private:
  // Optional so that SetUp can start the guard and TearDown can end it at a chosen point, after
  // the mode check, instead of leaving that to the fixture's destructor.
  std::optional<RoundingModeGuard> guard_;
};

// Supplies the suffix of each test name. GoogleTest requires these suffixes to be unique and made
// of letters, digits or underscores.
std::string modeName(const ::testing::TestParamInfo<std::uint32_t>& info) {
  return info.param == RoundingModeGuard::kDownward ? "Downward" : "Nearest";
}

INSTANTIATE_TEST_SUITE_P(RoundingModes, PDagTextUnderRoundingTest,
                         ::testing::Values(RoundingModeGuard::kToNearest, RoundingModeGuard::kDownward), modeName);

// Integral values inside the 64-bit range get their digits and ".0", so 9.2e18, just under 2^63,
// is written out. Beyond it 1e20 becomes float_int_inf, and exactly -2^63 already counts as
// -float_int_inf. True infinities read float_inf. Other values keep six significant digits, and
// negative zero loses its sign.
TEST_P(PDagTextUnderRoundingTest, FloatValues) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {3, "3.0"},
      {2.5, "2.5"},
      {-2.75, "-2.75"},
      {-0.0, "0.0"},
      {1.0 / 3, "0.333333"},
      {2.5e-7, "2.5e-07"},
      {123456789.5, "1.23457e+08"},
      {9.2e18, "9200000000000000000.0"},
      {1e20, "float_int_inf"},
      {1e300, "float_int_inf"},
      {-1e300, "-float_int_inf"},
      {-9223372036854775808.0, "-float_int_inf"},
      {kInf, "float_inf"},
      {-kInf, "-float_inf"},
      {kNaN, "nan"},
      // 2^52 + 1: adding 0.5 ties to the even 2^52 + 2 under round-to-nearest,
      // so the value does not pass as integral (downward it would).
      {4503599627370497.0, "4.5036e+15"},
  };
  for (const auto& c : cases) EXPECT_EQ(floatValueText(c.x), c.text) << c.text;
}

// The same integer is run through both notations. Only 0 and 1 have names as booleans; other
// values fall back to digits, and the bool form has no word for infinity, so kMax reads int_inf in
// one column and 9223372036854775807 in the other.
TEST_P(PDagTextUnderRoundingTest, IntAndBoolValues) {
  const struct {
    std::int64_t v;
    const char* intText;
    const char* boolText;
  } cases[] = {
      {0, "0", "false"},
      {1, "1", "true"},
      {2, "2", "2"},
      {-1, "-1", "-1"},
      {kMax, "int_inf", "9223372036854775807"},
      {-kMax, "-int_inf", "-9223372036854775807"},
      {kMin, "-9223372036854775808", "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intValueText(c.v), c.intText);
    EXPECT_EQ(boolOrIntText(c.v), c.boolText);
  }
}

// Bool and int bounds are rounded inwards to integers: 0.5 to 3.2 gives [ 1, 3 ]. Equal bounds
// print once. Reversed or NaN bounds print as empty with the type's name, but 0.2 to 0.8, which is
// ordered and merely holds no integer, prints as [ 1, -1 ]. Sub value type 3 has no notation, so
// its ordered bounds give no text and its reversed ones give "[ empty ]".
TEST_P(PDagTextUnderRoundingTest, BoundsInTheNotationOfTheSubValueType) {
  const struct {
    SubValueType sub;
    double lo, hi;
    const char* text;
  } cases[] = {
      {subvalue::kBool, 0, 1, "[ false, true ]"},
      {subvalue::kBool, 1, 1, "[ true ]"},
      {subvalue::kBool, 0, 0, "[ false ]"},
      {subvalue::kBool, 0.2, 0.8, "[ true, -1 ]"},
      {subvalue::kBool, 0, kJustBelowOne, "[ false, true ]"},
      {subvalue::kBool, -kInf, kInf, "[ -9223372036854775807, 9223372036854775807 ]"},
      {subvalue::kBool, kNaN, 1, "[ empty bool ]"},
      {subvalue::kInt, -kInf, kInf, "[ -int_inf, int_inf ]"},
      {subvalue::kInt, -kInf, 7, "[ -int_inf, 7 ]"},
      {subvalue::kInt, 4, 4, "[ 4 ]"},
      {subvalue::kInt, 0.5, 3.2, "[ 1, 3 ]"},
      {subvalue::kInt, kJustAboveOne, 5, "[ 2, 5 ]"},
      {subvalue::kInt, 0.2, 0.8, "[ 1, -1 ]"},
      {subvalue::kInt, 3, 2, "[ empty int ]"},
      {subvalue::kFloat, -kInf, 2.5, "[ -float_inf, 2.5 ]"},
      {subvalue::kFloat, 3, 3, "[ 3.0 ]"},
      {subvalue::kFloat, 1e300, kInf, "[ float_int_inf, float_inf ]"},
      {subvalue::kFloat, 1, -1, "[ empty double ]"},
      {3, 0, 1, ""},
      {3, 1, 0, "[ empty ]"},
  };
  PDag dag;
  for (const auto& c : cases) {
    const PNode n = dag.addNode(kind::kSum, subvalue::kInt);
    dag.setTypeColumns(n.index, kind::kSum, c.sub);
    // Writes the columns directly, so reversed and NaN pairs reach boundsText as the row states
    // them.
    dag.setBoundColumns(n.index, c.lo, c.hi);
    EXPECT_EQ(n.boundsText(), c.text);
  }
}

// The constant follows the sub value type, not the notation of the bounds. Int and bool values are
// cut to an integer, so 2.7 gives 2, infinity gives the largest 64-bit integer and NaN the
// smallest; a bool 1 stays "1". Float infinity is plain "inf" here, not "float_inf". A type
// without a value, such as kAbs, gives empty text even though one was stored.
TEST_P(PDagTextUnderRoundingTest, ConstantPartOfTheValueCarryingTypes) {
  const struct {
    NodeKind type;
    SubValueType sub;
    double value;
    const char* text;
  } cases[] = {
      {kind::kConstant, subvalue::kInt, 5, "5"},
      {kind::kConstant, subvalue::kBool, 1, "1"},
      {kind::kSum, subvalue::kInt, 2.7, "2"},
      {kind::kMin, subvalue::kInt, kInf, "9223372036854775807"},
      {kind::kMin, subvalue::kFloat, kInf, "inf"},
      {kind::kScalarSum, subvalue::kFloat, 1.0 / 3, "0.333333"},
      {kind::kXor, subvalue::kBool, kNaN, "-9223372036854775808"},
      {kind::kProduct, 3, 2, ""},
      {kind::kAbs, subvalue::kInt, 4, ""},
  };
  PDag dag;
  for (const auto& c : cases) {
    const PNode n = dag.addNode(c.type, c.sub);
    dag.setTypeColumns(n.index, c.type, c.sub);
    dag.setValue(n.index, c.value);
    EXPECT_EQ(n.constantText(), c.text) << kernelKindName(c.type);
  }
}

// Nodes 0-2 float decisions, 3-4 integer decisions, 5 the constant 5, 6 a
// boolean decision, 7 the int sum 5 + #3 + #4 in [5, 25], not failable, then
// one node per case of the line table.
void buildSample(PDag& dag) {
  // Appends a node and its operands. Operands are node indices, so the order of the calls below
  // fixes both the graph and the numbers in the expected lines.
  const auto add = [&](NodeKind type, SubValueType sub, std::initializer_list<std::uint32_t> operands) {
    const PNode n = dag.addNode(type, sub);
    n.appendOperands(std::span<const std::uint32_t>(operands.begin(), operands.size()));
    return n;
  };
  for (int i = 0; i < 3; ++i) add(kind::kFloat, subvalue::kFloat, {});
  for (int i = 0; i < 2; ++i) add(kind::kInteger, subvalue::kInt, {});
  dag.addIntConstant(5);
  add(kind::kBoolean, subvalue::kBool, {});
  const PNode sum = add(kind::kSum, subvalue::kInt, {3, 4});
  dag.setValue(sum.index, 5);
  // Clears the F column in the line of node 7. The other sums keep the F they are created with.
  dag.setFailableFlag(sum.index, false);
  sum.setBounds({5, 25});

  // Eight operands are enough for the short form to drop the middle: it keeps the first three and
  // the last three around "...". The full form lists them one by one.
  add(kind::kSum, subvalue::kInt, {0, 1, 2, 3, 4, 5, 6, 7});  // 8
  const PNode scaled = add(kind::kScalarSum, subvalue::kFloat, {0, 1});  // 9
  dag.setValue(scaled.index, 1.5);
  const double scaledCoefficients[] = {2.5, -1};
  scaled.appendCoefficients(scaledCoefficients);
  // One operand but three coefficients. The line runs to the longer of the two lists, so the last
  // two coefficients stand alone; as integers, NaN prints as -2^63 and 1e30 as the largest 64-bit
  // value.
  const PNode longCoefficients = add(kind::kScalarSum, subvalue::kInt, {3});  // 10
  const double intCoefficients[] = {3, kNaN, 1e30};
  longCoefficients.appendCoefficients(intCoefficients);
  add(kind::kAbs, subvalue::kInt, {4});  // 11
  const PNode flagged = add(kind::kInteger, subvalue::kInt, {});  // 12
  // Making a node a constraint also fixes its bounds to 1, which is why node 12 prints [ 1 ].
  dag.addConstraint(flagged);
  dag.addObjective(flagged, 1);
  // Must follow addConstraint and addObjective, since nodes passed to those lose their F, as the
  // small model's lines show. Setting it again here lets one node display the full column set
  // NDOCFT.
  dag.setFailableFlag(flagged.index, true);
  dag.setFlag(flagged.index, PNodeFlag::Tagged);
  // Fills the D column; the preceding calls on this node account for O, C, F and T.
  dag.setKeepMarks(flagged.index, kMarkLower);
  add(kind::kSet, subvalue::kInt, {});  // 13: has a data set and a domain
  const PNode untyped = add(kind::kInteger, subvalue::kInt, {});  // 14
  // Takes away the sub value type after creation. The line then has no bounds at all: "#14
  // integer(  )".
  dag.setTypeColumns(untyped.index, kind::kInteger, 3);
  // Nodes 15 and 16 hold the same infinite value under an int and a float type, so one line shows
  // 9223372036854775807 and the other inf.
  dag.setValue(add(kind::kMin, subvalue::kInt, {3, 4}).index, kInf);  // 15
  dag.setValue(add(kind::kMin, subvalue::kFloat, {0, 1}).index, kInf);  // 16
  dag.addFloatConstant(2.5);  // 17
  dag.addIntConstant(kMin);  // 18: the undefined value, bounds at -2^63
  // With sub value type 3 neither the constant nor the coefficients have a text, but their
  // separators stay. Empty constant, ", ", empty coefficient, " #0 float", ", " and a second empty
  // coefficient together give "( ,  #0 float,  )".
  const PNode coefficientsOnly = add(kind::kScalarSum, 3, {0});  // 19
  const double plainCoefficients[] = {2, 3};
  coefficientsOnly.appendCoefficients(plainCoefficients);
}

// A line is six flag columns, index and type, bounds, then the constant and operands in
// parentheses. The flag columns have a fixed width, so a constant without flags starts with six
// spaces and "NDOCFT" runs straight into "#12".
TEST_P(PDagTextUnderRoundingTest, NodeLines) {
  const struct {
    std::uint32_t index;
    const char* text;
    const char* shortText;  // null: as text
  } cases[] = {
      {0, "N   F #0 float[ -float_inf, float_inf ](  )", nullptr},
      {3, "N   F #3 integer[ -int_inf, int_inf ](  )", nullptr},
      {5, "      #5 constant[ 5 ]( 5 )", nullptr},
      {6, "N   F #6 boolean[ false, true ](  )", nullptr},
      {7, "N     #7 sum[ 5, 25 ]( 5, #3 integer, #4 integer )", nullptr},
      {8,
       "N   F #8 sum[ -int_inf, int_inf ]( 0, #0 float, #1 float, #2 float, #3 integer, #4 integer, "
       "#5 constant, #6 boolean, #7 sum )",
       "N   F #8 sum[ -int_inf, int_inf ]( 0, #0 float, #1 float, #2 float, ..., #5 constant, #6 boolean, #7 sum )"},
      {9, "N   F #9 scalar_sum[ -float_inf, float_inf ]( 1.5, 2.5 #0 float, -1 #1 float )", nullptr},
      {10,
       "N   F #10 scalar_sum[ -int_inf, int_inf ]( 0, 3 #3 integer, -9223372036854775808, 9223372036854775807 )",
       nullptr},
      {11, "N   F #11 abs[ -int_inf, int_inf ]( #4 integer )", nullptr},
      {12, "NDOCFT#12 integer[ 1 ](  )", nullptr},
      {13,
       "N   F #13 set[ -int_inf, int_inf ](  ){ domain_size = 0 }"
       "{ count = 0, nb_in = 0, nb_out = 0, nb_unknown = 0, has_invalid = 0 }",
       nullptr},
      {14, "N   F #14 integer(  )", nullptr},
      {15, "N   F #15 min[ -int_inf, int_inf ]( 9223372036854775807, #3 integer, #4 integer )", nullptr},
      {16, "N   F #16 min[ -float_inf, float_inf ]( inf, #0 float, #1 float )", nullptr},
      {17, "      #17 constant[ 2.5 ]( 2.5 )", nullptr},
      {18, "    F #18 constant[ -int_inf ]( -9223372036854775808 )", nullptr},  // no value: it fails
      {19, "N   F #19 scalar_sum( ,  #0 float,  )", nullptr},  // coefficients of no known type print nothing
  };
  PDag dag;
  buildSample(dag);
  for (const auto& c : cases) {
    const PNode n = dag.node(c.index);
    EXPECT_EQ(n.toString(), c.text);
    // The short form equals the full one unless the row gives its own text, which only the
    // eight-operand sum does.
    EXPECT_EQ(n.toShortString(), c.shortText != nullptr ? c.shortText : c.text);
  }
}

// Segments are half open, so 0 to 3 covers slots 0, 1 and 2, and 2 to 2 is empty. The node's
// constant is not part of a segment: the first row starts at "#0 float", without the leading "0, "
// of the whole line.
TEST_P(PDagTextUnderRoundingTest, SegmentsOfANodeLine) {
  PDag dag;
  buildSample(dag);
  const struct {
    std::uint32_t index, start, end;
    const char* operands;
  } cases[] = {
      {8, 0, 3, "#0 float, #1 float, #2 float"},
      {8, 5, 8, "#5 constant, #6 boolean, #7 sum"},
      {8, 2, 2, ""},
      {11, 0, 3, "#4 integer, , "},  // slots beyond both counts keep their separators
      {9, 1, 2, "-1 #1 float"},
      {10, 1, 3, "-9223372036854775808, 9223372036854775807"},
  };
  for (const auto& c : cases) EXPECT_EQ(dag.node(c.index).operandsText(c.start, c.end), c.operands);
  EXPECT_EQ(dag.node(12).refText(), "#12 integer");
  EXPECT_EQ(dag.node(12).flagsText(), "NDOCFT");
  EXPECT_EQ(dag.node(5).flagsText(), "      ");
  EXPECT_EQ(dag.node(7).constantText(), "5");
}

// Two decisions, a constant, a constraint over them and two objectives.
void buildSmallModel(PDag& dag) {
  dag.addNode(kind::kInteger, subvalue::kInt);
  dag.addNode(kind::kFloat, subvalue::kFloat);
  dag.addIntConstant(3);
  const std::uint32_t comparison[] = {0, 2};
  const PNode leq = dag.addNode(kind::kLeq, subvalue::kBool);
  leq.appendOperands(comparison);
  dag.addConstraint(leq);
  // The second argument picks the direction: 1 prints as maximize, 0 as minimize. Node 1 is added
  // before node 0, and the dumps list the objectives in that order, not by index.
  dag.addObjective(dag.node(1), 1);
  dag.addObjective(dag.node(0), 0);
}

// Objective nodes appear twice, once under their direction and once in the node list. Node 3 shows
// what addConstraint leaves behind: C set, F gone and the bounds fixed to true.
TEST_P(PDagTextUnderRoundingTest, FullDump) {
  PDag dag;
  buildSmallModel(dag);
  EXPECT_EQ(toString(dag),
            "PDag:\n"
            "\n"
            "Objectives:\n"
            "      maximize N O   #1 float[ -float_inf, float_inf ](  )\n"
            "      minimize N O   #0 integer[ -int_inf, int_inf ](  )\n"
            "\n"
            "Nodes: \n"
            "  N O   #0 integer[ -int_inf, int_inf ](  )\n"
            "  N O   #1 float[ -float_inf, float_inf ](  )\n"
            "        #2 constant[ 3 ]( 3 )\n"
            "  N  C  #3 leq[ true ]( #0 integer, #2 constant )\n");
  // An empty graph still prints its headings here, while summaryTable and countsText return an
  // empty string for one.
  PDag empty;
  EXPECT_EQ(toString(empty), "PDag:\n\nObjectives:\n\nNodes: \n");
}

// Rows follow the order of the types, not of insertion: the boolean is added last but comes first.
// Types without nodes are left out, and the last row has no newline, so a caller that needs one
// has to add it.
TEST(PDagTextCountsTest, CountsPerTypeInTypeOrder) {
  PDag dag;
  EXPECT_EQ(countsText(dag), "");
  const std::uint32_t operands[] = {0, 1};
  dag.addIntConstant(0);
  dag.addIntConstant(4);
  dag.addNode(kind::kSum, subvalue::kInt).appendOperands(operands);
  EXPECT_EQ(countsText(dag), "constant = 2\nsum = 1");
  dag.addNode(kind::kUnion, subvalue::kInt);
  dag.addNode(kind::kBoolean, subvalue::kBool);
  EXPECT_EQ(countsText(dag), "boolean = 1\nconstant = 2\nsum = 1\nunion = 1");
}

TEST_P(PDagTextUnderRoundingTest, SummaryFoldsNodesOfOneShape) {
  PDag dag;
  EXPECT_EQ(summaryTable(dag), "");
  dag.addNode(kind::kInteger, subvalue::kInt);
  dag.addNode(kind::kInteger, subvalue::kInt);
  const std::uint32_t operands[] = {0, 1};
  // The sums agree in type, flags and operand types, so the first, node 2, stands for the group
  // and the other 999 are only counted.
  for (int i = 0; i < 1000; ++i) dag.addNode(kind::kSum, subvalue::kInt).appendOperands(operands);
  const std::string table = summaryTable(dag);
  EXPECT_EQ(table,
            "\n"
            "Objectives:\n"
            "\n"
            "Nodes: \n"
            "  N   F #0 integer[ -int_inf, int_inf ](  ) [+1 nodes]\n"
            "  N   F #2 sum[ -int_inf, int_inf ]( 0, #0 integer, #1 integer ) [+999 nodes]\n");
}

TEST_P(PDagTextUnderRoundingTest, SummaryObjectivesAndLongLists) {
  PDag dag;
  buildSmallModel(dag);
  // Operand 0 repeated eight times makes the list long enough to show that the summary prints the
  // short form, with "..." in the middle.
  std::vector<std::uint32_t> eight(8, 0);
  dag.addNode(kind::kSum, subvalue::kInt).appendOperands(eight);
  EXPECT_EQ(summaryTable(dag),
            "\n"
            "Objectives:\n"
            "        maximize N O   #1 float[ -float_inf, float_inf ](  )\n"
            "        minimize N O   #0 integer[ -int_inf, int_inf ](  )\n"
            "\n"
            "Nodes: \n"
            "  N O   #0 integer[ -int_inf, int_inf ](  )\n"
            "  N O   #1 float[ -float_inf, float_inf ](  )\n"
            "        #2 constant[ 3 ]( 3 )\n"
            "  N  C  #3 leq[ true ]( #0 integer, #2 constant )\n"
            "  N   F #4 sum[ -int_inf, int_inf ]( 0, #0 integer, #0 integer, #0 integer, ..., "
            "#0 integer, #0 integer, #0 integer )\n");
}

// A sum over the integer decision #0 twice is node 2; the case's node 3 is
// a sum over its operands changed by `change` and folds into node 2's line
// or not.
TEST(PDagTextSummaryTest, ShapeKeys) {
  // Operands of node 2, the reference shape. Node 0 is an integer and node 1 a float, so a case
  // using operand 1 changes the operand types.
  const std::uint32_t twice[] = {0, 0};
  const auto plain = [](PDag&, PNode) {};
  const struct Case {
    const char* name;
    std::vector<std::uint32_t> operands;
    // Gets the finished node 3. The changes set single flags or columns instead of calling
    // addConstraint or addObjective, which would alter several properties at once and hide which
    // of them splits the group.
    std::function<void(PDag&, PNode)> change;
    bool folds;
  } cases[] = {
      {"same shape", {0, 0}, plain, true},
      {"other bounds, sub value type, value and coefficients",
       {0, 0},
       [](PDag& dag, PNode n) {
         // None of the properties changed here belongs to the key, so the group's line shows the
         // bounds and value of its first node only.
         dag.setTypeColumns(n.index, kind::kSum, subvalue::kFloat);
         dag.setBoundColumns(n.index, 1, 2);
         dag.setValue(n.index, 7);
         const double coefficients[] = {1, 2};
         n.appendCoefficients(coefficients);
       },
       true},
      {"constraint", {0, 0}, [](PDag& dag, PNode n) { dag.setFlag(n.index, PNodeFlag::Constraint); }, true},
      {"other restriction marks, not zero", {0, 0}, [](PDag& dag, PNode n) { dag.setRestrictionMarks(n.index, 1); },
       true},
      {"no restriction marks", {0, 0}, [](PDag& dag, PNode n) { dag.setRestrictionMarks(n.index, 0); }, false},
      {"keep marks", {0, 0}, [](PDag& dag, PNode n) { dag.setKeepMarks(n.index, kMarkUpper); }, false},
      {"not failable", {0, 0}, [](PDag& dag, PNode n) { dag.setFailableFlag(n.index, false); }, false},
      {"objective", {0, 0}, [](PDag& dag, PNode n) { dag.setFlag(n.index, PNodeFlag::Objective); }, false},
      {"tagged", {0, 0}, [](PDag& dag, PNode n) { dag.setFlag(n.index, PNodeFlag::Tagged); }, false},
      {"other type", {0, 0}, [](PDag& dag, PNode n) { dag.setTypeColumns(n.index, kind::kMax, subvalue::kInt); },
       false},
      {"other operand type", {0, 1}, plain, false},
      {"operands swapped", {1, 0}, plain, false},
      {"fewer operands", {0}, plain, false},
  };
  for (const Case& c : cases) {
    PDag dag;
    dag.addNode(kind::kInteger, subvalue::kInt);
    dag.addNode(kind::kFloat, subvalue::kFloat);
    dag.addNode(kind::kSum, subvalue::kInt).appendOperands(twice);
    const PNode n = dag.addNode(kind::kSum, subvalue::kInt);
    n.appendOperands(c.operands);
    c.change(dag, n);
    const std::string table = summaryTable(dag);
    // Matches the end of node 2's line when exactly one further node was folded into it.
    const bool foldedLine = table.find("#0 integer ) [+1 nodes]\n") != std::string::npos;
    // Node 3 is nobody's operand, so "#3 " can only come from a line of its own. Testing both
    // strings also catches a node that is neither counted nor printed.
    const bool ownLine = table.find("#3 ") != std::string::npos;
    EXPECT_EQ(foldedLine, c.folds) << c.name << "\n" << table;
    EXPECT_EQ(ownLine, !c.folds) << c.name << "\n" << table;
  }
}

// Long lists are keyed by their first and last three operand types only, so
// six operands and seven with the same ends share a line.
TEST(PDagTextSummaryTest, LongListsAreKeyedByTheirEnds) {
  PDag dag;
  dag.addNode(kind::kInteger, subvalue::kInt);
  dag.addNode(kind::kFloat, subvalue::kFloat);
  const std::vector<std::vector<std::uint32_t>> lists = {
      {0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 1, 0, 0, 0}};
  // The lists become nodes 2 to 5. The first three have integers in their outer three places on
  // both sides and share node 2's line, hence [+2 nodes]. The last has a float in third place, so
  // node 5 gets its own line.
  for (const auto& operands : lists) dag.addNode(kind::kSum, subvalue::kInt).appendOperands(operands);
  const std::string table = summaryTable(dag);
  EXPECT_NE(table.find("#2 sum[ -int_inf, int_inf ]( 0, #0 integer, #0 integer, #0 integer, #0 integer, #0 integer, "
                       "#0 integer ) [+2 nodes]\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("  N   F #5 sum"), std::string::npos) << table;
}

// Collects the delivered trace text with the channel tags removed, checking
// that every line carries the tag.
class CollectingHandler final : public TraceHandler {
public:
  // Appends by the given length, so the text need not end in a null character.
  void write(const char* text, std::int32_t length) override { raw.append(text, static_cast<std::size_t>(length)); }

  // Walks the raw text line by line, checks the tag at the start and keeps the rest with its
  // newline. A last line without a newline runs to the end of the text.
  std::string untagged() const {
    static const std::string kTag = "<pp...> ";
    std::string plain;
    for (std::size_t at = 0; at < raw.size();) {
      // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in
      // functions returning void.
      EXPECT_EQ(raw.compare(at, kTag.size(), kTag), 0) << raw;
      const std::size_t end = raw.find('\n', at);
      const std::size_t stop = end == std::string::npos ? raw.size() : end + 1;
      plain.append(raw, at + kTag.size(), stop - at - kTag.size());
      at = stop;
    }
    return plain;
  }

  std::string raw;
};

// Output grows in steps: sizes from level 2, counts and the consistency result from 3, the folded
// summary from 5 and the full dump from 10. Neighbouring levels such as 4 and 9 pin down where a
// step must not happen.
TEST(PDagTextTraceTest, SummaryBlocksByVerbosity) {
  PDag dag;
  dag.addIntConstant(2);
  dag.addIntConstant(3);
  const std::uint32_t operands[] = {0, 1};
  dag.addNode(kind::kSum, subvalue::kInt).appendOperands(operands);

  const std::string sizes = "\n3 nodes, 2 operands\n";
  const std::string counts = "\nconstant = 2\nsum = 1\n";
  // The two constants fold although their values are 2 and 3, since the value is not part of the
  // shape; the dump below lists them separately.
  const std::string summary =
      "\nPDag summary:\n"
      "\n"
      "Objectives:\n"
      "\n"
      "Nodes: \n"
      "        #0 constant[ 2 ]( 2 ) [+1 nodes]\n"
      "  N   F #2 sum[ -int_inf, int_inf ]( 0, #0 constant, #1 constant )\n"
      "\n";
  const std::string inconsistent = "\nDag is inconsistent: true\n";
  const std::string dump =
      "\nPDag:\n"
      "\n"
      "Objectives:\n"
      "\n"
      "Nodes: \n"
      "        #0 constant[ 2 ]( 2 )\n"
      "        #1 constant[ 3 ]( 3 )\n"
      "  N   F #2 sum[ -int_inf, int_inf ]( 0, #0 constant, #1 constant )\n"
      "\n";
  const struct {
    std::int32_t verbosity;
    std::string text;
    // Expected number of calls to the inconsistency callback. Below level 3 it must not run at
    // all, so a caller may pass a test too costly for quiet runs.
    int inconsistencyTests;
  } cases[] = {
      {0, "", 0},
      {1, "", 0},
      {2, sizes, 0},
      {3, sizes + counts + inconsistent, 1},
      {4, sizes + counts + inconsistent, 1},
      {5, sizes + counts + summary + inconsistent, 1},
      {9, sizes + counts + summary + inconsistent, 1},
      {10, sizes + counts + summary + inconsistent + dump, 1},
  };
  for (const auto& c : cases) {
    CollectingHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {c.verbosity, &handler};
    int tests = 0;
    {
      // The inner block ends the scope before the handler is read and before the context and
      // handler are destroyed.
      ScopedTraceContext scope(&context);
      logDagSummary(dag, [&] {
        ++tests;
        return true;
      });
    }
    EXPECT_EQ(handler.untagged(), c.text) << "verbosity " << c.verbosity;
    EXPECT_EQ(tests, c.inconsistencyTests) << "verbosity " << c.verbosity;
  }
}

TEST(PDagTextTraceTest, NothingWithoutATraceContext) {
  PDag dag;
  dag.addIntConstant(2);
  // Installs a null context explicitly, so the result does not depend on what the thread had
  // before. The callback must then stay uncalled.
  ScopedTraceContext none(nullptr);
  bool tested = false;
  logDagSummary(dag, [&] { return tested = true; });
  EXPECT_FALSE(tested);
}

// Printing is a loop over the nodes: a chain of two million nodes, each the
// operand of the next, is printed on a 512 KiB stack.
TEST(PDagTextTest, AChainOfTwoMillionNodesPrintsOnASmallStack) {
  constexpr std::uint32_t kNodes = 2000000;
  // The results live outside the lambda because the graph is built, printed and destroyed inside
  // it; its destruction therefore also has to manage on the small stack.
  std::string dump;
  std::string summary;
  std::string counts;
  runOnSmallStack([&] {
    PDag dag;
    dag.addNode(kind::kInteger, subvalue::kInt);
    for (std::uint32_t i = 1; i < kNodes; ++i) {
      const std::uint32_t previous[] = {i - 1};
      dag.addNode(kind::kAbs, subvalue::kInt).appendOperands(previous);
    }
    dag.addConstraint(dag.node(kNodes - 1));
    dump = toString(dag);
    summary = summaryTable(dag);
    counts = countsText(dag);
  });
  const std::string last = "  N  C  #1999999 abs[ 1 ]( #1999998 abs )\n";
  // Guards the subtraction in the next check, which would wrap around if the dump were shorter
  // than the expected last line.
  ASSERT_GE(dump.size(), last.size());
  EXPECT_EQ(dump.compare(dump.size() - last.size(), last.size(), last), 0);
  // One newline per node plus five from the headings: "PDag:", a blank line, "Objectives:", a
  // blank line and "Nodes: ". Together with the last line this checks the dump without building
  // its full expected text.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), kNodes + 5);
  // Node 1 stands apart because its operand is an integer, not an abs. Nodes 2 to 1999998 share a
  // shape, which makes one printed line and 1999996 more. The last node is separate because
  // addConstraint cleared its failable flag; the constraint flag alone would not split it off.
  EXPECT_EQ(summary,
            "\n"
            "Objectives:\n"
            "\n"
            "Nodes: \n"
            "  N   F #0 integer[ -int_inf, int_inf ](  )\n"
            "  N   F #1 abs[ -int_inf, int_inf ]( #0 integer )\n"
            "  N   F #2 abs[ -int_inf, int_inf ]( #1 abs ) [+1999996 nodes]\n"
            "  N  C  #1999999 abs[ 1 ]( #1999998 abs )\n");
  EXPECT_EQ(counts, "integer = 1\nabs = 1999999");
}

}  // namespace
}  // namespace vorlan
