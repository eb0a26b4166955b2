/*
 * Checks the instance generators, the MPS writer and reader, and the translation to a LightDff
 * against one another. Most tests start from a generated or hand-made MilpInstance, pass it
 * through text with toText and fromText, and compare the result exactly. Reader errors are
 * compared by their full message, line number included. The last test goes through toLightDff and
 * buildFactoredModel and counts what arrives in the extracted model.
 */
#include "MilpInstanceFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/extraction/ModelExtractor.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/DffObjectiveContext.h"

namespace vorlan::MilpInstanceFilesTest {

using namespace milp_instance_files;

constexpr double kInf = std::numeric_limits<double>::infinity();

std::string toText(const MilpInstance& instance) {
  std::ostringstream out;
  writeMps(instance, out);
  return out.str();
}

MilpInstance fromText(const std::string& text) {
  std::istringstream in(text);
  return readMps(in);
}

void expectSameInstance(const MilpInstance& expected, const MilpInstance& actual) {
  EXPECT_EQ(actual.name, expected.name);
  // The size assertions come before the loops because these index both instances; a failure leaves
  // this helper but not the test that called it.
  ASSERT_EQ(actual.columns.size(), expected.columns.size());
  for (std::size_t j = 0; j < expected.columns.size(); ++j) {
    const MilpColumn& e = expected.columns[j];
    const MilpColumn& a = actual.columns[j];
    EXPECT_EQ(a.name, e.name) << "column " << j;
    EXPECT_EQ(a.integer, e.integer) << e.name;
    // Exact comparison of doubles is intended: the values used have short decimal forms that
    // survive being written and parsed, and infinities travel as bound kinds.
    EXPECT_EQ(a.lower, e.lower) << e.name;
    EXPECT_EQ(a.upper, e.upper) << e.name;
    EXPECT_EQ(a.cost, e.cost) << e.name;
  }
  ASSERT_EQ(actual.rows.size(), expected.rows.size());
  for (std::size_t r = 0; r < expected.rows.size(); ++r) {
    EXPECT_EQ(actual.rows[r].name, expected.rows[r].name) << "row " << r;
    EXPECT_EQ(actual.rows[r].sense, expected.rows[r].sense) << expected.rows[r].name;
    EXPECT_EQ(actual.rows[r].rhs, expected.rows[r].rhs) << expected.rows[r].name;
    // Order counts here. The reader delivers terms ascending by column, so an expected instance
    // must list them that way too.
    EXPECT_EQ(actual.rows[r].terms, expected.rows[r].terms) << expected.rows[r].name;
  }
}

// The sizes each family's formulas give for a target; set cover's set
// sizes are drawn, its nonzeros lie within 10 % of the target.
struct SizeCase {
  MilpFamily family;
  std::size_t target;
  std::size_t rows;
  std::size_t columns;
  // Equal minimum and maximum demand an exact count, which holds for the two families whose
  // nonzeros follow from their dimensions alone.
  std::size_t minNonzeros;
  std::size_t maxNonzeros;
};

// For set cover, a target of 1000 gives 1000 / 20 = 50 rows and 1000 / 5 = 200 columns. These
// figures depend on the generators' constants, so changing a mean set size or a number of
// knapsacks means recomputing them.
const std::vector<SizeCase> kSizeCases = {
    {MilpFamily::kSetCover, 1000, 50, 200, 900, 1100},
    {MilpFamily::kSetCover, 20000, 1000, 4000, 18000, 22000},
    // F = 8, C = 32: C + F + CF rows, F + FC columns, 4CF + F nonzeros.
    {MilpFamily::kFacilityLocation, 1000, 32 + 8 + 256, 8 + 256, 1032, 1032},
    // F = 56, C = 224.
    {MilpFamily::kFacilityLocation, 50000, 224 + 56 + 12544, 56 + 12544, 50232, 50232},
    // n = 50 items in 10 knapsacks: n + 10 rows, 10n columns, 20n nonzeros.
    {MilpFamily::kMultipleKnapsack, 1000, 60, 500, 1000, 1000},
    {MilpFamily::kMultipleKnapsack, 5000, 260, 2500, 5000, 5000},
};

TEST(MilpInstanceFilesTest, WrittenFileReadsBackWithItsSizes) {
  for (const SizeCase& c : kSizeCases) {
    SCOPED_TRACE(std::string(familyName(c.family)) + " " + std::to_string(c.target));
    // The seed matters only to set cover's nonzeros, which must fall within the range of the case;
    // the other sizes hold for any seed.
    const MilpInstance generated = generateInstance(c.family, c.target, 17);
    const MilpInstance read = fromText(toText(generated));
    EXPECT_EQ(read.rows.size(), c.rows);
    EXPECT_EQ(read.columns.size(), c.columns);
    EXPECT_GE(read.nonzeros(), c.minNonzeros);
    EXPECT_LE(read.nonzeros(), c.maxNonzeros);
    EXPECT_EQ(read.nonzeros(), generated.nonzeros());
    // Repeats none of the size formulas: it catches a value, name or order altered on the way
    // through the text, which equal counts would not show.
    expectSameInstance(generated, read);
  }
}

TEST(MilpInstanceFilesTest, SeedFixesTheInstance) {
  for (const MilpFamily family :
       {MilpFamily::kSetCover, MilpFamily::kFacilityLocation, MilpFamily::kMultipleKnapsack}) {
    SCOPED_TRACE(familyName(family));
    // Comparing texts covers names, costs, coefficients and bounds at once. The first pair shows
    // that nothing but the arguments enters the draw, the second that the seed really does.
    const std::string first = toText(generateInstance(family, 2000, 5));
    EXPECT_EQ(toText(generateInstance(family, 2000, 5)), first);
    EXPECT_NE(toText(generateInstance(family, 2000, 6)), first);
  }
}

// Every element is covered, the facilities can serve all the demand, and
// no knapsack is smaller than the lightest item: each instance is feasible.
TEST(MilpInstanceFilesTest, InstancesAreFeasible) {
  const MilpInstance cover = generateSetCover(3000, 9);
  for (const MilpRow& row : cover.rows) {
    EXPECT_FALSE(row.terms.empty()) << row.name;
    EXPECT_EQ(row.sense, 'G');
  }
  const MilpInstance facility = generateFacilityLocation(3000, 9);
  // Rows C .. C + F - 1 are the capacity rows: y_f's coefficient is minus
  // the capacity, then the demands.
  const std::size_t nbFacilities = 14;
  // A target of 3000 gives sqrt(187.5) = 13.7, rounded to 14 facilities, and 4 * 14 = 56
  // customers. Both constants must follow if the target above changes, or the loop reads rows of
  // another kind.
  const std::size_t nbCustomers = 56;
  double capacity = 0.0;
  double demand = 0.0;
  for (std::size_t f = 0; f < nbFacilities; ++f) {
    const MilpRow& row = facility.rows.at(nbCustomers + f);
    // The coefficient is the negated capacity, so subtracting it adds the capacity.
    capacity -= row.terms.front().second;
    // All capacity rows hold the same demands, so one row is enough; summing over all would count
    // the demand 14 times.
    if (f == 0) {
      for (std::size_t k = 1; k < row.terms.size(); ++k) demand += row.terms[k].second;
    }
  }
  // Holds without a tolerance because the generator rounds capacities up and all values are
  // integers.
  EXPECT_GE(capacity, 3.0 * demand);
  const MilpInstance knapsack = generateMultipleKnapsack(3000, 9);
  // The knapsack rows are the last ten, after one row per item.
  for (std::size_t k = knapsack.rows.size() - 10; k < knapsack.rows.size(); ++k) {
    EXPECT_GE(knapsack.rows[k].rhs, 10.0) << knapsack.rows[k].name;
  }
}

TEST(MilpInstanceFilesTest, EveryBoundKindRoundTrips) {
  MilpInstance instance;
  instance.name = "BOUNDS";
  // Together the columns take every branch of writeBounds: FREE gives MI and PL, NEG MI and UP,
  // FIXED a single FX, SHIFTED LO and UP, OPEN PL alone, BIN UP alone, LOWER LO and PL. The
  // integer columns lie between continuous ones, so both markers are written as well.
  instance.columns = {{"FREE", false, -kInf, kInf, 1.0},   {"NEG", false, -kInf, 4.0, 0.0},
                      {"FIXED", false, 2.5, 2.5, -1.0},    {"SHIFTED", true, -3.0, 7.0, 2.0},
                      {"OPEN", true, 0.0, kInf, 0.5},       {"BIN", true, 0.0, 1.0, 3.0},
                      {"LOWER", false, 1.25, kInf, 0.0}};
  // The first row skips columns and the second fills the gaps, so the regrouping by column has to
  // send entries to different rows. The coefficient 0.125 is exact in binary and in decimal.
  instance.rows = {{"ROW1", 'E', 2.0, {{0, 1.0}, {2, -2.0}, {5, 0.125}}},
                   {"ROW2", 'G', -1.0, {{1, 3.0}, {3, 1.0}, {4, 1.0}, {6, 1.0}}}};
  expectSameInstance(instance, fromText(toText(instance)));
}

TEST(MilpInstanceFilesTest, ReaderTakesBoundsWrittenByOthers) {
  // This text has forms the writer does not produce: an objective called COST, two entries on one
  // line, a negative UP without a lower bound, and BV on a column outside any marker.
  const std::string text =
      "NAME          OTHER\nROWS\n N  COST\n L  LIM\nCOLUMNS\n"
      "    A         COST         1   LIM          2\n"
      "    B         LIM          1\n"
      "RHS\n    RHS       LIM          4\n"
      "BOUNDS\n UP BND       A           -2\n BV BND       B\n"
      "ENDATA\n";
  const MilpInstance read = fromText(text);
  ASSERT_EQ(read.columns.size(), 2u);
  EXPECT_EQ(read.columns[0].lower, -kInf);  // a negative upper bound frees the default lower bound
  EXPECT_EQ(read.columns[0].upper, -2.0);
  EXPECT_TRUE(read.columns[1].integer);
  EXPECT_EQ(read.columns[1].upper, 1.0);
  ASSERT_EQ(read.rows.size(), 1u);
  // Column A brings its 2 from the second pair of its line, which shows that both pairs are read
  // and that the first went to the objective.
  EXPECT_EQ(read.rows[0].terms, (std::vector<std::pair<std::uint64_t, double>>{{0, 2.0}, {1, 1.0}}));
  EXPECT_EQ(read.rows[0].rhs, 4.0);
}

struct ErrorCase {
  std::string text;
  std::string message;
};

const std::string kHead = "NAME X\nROWS\n N  OBJ\n L  R1\nCOLUMNS\n";

const std::vector<ErrorCase> kErrorCases = {
    {kHead + "    C1 R1 1\n", "MPS text ends before ENDATA."},
    {kHead + "    C1 R2 1\nENDATA\n", "MPS line 6: the row R2 is not declared."},
    {kHead + "    C1 R1 x1\nENDATA\n", "MPS line 6: 'x1' is not a number."},
    {kHead + "    C1 R1 1\n    C2 R1 1\n    C1 OBJ 1\nENDATA\n",
     "MPS line 8: the entries of column C1 are not contiguous."},
    {kHead + "    C1 R1 1\nRANGES\n    RNG R1 4\nENDATA\n", "MPS line 7: the section RANGES is not read."},
    {kHead + "    C1 R1 1\nRHS\n    RHS OBJ 4\nENDATA\n",
     "MPS line 8: a right-hand side on the objective row is not read."},
    {kHead + "    C1 R1 1\nBOUNDS\n SC BND C1 4\nENDATA\n", "MPS line 8: the bound kind SC is unknown."},
    {kHead + "    C1 R1 1\nBOUNDS\n UP BND C1\nENDATA\n", "MPS line 8: the bound kind UP takes a value."},
    {kHead + "    C1 R1 1\nBOUNDS\n UP BND C9 1\nENDATA\n", "MPS line 8: the column C9 is not declared."},
    {"NAME X\nROWS\n N  OBJ\n N  OBJ2\nENDATA\n", "MPS line 4: a second objective row is not read."},
    {"NAME X\nROWS\n N  OBJ\n L  R1\n L  R1\nENDATA\n", "MPS line 5: the row R1 is declared twice."},
    {"NAME X\nROWS\n X  R1\nENDATA\n", "MPS line 3: the row kind X is unknown."},
    {"NAME X\n    C1 R1 1\nENDATA\n", "MPS line 2: a data line stands outside any section."},
};

TEST(MilpInstanceFilesTest, ReaderRefusesWhatItDoesNotRead) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.text);
    try {
      fromText(c.text);
      // Reached only when nothing was thrown; without it, a text accepted by mistake would pass
      // the test.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(MilpInstanceFilesTest, WriterRefusesWhatFixedFormatCannotHold) {
  MilpInstance instance;
  // Nine characters, one more than a name may have.
  instance.name = "LONGNAMES";
  try {
    toText(instance);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "The MPS name 'LONGNAMES' is empty, longer than 8 characters or holds a space.");
  }
  // The name has to be valid now, otherwise the writer would stop at it again and never reach the
  // column's cost.
  instance.name = "OK";
  // Twelve significant digits turn this cost into 0.123456789012, which is 14 characters with the
  // leading zero and the point. The message shows that shortened form, not the value given here.
  instance.columns = {{"X1", false, 0.0, 1.0, 0.1234567890123}};
  try {
    toText(instance);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "The number 0.123456789012 does not fit in an MPS field of 12 characters.");
  }
}

