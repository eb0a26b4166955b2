// The sort node: its values over lists, sets and arrays with and without
// a key function, the order of equal keys, the undefined value, the patched
// set and large-array evaluations against the fresh sort, commit and
// rollback, the child checks and the compiled step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/SortModel.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

namespace vorlan {
namespace node_sort_test {

using testing_sort::appendKey;
using testing_sort::kFloat;
using testing_sort::kInf;
using testing_sort::kInt;
using testing_sort::kNaN;
using testing_sort::Row;
using testing_sort::SortModel;
using Evaluation = NodeSort::Evaluation;

// Builds small node graphs as tables of Row records, runs a sort node over them and compares the
// resulting vectors bit by bit with values written out or recomputed here. appendKeyRows writes
// the rows of a key function, sortRows places them between a source and its sort, and SortModel
// turns the table into a Dag. A test then edits the source through the Dag, calls evaluate to
// bring the sort up to date, reads the tentative result, and ends the move with commit or
// rollback. Each test builds its own models, so no state passes from one test to another.
enum class Key { None, Negate, Mod2, Constant, SqrtMinus5 };
// ConstArray is the source that can hold NaN and -0.0, because its elements are doubles given in
// the row itself; the list and set sources here hold integers.
enum class Source { List, Set, ConstArray };

// Appends the key function's rows; returns its index.
NodeIndex appendKeyRows(std::vector<Row>& rows, Key key, std::uint8_t argumentType) {
  // Each lambda gets the index of the argument row and the index its own first row will have, so
  // that later rows of the body can name earlier ones: in Mod2 the modulo refers to x and to the
  // constant 2 at `first`.
  switch (key) {
    case Key::Negate:
      return appendKey(rows, argumentType, argumentType, [](NodeIndex x, NodeIndex) {
        return std::vector<Row>{{kind::kScalarSum, kInt, -kInf, kInf, {x}, {-1}}};
      });
    case Key::Mod2:
      return appendKey(rows, argumentType, kInt, [](NodeIndex x, NodeIndex first) {
        return std::vector<Row>{{kind::kConstant, kInt, 2, 2, {}, {}, 2}, {kind::kModulo, kInt, 0, 1, {x, first}}};
      });
    case Key::Constant:
      return appendKey(rows, argumentType, kInt, [](NodeIndex, NodeIndex) {
        return std::vector<Row>{{kind::kConstant, kInt, 7, 7, {}, {}, 7}};
      });
    // The key is NaN for elements below 5: 7 gives sqrt(2), but 3 gives sqrt(-2). This is how the
    // tests obtain an undefined value from a list of integers.
    case Key::SqrtMinus5:
      return appendKey(rows, argumentType, kFloat, [](NodeIndex x, NodeIndex first) {
        return std::vector<Row>{{kind::kScalarSum, kInt, -kInf, kInf, {x}, {1}, -5},
                                {kind::kDoubleSqrt, kFloat, -kInf, kInf, {first}}};
      });
    case Key::None: break;
  }
  // All bits set stands for "no key function"; callers must compare against it before using the
  // result as a child index.
  return ~NodeIndex{0};
}

// Node 0 the source, then the key's rows, then the sort (returned).
NodeIndex sortRows(std::vector<Row>& rows, Row source, Key key) {
  // `rows` must be empty on entry: the type is read from rows[0] and the sort names child 0 as its
  // source, so the source has to be the first row.
  rows.push_back(std::move(source));
  const std::uint8_t type = rows[0].valueType;
  // The key's argument takes the source's element type, since a function whose argument type
  // differs from the source's is refused by checkChildren.
  const NodeIndex f = appendKeyRows(rows, key, type);
  const auto sort = static_cast<NodeIndex>(rows.size());
  // A sort without key has the one child 0; with a key the function is its second child. The index
  // was taken before this push, so it is the sort's own row.
  rows.push_back({kind::kSort, type, -kInf, kInf, f == ~NodeIndex{0} ? std::vector<NodeIndex>{0} : std::vector<NodeIndex>{0, f}});
  return sort;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  // Comparing bytes tells 0.0 from -0.0, which == would treat as equal, so the order of zeros can
  // be checked. Empty vectors are handled first because data() may be null there, and memcmp must
  // not be given a null pointer.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

std::string text(const std::vector<double>& v) {
  std::ostringstream os;
  os << "[";
  for (std::size_t i = 0; i < v.size(); ++i) os << (i == 0 ? "" : ", ") << (std::signbit(v[i]) && v[i] == 0 ? "-0" : "") << (v[i] == 0 ? "" : std::to_string(v[i]));
  os << "]";
  return os.str();
}

// Recomputes in plain arithmetic the key that the rows of appendKeyRows express, so both must
// change together. For Mod2, 5 gives 1 and 4 gives 0.
double keyOf(Key key, double x) {
  switch (key) {
    case Key::Negate: return -x;
    case Key::Mod2: return std::fmod(x, 2);
    case Key::Constant: return 7;
    case Key::SqrtMinus5: return std::sqrt(x - 5);
    case Key::None: break;
  }
  return x;
}

// The elements in ascending order of their keys, stably; equal keys by
// value when `tiesByValue`.
std::vector<double> referenceSort(std::vector<double> values, Key key, bool tiesByValue) {
  // The keys must not be NaN: NaN compares false both ways and would break the strict weak
  // ordering std::stable_sort requires. With `tiesByValue`, 5, 3, 9 by x mod 2 become 3, 5, 9;
  // without it the equal keys of 1 leave them as 5, 3, 9.
  std::stable_sort(values.begin(), values.end(), [&](double a, double b) {
    const double ka = keyOf(key, a), kb = keyOf(key, b);
    return ka < kb || (tiesByValue && ka == kb && a < b);
  });
  return values;
}

// ---- Values

struct ValueCase {
  const char* label;
  Source source;
  std::vector<double> elements;  // list order, set members, or constants
  Key key;
  bool undefined;
  std::vector<double> expected;
};

TEST(NodeSortTest, SortsByValueOrByKeyAndEqualKeysFollowTheSourceKind) {
  // The pairs differ in one thing at a time: the same 5, 3, 9 under x mod 2 is reordered for a set
  // and kept for a list. In the mixed case 5, 4, 3, 2 has keys 1, 0, 1, 0, so 4, 2 come first and
  // 5, 3 follow, each pair in list order. The two zeros compare equal and therefore stay as given,
  // 0.0 before -0.0.
  const ValueCase cases[] = {
      {"list by value", Source::List, {3, 1, 2}, Key::None, false, {1, 2, 3}},
      {"list by key -x", Source::List, {3, 1, 2}, Key::Negate, false, {3, 2, 1}},
      {"set by value", Source::Set, {9, 3, 5}, Key::None, false, {3, 5, 9}},
      {"set by key x mod 2: ties by value", Source::Set, {5, 3, 9}, Key::Mod2, false, {3, 5, 9}},
      {"list by key x mod 2: ties keep the list order", Source::List, {5, 3, 9}, Key::Mod2, false, {5, 3, 9}},
      {"list by key x mod 2, mixed", Source::List, {5, 4, 3, 2}, Key::Mod2, false, {4, 2, 5, 3}},
      {"list with a constant key", Source::List, {5, 4}, Key::Constant, false, {5, 4}},
      {"set with a constant key", Source::Set, {5, 4}, Key::Constant, false, {4, 5}},
      {"empty list", Source::List, {}, Key::None, false, {}},
      {"empty set with a key", Source::Set, {}, Key::Negate, false, {}},
      {"array with a NaN", Source::ConstArray, {2, kNaN}, Key::None, true, {}},
      {"zeros keep their order", Source::ConstArray, {0.0, -0.0, -1.0}, Key::None, false, {-1.0, 0.0, -0.0}},
      {"a NaN key", Source::List, {7, 3}, Key::SqrtMinus5, true, {}},
      {"keys defined", Source::List, {7, 6}, Key::SqrtMinus5, false, {6, 7}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Row> rows;
    Row source{kind::kList, kInt, 0, 0, {}, {}, 0, 10};
    if (c.source == Source::Set) source.kind = kind::kSet;
    // The constants are part of the row, so this source needs no commit of its own before the sort
    // is read.
    if (c.source == Source::ConstArray) source = Row{kind::kConstArray, kFloat, -kInf, kInf, {}, c.elements};
    const NodeIndex sort = sortRows(rows, source, c.key);
    SortModel m(rows);
    std::vector<std::int64_t> values;
    // The constant array is left out because converting its NaN to an integer is undefined
    // behavior in C++.
    if (c.source != Source::ConstArray) values.assign(c.elements.begin(), c.elements.end());
    if (c.source == Source::List) m.commitList(0, values);
    if (c.source == Source::Set) m.commitSet(0, values);
    EXPECT_EQ(m.sort(sort).committedUndefined(), c.undefined);
    // The value is read two ways, as the handler's committed vector and through the model's
    // current view; with no move pending both must agree.
    EXPECT_EQ(m.currentUndefined(sort), c.undefined);
    EXPECT_TRUE(sameBits(m.sort(sort).committedValues(), c.expected)) << text(m.sort(sort).committedValues());
    EXPECT_TRUE(sameBits(m.current(sort), c.expected)) << text(m.current(sort));
    EXPECT_TRUE(m.sort(sort).isCorrectlyCommitted(*m.dag, sort));
    // No node is declared failable in this model, so the sort is violated exactly when its value
    // is undefined.
    EXPECT_EQ(m.sort(sort).isViolatedCommitted(*m.dag, sort), c.undefined);
  }
}

// Follows one sort from defined to undefined and back, once as an ordinary node and once listed as
// failable. The vectors and flags are the same in both runs; only the violation differs.
TEST(NodeSortTest, AnUndefinedValueIsCommittedConsistentlyAndViolatedUnlessFailable) {
  for (const bool failable : {false, true}) {
    SCOPED_TRACE(failable ? "failable" : "not failable");
    std::vector<Row> rows;
    const NodeIndex sort = sortRows(rows, Row{kind::kList, kInt, 0, 0, {}, {}, 0, 10}, Key::SqrtMinus5);
    // The second argument lists the nodes that may be undefined without counting as violated.
    SortModel m(rows, failable ? std::vector<NodeIndex>{sort} : std::vector<NodeIndex>{});
    // Both elements have a key, sqrt(2) for 7 and sqrt(1) for 6, so the starting value is defined.
    m.commitList(0, {7, 6});
    ASSERT_FALSE(m.sort(sort).committedUndefined());
    // 3 has no key: the value turns undefined, and stays so once committed
    // while the list still cannot be sorted.
    m.placeList(0, {7, 6, 3});
    m.evaluate();
    EXPECT_TRUE(m.sort(sort).tentativeUndefined());
    EXPECT_TRUE(m.currentUndefined(sort));
    EXPECT_TRUE(m.current(sort).empty());
    EXPECT_EQ(m.sort(sort).isViolatedTentative(*m.dag, sort), !failable);
    // The committed vector still belongs to the list 7, 6 while the move is pending, so the
    // consistency check must fail until the commit.
    EXPECT_FALSE(m.sort(sort).isCorrectlyCommitted(*m.dag, sort));
    m.dag->commit();
    EXPECT_TRUE(m.sort(sort).committedUndefined());
    EXPECT_TRUE(m.sort(sort).committedValues().empty());
    // An undefined committed value is consistent as long as sorting the committed list again is
    // undefined too. Consistency and violation are separate questions, as the next check shows.
    EXPECT_TRUE(m.sort(sort).isCorrectlyCommitted(*m.dag, sort));
    EXPECT_EQ(m.sort(sort).isViolatedCommitted(*m.dag, sort), !failable);
    // Defined again, then rolled back to the undefined value.
    m.placeList(0, {8});
    m.evaluate();
    EXPECT_TRUE(sameBits(m.current(sort), {8}));
    // The rollback must restore the undefined flag along with the list 7, 6, 3; keeping the vector
    // of 8 would fail both checks below.
    m.dag->rollback();
    EXPECT_TRUE(m.currentUndefined(sort));
    EXPECT_TRUE(m.sort(sort).isCorrectlyCommitted(*m.dag, sort));
  }
}

// ---- The set path

struct SetPathCase {
  std::uint32_t members;
  std::uint32_t replaced;
  Key key;
  Evaluation expected;
};

// Members 0, 2, 4, ...; the first `replaced` members leave and as many odd
// values enter.
TEST(NodeSortTest, FewReplacementsInALargeSetArePatchedAndManySortAnew) {
  // Two limits decide the path: at least 40 old members must remain, and the added values may be
  // at most a fifth of those. With 16 replaced, 5 * 16 = 80 is within 84; with 17 replaced, 85
  // exceeds 83.
  const SetPathCase cases[] = {
      {100, 1, Key::None, Evaluation::SetPatch},    {100, 30, Key::None, Evaluation::FullSort},
      {100, 1, Key::Mod2, Evaluation::SetPatch},    {100, 30, Key::Mod2, Evaluation::FullSort},
      {100, 16, Key::None, Evaluation::SetPatch},   // 16 added, 84 remain: at most a fifth
      {100, 17, Key::None, Evaluation::FullSort},   // 17 added, 83 remain: more than a fifth
      {41, 1, Key::None, Evaluation::SetPatch},     // 40 remain
      {40, 1, Key::None, Evaluation::FullSort},     // 39 remain
      {100, 0, Key::Negate, Evaluation::SetPatch},  // a value flipped twice
  };
  for (const SetPathCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.members) + " members, " + std::to_string(c.replaced) + " replaced, key " +
                 std::to_string(static_cast<int>(c.key)));
    std::vector<Row> rows;
    const NodeIndex sort = sortRows(rows, Row{kind::kSet, kInt, 0, 0, {}, {}, 0, 300}, c.key);
    SortModel m(rows);
    std::vector<std::int64_t> members;
    for (std::uint32_t i = 0; i < c.members; ++i) members.push_back(2 * i);
    m.commitSet(0, members);
    // This is a copy on purpose: the commit further down changes the sort's committed vector, and
    // the comparison at the end needs the old one.
    const std::vector<double> before = m.sort(sort).committedValues();
    for (std::uint32_t i = 0; i < c.replaced; ++i) {
      m.dag->removeSetElement(0, 2.0 * i);
      m.dag->addSetElement(0, 2.0 * i + 1);
    }
    // 1 is not a member, so the first flip adds it and the second takes it out again. The sort is
    // still evaluated, and the patch has to cope with a change that comes to nothing.
    if (c.replaced == 0) {
      m.dag->flipSetElement(0, 1);
      m.dag->flipSetElement(0, 1);
    }
    m.evaluate();
    // The path is checked apart from the result, because a full sort gives the same vector and
    // would hide a patch that never runs.
    EXPECT_EQ(m.sort(sort).lastEvaluation(), c.expected);
    // The patched vector is the fresh sort's.
    std::vector<double> now;
    // Rebuilds the members from the loop above: with 2 replaced, 0 and 2 have left and the list
    // starts 1, 3, 4, 6.
    for (std::uint32_t i = 0; i < c.members; ++i) now.push_back(i < c.replaced ? 2.0 * i + 1 : 2.0 * i);
    const std::vector<double> expected = referenceSort(now, c.key, true);
    EXPECT_TRUE(sameBits(m.current(sort), expected)) << text(m.current(sort));
    m.dag->commit();
    EXPECT_TRUE(m.sort(sort).isCorrectlyCommitted(*m.dag, sort));
    if (c.replaced == 0) {
      EXPECT_TRUE(sameBits(m.sort(sort).committedValues(), before));
    } else {
      EXPECT_FALSE(sameBits(m.sort(sort).committedValues(), before));
    }
  }
}

// Exercises insertion at both ends of the runs of equal keys. The even members have key 0 and the
// odd ones key 1, so each run must stay ascending by value after the patch.
TEST(NodeSortTest, ThePatchedSetOrdersEqualKeysByValue) {
  std::vector<Row> rows;
  const NodeIndex sort = sortRows(rows, Row{kind::kSet, kInt, 0, 0, {}, {}, 0, 300}, Key::Mod2);
  SortModel m(rows);
  std::vector<std::int64_t> members;
  for (std::int64_t v = 10; v < 110; ++v) members.push_back(v);
  m.commitSet(0, members);
  // Two of the 100 members leave and three values enter: 98 remain and 3 are added, well within
  // the patch limits.
  m.dag->removeSetElement(0, 50);
  m.dag->removeSetElement(0, 51);
  m.dag->addSetElement(0, 3);
  m.dag->addSetElement(0, 200);
  m.dag->addSetElement(0, 8);
  m.evaluate();
  // Fatal, because the vector below would say nothing about the patch if the set had been sorted
  // anew.
  ASSERT_EQ(m.sort(sort).lastEvaluation(), Evaluation::SetPatch);
  // 8 goes before 10 at the head of the even run and 200 after 108 at its end; 3 then opens the
  // odd run although it is the smallest value of the set.
  std::vector<double> expected = {8};
  for (double v = 10; v < 110; v += 2) {
    if (v != 50) expected.push_back(v);
  }
  expected.push_back(200);
  expected.push_back(3);
  for (double v = 11; v < 110; v += 2) {
    if (v != 51) expected.push_back(v);
  }
  EXPECT_TRUE(sameBits(m.current(sort), expected)) << text(m.current(sort));
  // Rolled back, the committed order is read again.
  m.dag->rollback();
  // Had the patch altered the committed vector in place, 8 would still be in front here and the
  // size would be 101.
  EXPECT_EQ(m.current(sort).front(), 10);
  EXPECT_EQ(m.current(sort).size(), 100u);
  EXPECT_TRUE(m.sort(sort).isCorrectlyCommitted(*m.dag, sort));
}

// ---- The large-array path

struct ArrayPathCase {
  std::uint32_t children;
  std::uint32_t changed;
  Key key;
  Evaluation expected;
};

// The patch needs more than 40 children, no key function and at most a fifth of the children
// changed: 10 of 50 is within the limit, 11 is not. With a key even a single change sorts the
// whole array.
TEST(NodeSortTest, ALargeArrayIsPatchedWhenFewChildrenChange) {
  const ArrayPathCase cases[] = {
      {41, 1, Key::None, Evaluation::ArrayPatch}, {40, 1, Key::None, Evaluation::FullSort},
      {41, 1, Key::Negate, Evaluation::FullSort}, {50, 10, Key::None, Evaluation::ArrayPatch},
      {50, 11, Key::None, Evaluation::FullSort},
  };
  for (const ArrayPathCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.children) + " children, " + std::to_string(c.changed) + " changed");
    std::vector<Row> rows;
    std::vector<NodeIndex> xs;
    // The decisions come before the array because the array's row lists their indices as children.
    for (std::uint32_t i = 0; i < c.children; ++i) {
      xs.push_back(static_cast<NodeIndex>(rows.size()));
      rows.push_back({kind::kInteger, kInt, -50, 50});
    }
    const auto array = static_cast<NodeIndex>(rows.size());
    rows.push_back({kind::kArray, kInt, -kInf, kInf, xs});
    const NodeIndex f = appendKeyRows(rows, c.key, kInt);
    const auto sort = static_cast<NodeIndex>(rows.size());
    rows.push_back({kind::kSort, kInt, -kInf, kInf,
                    f == ~NodeIndex{0} ? std::vector<NodeIndex>{array} : std::vector<NodeIndex>{array, f}});
    SortModel m(rows);
    // With more than 23 children the values repeat, as children 0 and 23 both get -11, so the
    // patch has to remove one copy of a duplicated value and keep the others.
    for (std::uint32_t i = 0; i < c.children; ++i) m.dag->setScalarValue(xs[i], static_cast<double>((i * 17) % 23) - 11);
    m.evaluate();
    // The commit fixes the vector the patch starts from; without it the few changes below would be
    // part of the first state.
    m.dag->commit();
    // Steps of 3 stay below the number of children in these cases, so the positions are distinct.
    // The new values run down from 40 and lie above the starting range of -11 to 11, so each
    // assignment is a real change.
    for (std::uint32_t i = 0; i < c.changed; ++i) m.dag->setScalarValue(xs[3 * i % c.children], 40.0 - i);
    m.evaluate();
    EXPECT_EQ(m.sort(sort).lastEvaluation(), c.expected);
    std::vector<double> expected;
    for (NodeIndex x : xs) expected.push_back(m.dag->tValue(x));
    // Equal integers cannot be told apart, so an unstable sort is enough here, and for the key -x
    // the reversed vector is the right answer even with duplicates.
    std::sort(expected.begin(), expected.end());
    if (c.key == Key::Negate) std::reverse(expected.begin(), expected.end());
    EXPECT_TRUE(sameBits(m.current(sort), expected)) << text(m.current(sort));
    m.dag->commit();
    EXPECT_TRUE(m.sort(sort).isCorrectlyCommitted(*m.dag, sort));
  }
}

