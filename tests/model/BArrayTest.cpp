/*
 * Exercises intervals and the array classes: dynamic arrays that store their elements, lazy ones
 * filled on first read, views over constants, step functions, and arrays computed by a getter.
 * They are tested through one common interface of counting, typed reading, bulk copying, printing
 * and cloning. Shared rules run through the tests: reserved integers and NaN mark undefined
 * numbers, null marks an absent sub-value, and conversions between number types clip instead of
 * overflowing. Clones keep the class and the read-only flag, but not the detached mark.
 */
#include "model/BArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/StepFunction.h"
#include "model/BCollection.h"
#include "model/BConstantArray.h"
#include "model/BDynamicArray.h"
#include "model/BExpressionData.h"
#include "model/BGetterArray.h"
#include "model/BInterval.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace b_array_test {

// Three integers at the ends of the 64-bit range are reserved. The texts expected below show them:
// undefined is -9223372036854775808, minus infinity is one above it, and plus infinity is
// 9223372036854775807. Minus infinity is therefore the exact negation of plus infinity.
constexpr std::int64_t kUndef = kIntUndefined;
constexpr std::int64_t kPlus = kIntPlusInfinity;
constexpr std::int64_t kMinus = kIntMinusInfinity;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using TestCollection = BDynamicCollection;

// Read-only by default, so a test that needs a modifiable array has to pass false.
std::unique_ptr<BIntDynamicArray> intArray(std::vector<std::int64_t> values, bool readOnly = true) {
  return std::make_unique<BIntDynamicArray>(readOnly, std::move(values));
}

std::unique_ptr<BDoubleDynamicArray> doubleArray(std::vector<double> values, bool readOnly = true) {
  return std::make_unique<BDoubleDynamicArray>(readOnly, std::move(values));
}

template <typename T>
std::vector<T> elementsOf(const BTypedArray<T, BNumberArray>& array) {
  // Goes through count() and get() one element at a time, leaving the bulk copy() to its own test.
  std::vector<T> out;
  for (std::uint32_t i = 0; i < array.count(); ++i) out.push_back(array.get(i));
  return out;
}

// Builds the step function of breakpoints b and values v, segment k being
// [b[k - 1], b[k]) with b[-1] = 0.
template <typename T>
StepFunction<T> stepsOf(const std::vector<std::int64_t>& b, const std::vector<T>& v) {
  // The initial 0 is the value that holds after the last breakpoint; it shows up as the closing
  // pair in the StepArrays test.
  StepFunction<T> steps(T(0));
  std::int64_t previous = 0;
  for (std::size_t k = 0; k < b.size(); ++k) {
    // Segments are appended by length, not by end. Breakpoints { 2, 5 } with values { 7, 9 }
    // append 7 over 2 positions and 9 over 5 - 2 = 3. The breakpoints must therefore increase, and
    // v needs a value for each of them.
    steps.appendSegment(v[k], b[k] - previous);
    previous = b[k];
  }
  return steps;
}

// ---------------------------------------------------------------------------

TEST(BIntervalTest, TextAndUndefined) {
  // One undefined bound makes the whole interval undefined. Reversed bounds are defined but print
  // as "[)" without numbers, whereas equal bounds, just as empty, still print both. Infinite
  // bounds print as plain integers.
  const struct {
    BInterval interval;
    const char* text;
    bool undefined;
  } cases[] = {
      {{5, 9}, "[5, 9)", false},
      {{9, 5}, "[)", false},
      {{4, 4}, "[4, 4)", false},
      {{-3, kPlus}, "[-3, 9223372036854775807)", false},
      {{kMinus, 0}, "[-9223372036854775807, 0)", false},
      {{kUndef, 5}, "(undefined)", true},
      {{5, kUndef}, "(undefined)", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.interval.toString(), c.text);
    EXPECT_EQ(c.interval.isUndefined(), c.undefined) << c.text;
  }
}

// ---------------------------------------------------------------------------

