// Pure function arrays against a brute-force scan: random lists over
// domains of up to 14 values, random functions of the element (and of the
// previous value), some reading a decision outside the function, a
// decision as the initial value; then random moves (swaps, writes, a value
// moved out leaving a hole, length changes, changes of the two decisions),
// evaluated, then committed or rolled back. After every evaluation the
// tentative array of the pure function array and of the plain function
// array over the same list equals the scan computed from the plain
// elements; after every commit and rollback the committed arrays equal the
// scan of the committed state and the consistency check holds. A failure
// prints the seed, the round's function and the moves up to the failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/FunArrayModel.h"
#include "localsearch/kernel/functions/NodeFunArray.h"
#include "localsearch/kernel/collections/NodeListVar.h"

namespace vorlan {
namespace node_fun_array_oracle_test {

using namespace testing_fun_array;

// One generator seeded with this drives the families, the sizes, the start lists and the edits, so
// adding or removing a draw changes every later round.
constexpr std::uint32_t kSeed = 20261219;
// These indices are the positions of the first five rows in rowsOf. Reordering those rows without
// changing the constants would wire the bodies to the wrong nodes.
constexpr NodeIndex kList = 0;
constexpr NodeIndex kInitial = 1;
constexpr NodeIndex kOuter = 2;
constexpr NodeIndex kX = 3;
constexpr NodeIndex kP = 4;

// The function families: their text, whether they take the previous value
// and their value.
struct Family {
  const char* text;
  // Decides whether the function row in rowsOf takes kP as a second argument, so it must agree
  // with the body built there.
  bool usesPrevious;
  double (*value)(double x, double p, double w);
};

// Floor makes the result take the sign of m: -1 modulo 3 is -1 - 3 * (-1) = 2, where std::fmod
// would give -1.
double positiveModulo(double a, double m) { return a - m * std::floor(a / m); }
// The maximum of the model: NaN when either operand is.
double maxOf(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : std::max(a, b); }

// The index into this table is also the switch value in rowsOf, so both must keep the same order.
// The last entry is built by the default branch, and a new family needs its own case there, or its
// rows would compute max(x + w, p) while the scan computes something else.
const Family kFamilies[] = {
    {"2x - 1", false, [](double x, double, double) { return 2 * x - 1; }},
    {"x mod 3", false, [](double x, double, double) { return positiveModulo(x, 3); }},
    {"max(x, p)", true, [](double x, double p, double) { return maxOf(x, p); }},
    {"x - p", true, [](double x, double p, double) { return x - p; }},
    {"(x + p) mod 4", true, [](double x, double p, double) { return positiveModulo(x + p, 4); }},
    {"x mod 5 + 0 p", true, [](double x, double p, double) { return positiveModulo(x, 5) + 0 * p; }},
    {"x + w", false, [](double x, double, double w) { return x + w; }},
    {"max(x + w, p)", true, [](double x, double p, double w) { return maxOf(x + w, p); }},
};

// L, the initial value v, the outer decision w, x, p, the body rows, the
// function, the pure array, the plain array.
std::vector<ModelRow> rowsOf(std::size_t family, std::uint32_t n) {
  // The bounds 0..5 and -2..2 of the two decisions match the values that edit draws for them.
  std::vector<ModelRow> rows = {
      {kind::kList, kInt, 0, 0},
      {kind::kInteger, kInt, 0, 5},
      {kind::kInteger, kInt, -2, 2},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kFunArg, kInt, -kInf, kInf},
  };
  // Returns the index of the row just added, so an operand has to be added before the row that
  // refers to it.
  const auto add = [&rows](ModelRow row) {
    rows.push_back(std::move(row));
    return static_cast<NodeIndex>(rows.size() - 1);
  };
  const auto constant = [&add](double c) { return add({kind::kConstant, kInt, c, c, {}, {}, c}); };
  NodeIndex body = 0;
  switch (family) {
    case 0: body = add({kind::kScalarSum, kInt, -kInf, kInf, {kX}, {2}, -1}); break;
    // The constant is added while the argument is being built, before the modulo row itself, and
    // so gets the lower index.
    case 1: body = add({kind::kModulo, kInt, -kInf, kInf, {kX, constant(3)}}); break;
    case 2: body = add({kind::kMax, kInt, -kInf, kInf, {kX, kP}}); break;
    case 3: body = add({kind::kScalarSum, kInt, -kInf, kInf, {kX, kP}, {1, -1}}); break;
    case 4: {
      const NodeIndex sum = add({kind::kSum, kInt, -kInf, kInf, {kX, kP}});
      body = add({kind::kModulo, kInt, -kInf, kInf, {sum, constant(4)}});
      break;
    }
    case 5: {
      const NodeIndex mod = add({kind::kModulo, kInt, -kInf, kInf, {kX, constant(5)}});
      // The coefficient 0 keeps the previous value as an operand although a finite one adds
      // nothing to the result.
      body = add({kind::kScalarSum, kInt, -kInf, kInf, {mod, kP}, {1, 0}});
      break;
    }
    case 6: body = add({kind::kSum, kInt, -kInf, kInf, {kX, kOuter}}); break;
    default: {
      const NodeIndex shifted = add({kind::kSum, kInt, -kInf, kInf, {kX, kOuter}});
      body = add({kind::kMax, kInt, -kInf, kInf, {shifted, kP}});
      break;
    }
  }
  // The body comes last in the operands, after one or two arguments.
  const NodeIndex f = kFamilies[family].usesPrevious ? add({kind::kFunction, kInt, -kInf, kInf, {kX, kP, body}})
                                                     : add({kind::kFunction, kInt, -kInf, kInf, {kX, body}});
  // The two arrays must stay the last rows, in this order, because Round finds them by counting
  // back from the end of the kernel. They share list, function and initial value, so one scan
  // serves both.
  add({kind::kPureFunArray, kInt, -kInf, kInf, {kList, f, kInitial}});
  add({kind::kFunArray, kInt, -kInf, kInf, {kList, f, kInitial}});
  (void)n;
  return rows;
}

// One random function with its own model, plus the edits applied to it. The generator is held by
// reference, so edits and the test body draw from the same stream, and it must outlive the round.
struct Round {
  Round(std::mt19937& random, std::uint32_t n, std::size_t family)
      : family(family), n(n), ctx(contextOf(rowsOf(family, n), n)), rng(random) {
    // Offsets 3 and 2 rather than 2 and 1: one more node follows the rows from rowsOf.
    pure = ctx.kernel->nbNodes - 3;
    plain = ctx.kernel->nbNodes - 2;
  }

