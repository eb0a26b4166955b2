// The group section of the collection structure report over detected
// groups: the counts with their cardinality summaries, the histograms with
// details, the group list, and what the set-up writes at each verbosity.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/NodeModelBuilder.h"
#include "localsearch/collections/values/ValueGroups.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::collection_group_report_test {

using testing_nodes::NodeModelBuilder;

// Two sets and a list over 0 .. 9, the size of the first set minimized;
// 3 and 7 together in every collection, 0, 4 and 8 together in the first
// set, 1 before 2 before 6 in the list.
struct Grouped {
  // Members are initialised in declaration order and depend on it: the collections and the
  // objective must be added to `b` before `kernel` calls `b.build()`.
  NodeModelBuilder b;
  NodeIndex s = b.set(10);
  NodeIndex t = b.set(10);
  NodeIndex l = b.list(10);
  // The lambda runs during member initialisation, so one node both becomes the builder's objective
  // and stays available as a member.
  NodeIndex objective = [this] {
    const NodeIndex c = b.count(s);
    b.objective(c);
    return c;
  }();
  std::unique_ptr<KernelDag> kernel = b.build();
  CollectionValueRelations relations;

  Grouped() {
    // The third field is 2 in the pairs that come out as unordered groups and 3 in those that come
    // out ordered. The pair 3, 7 is stated once per collection, so its group reads "on all
    // collections".
    for (const NodeIndex c : {s, t, l}) relations.relations.push_back(ValueRelation{3, 7, 2, 1, c});
    // This pair and the next share the value 4, so they join into one group of three values
    // instead of two groups of two.
    relations.relations.push_back(ValueRelation{0, 4, 2, 1, s});
    relations.relations.push_back(ValueRelation{4, 8, 2, 1, s});
    // The shared value 2 links the two pairs into the chain 1 -> 2 -> 6, the only ordered group.
    relations.relations.push_back(ValueRelation{1, 2, 3, 1, l});
    relations.relations.push_back(ValueRelation{2, 6, 3, 1, l});
  }
};

// There is no newline at the end because the report is compared up to its last character. The
// sizes are 3 for 1 -> 2 -> 6, and 2 and 3 for { 3, 7 } and { 0, 4, 8 }.
const std::string kCounts =
    "[Groups]\n"
    "- Nb ordered groups detected: 1\n"
    "   Ordered groups cardinality: [ 3 ]\n"
    "- Nb unordered groups detected: 2\n"
    "   Unordered groups cardinality: [ 2, 3 ]";
// The leading newline joins this text to kCounts. Unordered groups come first here, although the
// counts put the ordered ones first.
const std::string kGroupList =
    "\nGroups detected: \n"
    "  UnorderedGroup { 0, 4, 8 } on 1 collections\n"
    "  UnorderedGroup { 3, 7 } on all collections\n"
    "  OrderedGroup [ |=> 1 -> 2 -> 6 |=>  ] on 1 collections";

// Keeps everything from the header to the end of the report, so text printed after the group
// section would fail an exact comparison. Without a header the result is empty, and the
// expectation fails instead of substr throwing.
std::string groupSection(const std::string& report) {
  const std::size_t at = report.find("[Groups]");
  return at == std::string::npos ? std::string() : report.substr(at);
}

TEST(CollectionGroupReportTest, CountsCardinalitiesHistogramsAndTheGroupList) {
  Grouped g;
  CollectionVarFixedFields fields(*g.kernel, {}, {});
  fields.detectStructures(g.relations, 1000);
  // The three groups are { 0, 4, 8 }, { 3, 7 } and 1 -> 2 -> 6. A different number stops the test
  // here, since the texts below describe exactly these.
  ASSERT_EQ(fields.nbGroups(), 3u);
  EXPECT_EQ(groupSection(fields.report(false, false)), kCounts);
  EXPECT_EQ(groupSection(fields.report(false, true)), kCounts + kGroupList);
  // Details add the histogram of the unordered cardinalities (two distinct
  // values, one bar each) and none for the single ordered one.
  const std::string detailed = groupSection(fields.report(true, false));
  const std::string histogram = "   Histogram repartition:\n";
  const std::size_t unordered = detailed.find("   Unordered groups cardinality: [ 2, 3 ]");
  ASSERT_NE(unordered, std::string::npos) << detailed;
  const std::size_t bars = detailed.find(histogram);
  ASSERT_NE(bars, std::string::npos) << detailed;
  EXPECT_GT(bars, unordered);
  // A second search starting past the first match shows that the histogram title occurs once only.
  EXPECT_EQ(detailed.find(histogram, bars + 1), std::string::npos) << detailed;
  EXPECT_NE(detailed.find("[ 2 ] |"), std::string::npos) << detailed;
  EXPECT_NE(detailed.find("[ 3 ] |"), std::string::npos) << detailed;
  // The text before the unordered line holds the ordered part, where one single size must give no
  // histogram.
  EXPECT_EQ(detailed.substr(0, detailed.find("   Unordered")).find("Histogram"), std::string::npos);
}