TEST(BArrayTest, TextForms) {
  // Built read-only and then filled with add(): the flag is reported by isModifiable() and does
  // not stop the array's own methods from changing it.
  auto nested = std::make_unique<BArrayDynamicArray>(true);
  nested->add(intArray({1, 2}));
  nested->add(nullptr);
  nested->add(intArray({}));

  auto collections = std::make_unique<BCollectionDynamicArray>(true);
  collections->add(std::make_unique<TestCollection>(std::vector<std::int64_t>{3, 1}));
  collections->add(nullptr);

  // Reserved integers print as raw numbers, while an undefined interval, collection or array
  // prints a word in its place. Doubles keep six significant digits, so 1234567 becomes
  // 1.23457e+06, and the sign of a NaN is dropped. An empty array prints two spaces between its
  // braces.
  std::pair<std::unique_ptr<BArray>, const char*> cases[] = {
      {intArray({}), "{  }"},
      {intArray({7, -12, kUndef, kPlus}), "{ 7, -12, -9223372036854775808, 9223372036854775807 }"},
      {doubleArray({0.5, 1234567.0, -2.0, 1e-7}), "{ 0.5, 1.23457e+06, -2, 1e-07 }"},
      {doubleArray({kNaN, -kNaN, kInf, -kInf}), "{ nan, nan, inf, -inf }"},
      {std::make_unique<BIntervalDynamicArray>(true, std::vector<BInterval>{{0, 4}, {kUndef, 2}, {7, 3}}),
       "{ [0, 4), (undefined), [) }"},
      {std::move(collections), "{ { 3, 1 }, (undefined collection) }"},
      {std::move(nested), "{ { 1, 2 }, (undefined array), {  } }"},
  };
  for (const auto& [array, text] : cases) EXPECT_EQ(array->toString(), text);
}

// Infinities count as defined, for integers and doubles alike, and so does a reversed interval.
// For sub-values only null is undefined: the empty collection added second is a value.
TEST(BArrayTest, UndefinedElements) {
  const auto ints = intArray({0, kUndef, kMinus});
  const auto doubles = doubleArray({kNaN, kInf, 0.0});
  const BIntervalDynamicArray intervals(true, {{kUndef, 1}, {1, kUndef}, {2, 1}});
  BCollectionDynamicArray collections(true);
  collections.add(nullptr);
  collections.add(std::make_unique<TestCollection>(std::vector<std::int64_t>{}));

  const struct {
    const BArray* array;
    std::vector<bool> undefined;
  } cases[] = {
      {ints.get(), {false, true, false}},
      {doubles.get(), {true, false, false}},
      {&intervals, {true, true, false}},
      {&collections, {true, false}},
  };
  for (const auto& c : cases) {
    // Fatal, because the loop reads the expected flags by the array's own count.
    ASSERT_EQ(c.array->count(), c.undefined.size()) << c.array->toString();
    for (std::uint32_t i = 0; i < c.array->count(); ++i) {
      EXPECT_EQ(c.array->isUndefined(i), c.undefined[i]) << c.array->toString() << " at " << i;
    }
  }
}

// Towards integers, NaN becomes the undefined code, values out of range become the infinities, and
// the rest is cut towards zero, so -2.9 gives -2 and not -3. 9223372036854775808.0 is 2 to the
// power 63, one more than the largest integer, and has to clip to plus infinity.
TEST(BArrayTest, NumberConversions) {
  const auto doubles = doubleArray({kNaN, 1e300, -1e300, 9223372036854775808.0, -2.9, 2.9, kInf});
  EXPECT_EQ(elementsOf<double>(*doubles).size(), 7u);
  const std::int64_t asInts[] = {kUndef, kPlus, kMinus, kPlus, -2, 2, kPlus};
  for (std::uint32_t i = 0; i < doubles->count(); ++i) EXPECT_EQ(doubles->getInt(i), asInts[i]) << i;
  EXPECT_EQ(doubles->getDouble(4), -2.9);

  const auto ints = intArray({kUndef, kPlus, kMinus, -7});
  // Doubles this large are too coarse for the reserved codes: plus infinity rounds up to 2 to the
  // power 63, while minus infinity and undefined both land on the same double. Converting to
  // double and back therefore does not preserve them.
  const double asDoubles[] = {-9223372036854775808.0, 9223372036854775808.0, -9223372036854775808.0, -7.0};
  for (std::uint32_t i = 0; i < ints->count(); ++i) {
    EXPECT_EQ(ints->getDouble(i), asDoubles[i]) << i;  // the reserved codes are not mapped
    EXPECT_EQ(ints->getInt(i), ints->get(i));
  }
}

