// The values collection families must or must not hold: which statements
// the graph scan reads (stated as constraints, or fixed to true and unable
// to fail), the record's entries, counts and per-value tables, and the
// report on the "ls" trace by verbosity.
#include "localsearch/collections/patterns/FamilyConstraintsFixedFields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/NodeModelBuilder.h"
#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::family_constraints_test {

using testing_nodes::NodeModelBuilder;
using Entry = FamilyConstraintsFixedFields::Entry;
// Fills the side of a statement that is not stated. The tests compare it with EXPECT_EQ, so it
// must be a value equal to itself; a NaN would fail every such check.
constexpr double kNo = FamilyValueStatement::kNoValue;

// A family of two sets over 0 .. 5 on a presolve graph.
struct Graph {
  // Declared before b, because b is initialised from it and members are initialised in declaration
  // order.
  PDag dag;
  rewrite_test::Builder b{dag};
  PNode family;
  Graph() {
    family = addCollectionFamily(dag, 6);
    family.addOperand(addCollectionDecision(dag, kind::kSet, 6));
    family.addOperand(addCollectionDecision(dag, kind::kSet, 6));
  }
  // Only builds the membership node. Whether it counts as stated is left to the caller, who adds
  // it as a constraint, wraps it in a not, or fixes its bounds.
  PNode in(double v) { return b.op(kind::kFamilyContains, subvalue::kBool, {family, b.constant(v)}); }
};