  Dag& dag() const { return *ctx.dag; }
  NodeListVar& list() const { return static_cast<NodeListVar&>(dag().handler(kList)); }
  const NodePureFunArray& pureArray() const { return static_cast<const NodePureFunArray&>(dag().handler(pure)); }
  const NodeFunArray& plainArray() const { return static_cast<const NodeFunArray&>(dag().handler(plain)); }
  // Needs below to be at least 1, since 0 - 1 wraps to the largest unsigned value. Callers check
  // the length first.
  std::uint32_t draw(std::uint32_t below) { return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(rng); }

  // The scan over the tentative (committed) state.
  std::vector<double> scan(bool tentative) const {
    const std::uint32_t length = tentative ? list().tentativeLength() : list().committedLength();
    const double w = tentative ? dag().tValue(kOuter) : dag().value(kOuter);
    // Starts as the initial value and then carries each result to the next element. With x - p,
    // list 4, 1 and initial value 2, the results are 4 - 2 = 2 and 1 - 2 = -1.
    double p = tentative ? dag().tValue(kInitial) : dag().value(kInitial);
    std::vector<double> out;
    for (std::uint32_t i = 0; i < length; ++i) {
      const double x = tentative ? list().tentativeElementAt(i) : list().committedElementAt(i);
      p = kFamilies[family].value(x, p, w);
      out.push_back(p);
    }
    return out;
  }

  // Picks evenly among the values absent from the tentative list, or returns -1 when all n are in
  // it.
  std::int64_t unusedValue() {
    std::vector<std::int64_t> free;
    for (std::int64_t v = 0; v < n; ++v) {
      if (list().tentativePositionOf(v) < 0) free.push_back(v);
    }
    return free.empty() ? -1 : free[draw(static_cast<std::uint32_t>(free.size()))];
  }

  void edit() {
    // Several edits can precede one evaluation, so lengths and positions are read from the
    // tentative state, which includes the earlier edits.
    const std::uint32_t length = list().tentativeLength();
    switch (draw(10)) {
      case 0:
      case 1:
        if (length >= 2) {
          const std::uint32_t a = draw(length);
          const std::uint32_t b = draw(length);
          log << " swap(" << a << "," << b << ")";
          dag().swapListElements(kList, a, b);
        }
        return;
      case 2:
      case 3:
        if (length >= 1) {
          const std::int64_t v = unusedValue();
          const std::uint32_t p = draw(length);
          // The list already holds every value, so there is nothing new to write.
          if (v < 0) return;
          log << " set(" << p << "," << v << ")";
          dag().setListElement(kList, p, static_cast<double>(v));
        }
        return;
      case 4:
        if (length >= 2 && draw(4) == 0) {
          const std::uint32_t p = draw(length);
          // Takes a value already in the list, so writing it at p moves it rather than adding it.
          // The position drawn may itself be a hole, which reads as NaN and is logged but not
          // written.
          const double x = list().tentativeElementAt(draw(length));
          log << " move(" << p << "," << x << ")";
          if (!std::isnan(x)) dag().setListElement(kList, p, x);
        }
        return;
      case 5: {
        // For a list that is not empty the new length is 0 to length - 1, so it always shrinks. An
        // empty list must not reach draw.
        const std::uint32_t to = length == 0 ? 0 : draw(length);
        log << " truncate(" << to << ")";
        dag().truncateList(kList, to);
        return;
      }
      case 6:
      case 7:
        if (length < n) {
          // With fewer than n positions at least one value is free, so -1 cannot come back here.
          const std::int64_t v = unusedValue();
          log << " append(" << v << ")";
          // Truncating to length + 1 grows the list by one position, which the next call fills.
          dag().truncateList(kList, length + 1);
          dag().setListElement(kList, length, static_cast<double>(v));
        }
        return;
      case 8: {
        const double v = draw(6);
        log << " v=" << v;
        dag().setScalarValue(kInitial, v);
        return;
      }
      default: {
        // Converted before subtracting, because an unsigned 0 - 2 would wrap instead of giving -2.
        const double w = static_cast<double>(draw(5)) - 2;
        log << " w=" << w;
        dag().setScalarValue(kOuter, w);
        return;
      }
    }
  }

