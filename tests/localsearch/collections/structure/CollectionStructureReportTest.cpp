/*
 * Checks the text that CollectionVarFixedFields::report builds and how the set-up of the shared
 * structures traces it. The report tests construct a record from a model's kernel, run
 * detectPackingWeightFunctions on it and only then read the report, comparing it with literal
 * sections and with rows from a small formatter. The last two tests go through
 * buildSharedStructures instead, which runs the detection itself: one captures the trace at
 * several verbosities, the other reads the values excluded because of their weights. The first
 * flag of report adds the histograms; the second is varied only on a model without groups.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/collections/WeightedSetModels.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::collection_structure_report_test {

using testing_weighted::WeightedContext;
using testing_weighted::WeightedModel;
using testing_weighted::WeightedSum;
using testing_weighted::WeightTable;

// Each of the two sections ends with an empty line, so a full expected text is made by plain
// concatenation.
const std::string kNoWeightFunctions =
    "[intCollectionPackingWeightFunctions]\n"
    "- Nb intCollectionPackingWeightFunctions detected: 0\n"
    "\n"
    "[floatCollectionPackingWeightFunctions]\n"
    "- Nb floatCollectionPackingWeightFunctions detected: 0\n"
    "\n";
// The report ends without a line break after this line, so this part has to come last in an
// expected text.
const std::string kNoGroups =
    "[Groups]\n"
    "- Nb ordered groups detected: 0\n"
    "- Nb unordered groups detected: 0";

// A histogram row: the label right-aligned in 20 columns, the bar, then
// "(" right-aligned in the 5 + 100 - bar columns after it.
std::string row(const std::string& label, std::size_t bar, std::uint64_t count) {
  // Both subtractions are unsigned, so a label over 20 characters or a bar over 104 would wrap
  // around to a huge length. The longest labels used here, such as "[ 18.00%, 20.00% ]", have 18
  // characters and get 2 leading spaces. A bar of 66 is followed by 38 spaces and one of 100 by 4,
  // which puts the count in the same column.
  return std::string(20 - label.size(), ' ') + label + " |" + std::string(bar, '=') +
         std::string(104 - bar, ' ') + "(" + std::to_string(count) + ")";
}

// A record with its weight functions already detected. The context must stay declared before the
// fields: members are initialised in declaration order, and the fields are built from the
// context's kernel.
struct Reported {
  WeightedContext context;
  CollectionVarFixedFields fields;

  explicit Reported(WeightedModel model) : context(std::move(model)), fields(context.kernel(), {}, {}) {
    detectPackingWeightFunctions(fields, context.dag());
  }
};

// Five sets, a partition over the first three, one integer function over
// them (one zero weight in four), two of the three sums constrained.
WeightedModel oneFunctionOverThreeOfFive() {
  // Sets 0, 1 and 2 share table 0, so each has one weight function; the sum of set 2 is the
  // unconstrained one, and sets 3 and 4 have no sum at all. That gives 3 sets with a function
  // against 2 without, but only 2 with a constrained one against 3 without.
  return WeightedModel{4, 5, false, {{0, 1, 2}}, {{{0, 3, 5, 7}}},
                       {WeightedSum{0, 0, 10}, WeightedSum{1, 0, 10}, WeightedSum{2, 0, 10, false}}};
}

// The model has a partition but no weighted sum. With neither functions nor groups to describe,
// the two flags must not change a single character.
TEST(CollectionStructureReportTest, WithoutWeightFunctionsOnlyTheCountsAndTheGroupsAreWritten) {
  testing_collections::CollectionContext context(
      testing_collections::tiedModel(3, 4, testing_collections::Tie::Partition));
  CollectionVarFixedFields fields(context.kernel(), {}, {});
  detectPackingWeightFunctions(fields, context.dag());
  for (const bool details : {false, true}) {
    for (const bool listGroups : {false, true}) EXPECT_EQ(fields.report(details, listGroups), kNoWeightFunctions + kNoGroups);
  }
}

TEST(CollectionStructureReportTest, OneIntegerFunctionOverThreeOfFiveCollections) {
  Reported r(oneFunctionOverThreeOfFive());
  // Three sums over one table count as one function over 3 collections. A line shows the smallest
  // and largest count, or a single number when they are equal, hence "[ 3 ]" but "[ 0, 1 ]". One
  // zero among four weights gives 25.00%.
  EXPECT_EQ(r.fields.report(false, false),
            "[intCollectionPackingWeightFunctions]\n"
            "- Nb intCollectionPackingWeightFunctions detected: 1\n"
            "- Nb collections per weight function: [ 3 ]\n"
            "- Nb weight function per collection: [ 0, 1 ]\n"
            "- Nb constrained weight function per collection: [ 0, 1 ]\n"
            "- Proportion of zeros per weight function: [ 25.00% ]\n"
            "\n"
            "[floatCollectionPackingWeightFunctions]\n"
            "- Nb floatCollectionPackingWeightFunctions detected: 0\n"
            "\n" +
                kNoGroups);
}

TEST(CollectionStructureReportTest, DetailsAddOneBarPerDistinctCountAndNoneForASingleValue) {
  Reported r(oneFunctionOverThreeOfFive());
  // Bars are scaled to the largest count, which gets 100. Here 2 out of 3 gives 66.67, cut down to
  // 66 and not rounded to 67.
  const std::string perCollection = "- Nb weight function per collection: [ 0, 1 ]\n   Histogram repartition:\n" +
                                    row("[ 0 ]", 66, 2) + "\n" + row("[ 1 ]", 100, 3) + "\n";
  const std::string constrained = "- Nb constrained weight function per collection: [ 0, 1 ]\n"
                                  "   Histogram repartition:\n" +
                                  row("[ 0 ]", 100, 3) + "\n" + row("[ 1 ]", 66, 2) + "\n";
  const std::string text = r.fields.report(true, false);
  // The text searched for includes the lines before and after the two histograms, so a histogram
  // under "[ 3 ]" or under "[ 25.00% ]" would break the match.
  EXPECT_NE(text.find("- Nb collections per weight function: [ 3 ]\n" + perCollection + constrained +
                      "- Proportion of zeros per weight function: [ 25.00% ]\n\n"),
            std::string::npos)
      << text;
}

TEST(CollectionStructureReportTest, ProportionsOfZerosSpreadOverTwentyOneValuesFallIntoTenBuckets) {
  // 21 sets over 100 values, set t weighted by a table with t zeros: the
  // proportions 0.00% .. 20.00% give buckets of width 2, the last closed.
  WeightedModel m{100, 21, false, {}, {}, {}};
  for (std::uint32_t t = 0; t <= 20; ++t) {
    WeightTable table;
    // Table t has its first t weights at zero, so out of 100 values its proportion is exactly t
    // percent.
    for (std::uint32_t v = 0; v < 100; ++v) table.weights.push_back(v < t ? 0 : 1);
    m.tables.push_back(table);
    m.sums.push_back(WeightedSum{t, t, 100});
  }
  Reported r(m);
  std::string expected = "- Proportion of zeros per weight function: [ 0.00%, 20.00% ]\n   Histogram repartition:\n";
  // Bucket k is open on the right and holds 2k and 2k + 1 percent: the first takes 0% and 1%,
  // while 2% goes to the next. The closed last bucket takes 18%, 19% and 20%, so the rows add up
  // to 9 * 2 + 3 = 21 functions.
  for (std::uint32_t k = 0; k < 9; ++k) {
    expected += row("[ " + std::to_string(2 * k) + ".00%, " + std::to_string(2 * k + 2) + ".00% [", 66, 2) + "\n";
  }
  expected += row("[ 18.00%, 20.00% ]", 100, 3) + "\n\n";
  const std::string text = r.fields.report(true, false);
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_NE(r.fields.report(false, false).find("- Proportion of zeros per weight function: [ 0.00%, 20.00% ]\n\n"),
            std::string::npos);
}

TEST(CollectionStructureReportTest, EqualProportionsGiveOnePercentageAndNoHistogram) {
  // Both tables have two zeros out of four, one with integer and one with floating-point weights.
  // Set 0 has only the integer function and set 1 only the other.
  WeightedModel m{4, 2, false, {}, {{{0, 1, 2, 0}}, {{0.0, 0.5, 0.0, 7.5}, true}},
                  {WeightedSum{0, 0, 9}, WeightedSum{1, 1, 9, true, true}}};
  Reported r(m);
  const std::string text = r.fields.report(true, false);
  // Starting from the floating-point heading ties the match to that section. Functions are counted
  // per kind, so set 0 counts 0 here and set 1 counts 1; each count occurs once, which makes both
  // bars full length.
  EXPECT_NE(text.find("- Nb floatCollectionPackingWeightFunctions detected: 1\n"
                      "- Nb collections per weight function: [ 1 ]\n"
                      "- Nb weight function per collection: [ 0, 1 ]\n   Histogram repartition:\n" +
                      row("[ 0 ]", 100, 1) + "\n" + row("[ 1 ]", 100, 1) + "\n" +
                      "- Nb constrained weight function per collection: [ 0, 1 ]\n   Histogram repartition:\n" +
                      row("[ 0 ]", 100, 1) + "\n" + row("[ 1 ]", 100, 1) + "\n" +
                      "- Proportion of zeros per weight function: [ 50.00% ]\n\n"),
            std::string::npos)
      << text;
}

// Gathers everything written to a trace channel in one string, across calls, for searching
// afterwards.
class TextHandler final : public TraceHandler {
public:
  // The parameter hides the member of the same name, hence this->text. The length is used as
  // given, without relying on a terminating zero.
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// The set-up of the shared structures writes the report to the "ls"
// trace from verbosity 2, the histograms from 5.
TEST(CollectionStructureReportTest, SetUpWritesTheReportByVerbosity) {
  struct Case {
    std::int32_t verbosity;
    bool report;
    bool histograms;
  };
  // The cases sit on both sides of each threshold: 1 and 2 for the report, 4 and 5 for the
  // histograms.
  for (const Case c : {Case{0, false, false}, Case{1, false, false}, Case{2, true, false}, Case{4, true, false},
                       Case{5, true, true}, Case{6, true, true}}) {
    SCOPED_TRACE("verbosity " + std::to_string(c.verbosity));
    WeightedContext context(oneFunctionOverThreeOfFive());
    BParameters parameters{nullptr};
    parameters.registerParameters();
    RulesNetworkParameters rulesParameters;
    StructureDetection detection;
    LsSharedStructures shared;
    TextHandler handler;
    TraceContext trace;
    // The channel holds the address of the handler, so the handler must live at least as long as
    // the set-up that writes to it.
    trace.channel(TraceChannel::Ls) = {c.verbosity, &handler};
    {
      ScopedTraceContext installed(&trace);
      buildSharedStructures(shared, context.kernel(), parameters, rulesParameters, detection);
    }
    ASSERT_NE(shared.collectionVarFixedFields, nullptr);
    // Detection does not depend on the verbosity: the function is found at 0 too, where nothing is
    // written.
    EXPECT_EQ(shared.collectionVarFixedFields->packingWeights().intFunctions.size(), 1u);
    // The heading searched for here and the group line below are the first and last lines of the
    // report, so both ends are covered. The report itself has no final line break, so the one
    // after the group line comes from the tracing.
    EXPECT_EQ(handler.text.find("<ls...> [intCollectionPackingWeightFunctions]\n") != std::string::npos, c.report)
        << handler.text;
    EXPECT_EQ(handler.text.find("<ls...> - Nb unordered groups detected: 0\n") != std::string::npos, c.report)
        << handler.text;
    EXPECT_EQ(handler.text.find("Histogram repartition:") != std::string::npos, c.histograms) << handler.text;
  }
}

TEST(CollectionStructureReportTest, SetUpDetectsWeightsAndExcludesHeavyValues) {
  WeightedContext context(WeightedModel{4, 2, false, {{0, 1}}, {{{2, 9, 4, 12}}},
                                        {WeightedSum{0, 0, 8}, WeightedSum{1, 0, 10}}});
  BParameters parameters{nullptr};
  parameters.registerParameters();
  RulesNetworkParameters rulesParameters;
  StructureDetection detection;
  LsSharedStructures shared;
  buildSharedStructures(shared, context.kernel(), parameters, rulesParameters, detection);
  const CollectionVarFixedFields& fields = *shared.collectionVarFixedFields;
  EXPECT_TRUE(fields.hasWeightFunctions());
  // Despite its name, valueNotForced returns false for an excluded value. A value is excluded
  // where its own weight exceeds the bound of the sum: in set 0, bounded by 8, that is value 1 (9)
  // and value 3 (12); in set 1, bounded by 10, only value 3.
  EXPECT_FALSE(fields.valueNotForced(1, context.collection(0)));
  EXPECT_FALSE(fields.valueNotForced(3, context.collection(0)));
  EXPECT_TRUE(fields.valueNotForced(1, context.collection(1)));
  EXPECT_FALSE(fields.valueNotForced(3, context.collection(1)));
  EXPECT_EQ(fields.excludedCount(), 3);
}

}  // namespace vorlan::collection_structure_report_test