// Each case gets a fresh graph, so the statements of one cannot leak into the next, and the order
// of the statements found is checked along with their values.
TEST(FamilyConstraintsFixedFieldsTest, TheScanReadsStatedMembershipsOnly) {
  struct Case {
    const char* name;
    std::function<void(Graph&)> build;
    // An empty list means the scan must return nothing for the graph built.
    std::vector<std::pair<double, double>> expected;  // (required, forbidden)
  };
  const Case cases[] = {
      {"a constraint requires", [](Graph& g) { g.dag.addConstraint(g.in(3)); }, {{3, kNo}}},
      {"not as a constraint forbids",
       [](Graph& g) { g.dag.addConstraint(g.b.op(kind::kNot, subvalue::kBool, {g.in(4)})); }, {{kNo, 4}}},
      {"neither a constraint nor fixed", [](Graph& g) { g.in(3); }, {}},
      {"fixed to true and unable to fail",
       [](Graph& g) {
         // No constraint is added here: bounds of 1 to 1 on a node that cannot fail are enough to
         // make it a statement.
         const PNode n = g.in(2);
         n.setBounds({1, 1});
         n.setFailable(false);
       },
       {{2, kNo}}},
      {"fixed to true but able to fail",
       [](Graph& g) {
         // Differs from the case before only in the failable flag, so that flag alone must turn
         // the statement down.
         const PNode n = g.in(2);
         n.setBounds({1, 1});
         n.setFailable(true);
       },
       {}},
      {"a not fixed to true",
       [](Graph& g) {
         // The bounds sit on the not, so it is the membership under it that is false: 5 is
         // forbidden, not required.
         const PNode n = g.b.op(kind::kNot, subvalue::kBool, {g.in(5)});
         n.setBounds({1, 1});
         n.setFailable(false);
       },
       {{kNo, 5}}},
      {"a float constant",
       [](Graph& g) {
         // Built by hand to put a float constant in the value operand. The node is a stated
         // constraint, so only that operand can be the reason nothing is found.
         g.dag.addConstraint(g.b.op(kind::kFamilyContains, subvalue::kBool, {g.family, g.dag.addFloatConstant(2.5)}));
       },
       {}},
      {"two statements in node order",
       [](Graph& g) {
         // The forbidden 1 is created first and must come first; sorting by value would put 0
         // ahead of it.
         g.dag.addConstraint(g.b.op(kind::kNot, subvalue::kBool, {g.in(1)}));
         g.dag.addConstraint(g.in(0));
       },
       {{kNo, 1}, {0, kNo}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    c.build(g);
    const std::vector<FamilyValueStatement> found = findFamilyValueStatements(g.dag);
    // Stops on a size mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(found.size(), c.expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].family, g.family.index);
      EXPECT_EQ(found[i].requiredValue, c.expected[i].first);
      EXPECT_EQ(found[i].forbiddenValue, c.expected[i].second);
    }
  }
}

// Two families over 0 .. 5: F of two sets and G of one list; the size of
// the first set is the objective.
struct Kernel {
  // The initialisers below run in declaration order: the nodes and the objective are added to b
  // first, then build() makes the kernel, then fields is made from that kernel. Moving a node
  // below the build would leave it out.
  NodeModelBuilder b;
  NodeIndex s = b.set(6);
  NodeIndex t = b.set(6);
  NodeIndex l = b.list(6);
  NodeIndex f = b.family({s, t}, 6, kind::kPartition);
  NodeIndex g = b.family({l}, 6, kind::kCollectionFamily);
  // Called on the spot, so the count of s becomes the objective while the members are being
  // initialised; it needs b and s to be declared above.
  NodeIndex objective = [this] {
    const NodeIndex c = b.count(s);
    b.objective(c);
    return c;
  }();
  std::unique_ptr<KernelDag> kernel = b.build();
  CollectionVarFixedFields fields{*kernel, {}, {}};
  // Turns a node index into the family's rank in its category. The per-family counts, entries and
  // tables are read by this rank, while stateOf takes the node index itself.
  std::uint32_t position(NodeIndex family) const {
    return kernel->category(KernelCategory::CollectionFamilies).indexOf(family);
  }
};

TEST(FamilyConstraintsFixedFieldsTest, EntriesCountsAndTables) {
  Kernel k;
  const std::vector<FamilyValueStatement> statements{
      {k.f, 4, kNo}, {k.f, kNo, 1}, {k.f, 4, kNo}, {k.f, kNo, 4}, {k.f, 9, kNo},  // 9 beyond the values
      {k.g, kNo, 0}, {k.g, kNo, 3},  // forbidden only
      {k.s, 2, kNo},                 // no family: skipped
  };
  const FamilyConstraintsFixedFields record(k.fields, statements);
  // Counts are of statements, not distinct values: 4 twice and 9 give 3 required for f. Forbidden
  // are 1 and 4 for f plus 0 and 3 for g, so 4. The statement on k.s adds to neither.
  EXPECT_EQ(record.nbRequired(), 3u);
  EXPECT_EQ(record.nbForbidden(), 4u);
  const std::uint32_t pf = k.position(k.f);
  const std::uint32_t pg = k.position(k.g);
  EXPECT_EQ(record.requiredPerFamily()[pf], 3u);
  EXPECT_EQ(record.forbiddenPerFamily()[pf], 2u);
  EXPECT_EQ(record.requiredPerFamily()[pg], 0u);
  EXPECT_EQ(record.forbiddenPerFamily()[pg], 2u);
  const auto entries = [](std::span<const Entry> e) { return std::vector<Entry>(e.begin(), e.end()); };
  // Entries ascend by value, with forbidden before required on a tie, and repeats merge: the five
  // statements on f leave four entries. The 9 stays here although the table has no slot for it.
  EXPECT_EQ(entries(record.entries(pf)), (std::vector<Entry>{{1, false}, {4, false}, {4, true}, {9, true}}));
  EXPECT_EQ(entries(record.entries(pg)), (std::vector<Entry>{{0, false}, {3, false}}));
  const auto table = [](std::span<const std::int32_t> t) { return std::vector<std::int32_t>(t.begin(), t.end()); };
  // 4 listed both ways ends required; 9 is beyond the table.
  EXPECT_EQ(table(record.table(pf)), (std::vector<std::int32_t>{2, 1, 2, 2, 0, 2}));
  // In the tables 0 is required, 1 forbidden and 2 free. With nothing required in g, only its
  // slots 0 and 3 differ from free.
  EXPECT_EQ(table(record.table(pg)), (std::vector<std::int32_t>{1, 2, 2, 1, 2, 2}));
  EXPECT_EQ(record.stateOf(k.f, 4), FamilyConstraintsFixedFields::kRequired);
  EXPECT_EQ(record.stateOf(k.g, 3), FamilyConstraintsFixedFields::kForbidden);
  // 30 lies past the six values of g and must read as free rather than index the table.
  EXPECT_EQ(record.stateOf(k.g, 30), FamilyConstraintsFixedFields::kFree);
  // There are two families, so 99 is no rank at all; an empty range is expected.
  EXPECT_TRUE(record.entries(99).empty());

  // No statement: nothing listed, no table.
  const FamilyConstraintsFixedFields none(k.fields, {});
  // Neither count can be negative, so a zero sum means both are zero.
  EXPECT_EQ(none.nbRequired() + none.nbForbidden(), 0u);
  EXPECT_TRUE(none.entries(pf).empty());
  EXPECT_TRUE(none.table(pf).empty());
  // The same query gave required above; with no table to read, the answer falls back to free.
  EXPECT_EQ(none.stateOf(k.f, 4), FamilyConstraintsFixedFields::kFree);
}

class TextHandler final : public TraceHandler {
public:
  // The parameter hides the member of the same name, hence this->. The length bounds the copy, so
  // no terminating zero is relied on.
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

TEST(FamilyConstraintsFixedFieldsTest, TheReportFollowsTheVerbosity) {
  Kernel k;
  const std::vector<FamilyValueStatement> statements{{k.f, 4, kNo}, {k.f, 5, kNo}, {k.g, kNo, 0}};
  // The lines in order, each ended by a line end, after an empty line.
  const std::vector<std::string> lines{"[FamilyConstraintsFixedFields]\n", "- Nb needed value in family detected: 2\n",
                                       "- Nb forbidden value in family detected: 1\n"};
  struct Case {
    std::int32_t verbosity;
    bool withStatements;
    bool written;
  };
  // Verbosity 1 and 2 sit on either side of the threshold. The last case shows that a record
  // without statements stays silent even at 2.
  const Case cases[] = {{0, true, false}, {1, true, false}, {2, true, true}, {4, true, true}, {2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "verbosity " << c.verbosity << (c.withStatements ? "" : ", no statement"));
    TextHandler handler;
    TraceContext trace;
    trace.channel(TraceChannel::Ls) = {c.verbosity, &handler};
    // Must be installed before the record is built, because the report is written during its
    // construction.
    ScopedTraceContext installed(&trace);
    const FamilyConstraintsFixedFields record(k.fields, c.withStatements ? statements : std::vector<FamilyValueStatement>{});
    if (!c.written) {
      EXPECT_EQ(handler.text, "");
      continue;
    }
    // Skips to the first line end, so the heading has to be found after the empty line that opens
    // the report.
    std::size_t at = handler.text.find("\n");
    ASSERT_NE(at, std::string::npos);
    for (const std::string& line : lines) {
      // Each search starts where the last match ended. This enforces the order of the lines while
      // tolerating other text, such as tags, between them.
      const std::size_t next = handler.text.find(line, at);
      ASSERT_NE(next, std::string::npos) << handler.text;
      at = next + line.size();
    }
    EXPECT_NE(handler.text.find("\n", at), std::string::npos) << handler.text;
  }
}

// The set-up of the shared structures builds the record from the
// detection's statements, points the collection record at it and reports.
TEST(FamilyConstraintsFixedFieldsTest, TheSetUpBuildsTheRecordFromTheDetection) {
  Kernel k;
  BParameters parameters{nullptr};
  parameters.registerParameters();
  RulesNetworkParameters rulesParameters;
  StructureDetection detection;
  // Filled in by hand, so this test depends on no graph scan.
  detection.familyValueStatements = {{k.f, 1, kNo}, {k.g, kNo, 2}, {k.g, kNo, 3}};
  LsSharedStructures shared;
  TextHandler handler;
  TraceContext trace;
  trace.channel(TraceChannel::Ls) = {2, &handler};
  {
    // Lives only for the block, so the handler collects what the set-up writes and nothing later.
    ScopedTraceContext installed(&trace);
    buildSharedStructures(shared, *k.kernel, parameters, rulesParameters, detection, {}, {});
  }
  ASSERT_NE(shared.familyConstraintsFixedFields, nullptr);
  // Compares addresses: the collection record must point at the very object that shared owns, not
  // at an equal copy.
  ASSERT_EQ(shared.collectionVarFixedFields->familyConstraints, shared.familyConstraintsFixedFields.get());
  EXPECT_EQ(shared.familyConstraintsFixedFields->stateOf(k.f, 1), FamilyConstraintsFixedFields::kRequired);
  // Looked up as substrings, so anything else the set-up writes on this channel does not matter.
  EXPECT_NE(handler.text.find("[FamilyConstraintsFixedFields]"), std::string::npos);
  EXPECT_NE(handler.text.find("- Nb needed value in family detected: 1\n"), std::string::npos);
  EXPECT_NE(handler.text.find("- Nb forbidden value in family detected: 2\n"), std::string::npos);
}

}  // namespace vorlan::family_constraints_test