TEST(BArrayTest, TypedViewsAnswerOnlyTheirOwnClass) {
  // Declared before the arrays, so it is destroyed after the one built on its data.
  const std::vector<double> constValues{1.5};
  std::unique_ptr<BArray> arrays[] = {
      intArray({1}),
      doubleArray({1.0}),
      std::make_unique<BIntervalDynamicArray>(true),
      std::make_unique<BCollectionDynamicArray>(true),
      std::make_unique<BArrayDynamicArray>(true),
      std::make_unique<BConstantArray<double>>(constValues.data(), 1),
      std::make_unique<BStepArray<std::int64_t>>(stepsOf<std::int64_t>({2}, {7})),
      std::make_unique<BStepArray<double>>(stepsOf<double>({2}, {0.5})),
  };
  // Row k describes arrays[k], so a new class needs an entry at the same position in both tables.
  // Step arrays have two answers: they are ordinary number arrays and also offer the step view of
  // their own type.
  const struct {
    PublicType type;
    int view;  // 0 int, 1 double, 2 interval, 3 collection, 4 array
    int step;  // -1 none, 0 int step array, 1 double step array
  } expected[] = {
      {PublicType::Int, 0, -1},      {PublicType::Double, 1, -1},     {PublicType::Interval, 2, -1},
      {PublicType::Collection, 3, -1}, {PublicType::Array, 4, -1},    {PublicType::Double, 1, -1},
      {PublicType::Int, 0, 0},       {PublicType::Double, 1, 1},
  };
  for (std::size_t k = 0; k < std::size(arrays); ++k) {
    BArray* a = arrays[k].get();
    // Selects the const overloads, which have to agree with the non-const ones for each of the
    // five views.
    const BArray* ca = a;
    const auto& e = expected[k];
    EXPECT_EQ(a->elementType(), e.type) << k;
    // The pointers have unrelated types and are only tested for null here, so they are gathered as
    // void pointers. Comparing addresses for identity is done separately below on typed pointers.
    const void* views[] = {a->asIntArray(), a->asDoubleArray(), a->asIntervalArray(), a->asCollectionArray(),
                           a->asArrayArray()};
    const void* constViews[] = {ca->asIntArray(), ca->asDoubleArray(), ca->asIntervalArray(),
                                ca->asCollectionArray(), ca->asArrayArray()};
    for (int v = 0; v < 5; ++v) {
      EXPECT_EQ(views[v] != nullptr, v == e.view) << k << " view " << v;
      EXPECT_EQ(constViews[v] != nullptr, v == e.view) << k << " const view " << v;
    }
    EXPECT_EQ(a->isStepArray(), e.step >= 0) << k;
    EXPECT_EQ(a->asIntStepArray() != nullptr, e.step == 0) << k;
    EXPECT_EQ(a->asDoubleStepArray() != nullptr, e.step == 1) << k;
  }
  // A view is the array itself.
  EXPECT_EQ(arrays[0]->asIntArray(), dynamic_cast<BIntArray*>(arrays[0].get()));
  EXPECT_EQ(arrays[4]->asArrayArray(), dynamic_cast<BArrayArray*>(arrays[4].get()));
  EXPECT_EQ(arrays[6]->asIntStepArray(), dynamic_cast<BStepArray<std::int64_t>*>(arrays[6].get()));
}

