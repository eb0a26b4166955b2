/*
 * Checks how equality constraints that pin list positions become the fixed prefix and suffix of
 * each list. Small models are built from equality descriptions and converted into a graph, then
 * findFixedListPositions turns that graph into a table with a row of items per list.
 * ListFixedEnds::build consumes the table together with the kernel model, and the tests compare
 * the ends, the membership queries and the trace text with expected values. Detection comes before
 * the kernel is made, and build empties the table, so checks on the rows have to precede it. The
 * last test takes the same path through constructKernel and buildSharedStructures.
 */
#include "localsearch/collections/structure/ListFixedEnds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/ModelKernel.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/FixedListPositions.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/search/HeuristicFixture.h"
#include "model/ModelTestSupport.h"
#include "model/OperatorCodes.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace list_fixed_ends_test {

using testing_kernel::ConvertedModel;
using Items = std::vector<std::uint32_t>;

// The shapes of equality that pin a list position.
enum class Shape {
  At,              // at(list, p) = v
  IndexOf,         // index_of(list, v) = p
  AtFromEnd,       // at(list, count(list) + p) = v
  IndexOfFromEnd,  // index_of(list, v) = count(list) + p
  AtPlusDecision,  // at(list, p) = x, x an integer decision: pins nothing
};

struct Equality {
  Shape shape;
  // Counted from the end, k = -1 is the last position: in a list over 4 items, count + k gives
  // position 3. Values outside the list, such as -1 for At, are legal here and serve to test that
  // they are ignored.
  std::int64_t position;  // p, or k for the shapes counted from the end
  std::int64_t item;
  bool swapped = false;  // the equality written with its operands the other way round
};

// Goes into SCOPED_TRACE messages, so a failing case shows its equalities. The shape is printed as
// its enum number, counted from At = 0.
std::string describe(const std::vector<Equality>& equalities) {
  std::ostringstream os;
  for (const Equality& e : equalities) {
    os << " [shape " << static_cast<int>(e.shape) << " p " << e.position << " v " << e.item
       << (e.swapped ? " swapped" : "") << "]";
  }
  return os.str();
}

// Lists of the given domain sizes, the equalities on each, and an objective
// reading every list, closed and converted into the preprocessor's graph.
struct ListModel {
  // Needs one entry in `equalities` for each size, an empty one for a list without equalities,
  // because both vectors are read with the same index.
  ListModel(const std::vector<std::int64_t>& sizes, const std::vector<std::vector<Equality>>& equalities) {
    std::vector<std::uint32_t> counts;
    for (std::size_t l = 0; l < sizes.size(); ++l) {
      const std::uint32_t list = m.list(sizes[l]);
      lists.push_back(list);
      // The count is made for a list without equalities too, so the objective still reads that
      // list.
      counts.push_back(m.node(op::kCount, {list}));
      for (const Equality& e : equalities[l]) addEquality(list, e);
    }
    m.model.addObjective(m.node(op::kSum, counts), ObjectiveDirection::Maximize);
    // Comes last: the conversion has to see the lists, the constraints and the objective already
    // in place.
    converted = std::make_unique<ConvertedModel>(m.model);
  }

  void addEquality(std::uint32_t list, const Equality& e) {
    // Builds count(list) + k as an expression, not a number, so the detection itself has to work
    // out the position from the size of the list.
    const auto fromEnd = [&] { return m.node(op::kSum, {m.node(op::kCount, {list}), m.integer(e.position)}); };
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    switch (e.shape) {
      case Shape::At:
        left = m.node(op::kAt, {list, m.integer(e.position)});
        right = m.integer(e.item);
        break;
      case Shape::IndexOf:
        left = m.node(op::kIndexOf, {list, m.integer(e.item)});
        right = m.integer(e.position);
        break;
      case Shape::AtFromEnd:
        left = m.node(op::kAt, {list, fromEnd()});
        right = m.integer(e.item);
        break;
      case Shape::IndexOfFromEnd:
        left = m.node(op::kIndexOf, {list, m.integer(e.item)});
        right = fromEnd();
        break;
      case Shape::AtPlusDecision:
        left = m.node(op::kAt, {list, m.integer(e.position)});
        // The decision has two candidate values, item and item + 1, so the equality does not
        // settle which item sits at the position.
        right = m.intDecision(e.item, e.item + 1);
        break;
    }
    // Swapping before the node is created changes the operand order in the model, which checks
    // that the constant is recognised on either side.
    if (e.swapped) std::swap(left, right);
    equalities.push_back(m.node(op::kEq, {left, right}));
    m.model.addConstraint(equalities.back());
  }

