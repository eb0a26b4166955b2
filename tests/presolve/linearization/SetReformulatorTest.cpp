// The set reformulator on hand-built graphs: the literal rows and the
// shared constants, the limits on the number and size of sets, the
// admission test of set models, and the defaulted minima and maxima,
// whose rewritten form is checked on every assignment of the literals.
#include "presolve/linearization/SetReformulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "core/RoundingModeGuard.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/actions/PAction.h"
#include "presolve/actions/PActionError.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace set_reformulator_test {

// The limit tables below write these limits out as plain numbers (300 and 301 sets, 100000 and
// 100001 free elements), so a change to a constant here needs the rows on both sides of it changed
// too.
constexpr std::int32_t kDefaultMaxRange = 100000;
constexpr std::int32_t kDefaultMaxNbSets = 300;
constexpr std::int32_t kDefaultMaxSetDomainsSum = 100000;
constexpr double kDefaultCountUnionLimit = 500000;

// The order of the members matters, since they are initialized as declared: the graph is a
// reference into the preprocessor, and the linearization state is built over that graph.
struct Fixture {
  BModel model;
  Preprocessor preprocessor{model};
  PDag& dag = preprocessor.pdag();
  LinearizationState state{dag};

  // A set decision over 0 .. n - 1 with the given required and excluded
  // elements, carrying model expression `modelIndex`.
  PNode set(std::int64_t n, const std::vector<std::int64_t>& in = {}, const std::vector<std::int64_t>& out = {},
            std::uint32_t modelIndex = 0) {
    // The universe size goes both to the node's data set and to its domain, so that the two agree.
    // Required and excluded elements are added only after init has given the domain its size.
    const PNode s = dag.addNode(kind::kSet, subvalue::kInt);
    static_cast<DomainSizeDataSet*>(s.dataSet())->domainSize = n;
    auto* domain = dynamic_cast<DecisionCollectionDomain*>(s.domain());
    domain->init(n);
    if (!in.empty()) domain->addInAll(s, in);
    if (!out.empty()) domain->addOutAll(s, out);
    // Sets made without an index all carry 0. Tests that look something up by model index have to
    // pass distinct ones.
    dag.setModelIndex(s.index, modelIndex);
    return s;
  }
  DecisionCollectionDomain& domainOf(PNode s) { return *dynamic_cast<DecisionCollectionDomain*>(s.domain()); }

  // Only the switch and the two set limits vary between tests; the range and the count union limit
  // keep their defaults.
  SetReformulator reformulator(bool checkLimits = true, std::int32_t maxNbSets = kDefaultMaxNbSets,
                               std::int32_t maxSetDomainsSum = kDefaultMaxSetDomainsSum) {
    return SetReformulator(preprocessor, dag, checkLimits, kDefaultMaxRange, maxNbSets, maxSetDomainsSum,
                           kDefaultCountUnionLimit);
  }

  // A lambda i -> 2 i.
  PNode doubling() {
    // The argument is the function's first operand and the body its second, the same layout as the
    // table lambdas of the oracle. The body is a scalar sum with the single coefficient 2, so
    // element 3 maps to 6.
    const PNode arg = dag.addNode(kind::kFunArg, subvalue::kInt);
    const PNode body = dag.addNode(kind::kScalarSum, subvalue::kInt);
    body.addOperand(arg);
    body.addCoefficient(2);
    body.setFailable(false);
    const PNode function = dag.addNode(kind::kFunction, subvalue::kInt);
    function.addOperand(arg);
    function.addOperand(body);
    function.setFailable(false);
    return function;
  }
  // The operand has to be in place before the bounds are refreshed, because the bounds of the
  // count come from the set.
  PNode count(PNode s) {
    const PNode c = dag.addNode(kind::kCount, subvalue::kInt);
    c.addOperand(s);
    c.setFailable(false);
    c.refreshFloatBounds();
    return c;
  }
  // Failability and bounds are left to the caller: the defaulted tests need a failable extremum
  // but a condition that cannot fail.
  PNode binary(NodeKind type, SubValueType sub, PNode a, PNode b) {
    const PNode n = dag.addNode(type, sub);
    n.addOperand(a);
    n.addOperand(b);
    return n;
  }
};