// ---- Commit and rollback

TEST(NodeSortTest, CommitTakesTheMovesVectorAndRollbackKeepsTheCommittedOne) {
  std::vector<Row> rows;
  const NodeIndex sort = sortRows(rows, Row{kind::kList, kInt, 0, 0, {}, {}, 0, 10}, Key::None);
  SortModel m(rows);
  m.commitList(0, {4, 1, 3});
  NodeSort& s = m.sort(sort);
  EXPECT_TRUE(sameBits(s.committedValues(), {1, 3, 4}));
  EXPECT_FALSE(s.modified());
  EXPECT_TRUE(s.tentativeValues().empty());
  // Position 0 of node 0 gets the value 0, turning 4, 1, 3 into 0, 1, 3.
  m.dag->setListElement(0, 0, 0);
  m.evaluate();
  EXPECT_TRUE(s.modified());
  EXPECT_FALSE(s.isCorrectlyCommitted(*m.dag, sort));
  EXPECT_TRUE(sameBits(s.tentativeValues(), {0, 1, 3}));
  EXPECT_TRUE(sameBits(m.current(sort), {0, 1, 3}));
  m.dag->rollback();
  EXPECT_FALSE(s.modified());
  EXPECT_TRUE(s.tentativeValues().empty());
  EXPECT_TRUE(sameBits(m.current(sort), {1, 3, 4}));
  EXPECT_TRUE(s.isCorrectlyCommitted(*m.dag, sort));
  // Position 2 gets 9. The expected 1, 4, 9 contains 4 only if the rollback also restored position
  // 0 of the list.
  m.dag->setListElement(0, 2, 9);
  m.evaluate();
  m.dag->commit();
  EXPECT_TRUE(sameBits(s.committedValues(), {1, 4, 9}));
  EXPECT_TRUE(sameBits(m.current(sort), {1, 4, 9}));
  EXPECT_TRUE(s.tentativeValues().empty());
  EXPECT_TRUE(s.isCorrectlyCommitted(*m.dag, sort));
}