  ModelBuilder m;
  std::vector<std::uint32_t> lists;
  std::vector<std::uint32_t> equalities;  // the eq expressions, in creation order
  // Held by pointer because it can be built only once the constructor body has completed the
  // model.
  std::unique_ptr<ConvertedModel> converted;
};

// Marks a position that no equality pins. Rows are compared with plain equality, so this value
// must be equal to itself; a NaN would make the row checks fail.
constexpr double U = kUnfixedListPosition;

struct Case {
  const char* name;
  std::int64_t n;
  std::vector<Equality> equalities;
  // An empty row differs from a row full of U: the first expects no table entry at all, the second
  // an entry whose equalities all fell outside the list, as with positions -1, 4 and 9 for n = 4.
  std::vector<double> row;  // the table's row for the list; empty for no row
  Items prefix;
  // Read from the last position inwards: the row {U, U, U, 4, 2} gives the suffix {2, 4}.
  Items suffix;
  std::string report;
};

// `length` is the sum over all lists having a prefix. A side found on no list prints nothing, so
// the cases leave its text out instead of expecting a zero.
std::string prefixReport(std::uint64_t lists, std::uint64_t length) {
  return "<ls...> List fixed prefixes detected : " + std::to_string(lists) +
         "\n<ls...> Cumulated prefixes length : " + std::to_string(length) + "\n";
}
std::string suffixReport(std::uint64_t lists, std::uint64_t length) {
  return "<ls...> List fixed suffixes detected : " + std::to_string(lists) +
         "\n<ls...> Cumulated suffixes length : " + std::to_string(length) + "\n";
}