TEST(BArrayTest, CopyWritesOnlyTheAvailableRange) {
  const auto ints = intArray({10, 11, 12, 13, 14});
  const std::vector<std::int64_t> constValues{10, 11, 12, 13, 14};
  const BConstantArray<std::int64_t> constants(constValues.data(), 5);
  // Unit segments give the step function the same five elements as the other two sources, so one
  // table of expected outputs serves all three.
  const BStepArray<std::int64_t> steps(stepsOf<std::int64_t>({1, 2, 3, 4, 5}, {10, 11, 12, 13, 14}));
  const BIntArray* sources[] = {ints.get(), &constants, &steps};

  // Element start + k goes to slot k, so start 2 with n 10 writes the 5 - 2 = 3 elements left and
  // then stops. A start at or past the count must not turn that subtraction into a huge unsigned
  // number.
  const struct {
    std::uint32_t start, n;
    std::vector<std::int64_t> out;
  } cases[] = {
      {2, 10, {12, 13, 14, -1, -1, -1}},  // stops at the count
      {0, 2, {10, 11, -1, -1, -1, -1}},
      {4, 1, {14, -1, -1, -1, -1, -1}},
      {5, 3, {-1, -1, -1, -1, -1, -1}},
      {7, 3, {-1, -1, -1, -1, -1, -1}},  // past the count: nothing
      {1, 0, {-1, -1, -1, -1, -1, -1}},
      {0, 0xFFFFFFFF, {10, 11, 12, 13, 14, -1}},
  };
  for (const BIntArray* source : sources) {
    for (const auto& c : cases) {
      // One slot more than the sources have elements, filled with -1, so that a write past the
      // copied range is noticed.
      std::vector<std::int64_t> out(6, -1);
      source->copy(out.data(), c.start, c.n);
      EXPECT_EQ(out, c.out) << source->toString() << " start " << c.start << " n " << c.n;
    }
  }
}

// The array still owns the collections: out[1] is the very pointer that get(2) returns, valid only
// while the array keeps that element. The absent element is copied as null, and n of 5 is cut to
// the two elements after start 1.
TEST(BArrayTest, CopyOfSubValuesWritesBorrowedPointers) {
  BCollectionDynamicArray collections(true);
  collections.add(std::make_unique<TestCollection>(std::vector<std::int64_t>{1}));
  collections.add(nullptr);
  collections.add(std::make_unique<TestCollection>(std::vector<std::int64_t>{2}));
  const BCollection* out[3] = {nullptr, nullptr, nullptr};
  collections.copy(out, 1, 5);
  EXPECT_EQ(out[0], nullptr);
  EXPECT_EQ(out[1], collections.get(2));
  EXPECT_EQ(out[2], nullptr);
}

// ---------------------------------------------------------------------------

TEST(BDynamicArrayTest, AddSetClear) {
  // The undefined code is stored like any other integer, and set() replaces an element that
  // already exists.
  BIntDynamicArray ints(false);
  EXPECT_TRUE(ints.isModifiable());
  ints.add(3);
  ints.add(kUndef);
  ints.set(0, -4);
  EXPECT_EQ(ints.toString(), "{ -4, -9223372036854775808 }");
  ints.clear();
  EXPECT_EQ(ints.count(), 0u);

  BIntervalDynamicArray intervals(false);
  intervals.add({1, 5});
  intervals.set(0, {2, 3});
  EXPECT_EQ(intervals.get(0), (BInterval{2, 3}));

  BArrayDynamicArray nested(false);
  nested.add(intArray({1}));
  nested.add(nullptr);
  // The elements of an array of arrays need not share a type: an integer array and a double array
  // sit side by side. Setting also works in both directions, from null to a value here and back to
  // null below.
  nested.set(1, doubleArray({0.5}));
  EXPECT_EQ(nested.toString(), "{ { 1 }, { 0.5 } }");
  nested.set(0, nullptr);
  EXPECT_TRUE(nested.isUndefined(0));
  nested.clear();
  EXPECT_EQ(nested.toString(), "{  }");
}

