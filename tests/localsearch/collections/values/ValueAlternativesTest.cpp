// The value alternatives: which constraints over membership tests become
// records (and which are declined), how records on the same values merge,
// the per-(collection, value) index and its size cap, and, on random
// constraints, that every record says exactly when its constraint holds.
#include "localsearch/collections/values/ValueAlternatives.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/collections/NodeModelBuilder.h"
#include "localsearch/kernel/dag/NodeClassification.h"

namespace vorlan::value_alternatives_test {

using testing_nodes::kBool;
using testing_nodes::kFloat;
using testing_nodes::kInt;
using testing_nodes::NodeModelBuilder;

// Sets S and T and a list L over 0 .. 7, the family F of S and T (no
// constraint ties it).
struct Base {
  // The builder must stay the first member: the initialisers below call it in declaration order,
  // and the family needs s and t to exist already.
  NodeModelBuilder b;
  NodeIndex s = b.set(8);
  NodeIndex t = b.set(8);
  NodeIndex l = b.list(8);
  NodeIndex f = b.family({s, t}, 8, kind::kCollectionFamily);

  NodeIndex in(NodeIndex c, double v) { return b.contains(c, b.constant(v)); }
  NodeIndex c(double v) { return b.constant(v); }
};

// What a record must say: the values in ascending order, and inclusive bounds on how many of them
// are present in the collection.
struct Expected {
  char node;  // 'S', 'T', 'L' or 'F'
  std::vector<std::uint32_t> values;
  std::uint32_t lower;
  std::uint32_t upper;
};

struct FormCase {
  const char* name;
  // A function and not a ready node, because the nodes belong to the builder of a Base that is
  // created anew for each case.
  std::function<NodeIndex(Base&)> constraint;
  std::optional<Expected> expected;  // none: declined
};

// Turns the letter of an Expected into the node of this model. It can only run once the Base
// exists, and a letter other than S, T and L gives the family.
NodeIndex nodeOf(const Base& m, char name) {
  switch (name) {
    case 'S': return m.s;
    case 'T': return m.t;
    case 'L': return m.l;
    default: return m.f;
  }
}

TEST(ValueAlternativesTest, RecordsTheRecognisedFormsAndDeclinesTheOthers) {
  const FormCase cases[] = {
      {"contains(S, 3) + contains(S, 7) <= 1",
       [](Base& m) { return m.b.compare(kind::kLeq, m.b.sum({m.in(m.s, 3), m.in(m.s, 7)}), m.c(1)); },
       Expected{'S', {3, 7}, 0, 1}},
      {"2 <= contains(S, 1) + contains(S, 2) + contains(S, 5)",
       [](Base& m) {
         // The tests are given in the order 5, 1, 2 and the record lists 1, 2, 5. With the
         // constant on the left the comparison is read the other way round, as sum >= 2, and the
         // upper bound stays at the number of values, 3.
         return m.b.compare(kind::kLeq, m.c(2), m.b.sum({m.in(m.s, 5), m.in(m.s, 1), m.in(m.s, 2)}));
       },
       Expected{'S', {1, 2, 5}, 2, 3}},
      {"contains(S, 1) + contains(S, 2) + contains(S, 3) > 1",
       [](Base& m) { return m.b.compare(kind::kGt, m.b.sum({m.in(m.s, 1), m.in(m.s, 2), m.in(m.s, 3)}), m.c(1)); },
       Expected{'S', {1, 2, 3}, 2, 3}},
      {"1 + contains(S, 1) + contains(S, 2) < 3 (a scalar sum's folded constant)",
       [](Base& m) {
         // The sum carries its own constant 1: 1 + n < 3 gives n < 2, so the upper bound is 1.
         return m.b.compare(kind::kLt, m.b.scalarSum({m.in(m.s, 1), m.in(m.s, 2)}, {1, 1}, 1), m.c(3));
       },
       Expected{'S', {1, 2}, 0, 1}},
      {"0 >= 1 - contains(S, 1) - contains(S, 2) (coefficients -1 move the tests across)",
       [](Base& m) {
         // With n the number of values present, 0 >= 1 - n gives n >= 1; nothing limits n from
         // above, so the upper bound is the 2 values themselves.
         return m.b.compare(kind::kGeq, m.c(0), m.b.scalarSum({m.in(m.s, 1), m.in(m.s, 2)}, {-1, -1}, 1));
       },
       Expected{'S', {1, 2}, 1, 2}},
      {"1 == not(contains(L, 1)) + not(contains(L, 2))",
       [](Base& m) {
         // Each negated test counts as 1 minus the test, so the right side is 2 - n and 1 == 2 - n
         // gives n = 1. Both bounds are therefore 1.
         return m.b.compare(kind::kEq, m.c(1),
                            m.b.sum({m.b.node(kind::kNot, kBool, {m.in(m.l, 1)}),
                                     m.b.node(kind::kNot, kBool, {m.in(m.l, 2)})}));
       },
       Expected{'L', {1, 2}, 1, 1}},
      {"count(intersection(S, {2, 9, 2, 40, -1, 6})) == 1: values outside the domain left out",
       [](Base& m) {
         // Of the entries, 9, 40 and -1 lie outside 0 .. 7 and can never be in S. The repeated 2
         // counts once, since an intersection holds a value once, which leaves 2 and 6.
         return m.b.compare(kind::kEq, m.b.count(m.b.intersection(m.s, m.b.constArray({2, 9, 2, 40, -1, 6}))), m.c(1));
       },
       Expected{'S', {2, 6}, 1, 1}},
      {"contains(S, 0) + count(intersection({4, 5}, S)) <= 2",
       [](Base& m) {
         // A single test and the count of an intersection add up to one record over their joined
         // values 0, 4, 5. The constant array may stand on either side of the intersection.
         return m.b.compare(kind::kLeq,
                            m.b.sum({m.in(m.s, 0), m.b.count(m.b.intersection(m.b.constArray({4, 5}), m.s))}),
                            m.c(2));
       },
       Expected{'S', {0, 4, 5}, 0, 2}},
      {"family_contains(F, 4) + family_contains(F, 6) > 0",
       [](Base& m) {
         // More than 0 means at least 1, and the upper bound is the number of values tested. The
         // record belongs to the family node itself, not to S or T.
         return m.b.compare(kind::kGt,
                            m.b.sum({m.b.familyContains(m.f, m.c(4)), m.b.familyContains(m.f, m.c(6))}), m.c(0));
       },
       Expected{'F', {4, 6}, 1, 2}},
      {"contains(S, 1) + contains(S, 2) >= -3: a lower bound below 0 reads 0",
       [](Base& m) { return m.b.compare(kind::kGeq, m.b.sum({m.in(m.s, 1), m.in(m.s, 2)}), m.c(-3)); },
       Expected{'S', {1, 2}, 0, 2}},
      {"contains(S, 3) + not(contains(S, 4)) >= 1: tests on both sides",
       [](Base& m) {
         // This reduces to contains(S, 3) >= contains(S, 4). It depends on which of the two values
         // is present and not on how many, so no pair of bounds on a count can say it.
         return m.b.compare(kind::kGeq, m.b.sum({m.in(m.s, 3), m.b.node(kind::kNot, kBool, {m.in(m.s, 4)})}), m.c(1));
       },
       std::nullopt},
      {"contains(S, 1) + contains(T, 2) <= 1: two collections",
       [](Base& m) { return m.b.compare(kind::kLeq, m.b.sum({m.in(m.s, 1), m.in(m.t, 2)}), m.c(1)); }, std::nullopt},
      {"contains(S, 3) + contains(S, 3) <= 1: a repeated value",
       [](Base& m) {
         // The same test is summed twice, so value 3 would weigh 2 while a record counts each of
         // its values once.
         const NodeIndex x = m.in(m.s, 3);
         return m.b.compare(kind::kLeq, m.b.sum({x, x}), m.c(1));
       },
       std::nullopt},
      {"contains(S, 2) + count(intersection(S, {2, 3})) <= 1: a value met again in an array",
       [](Base& m) {
         // Value 2 is counted by the single test and again by the intersection, giving it weight
         // 2. A repetition inside one array is harmless, but one across two terms is not.
         return m.b.compare(kind::kLeq,
                            m.b.sum({m.in(m.s, 2), m.b.count(m.b.intersection(m.s, m.b.constArray({2, 3})))}),
                            m.c(1));
       },
       std::nullopt},
      {"contains(S, 8) + contains(S, 1) <= 1: a value outside the domain",
       [](Base& m) { return m.b.compare(kind::kLeq, m.b.sum({m.in(m.s, 8), m.in(m.s, 1)}), m.c(1)); }, std::nullopt},
      {"contains(S, 1) + contains(S, 2) <= 1.5: a float term",
       [](Base& m) {
         // On an integer count, <= 1.5 would mean the same as <= 1, yet the form is declined
         // because of the float constant.
         return m.b.compare(kind::kLeq, m.b.sum({m.in(m.s, 1), m.in(m.s, 2)}), m.b.constant(1.5, kFloat));
       },
       std::nullopt},
      {"2 * contains(S, 1) + contains(S, 2) <= 2: a coefficient other than 1 and -1",
       [](Base& m) {
         // The states allowed here are those of an at most one record, since only 2 + 1 = 3 breaks
         // the bound. It is declined all the same: the form is judged by its coefficients and not
         // by its solutions.
         return m.b.compare(kind::kLeq, m.b.scalarSum({m.in(m.s, 1), m.in(m.s, 2)}, {2, 1}), m.c(2));
       },
       std::nullopt},
      {"contains(S, 1) + contains(S, 2) != 1: not a recognised comparison",
       [](Base& m) { return m.b.compare(kind::kNeq, m.b.sum({m.in(m.s, 1), m.in(m.s, 2)}), m.c(1)); }, std::nullopt},
      {"not(count(intersection(S, {1, 2}))) >= 0: not of a count is no complement",
       [](Base& m) {
         // Reading not(x) as 1 - x is right only when x is 0 or 1. A count of 2 gives not(2) = 0,
         // whereas 1 - 2 is -1.
         const NodeIndex n =
             m.b.node(kind::kNot, kBool, {m.b.count(m.b.intersection(m.s, m.b.constArray({1, 2})))});
         return m.b.compare(kind::kGeq, n, m.c(0));
       },
       std::nullopt},
      {"contains(S, 1) + contains(S, 2) <= -1: no state meets it",
       [](Base& m) { return m.b.compare(kind::kLeq, m.b.sum({m.in(m.s, 1), m.in(m.s, 2)}), m.c(-1)); }, std::nullopt},
      {"count(S) <= 2: a count of no intersection",
       [](Base& m) { return m.b.compare(kind::kLeq, m.b.count(m.s), m.c(2)); }, std::nullopt},
      {"3 <= 4: no membership test", [](Base& m) { return m.b.compare(kind::kLeq, m.c(3), m.c(4)); }, std::nullopt},
  };
  for (const FormCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    // A fresh model for each case, so a record found can only come from the constraint of that
    // case.
    Base m;
    m.b.constraint(fc.constraint(m));
    const std::unique_ptr<KernelDag> kernel = m.b.build();
    const ValueAlternatives a(*kernel);
    // A declined form must leave no trace at all, not even a record with loose bounds.
    if (!fc.expected) {
      EXPECT_EQ(a.nbRecords(), 0u);
      continue;
    }
    // The lines below read record 0, so a wrong number of records has to end the test here.
    ASSERT_EQ(a.nbRecords(), 1u);
    const AlternativeSet& r = a.record(0);
    const Expected& e = *fc.expected;
    EXPECT_EQ(r.node, nodeOf(m, e.node));
    EXPECT_EQ(r.values, e.values);
    EXPECT_EQ(r.lowerBound, e.lower);
    EXPECT_EQ(r.upperBound, e.upper);
    // The lookup takes the values in sorted order and must return the stored record itself, hence
    // the comparison of addresses.
    EXPECT_EQ(a.find(r.node, e.values), &r);
    // Sets and families of sets on one side, lists on the other.
    EXPECT_EQ(a.listRecords().size(), e.node == 'L' ? 1u : 0u);
    EXPECT_EQ(a.setRecords().size(), e.node == 'L' ? 0u : 1u);
  }
}

// Only constraints are read: the same comparison as an objective is not.
TEST(ValueAlternativesTest, ReadsConstraintsOnly) {
  Base m;
  m.b.objective(m.b.compare(kind::kLeq, m.b.sum({m.in(m.s, 1), m.in(m.s, 2)}), m.c(1)));
  const std::unique_ptr<KernelDag> kernel = m.b.build();
  EXPECT_EQ(ValueAlternatives(*kernel).nbRecords(), 0u);
}

TEST(ValueAlternativesTest, ConstraintsOnTheSameValuesMergeIntoTheTighterBounds) {
  Base m;
  // The sum is requested anew for each constraint, so the three constraints can be told to concern
  // the same thing by their collection and values.
  const auto three = [&] { return m.b.sum({m.in(m.s, 1), m.in(m.s, 2), m.in(m.s, 3)}); };
  m.b.constraint(m.b.compare(kind::kLeq, three(), m.c(2)));
  m.b.constraint(m.b.compare(kind::kGeq, three(), m.c(1)));
  // A weaker bound that comes last must not loosen the record: the bounds read so far are [0, 2]
  // and [1, 3], this one adds [0, 3], and the result keeps the largest lower and the smallest
  // upper bound, [1, 2].
  m.b.constraint(m.b.compare(kind::kLeq, three(), m.c(3)));
  // The same values in T stay a record of their own.
  m.b.constraint(m.b.compare(kind::kEq, m.b.sum({m.in(m.t, 1), m.in(m.t, 2), m.in(m.t, 3)}), m.c(1)));
  const std::unique_ptr<KernelDag> kernel = m.b.build();
  const ValueAlternatives a(*kernel);
  ASSERT_EQ(a.nbRecords(), 2u);
  const AlternativeSet* onS = a.find(m.s, {1, 2, 3});
  ASSERT_NE(onS, nullptr);
  EXPECT_EQ(onS->lowerBound, 1u);
  EXPECT_EQ(onS->upperBound, 2u);
  const AlternativeSet* onT = a.find(m.t, {1, 2, 3});
  ASSERT_NE(onT, nullptr);
  EXPECT_EQ(onT->lowerBound, 1u);
  EXPECT_EQ(onT->upperBound, 1u);
  // The lookup matches the whole list of values; a part of a record's values finds nothing.
  EXPECT_EQ(a.find(m.s, {1, 2}), nullptr);
  // Records per collection are asked for by position in the aggregate of lists and sets, whereas
  // find() takes the node index. The two numberings must not be mixed.
  const std::uint32_t sPosition = kernel->aggregate(KernelAggregate::ListAndSetDecisions).indexOf(m.s);
  EXPECT_EQ(a.collectionRecords(sPosition).size(), 1u);
}

// The index lists, per (collection, value), the collection's records and
// those of its families; it is built only while collections x largest
// value count stays below the cap, the records are built either way.
TEST(ValueAlternativesTest, TheValueIndexFollowsTheSizeCap) {
  Base m;
  m.b.constraint(m.b.compare(kind::kLeq, m.b.sum({m.in(m.s, 1), m.in(m.s, 2)}), m.c(1)));
  m.b.constraint(m.b.compare(kind::kGeq, m.b.sum({m.b.familyContains(m.f, m.c(2)), m.b.familyContains(m.f, m.c(5))}),
                             m.c(1)));
  const std::unique_ptr<KernelDag> kernel = m.b.build();
  const AgregatedCategory& collections = kernel->aggregate(KernelAggregate::ListAndSetDecisions);
  // The index is addressed by these positions and not by node indexes.
  const std::uint32_t s = collections.indexOf(m.s);
  const std::uint32_t t = collections.indexOf(m.t);
  const std::uint32_t l = collections.indexOf(m.l);
  // 3 collections of 8 values: 24.
  for (const std::int64_t cap : {25, 24, 0}) {
    SCOPED_TRACE(cap);
    const ValueAlternatives a(*kernel, cap);
    // Both records must be there for each cap, also for those that prevent the index.
    ASSERT_EQ(a.nbRecords(), 2u);
    const AlternativeSet* own = a.find(m.s, {1, 2});
    const AlternativeSet* family = a.find(m.f, {2, 5});
    ASSERT_NE(own, nullptr);
    ASSERT_NE(family, nullptr);
    // A family's record is reached from its members: S and T both see the one on F, while L, which
    // is in no family, sees none.
    EXPECT_EQ(a.familyRecordsOf(s).size(), 1u);
    EXPECT_EQ(a.familyRecordsOf(t).size(), 1u);
    EXPECT_TRUE(a.familyRecordsOf(l).empty());
    // The cap is exclusive: a size of 24 is accepted under 25 but not under 24.
    EXPECT_EQ(a.hasValueIndex(), cap > 24);
    if (!a.hasValueIndex()) {
      // Value 2 of S does lie in two records, so an empty answer here means that there is no
      // index. A caller must ask hasValueIndex() before taking empty to mean that no record holds
      // the value.
      EXPECT_TRUE(a.recordsWith(s, 2).empty());
      continue;
    }
    // Value 2 lies in both records, and the order is checked too: the record of S comes before
    // that of its family.
    EXPECT_EQ(std::vector<const AlternativeSet*>(a.recordsWith(s, 2).begin(), a.recordsWith(s, 2).end()),
              (std::vector<const AlternativeSet*>{own, family}));
    // Value 1 is only in the record of S and value 5 only in that of F. T therefore gets an entry
    // for 5 through the family and none for 1.
    EXPECT_EQ(a.recordsWith(s, 1).size(), 1u);
    EXPECT_EQ(a.recordsWith(t, 5).size(), 1u);
    EXPECT_EQ(a.recordsWith(t, 1).size(), 0u);
    EXPECT_EQ(a.recordsWith(l, 2).size(), 0u);
    // The values run from 0 to 7; one past the end gives an empty answer.
    EXPECT_TRUE(a.recordsWith(s, 8).empty());
  }
}

// Random constraints over the membership tests of one set of 6 values,
// written with sums, scalar sums of coefficients 1 and -1, negations of
// boolean tests, counts of intersections with constant arrays and
// constants on both sides, under every comparison. Whenever a record is
// made, for every content of the set the constraint holds exactly when the
// number of the record's values present lies within its bounds.
namespace oracle {

// Small enough to try each possible content of the set, 2^6 = 64 of them, for each record.
constexpr std::uint32_t kValues = 6;

// An expression tree that can be evaluated, printed and built as model nodes. Because one tree
// drives all three, the model and the expected answer cannot drift apart; a new form needs a
// branch in eval, print and build alike.
struct Term {
  enum Form { Constant, Contains, Count, Not, Sum, ScalarSum } form = Constant;
  std::int64_t value = 0;                // Constant, Contains
  std::vector<std::int64_t> array;       // Count
  std::vector<Term> children;            // Not, Sum, ScalarSum
  std::vector<double> coefficients;      // ScalarSum
  std::int64_t constant = 0;             // Sum, ScalarSum
  bool boolean() const { return form == Contains || form == Not; }