// The search's extraction of the instance's light DFF keeps every row,
// column and nonzero: E rows become linear equalities, L and G rows linear
// inequalities, and every column keeps its bounds and integrality.
TEST(MilpInstanceFilesTest, ExtractedModelKeepsRowsColumnsAndNonzeros) {
  for (const MilpFamily family :
       {MilpFamily::kSetCover, MilpFamily::kFacilityLocation, MilpFamily::kMultipleKnapsack}) {
    SCOPED_TRACE(familyName(family));
    const MilpInstance instance = generateInstance(family, 1000, 23);
    const auto dff = toLightDff(instance);
    // Stops here on a null result, since the following lines dereference it.
    ASSERT_NE(dff, nullptr);
    MinlpContext minlp;
    DffObjectiveContext context;
    // The context holds a plain pointer, so dff must stay alive as long as the context is in use.
    context.dff = dff.get();
    context.objectiveNode = dff->objectives[0];
    const auto model = buildFactoredModel(context, minlp, [] { return false; });
    ASSERT_NE(model, nullptr);
    std::size_t equalities = 0;
    // An equality over floats keeps the model's tolerance window through one
    // slack column of its own; one over integers with integral numbers
    // stays exact.
    std::size_t slacks = 0;
    for (const MilpRow& row : instance.rows) {
      // Only facility location has E rows: 32 customer rows at this target. The other two families
      // expect no equality and no slack.
      equalities += row.sense == 'E' ? 1 : 0;
      // Integral means that the right-hand side, the coefficients and the columns of the row are
      // all integer. The customer rows have coefficients 1 but continuous shares, so each counts
      // one slack.
      bool integral = row.rhs == std::floor(row.rhs);
      for (const auto& [column, coefficient] : row.terms) {
        integral = integral && instance.columns[column].integer && coefficient == std::floor(coefficient);
      }
      slacks += row.sense == 'E' && !integral ? 1 : 0;
    }
    EXPECT_EQ(model->linearEqs.size(), equalities);
    EXPECT_EQ(model->linearIneqs.size(), instance.rows.size() - equalities);
    std::size_t nonzeros = 0;
    for (const auto& row : model->linearEqs) nonzeros += row.nbTerms;
    for (const auto& row : model->linearIneqs) nonzeros += row.nbTerms;
    // A slack adds one term to its row. For facility location that makes 1032 + 32 = 1064
    // nonzeros, and 264 + 32 = 296 variables in the next check.
    EXPECT_EQ(nonzeros, instance.nonzeros() + slacks);
    ASSERT_EQ(model->nbVariables, instance.columns.size() + slacks);
    // The loop covers the instance's columns alone; it expects them first in the model and in
    // their original order, with any slacks after them.
    for (std::size_t j = 0; j < instance.columns.size(); ++j) {
      EXPECT_EQ(model->domain.integer[j], instance.columns[j].integer) << instance.columns[j].name;
      EXPECT_EQ(model->domain.lowerBounds[j], instance.columns[j].lower) << instance.columns[j].name;
      EXPECT_EQ(model->domain.upperBounds[j], instance.columns[j].upper) << instance.columns[j].name;
    }
  }
}

}  // namespace vorlan::MilpInstanceFilesTest