// Only the dynamic arrays can be modifiable, and only when built with false. Lazy, constant, step
// and getter arrays report false and take no such flag.
TEST(BDynamicArrayTest, ModifiableOnlyWhenNotReadOnly) {
  const std::vector<std::int64_t> constValues{1};
  const struct {
    std::unique_ptr<BArray> array;
    bool modifiable;
  } cases[] = {
      {std::make_unique<BIntDynamicArray>(false), true},
      {std::make_unique<BIntDynamicArray>(true), false},
      {std::make_unique<BDoubleDynamicArray>(false), true},
      {std::make_unique<BIntervalDynamicArray>(false), true},
      {std::make_unique<BIntervalDynamicArray>(true), false},
      {std::make_unique<BArrayDynamicArray>(false), true},
      {std::make_unique<BCollectionDynamicArray>(true), false},
      {std::make_unique<BArrayLazyArray>(nullptr), false},
      {std::make_unique<BConstantArray<std::int64_t>>(constValues.data(), 1), false},
      {std::make_unique<BStepArray<double>>(StepFunction<double>(0.0)), false},
      {std::make_unique<BDoubleGetterArray<BSnapshotGetter>>(BSnapshotGetter({1.0}), 1), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.array->isModifiable(), c.modifiable) << c.array->toString();
    // Clones keep the flag.
    EXPECT_EQ(c.array->clone()->isModifiable(), c.modifiable) << c.array->toString();
  }
}

// The clone holds its own numbers, so changing the original afterwards must not show in it. The
// flag travels along: the copy is read-only like its source.
TEST(BDynamicArrayTest, PrimitiveCloneIsIndependentCopyOfSameClass) {
  BDoubleDynamicArray original(true, {1.5, kNaN});
  std::unique_ptr<BArray> copy = original.clone();
  ASSERT_NE(dynamic_cast<BDoubleDynamicArray*>(copy.get()), nullptr);
  original.set(0, 9.0);
  EXPECT_EQ(copy->toString(), "{ 1.5, nan }");
  EXPECT_FALSE(copy->isModifiable());
}

TEST(BDynamicArrayTest, CompositeCloneIsDeepAndKeepsAbsentElements) {
  BCollectionDynamicArray original(false);
  original.add(std::make_unique<TestCollection>(std::vector<std::int64_t>{4, 2}));
  original.add(nullptr);
  std::unique_ptr<BArray> copy = original.clone();
  auto* collections = dynamic_cast<BCollectionDynamicArray*>(copy.get());
  ASSERT_NE(collections, nullptr);
  EXPECT_TRUE(collections->isModifiable());
  EXPECT_EQ(collections->toString(), "{ { 4, 2 }, (undefined collection) }");
  // Different addresses rule out a shared element; the undefined second element must stay null
  // instead of being cloned.
  EXPECT_NE(collections->get(0), original.get(0));
  EXPECT_TRUE(collections->isUndefined(1));
  original.clear();  // destroys the original's elements, not the copy's
  // The cast relies on the clone of the collection having the same class as the original, since
  // values() is called on TestCollection and get() returns the base.
  EXPECT_EQ(static_cast<const TestCollection*>(collections->get(0))->values(), (std::vector<std::int64_t>{4, 2}));

  BArrayDynamicArray nested(true);
  nested.add(intArray({1, 2}));
  // A second level of nesting, with an absent element inside, shows that cloning recurses and does
  // not stop at the direct elements.
  auto inner = std::make_unique<BArrayDynamicArray>(true);
  inner->add(doubleArray({0.25}));
  inner->add(nullptr);
  nested.add(std::move(inner));
  std::unique_ptr<BArray> nestedCopy = nested.clone();
  nested.clear();
  EXPECT_EQ(nestedCopy->toString(), "{ { 1, 2 }, { { 0.25 }, (undefined array) } }");
}