TEST(NodeSortTest, AChangeInsideTheKeyFunctionSortsTheSetAnew) {
  // key(v) = v * c with c a decision: turning c from 1 to -1 reverses the
  // order although the set did not change.
  std::vector<Row> rows;
  // Rows name their children by index, so inserting one here means renumbering the child lists and
  // the literal 5 used for the sort below.
  rows.push_back({kind::kSet, kInt, 0, 0, {}, {}, 0, 200});      // 0
  rows.push_back({kind::kInteger, kInt, -1, 1});                 // 1 c
  rows.push_back({kind::kFunArg, kInt});                         // 2 v
  rows.push_back({kind::kProduct, kInt, -kInf, kInf, {2, 1}, {}, 1});  // 3
  rows.push_back({kind::kFunction, kInt, -kInf, kInf, {2, 3}});  // 4
  rows.push_back({kind::kSort, kInt, -kInf, kInf, {0, 4}});      // 5
  SortModel m(rows);
  // c has to be 1 before the set is committed, since the committed order is computed with it.
  m.dag->setScalarValue(1, 1);
  std::vector<std::int64_t> members;
  for (std::int64_t v = 0; v < 100; ++v) members.push_back(v);
  m.commitSet(0, members);
  ASSERT_EQ(m.sort(5).committedValues().front(), 0);
  m.dag->setScalarValue(1, -1);
  // One value added to 100 would be within the limits of the set patch. The patch relies on the
  // committed order still being sorted by key, which the new c breaks, so a full sort is required.
  m.dag->addSetElement(0, 150);
  m.evaluate();
  EXPECT_EQ(m.sort(5).lastEvaluation(), Evaluation::FullSort);
  ASSERT_EQ(m.current(5).size(), 101u);
  // The keys now run from -150 for the new member up to 0 for member 0, which puts 150 first and 0
  // last.
  EXPECT_EQ(m.current(5).front(), 150);
  EXPECT_EQ(m.current(5).back(), 0);
  m.dag->commit();
  EXPECT_TRUE(m.sort(5).isCorrectlyCommitted(*m.dag, 5));
}