  // The content is a bit mask in which bit v tells whether value v is in the set: content 10
  // (binary 001010) holds the values 1 and 3.
  std::int64_t eval(std::uint32_t content) const {
    // The range is tested before the shift, since terms may name values such as -1 or 6 that are
    // outside the domain; these are simply never present.
    const auto holds = [&](std::int64_t v) { return v >= 0 && v < kValues && ((content >> v) & 1) != 0; };
    switch (form) {
      case Constant: return value;
      case Contains: return holds(value) ? 1 : 0;
      case Count: {
        std::int64_t n = 0;
        // The loop runs over the domain and not over the array, so an entry written twice counts
        // once, as in an intersection.
        for (std::int64_t v = 0; v < kValues; ++v) {
          if (holds(v) && std::find(array.begin(), array.end(), v) != array.end()) ++n;
        }
        return n;
      }
      case Not: return children[0].eval(content) == 0 ? 1 : 0;
      case Sum: {
        std::int64_t total = constant;
        for (const Term& c : children) total += c.eval(content);
        return total;
      }
      case ScalarSum: {
        std::int64_t total = constant;
        for (std::size_t k = 0; k < children.size(); ++k) {
          // The coefficients drawn are 1, -1 and 2, so the cast to an integer loses nothing and
          // the evaluation stays exact.
          total += static_cast<std::int64_t>(coefficients[k]) * children[k].eval(content);
        }
        return total;
      }
    }
    return 0;
  }