// Marking walks down through nested arrays to the collections inside them and has to step over
// null elements at both levels.
TEST(BDynamicArrayTest, DetachingMarksEverySubValueAndCopiesStayAttached) {
  BArrayDynamicArray outer(true);
  outer.add(intArray({1}));
  auto collections = std::make_unique<BCollectionDynamicArray>(true);
  collections->add(std::make_unique<TestCollection>(std::vector<std::int64_t>{3}));
  collections->add(nullptr);
  // Ownership moves to the outer array two lines down, but the object stays at its address, so
  // this pointer remains usable while outer lives.
  const BCollectionDynamicArray* inner = collections.get();
  outer.add(std::move(collections));
  outer.add(nullptr);
  // Cloned before the marking, whereas the last check clones after it. Neither copy may carry the
  // mark: the first must not share sub-values, the second must not inherit the state.
  const std::unique_ptr<BArray> copy = outer.clone();

  outer.markDetached();
  EXPECT_TRUE(outer.isDetached());
  EXPECT_TRUE(outer.get(0)->isDetached());
  EXPECT_TRUE(inner->isDetached());
  EXPECT_TRUE(inner->get(0)->isDetached());
  // A copy is a new value.
  EXPECT_FALSE(copy->isDetached());
  EXPECT_FALSE(copy->asArrayArray()->get(1)->isDetached());
  EXPECT_FALSE(outer.clone()->isDetached());
}

// ---------------------------------------------------------------------------

TEST(BLazyArrayTest, DetachingMarksTheFilledElementsAndFillsNothing) {
  // Captured by reference in the filler, so it is declared before the arrays that call it.
  int calls = 0;
  const auto filler = [&calls](std::vector<std::unique_ptr<BArray>>& out) {
    ++calls;
    out.push_back(intArray({5}));
  };
  // Marking an array that has not been read must not run the filler, since there are no elements
  // to mark yet.
  BArrayLazyArray unfilled(filler);
  unfilled.markDetached();
  EXPECT_TRUE(unfilled.isDetached());
  EXPECT_FALSE(unfilled.filled());
  EXPECT_EQ(calls, 0);

  BArrayLazyArray filled(filler);
  // This read runs the filler, so there is an element to mark when markDetached() is called.
  const BArray* element = filled.get(0);
  filled.markDetached();
  EXPECT_TRUE(element->isDetached());
}

TEST(BLazyArrayTest, FillsOnceOnFirstReadAndCloneStartsUnfilled) {
  int calls = 0;
  BCollectionLazyArray lazy([&calls](std::vector<std::unique_ptr<BCollection>>& out) {
    ++calls;
    // The element holds the number of the call that made it: { 1 } comes from the first fill and {
    // 2 } from a second one, which tells refilled contents from copied ones.
    out.push_back(std::make_unique<TestCollection>(std::vector<std::int64_t>{calls}));
    out.push_back(nullptr);
  });
  EXPECT_FALSE(lazy.filled());
  EXPECT_EQ(calls, 0);
  // Asking for the count needs the elements, so it triggers the fill. The reads that follow use
  // the stored result, and calls stays at 1.
  EXPECT_EQ(lazy.count(), 2u);
  EXPECT_TRUE(lazy.filled());
  EXPECT_EQ(lazy.toString(), "{ { 1 }, (undefined collection) }");
  EXPECT_TRUE(lazy.isUndefined(1));
  EXPECT_EQ(calls, 1);

  // Cloning passes on the filler, not the elements, and does not run it. The original was filled
  // already, yet its copy starts empty and calls the filler at its own first read.
  std::unique_ptr<BArray> copy = lazy.clone();
  auto* lazyCopy = dynamic_cast<BCollectionLazyArray*>(copy.get());
  ASSERT_NE(lazyCopy, nullptr);
  EXPECT_FALSE(lazyCopy->filled());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(copy->toString(), "{ { 2 }, (undefined collection) }");  // filled anew
  EXPECT_EQ(calls, 2);
}