TEST(CollectionGroupReportTest, GroupLines) {
  struct Case {
    ValueGroup group;
    const char* text;
  };
  // An empty collection list prints as "all collections", otherwise its length is printed. The
  // last two numbers are the positions of the first and last chain value: 2 and 2 in { 1, 2, 3, 4
  // } make 3 the chain, 0 and 0 in { 5, 9 } make it 5.
  const Case cases[] = {
      {ValueGroup{{3, 7}, false, {}, 0, 0}, "  UnorderedGroup { 3, 7 } on all collections"},
      {ValueGroup{{3, 7}, false, {0, 2}, 0, 0}, "  UnorderedGroup { 3, 7 } on 2 collections"},
      // Two heads, a chain of one value, one tail.
      {ValueGroup{{1, 2, 3, 4}, true, {}, 2, 2}, "  OrderedGroup [1, 2 |=> 3 |=> 4,  ] on all collections"},
      {ValueGroup{{5, 9}, true, {1}, 0, 0}, "  OrderedGroup [ |=> 5 |=> 9,  ] on 1 collections"},
  };
  for (const Case& c : cases) EXPECT_EQ(valueGroupText(c.group), c.text);
}

class TextHandler final : public TraceHandler {
public:
  // Appends by length, so the text needs no terminating null character; `this->` tells the member
  // from the parameter of the same name.
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

TEST(CollectionGroupReportTest, TheSetUpWritesTheGroupSectionByVerbosity) {
  struct Case {
    std::int32_t verbosity;
    bool counts;
    bool histograms;
    bool list;
  };
  // The cases lie on both sides of each threshold: counts appear from 2, histograms from 5 and the
  // group list from 6.
  const Case cases[] = {{0, false, false, false}, {1, false, false, false}, {2, true, false, false},
                        {4, true, false, false},  {5, true, true, false},   {6, true, true, true},
                        {7, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("verbosity " + std::to_string(c.verbosity));
    Grouped g;
    BParameters parameters{nullptr};
    parameters.registerParameters();
    RulesNetworkParameters rulesParameters;
    StructureDetection detection;
    detection.collectionRelations = g.relations;
    LsSharedStructures shared;
    TextHandler handler;
    TraceContext trace;
    trace.channel(TraceChannel::Ls) = {c.verbosity, &handler};
    {
      // The inner block limits the installed context to the set-up call, so the text is read after
      // the context is gone.
      ScopedTraceContext installed(&trace);
      buildSharedStructures(shared, *g.kernel, parameters, rulesParameters, detection, {}, {});
    }
    const std::string& text = handler.text;
    if (!c.counts) {
      // Below verbosity 2 the whole channel must stay silent, not just the group section.
      EXPECT_EQ(text, "");
      continue;
    }
    EXPECT_NE(text.find("- Nb ordered groups detected: 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("- Nb unordered groups detected: 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   Unordered groups cardinality: [ 2, 3 ]"), std::string::npos) << text;
    // Comparing the search result with the flag checks absence as well as presence.
    EXPECT_EQ(text.find("Histogram repartition:") != std::string::npos, c.histograms) << text;
    EXPECT_EQ(text.find("Groups detected: ") != std::string::npos, c.list) << text;
    EXPECT_EQ(text.find("  UnorderedGroup { 3, 7 } on all collections") != std::string::npos, c.list) << text;
  }
}

}  // namespace vorlan::collection_group_report_test