  void print(std::ostream& os) const {
    switch (form) {
      case Constant: os << value; return;
      case Contains: os << "contains(S, " << value << ")"; return;
      case Count: {
        os << "count(S & {";
        for (std::size_t i = 0; i < array.size(); ++i) os << (i ? ", " : "") << array[i];
        os << "})";
        return;
      }
      case Not: os << "not("; children[0].print(os); os << ")"; return;
      case Sum:
      case ScalarSum: {
        os << "(" << constant;
        for (std::size_t k = 0; k < children.size(); ++k) {
          os << (form == ScalarSum && coefficients[k] < 0 ? " - " : " + ");
          children[k].print(os);
        }
        os << ")";
        return;
      }
    }
  }

  // Builds the nodes bottom up, children before their parent, with the same meaning as eval.
  // Constants and array entries are converted because the builder takes doubles.
  NodeIndex build(NodeModelBuilder& b, NodeIndex set) const {
    switch (form) {
      case Constant: return b.constant(static_cast<double>(value));
      case Contains: return b.contains(set, b.constant(static_cast<double>(value)));
      case Count: {
        std::vector<double> entries(array.begin(), array.end());
        return b.count(b.intersection(set, b.constArray(entries)));
      }
      case Not: return b.node(kind::kNot, kBool, {children[0].build(b, set)});
      case Sum:
      case ScalarSum: {
        std::vector<NodeIndex> nodes;
        for (const Term& c : children) nodes.push_back(c.build(b, set));
        // The constant is handed over as part of the sum and not as one more operand, so folded
        // constants are exercised as well.
        if (form == Sum) return b.sum(nodes, kInt, static_cast<double>(constant));
        return b.scalarSum(nodes, coefficients, static_cast<double>(constant));
      }
    }
    return 0;
  }
};

// Draws a random tree. Each nested call gets one level less, and at depth 0 only constants, single
// tests and counts can be drawn, so the recursion ends. With booleanOnly the result is a
// membership test or a negation of one.
template <class Rng>
Term randomTerm(Rng& rng, int depth, bool booleanOnly = false) {
  const auto draw = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Term t;
  // Choice 3 is a negation, 4 a sum and 5 a scalar sum. For a boolean term a negation comes up
  // once in three draws while depth remains, otherwise a membership test is taken.
  const int choice = booleanOnly ? (depth > 0 && draw(3) == 0 ? 3 : 1) : (depth > 0 ? draw(6) : draw(3));
  switch (choice) {
    case 0: t.form = Term::Constant; t.value = draw(5) - 2; break;
    case 1: t.form = Term::Contains; t.value = draw(kValues + 1); break;  // kValues: outside the domain
    case 2: {
      t.form = Term::Count;
      const int n = 1 + draw(3);
      // The entries range from -1 to 6, one step beyond the domain on each side, and may repeat.
      for (int i = 0; i < n; ++i) t.array.push_back(draw(kValues + 2) - 1);
      break;
    }
    // Only boolean children are drawn, so these negations are all complements; the negated count
    // has its own case in the table of forms.
    case 3: t.form = Term::Not; t.children.push_back(randomTerm(rng, depth - 1, true)); break;
    default: {
      t.form = choice == 4 ? Term::Sum : Term::ScalarSum;
      t.constant = draw(3) - 1;
      const int n = 1 + draw(3);
      for (int i = 0; i < n; ++i) {
        t.children.push_back(randomTerm(rng, depth - 1));
        // One coefficient in eight is 2, which leads to declined constraints; the others are 1 or
        // -1 with equal chance.
        if (t.form == Term::ScalarSum) t.coefficients.push_back(draw(8) == 0 ? 2 : (draw(2) == 0 ? 1 : -1));
      }
      break;
    }
  }
  return t;
}

}  // namespace oracle

TEST(ValueAlternativesTest, EveryRecordHoldsExactlyWhenItsConstraintDoes) {
  std::mt19937 rng(20261231);
  const NodeKind comparisons[] = {kind::kEq, kind::kGeq, kind::kGt, kind::kLeq, kind::kLt};
  int recorded = 0;
  for (int round = 0; round < 3000; ++round) {
    // Left and right are drawn in separate statements so that their order is fixed. As two
    // arguments of one call they could be drawn in either order, and the seed would no longer give
    // the same constraints everywhere.
    const oracle::Term left = oracle::randomTerm(rng, 3);
    const oracle::Term right = oracle::randomTerm(rng, 3);
    const NodeKind op = comparisons[rng() % 5];
    // The constraint is written out so that a failing round can be understood without replaying
    // the generator.
    std::ostringstream text;
    left.print(text);
    text << " op" << int(op) << " ";
    right.print(text);
    SCOPED_TRACE(text.str());

    NodeModelBuilder b;
    const NodeIndex set = b.set(oracle::kValues);
    b.constraint(b.compare(op, left.build(b, set), right.build(b, set)));
    const std::unique_ptr<KernelDag> kernel = b.build();
    const ValueAlternatives a(*kernel);
    ASSERT_LE(a.nbRecords(), 1u);
    // Declined constraints are passed over: what is checked is that a record tells the truth, not
    // that one should have been made. The count after the loop keeps this from skipping nearly
    // everything.
    if (a.nbRecords() == 0) continue;
    ++recorded;
    const AlternativeSet& r = a.record(0);
    ASSERT_EQ(r.node, set);
    for (std::uint32_t content = 0; content < (1u << oracle::kValues); ++content) {
      const std::int64_t x = left.eval(content);
      const std::int64_t y = right.eval(content);
      const bool holds = op == kind::kEq ? x == y : op == kind::kGeq ? x >= y : op == kind::kGt ? x > y
                                                 : op == kind::kLeq  ? x <= y
                                                                     : x < y;
      std::uint32_t present = 0;
      for (const std::uint32_t v : r.values) present += (content >> v) & 1;
      // Both directions are tested at once. For contains(S, 1) + contains(S, 2) <= 1 the record is
      // [0, 1]; a content with both values breaks the constraint and has 2 present, so both sides
      // are false.
      ASSERT_EQ(holds, present >= r.lowerBound && present <= r.upperBound)
          << "content " << content << ", record [" << r.lowerBound << ", " << r.upperBound << "]";
    }
  }
  // The draw makes records often enough for the check to mean something.
  EXPECT_GT(recorded, 300);
}

}  // namespace vorlan::value_alternatives_test