// Each way of reading gets a fresh array, because one that had been filled by an earlier read
// would prove nothing.
TEST(BLazyArrayTest, GetAndCopyAlsoFill) {
  const auto filler = [](std::vector<std::unique_ptr<BArray>>& out) { out.push_back(intArray({5})); };
  BArrayLazyArray byGet(filler);
  EXPECT_EQ(byGet.get(0)->toString(), "{ 5 }");
  BArrayLazyArray byCopy(filler);
  const BArray* out[1] = {nullptr};
  byCopy.copy(out, 0, 1);
  ASSERT_NE(out[0], nullptr);
  EXPECT_EQ(out[0]->toString(), "{ 5 }");
  EXPECT_TRUE(byCopy.filled());
  // A lazy array without a filler is allowed and reads as empty.
  BArrayLazyArray empty(nullptr);
  EXPECT_EQ(empty.toString(), "{  }");
}

// ---------------------------------------------------------------------------

TEST(BConstantArrayTest, ViewOverConstArrayData) {
  // The values, the data object and the view are declared in this order, so each is destroyed
  // before the one it was built from.
  const std::int64_t values[] = {0, 1, 7, kUndef};
  const BIntConstArrayData data(values, 4);
  const BConstantArray<std::int64_t> ints(data);
  EXPECT_EQ(ints.count(), 4u);
  EXPECT_EQ(ints.toString(), "{ 0, 1, 7, -9223372036854775808 }");
  EXPECT_TRUE(ints.isUndefined(3));
  // The clone is again a constant array, not a dynamic one with the elements copied in.
  std::unique_ptr<BArray> view = ints.clone();
  ASSERT_NE(dynamic_cast<BConstantArray<std::int64_t>*>(view.get()), nullptr);
  EXPECT_EQ(view->toString(), ints.toString());

  const double doubleValues[] = {0.5, 1e300};
  const BDoubleConstArrayData doubleData(doubleValues, 2);
  const BConstantArray<double> doubles(doubleData);
  EXPECT_EQ(doubles.getInt(1), kPlus);
  EXPECT_EQ(doubles.toString(), "{ 0.5, 1e+300 }");
}

TEST(BConstantArrayTest, ConstOperandsReadTheModelsConstants) {
  // The operands mix integer and double constants on purpose: each typed view below has to convert
  // those of the other type.
  BModel model;
  const std::uint32_t array = model.createExpression(op::kArray);
  model.addOperand(array, model.intConstant(3));
  model.addOperand(array, model.intConstant(kUndef));
  model.addOperand(array, model.doubleConstant(2.75));
  model.addOperand(array, model.doubleConstant(-1e300));
  model.addOperand(array, model.doubleConstant(kNaN));

  // Read as integers, 2.75 is cut to 2, -1e300 clips to minus infinity and NaN becomes undefined.
  const BConstOperandsArray<std::int64_t> ints(model, array);
  EXPECT_EQ(ints.count(), 5u);
  EXPECT_EQ(elementsOf<std::int64_t>(ints), (std::vector<std::int64_t>{3, kUndef, 2, kMinus, kUndef}));

  const BConstOperandsArray<double> doubles(model, array);
  // The undefined integer turns into the number -9.22337e+18, not NaN, so the mark is lost in this
  // direction. Only the constant that was NaN to begin with stays undefined.
  EXPECT_EQ(doubles.toString(), "{ 3, -9.22337e+18, 2.75, -1e+300, nan }");

  std::unique_ptr<BArray> view = doubles.clone();
  model.addOperand(array, model.intConstant(8));  // a view reads the model at each access
  EXPECT_EQ(view->toString(), "{ 3, -9.22337e+18, 2.75, -1e+300, nan, 8 }");

  const std::uint32_t empty = model.createExpression(op::kArray);
  EXPECT_EQ(BConstOperandsArray<std::int64_t>(model, empty).toString(), "{  }");
}