// The test name of a table row: its description, with '_' for every
// character a test name cannot hold.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  // "size at most 0" becomes "size_at_most_0". GoogleTest wants unique names within a suite, so
  // two descriptions must differ in more than punctuation.
  std::string name = info.param.name;
  for (char& ch : name) {
    // The cast is needed because std::isalnum is undefined for a negative char.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}


// Turns a list into text such as "0 1 2 ", so that a mismatch prints both lists in readable form.
// The trailing blank does no harm, as both sides of a comparison come from here.
std::string elementList(const std::vector<std::int32_t>& elements) {
  std::ostringstream os;
  for (const std::int32_t e : elements) os << e << ' ';
  return os.str();
}

// --- Literal rows ---

struct RowCase {
  const char* name;
  std::int64_t n;
  std::vector<std::int64_t> in;
  std::vector<std::int64_t> out;
  // Caps the count of the set at zero without excluding any element, so the zeros of the row have
  // to follow from the count alone.
  bool sizeAtMostZero;
  const char* row;  // per element: '0', '1' or 'x' for a new decision
  // The elements expected in the list of required ones; when empty, the set must have no entry
  // there at all.
  std::vector<std::int32_t> required;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// case type. Without it a failing parameter could be printed as raw bytes.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

// In the mixed case the universe is 0 .. 3 with 1 required and 2 excluded, which gives "x10x": new
// decisions for 0 and 3, the constant one for 1 and the constant zero for 2. The empty universe
// still gets a row, of size zero.
const RowCase kRowCases[] = {
    {"every element required", 3, {0, 1, 2}, {}, false, "111", {0, 1, 2}},
    {"size at most 0", 4, {}, {}, true, "0000", {}},
    {"free, required and excluded elements", 4, {1}, {2}, false, "x10x", {1}},
    {"every element free", 3, {}, {}, false, "xxx", {}},
    {"an empty universe", 0, {}, {}, false, "", {}},
};

class SetReformulatorRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(SetReformulatorRowTest, EachElementGetsItsLiteralAndTheRequiredOnesAreListed) {
  const RowCase& c = GetParam();
  Fixture f;
  // Model index 7 differs from the default 0, so a literal or a list entry that lost the set's
  // index would show.
  const PNode s = f.set(c.n, c.in, c.out, 7);
  if (c.sizeAtMostZero) f.domainOf(s).restrictCount(s, {0, 0});
  // Rows are looked up by the index the set node had before the run, although the run removes the
  // set decision.
  const auto setIndex = static_cast<std::int32_t>(s.index);
  SetReformulator r = f.reformulator();
  r.run(f.state);
  const std::vector<PNode>* row = r.literalRow(setIndex);
  ASSERT_NE(row, nullptr);
  // This has to stop the test on a mismatch, since the loop below indexes the expected text by the
  // position in the row.
  ASSERT_EQ(row->size(), std::string(c.row).size());
  for (std::size_t e = 0; e < row->size(); ++e) {
    const PNode literal = (*row)[e];
    ASSERT_FALSE(literal.isEmpty()) << "element " << e;
    switch (c.row[e]) {
      case '0':
        // Comparing the node itself, and not just its value, checks that the shared constant is
        // used rather than another constant 0.
        EXPECT_EQ(literal, r.zeroLiteral()) << "element " << e;
        EXPECT_EQ(literal.type(), kind::kConstant);
        EXPECT_EQ(literal.value(), 0);
        break;
      case '1':
        EXPECT_EQ(literal, r.oneLiteral()) << "element " << e;
        EXPECT_EQ(literal.type(), kind::kConstant);
        EXPECT_EQ(literal.value(), 1);
        break;
      // A free element gets a new boolean that cannot fail, carries the model index of its set,
      // and leads back to its element through the set data. In "x10x" this is checked for elements
      // 0 and 3.
      default:
        EXPECT_EQ(literal.type(), kind::kBoolean) << "element " << e;
        EXPECT_FALSE(literal.isFailable());
        EXPECT_EQ(literal.modelIndex(), 7u);
        EXPECT_EQ(f.state.setData().elementOf(literal), std::optional<std::int64_t>(static_cast<std::int64_t>(e)));
        break;
    }
  }
  // The list is keyed by model index, not by node index. A set without required elements must
  // leave no entry, which is not the same as an empty list.
  const auto& required = f.state.setData().requiredElements();
  if (c.required.empty()) {
    EXPECT_EQ(required.count(7), 0u);
  } else {
    ASSERT_EQ(required.count(7), 1u);
    EXPECT_EQ(elementList(required.at(7)), elementList(c.required));
  }
  // The listener must hold one element per new decision and none for the constants: two for
  // "x10x", none for "111".
  EXPECT_EQ(f.state.setData().listener().elements().size(),
            static_cast<std::size_t>(std::count(c.row, c.row + std::string(c.row).size(), 'x')));
  // The set decision is gone.
  for (std::uint32_t i = 0; i < f.dag.nodeCount(); ++i) EXPECT_NE(f.dag.type(i), kind::kSet) << "node " << i;
  f.dag.checkInvariants();
}

INSTANTIATE_TEST_SUITE_P(Rows, SetReformulatorRowTest, ::testing::ValuesIn(kRowCases),
                         caseName<RowCase>);

// The rows should read 1 0 x for the first set and 0 1 for the second. That is four fixed
// positions, two of each value, spread so that each constant is needed by both sets.
TEST(SetReformulatorTest, TwoSetsShareOneZeroAndOneOneConstant) {
  Fixture f;
  const PNode a = f.set(3, {0}, {1}, 1);
  const PNode b = f.set(2, {1}, {0}, 2);
  const auto ia = static_cast<std::int32_t>(a.index);
  const auto ib = static_cast<std::int32_t>(b.index);
  SetReformulator r = f.reformulator();
  r.run(f.state);
  const std::vector<PNode>& rowA = *r.literalRow(ia);
  const std::vector<PNode>& rowB = *r.literalRow(ib);
  EXPECT_EQ(rowA[0], r.oneLiteral());
  EXPECT_EQ(rowA[1], r.zeroLiteral());
  EXPECT_EQ(rowB[0], r.zeroLiteral());
  EXPECT_EQ(rowB[1], r.oneLiteral());
  EXPECT_EQ(rowA[2].type(), kind::kBoolean);
  std::uint32_t constants = 0;
  // Counts the constants in the whole graph. One constant per fixed position would give four, and
  // one pair per set would also give four; sharing across the sets leaves two.
  for (std::uint32_t i = 0; i < f.dag.nodeCount(); ++i) constants += f.dag.type(i) == kind::kConstant ? 1 : 0;
  EXPECT_EQ(constants, 2u);
}

// The order of the calls is the point here. isReformulated answers false without creating a row,
// nbElements answers zero but leaves an empty row behind, and from then on isReformulated answers
// true for the same index.
TEST(SetReformulatorTest, AskingForAnUnknownCollectionAnswersZeroAndLeavesAnEmptyRow) {
  Fixture f;
  SetReformulator r = f.reformulator();
  EXPECT_FALSE(r.isReformulated(42));
  EXPECT_EQ(r.nbElements(42), 0u);
  EXPECT_TRUE(r.isReformulated(42));
  ASSERT_NE(r.literalRow(42), nullptr);
  EXPECT_TRUE(r.literalRow(42)->empty());
}

// --- Limits ---

struct LimitCase {
  const char* name;
  std::int32_t freeSets;      // sets with one free element of two
  std::int32_t fixedSets;     // sets with every element fixed, placed last
  // Tests the limit on the total of free elements with one large set, so that the limit on the
  // number of sets stays out of play.
  std::int64_t freeInOneSet;  // one more set with that many free elements (0: none)
  bool checkLimits;
  // The full message, compared character by character with the text of the exception.
  const char* error;  // empty: the run passes
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

// Both limits are inclusive: 300 sets and 100000 free elements pass, one more of either throws.
// The same excess passes once the check is switched off.
const LimitCase kLimitCases[] = {
    {"300 sets with a free element pass", 300, 0, 0, true, ""},
    {"the 301st set with a free element throws", 301, 0, 0, true,
     "Too many sets are present in the model: it cannot be linearized."},
    {"fixed sets count toward no limit", 300, 20, 0, true, ""},
    {"100000 free elements pass", 0, 0, 100000, true, ""},
    {"100001 free elements throw", 0, 0, 100001, true, "Sets are too big: it cannot be linearized."},
    {"without the check 301 sets pass", 301, 0, 0, false, ""},
    {"without the check 100001 free elements pass", 0, 0, 100001, false, ""},
};

class SetReformulatorLimitTest : public ::testing::TestWithParam<LimitCase> {};

// The limits as the group runs them: the reformulator is a member of a
// "Linearization" group over the shared state.
TEST_P(SetReformulatorLimitTest, TheGroupRunsOrThrowsItsLimitError) {
  const LimitCase& c = GetParam();
  Fixture f;
  // Each of these sets has element 0 required and element 1 free. Even 301 of them add only 301
  // free elements, far below 100000, so only the limit on the number of sets can be hit.
  for (std::int32_t i = 0; i < c.freeSets; ++i) f.set(2, {0}, {}, static_cast<std::uint32_t>(i));
  if (c.freeInOneSet > 0) f.set(c.freeInOneSet);
  // These come after the free sets have used up the whole allowance of 300, so a fixed set that
  // counted toward it would make the run throw.
  for (std::int32_t i = 0; i < c.fixedSets; ++i) f.set(2, {0}, {1});
  auto& group = f.preprocessor.addGroup<LinearizationState>("Linearization");
  // The preprocessor and the graph are not among the arguments here, unlike in
  // Fixture::reformulator; only the check switch and the four limits are given.
  group.emplace<SetReformulator>(c.checkLimits, kDefaultMaxRange, kDefaultMaxNbSets, kDefaultMaxSetDomainsSum,
                                 kDefaultCountUnionLimit);
  ActionProgress progress;
  if (*c.error == '\0') {
    EXPECT_NO_THROW(f.preprocessor.actions().run(progress, nullptr));
    // ASSERT stops at the first set left over instead of reporting each one in a graph that can
    // hold more than 100000 nodes.
    for (std::uint32_t i = 0; i < f.dag.nodeCount(); ++i) ASSERT_NE(f.dag.type(i), kind::kSet) << "node " << i;
  } else {
    try {
      f.preprocessor.actions().run(progress, nullptr);
      // Reached only when the run did not throw. An exception of another type is not caught here
      // and fails the test through GoogleTest itself.
      ADD_FAILURE() << "no error";
    } catch (const PActionError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, SetReformulatorLimitTest, ::testing::ValuesIn(kLimitCases),
                         caseName<LimitCase>);

// With a limit of one set the second set exceeds it. Both rows are expected after the throw, so
// the row of the set that breaks the limit is stored as well, and the first set's row is complete
// with its two literals.
TEST(SetReformulatorTest, TheSetsBeforeALimitErrorKeepTheirRows) {
  Fixture f;
  const PNode first = f.set(2);
  const PNode second = f.set(2);
  SetReformulator r = f.reformulator(true, 1);
  EXPECT_THROW(r.run(f.state), PActionError);
  ASSERT_NE(r.literalRow(static_cast<std::int32_t>(first.index)), nullptr);
  ASSERT_NE(r.literalRow(static_cast<std::int32_t>(second.index)), nullptr);
  EXPECT_EQ(r.literalRow(static_cast<std::int32_t>(first.index))->size(), 2u);
}

// An operator over the set that no reformulator rewrites keeps the set in
// the graph: the pass ends with an error rather than with a set decision
// the engine cannot hold.
TEST(SetReformulatorTest, ASetUnderAnOperatorNobodyRewritesCannotBeRemoved) {
  Fixture f;
  const PNode s = f.set(3);
  const PNode sorted = f.dag.addNode(kind::kSort, subvalue::kInt);
  sorted.addOperand(s);
  // The objective uses the sort and the sort uses the set, so the set still has a user when the
  // pass tries to remove it.
  f.dag.addObjective(sorted, 0);
  SetReformulator r = f.reformulator();
  try {
    r.run(f.state);
    ADD_FAILURE() << "no error";
  } catch (const PActionError& e) {
    EXPECT_STREQ(e.what(), "Some nodes could not be removed");
  }
  // The counterpart of the usual check: after this error a set decision has to be still in the
  // graph.
  bool setLeft = false;
  for (std::uint32_t i = 0; i < f.dag.nodeCount(); ++i) setLeft = setLeft || f.dag.type(i) == kind::kSet;
  EXPECT_TRUE(setLeft);
}

// --- Oracle: random set models, every content of the sets ---

std::string graphText(PDag& dag) {
  // One line per node in index order, used only in failure messages.
  std::string text;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) text += dag.node(i).toString() + "\n";
  return text;
}

// A random model over k sets of one universe n, built in the graph as the
// presolve leaves it (implied bounds, no restriction of its own, only the
// extrema over a possibly empty set failable): constraints on counts,
// memberships and loads, an optional partition, and an objective summing
// counts, memberships, sums over tables, defaulted extrema and finds.
struct OracleModel {
  // The order of the enumerators is relied on twice: draw casts a random number to them, and text
  // uses them as indices into its name tables.
  enum class Row { CountAtMost, CountAtLeast, Contains, Excludes, LoadAtMost };
  // Find has to stay last. It is defined only over a partition, and draw leaves it out by lowering
  // the upper end of the range from 5 to 4.
  enum class Term { Sum, Count, Contains, DefaultedMax, DefaultedMin, Find };
  struct RowSpec {
    Row kind;
    int set;
    // Depends on the kind: a limit on the count, the element for Contains and Excludes, or the cap
    // on the load.
    std::int64_t bound;
    // One weight per element, filled only for LoadAtMost.
    std::vector<std::int64_t> weights;
  };
  struct TermSpec {
    Term kind;
    int set;
    std::int64_t coefficient;
    // The element for Contains and Find, the default for the two extrema, and 0 for the other
    // terms.
    std::int64_t value;
    // One number per element, for sums and extrema; empty for the other terms.
    std::vector<std::int64_t> table;
  };
  int n = 0;
  int k = 0;
  bool partition = false;
  std::vector<RowSpec> rows;
  std::vector<TermSpec> terms;

  // Each draw advances the shared generator, so adding, removing or moving one changes all the
  // models drawn after it. The distributions are not fixed by the C++ standard, so another
  // standard library may give other models from the same seed; the trace text tells which model
  // failed.
  static OracleModel draw(std::mt19937& random) {
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const auto table = [&](int size, int lo, int hi) {
      std::vector<std::int64_t> t;
      for (int i = 0; i < size; ++i) t.push_back(uniform(lo, hi));
      return t;
    };
    OracleModel m;
    // The sizes stay tiny because the test enumerates all contents: 4 elements and 3 sets already
    // give 16 * 16 * 16 = 4096 of them.
    m.n = uniform(1, 4);
    m.k = uniform(1, 3);
    // With a single set the coin is not even tossed, so that case uses up one random number less.
    m.partition = m.k >= 2 && uniform(0, 1) == 0;
    for (int r = uniform(0, 3); r > 0; --r) {
      // The members of a braced list are evaluated from left to right, which fixes the order of
      // the two draws; the arguments of a function call would not give that.
      RowSpec row{static_cast<Row>(uniform(0, 4)), uniform(0, m.k - 1), 0, {}};
      // Count bounds run from 0 to n, so both the empty and the full set can be forced. Contains
      // and Excludes draw an element of the universe. A load bound of 0 forces the empty set,
      // since the weights are at least 1.
      row.bound = row.kind == Row::CountAtMost || row.kind == Row::CountAtLeast ? uniform(0, m.n)
                  : row.kind == Row::LoadAtMost                                 ? uniform(0, 10)
                                                                                : uniform(0, m.n - 1);
      if (row.kind == Row::LoadAtMost) row.weights = table(m.n, 1, 6);
      m.rows.push_back(row);
    }
    for (int t = uniform(1, 4); t > 0; --t) {
      TermSpec term{static_cast<Term>(uniform(0, m.partition ? 5 : 4)), uniform(0, m.k - 1), uniform(1, 3), 0, {}};
      // Half of the coefficients turn negative. They start from 1 to 3, so none is zero and each
      // term really takes part in the objective.
      if (uniform(0, 1) == 0) term.coefficient = -term.coefficient;
      // Sums may have negative entries, unlike the tables of the extrema.
      if (term.kind == Term::Sum) term.table = table(m.n, -5, 5);
      if (term.kind == Term::DefaultedMax || term.kind == Term::DefaultedMin) {
        // The table and the default share the range 0 to 9, so the default can lie below, among or
        // above the values of the elements.
        term.table = table(m.n, 0, 9);
        term.value = uniform(0, 9);
      }
      if (term.kind == Term::Contains || term.kind == Term::Find) term.value = uniform(0, m.n - 1);
      m.terms.push_back(term);
    }
    return m;
  }

  // Describes the model for the failure trace, for instance "2 sets over 3; S0 count <= 2;
  // objective + -1 sum(S1, 0, [4 0 2])". Zero stands in the value place for terms that do not use
  // it.
  std::string text() const {
    static const char* const kRows[] = {"count <=", "count >=", "contains", "excludes", "load <="};
    static const char* const kTerms[] = {"sum", "count", "contains", "defaulted max", "defaulted min", "find"};
    std::ostringstream os;
    os << k << " sets over " << n << (partition ? ", partitioned" : "") << ";";
    for (const RowSpec& r : rows) {
      os << " S" << r.set << " " << kRows[static_cast<int>(r.kind)] << " " << r.bound;
      if (!r.weights.empty()) os << " weights " << elementTable(r.weights);
      os << ";";
    }
    os << " objective";
    for (const TermSpec& t : terms) {
      os << " + " << t.coefficient << " " << kTerms[static_cast<int>(t.kind)] << "(S" << t.set << ", " << t.value;
      if (!t.table.empty()) os << ", " << elementTable(t.table);
      os << ")";
    }
    return os.str();
  }

  static std::string elementTable(const std::vector<std::int64_t>& t) {
    std::ostringstream os;
    os << "[";
    // The blank goes before each entry but the first, which gives "[4 0 2]".
    for (std::size_t i = 0; i < t.size(); ++i) os << (i ? " " : "") << t[i];
    os << "]";
    return os.str();
  }

  // The objective of the contents, none when a row is violated.
  std::optional<std::int64_t> value(const std::vector<unsigned>& masks) const {
    // Bit v of masks[s] tells whether set s holds element v: a mask of 5 is the set {0, 2}.
    const auto in = [&](int s, std::int64_t v) { return ((masks[static_cast<std::size_t>(s)] >> v) & 1u) != 0; };
    const auto count = [&](int s) {
      std::int64_t c = 0;
      for (int v = 0; v < n; ++v) c += in(s, v) ? 1 : 0;
      return c;
    };
    const auto weighted = [&](int s, const std::vector<std::int64_t>& w) {
      std::int64_t total = 0;
      for (int v = 0; v < n; ++v) total += in(s, v) ? w[static_cast<std::size_t>(v)] : 0;
      return total;
    };
    if (partition) {
      for (int v = 0; v < n; ++v) {
        // Each element must lie in exactly one set, so an element held by none is rejected just
        // like one held twice.
        int holders = 0;
        for (int s = 0; s < k; ++s) holders += in(s, v) ? 1 : 0;
        if (holders != 1) return std::nullopt;
      }
    }
    for (const RowSpec& r : rows) {
      // The last branch of the chain stands for LoadAtMost, the one kind not tested by name; a new
      // kind of row has to be placed before it.
      const bool ok = r.kind == Row::CountAtMost    ? count(r.set) <= r.bound
                      : r.kind == Row::CountAtLeast ? count(r.set) >= r.bound
                      : r.kind == Row::Contains     ? in(r.set, r.bound)
                      : r.kind == Row::Excludes     ? !in(r.set, r.bound)
                                                    : weighted(r.set, r.weights) <= r.bound;
      if (!ok) return std::nullopt;
    }
    std::int64_t total = 0;
    for (const TermSpec& t : terms) {
      std::int64_t x = 0;
      switch (t.kind) {
        case Term::Sum:
          x = weighted(t.set, t.table);
          break;
        case Term::Count:
          x = count(t.set);
          break;
        case Term::Contains:
          x = in(t.set, t.value) ? 1 : 0;
          break;
        case Term::Find:
          // The position of the first set that holds the element; the set drawn for the term plays
          // no part. The loop ends at the first hit, as x is then no longer negative. With masks 2
          // and 1, element 0 is found in set 1. Since the partition was checked above, some set
          // holds the element and the -1 does not remain.
          x = -1;
          for (int s = 0; s < k && x < 0; ++s) x = in(s, t.value) ? s : -1;
          break;
        case Term::DefaultedMax:
        case Term::DefaultedMin: {
          // Stays empty when the set has no element, which is how the default is told from a real
          // extremum. With the table [4 9 1] and mask 5 the maximum is 4 and the minimum 1; with
          // mask 0 both give the default.
          std::optional<std::int64_t> best;
          for (int v = 0; v < n; ++v) {
            if (!in(t.set, v)) continue;
            const std::int64_t y = t.table[static_cast<std::size_t>(v)];
            best = !best ? y : (t.kind == Term::DefaultedMax ? std::max(*best, y) : std::min(*best, y));
          }
          x = best.value_or(t.value);
          break;
        }
      }
      total += t.coefficient * x;
    }
    return total;
  }
};

// Builds the model into f's graph; returns the objective node. Set s
// carries model expression s.
PNode buildOracleModel(Fixture& f, const OracleModel& m) {
  PDag& dag = f.dag;
  std::vector<PNode> built;  // every operator, finalized below
  // Records the node so that failability, bounds and marks can be set for all operators in one
  // loop below. Sets, constants, table arrays, arguments and the family are made outside it, and
  // those that need such settings get them on the spot.
  const auto node = [&](NodeKind type, SubValueType sub, const std::vector<PNode>& operands) {
    const PNode x = dag.addNode(type, sub);
    x.addOperands(operands);
    built.push_back(x);
    return x;
  };
  // Builds the function i -> table[i] as an array access at the argument. Its arrays and arguments
  // are new for each use, so no two terms share a lambda.
  const auto lambda = [&](const std::vector<std::int64_t>& table) {
    const PNode array = dag.addNode(kind::kConstArray, subvalue::kInt);
    for (const std::int64_t v : table) array.addCoefficient(static_cast<double>(v));
    array.setFailable(false);
    const PNode arg = dag.addNode(kind::kFunArg, subvalue::kInt);
    // The argument runs over the universe only, 0 .. 3 for n = 4, so the access stays within the
    // table.
    arg.setBounds({0, static_cast<double>(m.n - 1)});
    arg.setFailable(false);
    // The argument's range is the set's universe, no fact of its own.
    dag.setRestrictionMarks(arg.index, 0);
    dag.setRestrictionMarks(array.index, 0);
    const PNode at = node(kind::kAt, subvalue::kInt, {array, arg});
    return node(kind::kFunction, subvalue::kInt, {arg, at});
  };
  const auto constant = [&](std::int64_t v) { return dag.addIntConstant(v); };
  std::vector<PNode> sets;
  // The model index is the number of the set; the test reads it back from the literals to know
  // which mask they belong to.
  for (int s = 0; s < m.k; ++s) sets.push_back(f.set(m.n, {}, {}, static_cast<std::uint32_t>(s)));
  // Stays an empty node when there is no partition. Only Find terms use it later, and they are
  // drawn only for partitioned models.
  PNode family;
  if (m.partition) {
    family = dag.addNode(kind::kCollectionFamily, subvalue::kInt);
    static_cast<DomainSizeDataSet*>(family.dataSet())->domainSize = m.n;
    dynamic_cast<CollectionFamilyDomain*>(family.domain())->init(m.n);
    family.addOperands(sets);
    // The family does not pass through the node helper, so the loop over the built operators does
    // not reach it and it is finished here.
    family.setFailable(false);
    dag.setRestrictionMarks(family.index, 0);
    // What the presolve learns from the partition: every value in one
    // member.
    dynamic_cast<CollectionFamilyDomain*>(family.domain())->restrictGlobalOccurrence(family, {1, 1});
    dag.addConstraint(node(kind::kPartition, subvalue::kBool, {family}));
  }
  std::vector<PNode> constraints;
  for (const OracleModel::RowSpec& r : m.rows) {
    const PNode s = sets[static_cast<std::size_t>(r.set)];
    switch (r.kind) {
      case OracleModel::Row::CountAtMost:
        constraints.push_back(node(kind::kLeq, subvalue::kBool, {node(kind::kCount, subvalue::kInt, {s}), constant(r.bound)}));
        break;
      case OracleModel::Row::CountAtLeast:
        constraints.push_back(node(kind::kGeq, subvalue::kBool, {node(kind::kCount, subvalue::kInt, {s}), constant(r.bound)}));
        break;
      case OracleModel::Row::Contains:
        constraints.push_back(node(kind::kContains, subvalue::kBool, {s, constant(r.bound)}));
        break;
      case OracleModel::Row::Excludes:
        // An exclusion is written as the negation of a membership, so the models also cover a
        // contains that is not itself the constraint.
        constraints.push_back(
            node(kind::kNot, subvalue::kBool, {node(kind::kContains, subvalue::kBool, {s, constant(r.bound)})}));
        break;
      case OracleModel::Row::LoadAtMost:
        constraints.push_back(node(kind::kLeq, subvalue::kBool,
                                   {node(kind::kFunSum, subvalue::kInt, {s, lambda(r.weights)}), constant(r.bound)}));
        break;
    }
  }
  std::vector<PNode> terms;
  std::vector<double> coefficients;
  for (const OracleModel::TermSpec& t : m.terms) {
    const PNode s = sets[static_cast<std::size_t>(t.set)];
    PNode term;
    switch (t.kind) {
      case OracleModel::Term::Sum:
        term = node(kind::kFunSum, subvalue::kInt, {s, lambda(t.table)});
        break;
      case OracleModel::Term::Count:
        term = node(kind::kCount, subvalue::kInt, {s});
        break;
      case OracleModel::Term::Contains:
        term = node(kind::kContains, subvalue::kBool, {s, constant(t.value)});
        break;
      case OracleModel::Term::Find:
        // Searches the family of all sets, not the set s of the term.
        term = node(kind::kFind, subvalue::kInt, {family, constant(t.value)});
        break;
      case OracleModel::Term::DefaultedMax:
      case OracleModel::Term::DefaultedMin: {
        // The guard makes the failable extremum usable: on an empty set the count is 0, the
        // comparison is false, and the if takes the default.
        const PNode nonEmpty =
            node(kind::kGt, subvalue::kBool, {node(kind::kCount, subvalue::kInt, {s}), constant(0)});
        const PNode extremum = node(t.kind == OracleModel::Term::DefaultedMax ? kind::kFunMax : kind::kFunMin,
                                    subvalue::kInt, {s, lambda(t.table)});
        term = node(kind::kIf, subvalue::kInt, {nonEmpty, extremum, constant(t.value)});
        break;
      }
    }
    terms.push_back(term);
    coefficients.push_back(static_cast<double>(t.coefficient));
  }
  const PNode objective = node(kind::kScalarSum, subvalue::kInt, terms);
  // Coefficient k belongs to operand k, which holds because both lists were filled in the same
  // loop.
  objective.appendCoefficients(coefficients);
  // As the presolve leaves it: bounds implied by the operands, no fact of
  // their own, failable only where an extremum may meet an empty set.
  {
    // The block limits the changed rounding mode to the refresh of the bounds; it ends with the
    // guard's scope, before the constraints are added.
    const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
    // Operands are created before the nodes that use them, so the order of creation refreshes each
    // operator after the operators below it. Another order would compute bounds from stale ones.
    for (const PNode x : built) {
      const bool mayFail = x.type() == kind::kFunMax || x.type() == kind::kFunMin;
      // The if over an extremum is not failable itself, as its condition keeps the empty set away
      // from the extremum.
      x.setFailable(mayFail);
      x.refreshFloatBounds();
      dag.setRestrictionMarks(x.index, 0);
    }
  }
  // The row constraints are registered only now, because the loop above recomputes the bounds and
  // clears the marks of their nodes.
  for (const PNode c : constraints) dag.addConstraint(c);
  dag.addObjective(objective, 0);
  // Returned for callers that want the node as built; after a run the objective should be read
  // from the graph again.
  return objective;
}

// The value of every scalar node of the rewritten graph under an
// assignment of its boolean decisions; NaN for a kind this oracle does not
// read.
// A rewrite in place may give a node operands of higher index, so the
// nodes are evaluated operands first, in a depth-first order.
std::vector<double> evaluateGraph(PDag& dag, const std::map<std::uint32_t, double>& assignment) {
  // NaN marks a node without a value, which lets the caller tell it from a computed 0.
  std::vector<double> value(dag.nodeCount(), std::nan(""));
  std::vector<bool> done(dag.nodeCount(), false);
  std::vector<std::uint32_t> order;
  // An explicit stack in place of recursion. A node is pushed once to have its operands pushed
  // above it, and once more, with the flag set, to be put in the order after them. If node 2 has
  // operand 5, the order becomes 5, 2. The walk ends only on an acyclic graph.
  std::vector<std::pair<std::uint32_t, bool>> stack;
  for (std::uint32_t root = 0; root < dag.nodeCount(); ++root) {
    stack.push_back({root, false});
    while (!stack.empty()) {
      // Taken by copy, since the entry is popped right away and the stack grows again below.
      const auto [i, expanded] = stack.back();
      stack.pop_back();
      // A node shared by several parents can be on the stack more than once; the later entries are
      // dropped here.
      if (done[i]) continue;
      if (expanded) {
        done[i] = true;
        order.push_back(i);
        continue;
      }
      stack.push_back({i, true});
      for (const std::uint32_t child : dag.operands(i)) {
        if (!done[child]) stack.push_back({child, false});
      }
    }
  }
  for (const std::uint32_t i : order) {
    const PNode x = dag.node(i);
    const auto in = [&](std::uint32_t k) { return value[x.operand(k).index]; };
    // An operand without a stored coefficient counts with weight 1.
    const auto w = [&](std::uint32_t k) { return k < x.coefficientCount() ? x.coefficient(k) : 1.0; };
    const std::uint32_t m = x.operandCount();
    double v = std::nan("");
    switch (x.type()) {
      case kind::kConstant:
        v = x.value();
        break;
      case kind::kBoolean: {
        const auto it = assignment.find(i);
        // A boolean missing from the assignment keeps its NaN.
        if (it != assignment.end()) v = it->second;
        break;
      }
      case kind::kNot:
        v = 1 - in(0);
        break;
      case kind::kAnd:
      case kind::kOr:
      case kind::kXor: {
        // Starts from the neutral value, 1 for and, 0 for or and xor. With several operands xor is
        // their parity: three true ones give 1.
        v = x.type() == kind::kAnd ? 1 : 0;
        for (std::uint32_t k = 0; k < m; ++k) {
          const bool b = in(k) != 0;
          v = x.type() == kind::kAnd ? (v != 0 && b) : x.type() == kind::kOr ? (v != 0 || b) : ((v != 0) != b);
        }
        break;
      }
      case kind::kSum:
      case kind::kScalarSum:
        // The value of a scalar sum is its constant part: constant 5, coefficient 2 and operand 3
        // give 11. A plain sum starts from 0.
        v = x.type() == kind::kScalarSum ? x.value() : 0;
        for (std::uint32_t k = 0; k < m; ++k) v += w(k) * in(k);
        break;
      case kind::kProduct:
        v = 1;
        for (std::uint32_t k = 0; k < m; ++k) v *= in(k);
        break;
      case kind::kMax:
      case kind::kMin:
      case kind::kScalarMax:
      case kind::kScalarMin: {
        const bool isMax = x.type() == kind::kMax || x.type() == kind::kScalarMax;
        // The node's own value takes part in the extremum: a maximum with value 2 over operands 0
        // and 1 is 2.
        v = x.value();
        for (std::uint32_t k = 0; k < m; ++k) {
          // Only the scalar forms weigh their operands; the plain ones take them as they are.
          const double t = (x.type() == kind::kScalarMax || x.type() == kind::kScalarMin ? w(k) : 1.0) * in(k);
          v = isMax ? std::max(v, t) : std::min(v, t);
        }
        break;
      }
      case kind::kIf:
        v = in(0) != 0 ? in(1) : in(2);
        break;
      case kind::kEq:
      case kind::kDoubleEq:
        // Equality is exact. The tables, bounds and coefficients of the drawn models are small
        // integers, which doubles represent exactly.
        v = in(0) == in(1);
        break;
      case kind::kNeq:
      case kind::kDoubleNeq:
        v = in(0) != in(1);
        break;
      case kind::kGeq:
      case kind::kDoubleGeq:
        v = in(0) >= in(1);
        break;
      case kind::kGt:
      case kind::kDoubleGt:
        v = in(0) > in(1);
        break;
      case kind::kLeq:
      case kind::kDoubleLeq:
        v = in(0) <= in(1);
        break;
      case kind::kLt:
      case kind::kDoubleLt:
        v = in(0) < in(1);
        break;
      // Other kinds keep their NaN. The caller skips those it expects and fails on the rest.
      default:
        break;
    }
    value[i] = v;
  }
  return value;
}

// Random set models: the pass leaves no set decision, and for every content
// of the sets, mapped to the element literals, the rewritten graph holds
// every node within its bounds exactly when the content satisfies the
// model, with the model's objective. So the linearized model has the
// enumerated optimum.
TEST(SetReformulatorTest, EveryContentOfRandomSetModelsKeepsItsFeasibilityAndObjective) {
  // A fixed seed makes the rounds repeatable, so a failure can be run again.
  std::mt19937 random(20261230);
  for (int round = 0; round < 150; ++round) {
    const OracleModel m = OracleModel::draw(random);
    SCOPED_TRACE(m.text());
    Fixture f;
    buildOracleModel(f, m);
    SetReformulator r = f.reformulator();
    try {
      r.run(f.state);
    } catch (const PActionError& e) {
      // Leaves the test at once: after an error the graph may still hold sets, and the checks
      // below would only add noise.
      FAIL() << e.what() << "\n" << graphText(f.dag);
    }
    f.dag.checkInvariants();
    ASSERT_EQ(f.dag.objectives().size(), 1u);
    // Read from the graph after the run, since the rewrite may have replaced the node that was the
    // objective before.
    const std::uint32_t objective = f.dag.objectives()[0];
    // Every decision left is an element literal of a set.
    std::map<std::uint32_t, std::pair<int, std::int64_t>> literals;  // node -> (set, element)
    for (std::uint32_t i = 0; i < f.dag.nodeCount(); ++i) {
      ASSERT_NE(f.dag.type(i), kind::kSet) << f.dag.node(i).toString();
      if (f.dag.type(i) != kind::kBoolean) continue;
      const std::optional<std::int64_t> element = f.state.setData().elementOf(i);
      // A decision that is no element literal would get no value from the contents, and the
      // comparison with the model would mean nothing.
      ASSERT_TRUE(element.has_value()) << f.dag.node(i).toString();
      literals[i] = {static_cast<int>(f.dag.modelIndex(i)), *element};
    }
    // Each set has 2^n contents, and k sets together have that number to the power k.
    const unsigned perSet = 1u << m.n;
    std::uint64_t contents = 1;
    for (int s = 0; s < m.k; ++s) contents *= perSet;
    for (std::uint64_t code = 0; code < contents; ++code) {
      std::vector<unsigned> masks;
      // Reads the code as a number in base 2^n, one digit per set. With n = 2 and k = 2, code 6
      // gives the masks 2 and 1, so set 0 is {1} and set 1 is {0}. The loop runs until there are k
      // masks, not until the rest is 0, so that empty sets get their mask too.
      for (std::uint64_t rest = code; masks.size() < static_cast<std::size_t>(m.k); rest /= perSet) {
        masks.push_back(static_cast<unsigned>(rest % perSet));
      }
      std::map<std::uint32_t, double> assignment;
      for (const auto& [node, link] : literals) {
        // The first part of the link is the set, the second its element: the literal is 1 exactly
        // when that bit is set.
        assignment[node] = ((masks[static_cast<std::size_t>(link.first)] >> link.second) & 1u) != 0 ? 1 : 0;
      }
      const std::vector<double> values = evaluateGraph(f.dag, assignment);
      bool withinBounds = true;
      std::string violated;
      for (std::uint32_t i = 0; i < f.dag.nodeCount(); ++i) {
        // A lambda's body, left behind without parents, has no value here.
        const NodeKind type = f.dag.type(i);
        if (nodeValueTypeOf(type) != NodeValueType::Scalar || type == kind::kFunArg || type == kind::kAt) continue;
        ASSERT_FALSE(std::isnan(values[i])) << f.dag.node(i).toString() << "\n" << graphText(f.dag);
        // Feasibility is read from the bounds of the nodes alone. The small tolerance absorbs
        // bounds that were rounded outward or inward; the values themselves are integers.
        if (values[i] < f.dag.lower(i) - 1e-9 || values[i] > f.dag.upper(i) + 1e-9) {
          withinBounds = false;
          // Keeps the last node out of bounds, for the message only.
          violated = f.dag.node(i).toString();
        }
      }
      const std::optional<std::int64_t> expected = m.value(masks);
      // Tests both directions: a content the model allows must violate no bound, and one it
      // forbids must violate at least one. In the second kind of failure the message names no
      // node, as none was out of bounds.
      ASSERT_EQ(withinBounds, expected.has_value())
          << "content " << code << ", out of bounds: " << violated << "\n" << graphText(f.dag);
      // A forbidden content has no objective to compare.
      if (expected) {
        EXPECT_EQ(values[objective], static_cast<double>(*expected)) << "content " << code;
      }
    }
  }
}

// --- Admission ---

struct AdmissionCase {
  const char* name;
  std::int32_t freeSets;       // sets of two elements, one free
  std::int32_t fixedSets;      // fully fixed sets placed first
  std::int64_t freeInOneSet;   // one more set with that many free elements
  std::int64_t sumOverUniverse;  // a fun_sum over a set of that universe (0: none)
  // The largest number of free elements allowed in a single set, unlike the limit on their total,
  // which is the same in all cases.
  std::int64_t maxFree;
  std::int64_t maxVariadicSum;
  bool within;
};
void PrintTo(const AdmissionCase& c, std::ostream* os) { *os << c.name; }

// Each case exceeds at most one limit. In the case of 100001 free elements the limit per set is
// raised to 1000000, so only the total of 100000 can refuse it. With 2 fixed and 299 free sets the
// last free one is at position 301 and is refused, although only 299 sets have a free element.
const AdmissionCase kAdmissionCases[] = {
    {"300 free sets", 300, 0, 0, 0, 100000, 10000000, true},
    {"301 free sets", 301, 0, 0, 0, 100000, 10000000, false},
    // The position counts every set decision, fixed ones included.
    {"fixed sets take positions", 299, 2, 0, 0, 100000, 10000000, false},
    {"a set with more free elements than the unroller range", 0, 0, 11, 0, 10, 10000000, false},
    {"a set within the unroller range", 0, 0, 10, 0, 10, 10000000, true},
    {"100001 free elements in one set", 0, 0, 100001, 0, 1000000, 10000000, false},
    {"a variadic sum over too large a universe", 0, 0, 0, 50, 100000, 49, false},
    {"a variadic sum within its limit", 0, 0, 0, 50, 100000, 50, true},
};

class SetLinearizationLimitsTest : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(SetLinearizationLimitsTest, AnswersWhetherTheSetsFitTheLimits) {
  const AdmissionCase& c = GetParam();
  Fixture f;
  // Placed first so that they push the free sets to later positions.
  for (std::int32_t i = 0; i < c.fixedSets; ++i) f.set(2, {0}, {1});
  for (std::int32_t i = 0; i < c.freeSets; ++i) f.set(2, {1});
  if (c.freeInOneSet > 0) f.set(c.freeInOneSet);
  if (c.sumOverUniverse > 0) {
    // One element is required, which leaves 49 of the 50 free. The limit of 49 must still refuse
    // the sum, so it is the universe that counts here and not the free elements.
    const PNode s = f.set(c.sumOverUniverse, {0});
    const PNode sum = f.dag.addNode(kind::kFunSum, subvalue::kInt);
    sum.addOperand(s);
    sum.addOperand(f.doubling());
  }
  // The test reads the graph as it stands; no reformulator is run.
  EXPECT_EQ(isSetLinearizationWithinLimits(f.dag, c.maxFree, 300, 100000, c.maxVariadicSum), c.within);
}

INSTANTIATE_TEST_SUITE_P(Admission, SetLinearizationLimitsTest, ::testing::ValuesIn(kAdmissionCases),
                         caseName<AdmissionCase>);

// --- Defaulted minima and maxima ---

// The value of a node of the rewritten graph, the boolean decisions read
// from `assignment`; NaN for a kind the rewrite should not leave.
double evaluate(PNode node, const std::map<std::uint32_t, double>& assignment) {
  // Evaluates recursively from one node down, so only what the objective reaches is read. A node
  // with several parents is computed again for each, which is affordable on graphs this small.
  const auto operand = [&](std::uint32_t i) { return evaluate(node.operand(i), assignment); };
  const auto weight = [&](std::uint32_t i) { return i < node.coefficientCount() ? node.coefficient(i) : 1.0; };
  switch (node.type()) {
    case kind::kConstant:
      return node.value();
    case kind::kBoolean: {
      const auto it = assignment.find(node.index);
      // A decision without a value gives NaN, and NaN compares unequal to any expected number.
      return it == assignment.end() ? std::nan("") : it->second;
    }
    case kind::kNot:
      return 1 - operand(0);
    case kind::kSum:
    case kind::kScalarSum: {
      double total = node.type() == kind::kScalarSum ? node.value() : 0;
      for (std::uint32_t i = 0; i < node.operandCount(); ++i) total += weight(i) * operand(i);
      return total;
    }
    case kind::kMax:
    case kind::kMin: {
      // As in the oracle above, the node's own value takes part in the extremum.
      double best = node.value();
      for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
        best = node.type() == kind::kMax ? std::max(best, operand(i)) : std::min(best, operand(i));
      }
      return best;
    }
    case kind::kGt:
      return operand(0) > operand(1) ? 1 : 0;
    case kind::kGeq:
      return operand(0) >= operand(1) ? 1 : 0;
    case kind::kEq:
      return operand(0) == operand(1) ? 1 : 0;
    case kind::kNeq:
      return operand(0) != operand(1) ? 1 : 0;
    default:
      return std::nan("");
  }
}

struct DefaultedCase {
  const char* name;
  bool maximum;
  bool emptyForm;  // if(count(S) == 0, C, op) instead of if(count(S) > 0, op, C)
  std::int64_t n;
  std::vector<double> coefficients;  // of the rewritten if node: M, C, the condition's term
};
void PrintTo(const DefaultedCase& c, std::ostream* os) { *os << c.name; }

// In the maximum cases the elements are worth 0, 2 and 4, the default C is 5, and N is 1 for a
// non-empty set. The terms are 0, 2 L_1 and 4 L_2. For {1} the maximum M is 2 and the sum 2 + 5 -
// 5 = 2; for the empty set it is 0 + 5 - 0 = 5. Both ways of writing the test must lead to the
// same coefficients.
const DefaultedCase kDefaultedCases[] = {
    // lo = 0, d = 5: the terms (5 + 2k - 5) L_k and M + C - 5 N.
    {"max with a non-emptiness test", true, false, 3, {1, 1, -5}},
    {"max with an emptiness test", true, true, 3, {1, 1, -5}},
    // hi = 4, D = -1: M + C + Z.
    {"min with an emptiness test", false, true, 3, {1, 1, 1}},
    {"min with a non-emptiness test", false, false, 3, {1, 1, 1}},
    // No element: the default, with no infinite coefficient.
    {"max over an empty universe", true, false, 0, {1}},
    {"min over an empty universe", false, true, 0, {1}},
};

class SetReformulatorDefaultedTest : public ::testing::TestWithParam<DefaultedCase> {};

TEST_P(SetReformulatorDefaultedTest, TheIfNodeIsTheExtremumOrTheDefaultOnEveryAssignment) {
  const DefaultedCase& c = GetParam();
  Fixture f;
  const PNode s = f.set(c.n);
  const PNode extremum =
      f.binary(c.maximum ? kind::kFunMax : kind::kFunMin, subvalue::kInt, s, f.doubling());
  // Over a set that may be empty the extremum may fail; the if guards it.
  extremum.setFailable(true);
  const PNode count = f.count(s);
  // Both conditions are over the same count; the emptiness form is true exactly where the other is
  // false.
  const PNode condition = c.emptyForm ? f.binary(kind::kEq, subvalue::kBool, count, f.dag.addIntConstant(0))
                                      : f.binary(kind::kGt, subvalue::kBool, count, f.dag.addIntConstant(0));
  condition.setFailable(false);
  condition.refreshFloatBounds();
  // The default lies above the element values 0, 2 and 4, so the result 5 can only mean that the
  // default was taken.
  const PNode fallback = f.dag.addIntConstant(5);
  const PNode ifNode = f.dag.addNode(kind::kIf, subvalue::kInt);
  // The branches swap together with the condition, so both forms mean the same.
  if (c.emptyForm) {
    ifNode.addOperands(std::vector<PNode>{condition, fallback, extremum});
  } else {
    ifNode.addOperands(std::vector<PNode>{condition, extremum, fallback});
  }
  f.dag.addObjective(ifNode, c.maximum ? 0 : 1);
  // As after the presolve: the operators' bounds are what their operands
  // imply, no fact of their own.
  for (const PNode n : {extremum, count, condition}) f.dag.setRestrictionMarks(n.index, 0);
  SetReformulator r = f.reformulator();
  r.run(f.state);
  f.dag.checkInvariants();

  ASSERT_EQ(f.dag.objectives().size(), 1u);
  const PNode root = f.dag.node(f.dag.objectives()[0]);
  ASSERT_EQ(root.type(), kind::kScalarSum) << root.toString();
  std::vector<double> coefficients(root.coefficients().begin(), root.coefficients().end());
  // The order is checked along with the numbers: the extremum first, then the default, then the
  // term of the condition.
  EXPECT_EQ(coefficients, c.coefficients) << root.toString();
  for (std::uint32_t i = 0; i < f.dag.nodeCount(); ++i) {
    // An extremum over no element is infinite, so in the empty universe a coefficient computed
    // from it would show up here.
    for (const double w : f.dag.coefficients(i)) EXPECT_TRUE(std::isfinite(w)) << f.dag.node(i).toString();
    EXPECT_NE(f.dag.type(i), kind::kFunMax);
    EXPECT_NE(f.dag.type(i), kind::kFunMin);
    EXPECT_NE(f.dag.type(i), kind::kIf);
  }
  // Without elements the root has a single coefficient and no extremum to look at. Otherwise the
  // extremum must keep one operand per element, three here.
  if (c.n > 0) {
    EXPECT_EQ(root.operand(0).type(), c.maximum ? kind::kMax : kind::kMin);
    EXPECT_EQ(root.operand(0).operandCount(), static_cast<std::uint32_t>(c.n));
  }

  // No element was required or excluded, so each entry of the row is a decision that the loop
  // below can assign.
  const std::vector<PNode>& row = *r.literalRow(static_cast<std::int32_t>(s.index));
  // Three elements give 8 contents. An empty universe gives one, the empty set, whose expected
  // value is the default.
  for (std::uint32_t mask = 0; mask < (1u << c.n); ++mask) {
    std::map<std::uint32_t, double> assignment;
    std::optional<double> expected;
    for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(c.n); ++k) {
      const bool in = ((mask >> k) & 1u) != 0;
      assignment[row[k].index] = in ? 1 : 0;
      if (!in) continue;
      // The same function as the doubling lambda. Mask 5 holds the elements 0 and 2, worth 0 and
      // 4, so the maximum is 4 and the minimum 0.
      const double v = 2.0 * k;
      expected = !expected ? v : (c.maximum ? std::max(*expected, v) : std::min(*expected, v));
    }
    // The 5 has to match the constant used as fallback above.
    EXPECT_EQ(evaluate(root, assignment), expected.value_or(5)) << "set mask " << mask << ": " << root.toString();
  }
}

INSTANTIATE_TEST_SUITE_P(Defaulted, SetReformulatorDefaultedTest, ::testing::ValuesIn(kDefaultedCases),
                         caseName<DefaultedCase>);

}  // namespace set_reformulator_test
}  // namespace vorlan