// One list per case: the row the graph's equalities give, and the ends and
// report that the row yields over the kernel model of the same graph.
TEST(ListFixedEndsTest, EqualitiesOnOneListGiveItsRowEndsAndReport) {
  // The prefix is taken first and the suffix gets what remains: a fully pinned row is all prefix,
  // with an empty suffix. A run stops at U, at an item outside 0 .. n - 1 or at an item already
  // taken. In {1, 9, 2, U} with n = 4 the prefix stops before 9, and the 2 behind it is lost. In
  // {1, 1, U, 1} the prefix keeps the first 1, and the suffix is empty because its first item
  // would be that same 1.
  const Case cases[] = {
      {"two first positions", 10, {{Shape::At, 0, 7}, {Shape::At, 1, 3}}, {7, 3, U, U, U, U, U, U, U, U}, {7, 3}, {},
       prefixReport(1, 2)},
      {"the constant first", 5, {{Shape::At, 1, 3, true}, {Shape::At, 0, 4, true}}, {4, 3, U, U, U}, {4, 3}, {},
       prefixReport(1, 2)},
      {"index_of behind unfixed positions", 6, {{Shape::IndexOf, 2, 5}}, {U, U, 5, U, U, U}, {}, {}, ""},
      {"index_of at the front", 6, {{Shape::IndexOf, 0, 5}, {Shape::IndexOf, 1, 2, true}}, {5, 2, U, U, U, U},
       {5, 2}, {}, prefixReport(1, 2)},
      {"positions -1 and n ignored", 4, {{Shape::At, -1, 2}, {Shape::At, 4, 1}, {Shape::At, 9, 0}},
       {U, U, U, U}, {}, {}, ""},
      {"the last item", 4, {{Shape::AtFromEnd, -1, 0}}, {U, U, U, 0}, {}, {0}, suffixReport(1, 1)},
      {"two last items, one by index_of", 5, {{Shape::AtFromEnd, -1, 2}, {Shape::IndexOfFromEnd, -2, 4, true}},
       {U, U, U, 4, 2}, {}, {2, 4}, suffixReport(1, 2)},
      {"count + 0 and count - n - 1 ignored", 3, {{Shape::AtFromEnd, 0, 1}, {Shape::AtFromEnd, -4, 2}}, {U, U, U},
       {}, {}, ""},
      {"both ends", 6, {{Shape::At, 0, 1}, {Shape::AtFromEnd, -1, 5}, {Shape::AtFromEnd, -2, 4}},
       {1, U, U, U, 4, 5}, {1}, {5, 4}, prefixReport(1, 1) + suffixReport(1, 2)},
      {"every position fixed", 3, {{Shape::At, 0, 2}, {Shape::At, 1, 0}, {Shape::At, 2, 1}}, {2, 0, 1}, {2, 0, 1},
       {}, prefixReport(1, 3)},
      {"ends written from both sides cover the list", 4,
       {{Shape::At, 0, 0}, {Shape::At, 1, 1}, {Shape::AtFromEnd, -1, 3}, {Shape::AtFromEnd, -2, 2},
        {Shape::AtFromEnd, -3, 1}},
       {0, 1, 2, 3}, {0, 1, 2, 3}, {}, prefixReport(1, 4)},
      {"a gap of one position between the ends", 3, {{Shape::At, 0, 2}, {Shape::AtFromEnd, -1, 1}}, {2, U, 1}, {2},
       {1}, prefixReport(1, 1) + suffixReport(1, 1)},
      {"the last item written both ways", 3, {{Shape::At, 2, 1}, {Shape::AtFromEnd, -1, 1}}, {U, U, 1}, {}, {1},
       suffixReport(1, 1)},
      {"a decision as the item pins nothing", 4, {{Shape::AtPlusDecision, 0, 2}}, {}, {}, {}, ""},
      {"an item outside the domain ends the prefix", 4, {{Shape::At, 0, 1}, {Shape::At, 1, 9}, {Shape::At, 2, 2}},
       {1, 9, 2, U}, {1}, {}, prefixReport(1, 1)},
      {"an item read twice ends the run", 4, {{Shape::At, 0, 1}, {Shape::At, 1, 1}, {Shape::AtFromEnd, -1, 1}},
       {1, 1, U, 1}, {1}, {}, prefixReport(1, 1)},
      {"no equality", 4, {}, {}, {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", n " + std::to_string(c.n) + ":" + describe(c.equalities));
    ListModel model({c.n}, {c.equalities});
    // The table is keyed by graph node, so the model's expression index has to be translated
    // first.
    const std::uint32_t list = model.converted->nodeOf[model.lists[0]];
    FixedListPositions table = findFixedListPositions(model.converted->graph());
    if (c.row.empty()) {
      EXPECT_TRUE(table.empty());
    } else {
      ASSERT_EQ(table.size(), 1u);
      ASSERT_EQ(table.count(list), 1u);
      EXPECT_EQ(table.at(list), c.row);
    }
    const std::unique_ptr<KernelDag> kernel = model.converted->kernel();
    ListFixedEnds ends(0);
    // Must exist before build, which writes the report while it runs.
    testing_search::LsTrace trace(2);
    ends.build(*kernel, table);
    EXPECT_TRUE(table.empty());
    ASSERT_EQ(ends.nbLists(), 1u);
    EXPECT_EQ(Items(ends.prefix(0).begin(), ends.prefix(0).end()), c.prefix);
    EXPECT_EQ(Items(ends.suffix(0).begin(), ends.suffix(0).end()), c.suffix);
    EXPECT_EQ(ends.empty(), c.prefix.empty() && c.suffix.empty());
    // Queries stay within the domain, so an item such as 9 for n = 4 is checked through the prefix
    // alone.
    for (std::uint32_t v = 0; v < c.n; ++v) {
      const bool inPrefix = std::find(c.prefix.begin(), c.prefix.end(), v) != c.prefix.end();
      const bool inSuffix = std::find(c.suffix.begin(), c.suffix.end(), v) != c.suffix.end();
      EXPECT_EQ(ends.inPrefix(0, v), inPrefix) << v;
      EXPECT_EQ(ends.inSuffix(0, v), inSuffix) << v;
    }
    EXPECT_EQ(trace.text(), c.report);
  }
}

// Below "ls" level 2 the ends are found but nothing is printed.
TEST(ListFixedEndsTest, TheReportNeedsLevelTwo) {
  ListModel model({5}, {{{Shape::At, 0, 2}, {Shape::AtFromEnd, -1, 1}}});
  FixedListPositions table = findFixedListPositions(model.converted->graph());
  const std::unique_ptr<KernelDag> kernel = model.converted->kernel();
  ListFixedEnds ends(0);
  testing_search::LsTrace trace(1);
  ends.build(*kernel, table);
  EXPECT_EQ(trace.text(), "");
  EXPECT_EQ(Items(ends.prefix(0).begin(), ends.prefix(0).end()), Items{2});
  EXPECT_EQ(Items(ends.suffix(0).begin(), ends.suffix(0).end()), Items{1});
}

// Two equalities pin the same position to different items (a model without
// solution): the one whose node comes later in the graph is kept, whichever
// way the position is written.
TEST(ListFixedEndsTest, OfTwoEqualitiesOnOnePositionTheLaterNodeWins) {
  // `entry` is the position both equalities resolve to; with 4 items, At 3 and AtFromEnd -1 both
  // mean entry 3.
  const struct {
    Equality first;
    Equality second;
    std::size_t entry;
  } cases[] = {{{Shape::At, 0, 1}, {Shape::At, 0, 3}, 0},
               {{Shape::At, 0, 3}, {Shape::IndexOf, 0, 1}, 0},
               {{Shape::At, 3, 2}, {Shape::AtFromEnd, -1, 0}, 3},
               {{Shape::IndexOfFromEnd, -1, 0}, {Shape::At, 3, 1, true}, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(describe({c.first, c.second}));
    ListModel model({4}, {{c.first, c.second}});
    const std::vector<std::uint32_t>& nodeOf = model.converted->nodeOf;
    // The winner is worked out from the graph's node numbers, not from the order of creation, so
    // the test does not depend on how the conversion numbers the nodes.
    const bool secondLater = nodeOf[model.equalities[1]] > nodeOf[model.equalities[0]];
    const FixedListPositions table = findFixedListPositions(model.converted->graph());
    const std::vector<double>& row = table.at(nodeOf[model.lists[0]]);
    std::vector<double> expected(4, U);
    expected[c.entry] = static_cast<double>(secondLater ? c.second.item : c.first.item);
    EXPECT_EQ(row, expected);
  }
}

// Several lists: each list's ends sit at its index in the kernel model's
// list category, and the report adds the lists up.
TEST(ListFixedEndsTest, EndsOfSeveralListsAreKeptApartAndCounted) {
  ListModel model({4, 5, 3, 6},
                  {{{Shape::At, 0, 3}, {Shape::At, 1, 2}},
                   {},
                   {{Shape::AtFromEnd, -1, 0}, {Shape::At, 0, 2}},
                   {{Shape::IndexOf, 0, 5}, {Shape::IndexOfFromEnd, -1, 4}, {Shape::AtFromEnd, -2, 3}}});
  FixedListPositions table = findFixedListPositions(model.converted->graph());
  // The second list has no equality and so no row, yet it still counts in nbLists() below, with
  // both ends empty.
  EXPECT_EQ(table.size(), 3u);
  const std::unique_ptr<KernelDag> kernel = model.converted->kernel();
  ListFixedEnds ends(0);
  testing_search::LsTrace trace(2);
  ends.build(*kernel, table);
  const NodeCategory& lists = kernel->category(KernelCategory::ListDecisions);
  ASSERT_EQ(ends.nbLists(), 4u);
  // Listed in the order of the model. The third list has the row {2, U, 0}, the fourth {5, U, U,
  // U, 3, 4}.
  const Items prefixes[] = {{3, 2}, {}, {2}, {5}};
  const Items suffixes[] = {{}, {}, {0}, {4, 3}};
  for (std::uint32_t l = 0; l < 4; ++l) {
    // The kernel may order its lists differently from the model, so the index is looked up rather
    // than assumed to be l.
    const std::uint32_t i = lists.indexOf(model.converted->nodeOf[model.lists[l]]);
    // Stops the test before an index out of range reaches prefix() and suffix().
    ASSERT_LT(i, 4u) << l;
    EXPECT_EQ(Items(ends.prefix(i).begin(), ends.prefix(i).end()), prefixes[l]) << l;
    EXPECT_EQ(Items(ends.suffix(i).begin(), ends.suffix(i).end()), suffixes[l]) << l;
  }
  // Prefix lengths 2 + 1 + 1 make 4 over three lists; suffix lengths 1 + 2 make 3 over two.
  EXPECT_EQ(trace.text(), prefixReport(3, 4) + suffixReport(2, 3));
}

// Through the kernel construction and the shared structures: detection runs
// on the graph before the kernel takes its columns, and the collection
// record reads the ends the set-up built.
TEST(ListFixedEndsTest, TheCollectionRecordReadsTheDetectedEnds) {
  ListModel model({5}, {{{Shape::At, 0, 4}, {Shape::At, 1, 3}, {Shape::AtFromEnd, -1, 0}}});
  const std::uint32_t list = model.converted->nodeOf[model.lists[0]];
  BParameters parameters(nullptr);
  parameters.registerParameters();
  KernelConstruction built = constructKernel(model.converted->graph(), parameters);
  // Has to be checked here, since buildSharedStructures hands the table on and leaves it empty.
  ASSERT_EQ(built.detection.fixedListPositions.count(list), 1u);
  ASSERT_NE(built.kernel, nullptr);
  LsSharedStructures shared;
  buildSharedStructures(shared, *built.kernel, parameters, *built.rulesParameters, built.detection);
  EXPECT_TRUE(built.detection.fixedListPositions.empty());
  ASSERT_NE(shared.listFixedEnds, nullptr);
  ASSERT_NE(shared.collectionVarFixedFields, nullptr);
  const CollectionVarFixedFields& record = *shared.collectionVarFixedFields;
  // The record points at the very object that the shared structures own, not at a copy, so it must
  // not be used after they are gone.
  EXPECT_EQ(record.listFixedEnds, shared.listFixedEnds.get());
  EXPECT_EQ(Items(shared.listFixedEnds->prefix(0).begin(), shared.listFixedEnds->prefix(0).end()), (Items{4, 3}));
  EXPECT_EQ(Items(shared.listFixedEnds->suffix(0).begin(), shared.listFixedEnds->suffix(0).end()), Items{0});
  // The row is {4, 3, U, U, 0}, so 1 and 2 are in the domain but unpinned. 3.5 must not be
  // truncated to the fixed 3, and -1 must be answered without being taken for an item.
  const struct {
    double value;
    bool fixed;
  } values[] = {{4, true}, {3, true}, {0, true}, {1, false}, {2, false}, {3.5, false}, {-1, false}};
  // The query takes the graph node of the list, whereas prefix() and suffix() take its index.
  for (const auto& v : values) EXPECT_EQ(record.inListFixedValues(list, v.value), v.fixed) << v.value;
}

}  // namespace list_fixed_ends_test
}  // namespace vorlan