TEST(BConstantArrayTest, StepArrays) {
  // The count is the last breakpoint: 7 fills positions 0 and 1, and 9 fills positions 2 to 4.
  const BStepArray<std::int64_t> ints(stepsOf<std::int64_t>({2, 5}, {7, 9}));
  EXPECT_EQ(ints.count(), 5u);
  EXPECT_EQ(elementsOf<std::int64_t>(ints), (std::vector<std::int64_t>{7, 7, 9, 9, 9}));
  ASSERT_NE(ints.asIntStepArray(), nullptr);
  // Each pair is a start and the value from there on. The last one, { 5, 0 }, starts at the count
  // and so belongs to no element.
  EXPECT_EQ(ints.asIntStepArray()->steps().pairs(),
            (std::vector<StepFunction<std::int64_t>::Pair>{{0, 7}, {2, 9}, {5, 0}}));

  const BStepArray<double> doubles(stepsOf<double>({1, 3}, {0.5, kNaN}));
  EXPECT_EQ(doubles.toString(), "{ 0.5, nan, nan }");
  EXPECT_TRUE(doubles.isUndefined(2));
  EXPECT_EQ(doubles.getInt(0), 0);

  std::unique_ptr<BArray> copy = ints.clone();
  ASSERT_NE(copy->asIntStepArray(), nullptr);
  // The clone owns a step function of its own with equal contents, so the addresses differ while
  // steps() compares equal.
  EXPECT_NE(copy->asIntStepArray(), ints.asIntStepArray());
  EXPECT_EQ(copy->asIntStepArray()->steps(), ints.steps());

  // A constant function has no breakpoint and so gives an empty array, whatever its value.
  EXPECT_EQ(BStepArray<std::int64_t>(StepFunction<std::int64_t>(3)).count(), 0u);
  // A step function reaching past 32 bits reports the largest count.
  EXPECT_EQ(BStepArray<std::int64_t>(stepsOf<std::int64_t>({std::int64_t{1} << 40}, {1})).count(), 0xFFFFFFFFu);
}

// ---------------------------------------------------------------------------

TEST(BGetterArrayTest, SnapshotGetters) {
  // The getter supplies doubles, and the integer array converts them by the same clipping rules as
  // the stored arrays; -0.5 is cut to 0.
  const std::vector<double> values{2.9, kNaN, 1e300, -1e300, -0.5};
  const BIntGetterArray<BSnapshotGetter> ints(BSnapshotGetter(values), 5);
  EXPECT_EQ(ints.count(), 5u);
  EXPECT_EQ(ints.toString(), "{ 2, -9223372036854775808, 9223372036854775807, -9223372036854775807, 0 }");
  EXPECT_TRUE(ints.isUndefined(1));

  // The count is given apart from the getter, so an array may expose only the first 3 of its 5
  // values. It must not exceed what the getter can answer.
  const BDoubleGetterArray<BSnapshotGetter> doubles(BSnapshotGetter(values), 3);
  EXPECT_EQ(doubles.toString(), "{ 2.9, nan, 1e+300 }");
  EXPECT_EQ(doubles.getInt(2), kPlus);

  std::unique_ptr<BArray> copy = doubles.clone();
  ASSERT_NE(dynamic_cast<BDoubleGetterArray<BSnapshotGetter>*>(copy.get()), nullptr);
  EXPECT_EQ(copy->toString(), "{ 2.9, nan, 1e+300 }");
}

TEST(BGetterArrayTest, IntervalGetter) {
  // Index i gives the interval [i, 2i). Index 0 thus yields [0, 0), which is empty but defined and
  // prints its bounds.
  auto getter = [](std::uint32_t i) {
    return BInterval{static_cast<std::int64_t>(i), static_cast<std::int64_t>(2 * i)};
  };
  // A closure type has no name to write, hence decltype. The array calls a copy of the lambda, and
  // cloning has to keep both that callable and the count.
  const BIntervalGetterArray<decltype(getter)> intervals(getter, 3);
  EXPECT_EQ(intervals.toString(), "{ [0, 0), [1, 2), [2, 4) }");
  EXPECT_EQ(intervals.clone()->toString(), intervals.toString());
}

}  // namespace
}  // namespace vorlan