// ---- Handler

struct SortVisitor final : NodeVisitor {
  void visit(NodeFunArg&, NodeIndex) override {}
  void visit(NodeConstant&, NodeIndex) override {}
  void visit(NodeValueVariable&, NodeIndex) override {}
  void visit(NodeBooleanVar&, NodeIndex) override {}
  void visit(NodeSort&, NodeIndex node) override { visited.push_back(node); }
  std::vector<NodeIndex> visited;
};

TEST(NodeSortTest, TheFactoryBuildsTheHandlerAOneDimensionalArrayOfNumbersShownAsAVectorPair) {
  std::vector<Row> rows;
  const NodeIndex sort = sortRows(rows, Row{kind::kList, kInt, 0, 0, {}, {}, 0, 10}, Key::None);
  SortModel m(rows);
  EXPECT_TRUE(hasNodeHandler(kind::kSort));
  // The pointer form of dynamic_cast gives null for a handler of another type, and the fatal check
  // after it stops the test before the pointer is used.
  NodeSort* handler = dynamic_cast<NodeSort*>(&m.dag->handler(sort));
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->dimension(*m.dag, sort), 1u);
  EXPECT_TRUE(handler->holdsNumbers());
  EXPECT_FALSE(handler->holdsNodeIds());
  EXPECT_EQ(m.view(sort).representation(), CollectionRepresentation::VectorPair);
  SortVisitor visitor;
  handler->accept(visitor, sort);
  EXPECT_EQ(visitor.visited, std::vector<NodeIndex>{sort});
}