  std::size_t family;
  std::uint32_t n;
  Context ctx;
  std::mt19937& rng;
  NodeIndex pure = 0;
  NodeIndex plain = 0;
  std::ostringstream log;
};

bool holdsNaN(const std::vector<double>& v) {
  return std::any_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
}

// Each step applies one to three edits, evaluates them together, compares both arrays with the
// scan, then commits or rolls back at random. Later steps build on whichever state results, so an
// error left behind by a rollback can still show up in a later comparison.
TEST(NodeFunArrayOracleTest, PureFunctionArraysEqualTheBruteForceScanAfterRandomMovesCommitsAndRollbacks) {
  std::mt19937 random(kSeed);
  std::uint64_t copied = 0;
  // Counts the evaluations really compared. Undefined lists are skipped, so without a floor on
  // this count the 80 * 60 = 4800 steps could pass while checking little.
  std::uint64_t checks = 0;
  for (int r = 0; r < 80; ++r) {
    const std::size_t family = random() % std::size(kFamilies);
    // Gives 2 to 14 values.
    const auto n = static_cast<std::uint32_t>(2 + random() % 13);
    Round round(random, n, family);
    round.log << "seed " << kSeed << " round " << r << " n = " << n << " f = " << kFamilies[family].text;
    std::vector<std::int64_t> start;
    for (std::int64_t v = 0; v < n; ++v) {
      // Keeps about two thirds of the values, leaving some free for set and append. The list may
      // start empty.
      if (random() % 3 != 0) start.push_back(v);
    }
    std::shuffle(start.begin(), start.end(), random);
    round.log << " list [";
    for (std::int64_t v : start) round.log << " " << v;
    round.log << " ]\nmoves:";
    testing_adj_sum::commitList(round.dag(), kList, start);
    const CollectionData<double>& listView = *collectionDataOf<double>(round.dag(), kList);
    for (int move = 0; move < 60; ++move) {
      const int edits = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < edits; ++i) round.edit();
      round.dag().evaluateUpToLevel(EvaluationRequest{1, false});
      const bool undefined = listView.isUndefined();
      // Both arrays must be undefined exactly when the list is; the elements are compared only
      // when it is defined.
      ASSERT_EQ(collectionDataOf<double>(round.dag(), round.pure)->isUndefined(), undefined) << round.log.str();
      ASSERT_EQ(collectionDataOf<double>(round.dag(), round.plain)->isUndefined(), undefined) << round.log.str();
      if (!undefined) {
        const std::vector<double> expected = round.scan(true);
        const std::vector<double> pure = tentativeOf(round.dag(), round.pure);
        ASSERT_TRUE(sameArrays(pure, expected))
            << round.log.str() << "\npure " << textOf(pure) << ", brute force " << textOf(expected);
        ASSERT_TRUE(sameArrays(tentativeOf(round.dag(), round.plain), expected)) << round.log.str();
        copied += round.pureArray().copiedCount();
        ++checks;
      }
      if (random() % 2 == 0) {
        round.log << " commit\n";
        round.dag().commit();
      } else {
        round.log << " rollback\n";
        round.dag().rollback();
      }
      // Asks the list again instead of reusing the earlier flag, since a rollback can change
      // whether it is undefined.
      ASSERT_EQ(round.pureArray().committedUndefined(), listView.isUndefined()) << round.log.str();
      if (!listView.isUndefined()) {
        // Scans the committed state, which after a rollback is the one from before the edits.
        const std::vector<double> expected = round.scan(false);
        ASSERT_TRUE(sameArrays(round.pureArray().committedValues(), expected))
            << round.log.str() << "\ncommitted " << textOf(round.pureArray().committedValues()) << ", brute force "
            << textOf(expected);
        ASSERT_TRUE(sameArrays(round.plainArray().committedValues(), expected)) << round.log.str();
        // The pure array's consistency check runs only on results without NaN, while the plain
        // array's runs after every step.
        if (!holdsNaN(expected)) {
          ASSERT_TRUE(round.dag().handler(round.pure).isCorrectlyCommitted(round.dag(), round.pure))
              << round.log.str();
        }
      }
      ASSERT_TRUE(round.dag().handler(round.plain).isCorrectlyCommitted(round.dag(), round.plain)) << round.log.str();
    }
  }
  // The incremental path ran: most evaluations copied committed values.
  EXPECT_GT(checks, 2000u);
  EXPECT_GT(copied, 5000u);
}

}  // namespace node_fun_array_oracle_test
}  // namespace vorlan