// ---- Checks

struct CheckCase {
  const char* label;
  std::vector<Row> rows;  // the sort is the last row
  const char* message;
};

TEST(NodeSortTest, MalformedChildrenAreRefusedWithTheirMessage) {
  // These rows are shared between cases and `negate` names row 1 as its child, so a case using it
  // must place the list at row 0 and the argument at row 1.
  const Row list{kind::kList, kInt, 0, 0, {}, {}, 0, 10};
  const Row intArgument{kind::kFunArg, kInt};
  const Row floatArgument{kind::kFunArg, kFloat};
  const Row negate{kind::kScalarSum, kInt, -kInf, kInf, {1}, {-1}};
  const CheckCase cases[] = {
      {"no child", {list, {kind::kSort, kInt}}, "Node sort must have one or two children."},
      {"three children",
       {list, intArgument, negate, {kind::kFunction, kInt, -kInf, kInf, {1, 2}}, {kind::kSort, kInt, -kInf, kInf, {0, 3, 0}}},
       "Node sort must have one or two children."},
      {"a scalar child",
       {{kind::kInteger, kInt, 0, 3}, {kind::kSort, kInt, -kInf, kInf, {0}}},
       "Child #0 of sort must be a 1D array or a collection."},
      {"a second child that is no function",
       {list, {kind::kInteger, kInt, 0, 3}, {kind::kSort, kInt, -kInf, kInf, {0, 1}}},
       "Child #1 of sort must be a simple function."},
      {"a key of two arguments",
       {list, intArgument, intArgument, {kind::kScalarSum, kInt, -kInf, kInf, {1, 2}, {1, 1}},
        {kind::kFunction, kInt, -kInf, kInf, {1, 2, 3}}, {kind::kSort, kInt, -kInf, kInf, {0, 4}}},
       "Child #1 of sort must be a function with a single argument"},
      {"a float argument over integers",
       {list, floatArgument, {kind::kScalarSum, kFloat, -kInf, kInf, {1}, {-1}},
        {kind::kFunction, kFloat, -kInf, kInf, {1, 2}}, {kind::kSort, kInt, -kInf, kInf, {0, 3}}},
       "Child #0 of function must have same sub value type as list."},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The graph is built without SortModel, so checkChildren is called directly on a malformed
    // sort. The kernel is declared before the Dag and is thus destroyed after it.
    const std::unique_ptr<KernelDag> kernel = testing_sort::kernelOf(c.rows);
    Dag dag(*kernel);
    const auto sort = static_cast<NodeIndex>(c.rows.size() - 1);
    const NodeSort handler;
    try {
      handler.checkChildren(dag, sort);
      // Reached only if checkChildren returned normally; without it a missing check would pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const KernelError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// ---- Compiled step

TEST(NodeSortTest, TheCompiledStepSortsLikeTheNode) {
  const ValueCase cases[] = {
      {"list by value", Source::List, {3, 1, 2}, Key::None, false, {1, 2, 3}},
      {"list by key -x", Source::List, {3, 1, 2}, Key::Negate, false, {3, 2, 1}},
      {"set by key x mod 2", Source::Set, {5, 3, 9}, Key::Mod2, false, {3, 5, 9}},
      {"list by key x mod 2", Source::List, {5, 3, 9}, Key::Mod2, false, {5, 3, 9}},
      {"a NaN element", Source::ConstArray, {2, kNaN}, Key::None, true, {}},
      {"a NaN key", Source::List, {7, 3}, Key::SqrtMinus5, true, {}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Row> rows;
    Row source{kind::kList, kInt, 0, 0, {}, {}, 0, 10};
    if (c.source == Source::Set) source.kind = kind::kSet;
    if (c.source == Source::ConstArray) source = Row{kind::kConstArray, kFloat, -kInf, kInf, {}, c.elements};
    const NodeIndex sort = sortRows(rows, source, c.key);
    SortModel m(rows);
    std::vector<std::int64_t> values;
    if (c.source != Source::ConstArray) values.assign(c.elements.begin(), c.elements.end());
    if (c.source == Source::List) m.commitList(0, values);
    if (c.source == Source::Set) m.commitSet(0, values);
    SubDagFunctionBuilderFromParams builder(*m.kernel);
    builder.reset();
    builder.markDecisions();
    // The sort is the root, so its vector is what evaluateArray writes to `out`. The function
    // takes its source from the Dag's state, and no arguments are passed.
    builder.addRoot(sort);
    const std::unique_ptr<SubDagFunctionDefinition> definition = builder.makeDefinition();
    CompiledSubDagFunction* f = m.dag->subDagContext().getOrCompileSubDagFunction(*definition);
    UndefinableVector<double> out;
    f->evaluateArray(out, nullptr);
    EXPECT_EQ(out.undefined, c.undefined);
    EXPECT_TRUE(sameBits(out.values, c.expected)) << text(out.values);
  }
}

// key(x) = S[0] with S = sort([x, 5]) by y -> -y, read by an adjacent sum
// over [0, 1): max(x, 5). The inner keyed sort runs inside the outer one's
// key evaluations, in the Dag and in the compiled step alike.
TEST(NodeSortTest, AKeyFunctionMaySortInsideItsBody) {
  // For x = 2 the inner sort orders 2, 5 by -y into 5, 2 and the sum over the single index 0
  // yields 5; for x = 7 it yields 7. Node 16 is the outer sort, and each of its key evaluations
  // runs node 7 once more, so the two must not share working storage.
  const std::vector<Row> rows = {
      {kind::kList, kInt, 0, 0, {}, {}, 0, 10},                // 0 the list
      {kind::kFunArg, kInt},                                   // 1 x
      {kind::kConstant, kInt, 5, 5, {}, {}, 5},                // 2
      {kind::kArray, kInt, -kInf, kInf, {1, 2}},               // 3 [x, 5]
      {kind::kFunArg, kInt},                                   // 4 y
      {kind::kScalarSum, kInt, -kInf, kInf, {4}, {-1}},        // 5 -y
      {kind::kFunction, kInt, -kInf, kInf, {4, 5}},            // 6
      {kind::kSort, kInt, -kInf, kInf, {3, 6}},                // 7 S
      {kind::kConstant, kInt, 0, 0, {}, {}, 0},                // 8
      {kind::kConstant, kInt, 1, 1, {}, {}, 1},                // 9
      {kind::kRange, kInt, -kInf, kInf, {8, 9}},               // 10
      {kind::kFunArg, kFloat},                                 // 11 w
      {kind::kScalarSum, kFloat, -kInf, kInf, {11}, {1}},      // 12
      {kind::kFunction, kFloat, -kInf, kInf, {11, 12}},        // 13
      {kind::kListAdjSum, kFloat, -kInf, kInf, {10, 7, 13}},   // 14 S[0]
      {kind::kFunction, kFloat, -kInf, kInf, {1, 14}},         // 15 the key
      {kind::kSort, kInt, -kInf, kInf, {0, 15}},               // 16
  };
  SortModel m(rows);
  m.commitList(0, {7, 2, 9, 4});
  // Keys 7, 5, 9, 5: the two keys of 5 keep the list's order.
  EXPECT_TRUE(sameBits(m.sort(16).committedValues(), {2, 4, 7, 9})) << text(m.sort(16).committedValues());
  SubDagFunctionBuilderFromParams builder(*m.kernel);
  builder.reset();
  builder.markDecisions();
  builder.addRoot(16);
  const std::unique_ptr<SubDagFunctionDefinition> definition = builder.makeDefinition();
  CompiledSubDagFunction* f = m.dag->subDagContext().getOrCompileSubDagFunction(*definition);
  UndefinableVector<double> out;
  f->evaluateArray(out, nullptr);
  EXPECT_FALSE(out.undefined);
  EXPECT_TRUE(sameBits(out.values, {2, 4, 7, 9})) << text(out.values);
  // The new keys are 8, 6 and 5, which gives 1, 6, 8.
  m.placeList(0, {8, 6, 1});
  m.evaluate();
  EXPECT_TRUE(sameBits(m.current(16), {1, 6, 8}));
  // The same compiled function is called again without recompiling and before any commit, so it
  // must read the tentative list and replace the four elements left in `out`.
  f->evaluateArray(out, nullptr);
  EXPECT_TRUE(sameBits(out.values, {1, 6, 8})) << text(out.values);
}

}  // namespace node_sort_test
}  // namespace vorlan
