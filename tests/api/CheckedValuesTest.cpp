// The checked operations over values in the cases a C host cannot set up
// through the model: values that a solution has detached, growable arrays of
// intervals and of collections, read-only growable arrays, undefined
// sub-values, and arguments that are absent or of a type no getter reads.
#include "solver/checked/CheckedValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/CheckedTestSupport.h"
#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "model/BArguments.h"
#include "model/BArray.h"
#include "model/BCollection.h"
#include "model/BDynamicArray.h"

namespace vorlan {
namespace checked_values_test {

using test::refusal;

// Tests compare these texts in full, so any change of wording in the library must be repeated
// here. Collections and arrays have separate messages, which lets a test tell which kind of value
// was refused.
constexpr const char* kDetachedCollection =
    "This collection is no longer valid: the solution it belongs to has changed.";
constexpr const char* kDetachedArray = "This array is no longer valid: the solution it belongs to has changed.";

// The message holds the address of the refused array, so it can't be a constant: it has to be
// built from the very object the test passes to the operation. The cast to a void pointer makes
// the stream print that address.
std::string readOnlyMessage(const BArray& array) {
  std::ostringstream text;
  text << "The array '" << static_cast<const void*>(&array) << "' is read-only and can't be modified.";
  return text.str();
}

// Hands the collection over as a base-class pointer, the form in which the tests give it to an
// array's add, which then owns it.
std::unique_ptr<BCollection> collectionOf(std::vector<std::int64_t> values) {
  return std::make_unique<BDynamicCollection>(std::move(values));
}

// One expected failure. The call is deferred in a lambda so that it runs inside the helper that
// catches the error. The message must not be empty, because an empty text is also what a call that
// throws nothing yields.
struct Refusal {
  const char* label;
  std::function<void()> call;
  std::string message;
};

// Catches VorlanError instead of the default ApiError, and compares only the text, so a row
// doesn't tell which class of error was thrown. A mismatch doesn't stop the loop: the remaining
// rows still run, and the trace names the one that failed.
void expectRefusals(const std::vector<Refusal>& rows) {
  for (const Refusal& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(refusal<VorlanError>(row.call), row.message);
  }
}

// Every collection function refuses a detached collection, before any
// other check, and changes nothing.
TEST(CheckedValuesTest, DetachedCollectionIsRefusedFirst) {
  // The calls below mix valid arguments (3 is contained, room for 2 values) with bad ones
  // (position 5, a null output). One message for all of them shows that the detached test comes
  // before the argument tests.
  BDynamicCollection c({3, 1});
  c.markDetached();
  std::int64_t out[2] = {9, 9};
  char text[8] = "#######";
  expectRefusals({
      {"count", [&] { apiCheckedCollectionCount(&c); }, kDetachedCollection},
      {"get out of range", [&] { apiCheckedCollectionGet(&c, 5); }, kDetachedCollection},
      {"contains", [&] { apiCheckedCollectionContains(&c, 3); }, kDetachedCollection},
      {"copy to null", [&] { apiCheckedCollectionCopy(&c, nullptr, 1); }, kDetachedCollection},
      {"copy", [&] { apiCheckedCollectionCopy(&c, out, 2); }, kDetachedCollection},
      {"text", [&] { apiCheckedCollectionToString(&c, text, 8); }, kDetachedCollection},
  });
  // The sentinels 9 and # survive only if the refused copies wrote nothing to the caller's
  // buffers.
  EXPECT_EQ(out[0], 9);
  EXPECT_STREQ(text, "#######");
}

// Every array function refuses a detached array, before any other check.
TEST(CheckedValuesTest, DetachedArrayIsRefusedFirst) {
  // The array is created modifiable (false), so add, set and clear can't be refused for being
  // read-only. Several rows also have a wrong element type, a negative position or a null output,
  // and detachment must still be what is reported.
  BIntDynamicArray a(false, {4, 5});
  a.markDetached();
  std::int64_t ints[2] = {9, 9};
  double doubles[2] = {9, 9};
  expectRefusals({
      {"count", [&] { apiCheckedArrayCount(&a); }, kDetachedArray},
      {"type", [&] { apiCheckedArrayType(&a); }, kDetachedArray},
      {"is undefined", [&] { apiCheckedArrayIsUndefined(&a, 0); }, kDetachedArray},
      {"get int", [&] { apiCheckedArrayGetInt(&a, 0); }, kDetachedArray},
      {"get double", [&] { apiCheckedArrayGetDouble(&a, 0); }, kDetachedArray},
      {"get interval", [&] { apiCheckedArrayGetInterval(&a, 0); }, kDetachedArray},
      {"get collection", [&] { apiCheckedArrayGetCollection(&a, -1); }, kDetachedArray},
      {"get array", [&] { apiCheckedArrayGetArray(&a, 0); }, kDetachedArray},
      {"copy int", [&] { apiCheckedArrayCopyInt(&a, ints, 2); }, kDetachedArray},
      {"copy double to null", [&] { apiCheckedArrayCopyDouble(&a, nullptr, 2); }, kDetachedArray},
      {"copy double", [&] { apiCheckedArrayCopyDouble(&a, doubles, 2); }, kDetachedArray},
      {"add int", [&] { apiCheckedArrayAddInt(&a, 1); }, kDetachedArray},
      {"add double", [&] { apiCheckedArrayAddDouble(&a, 1.0); }, kDetachedArray},
      {"add interval", [&] { apiCheckedArrayAddInterval(&a, BInterval{1, 2}); }, kDetachedArray},
      {"set int", [&] { apiCheckedArraySetInt(&a, 0, 1); }, kDetachedArray},
      {"set double", [&] { apiCheckedArraySetDouble(&a, 0, 1.0); }, kDetachedArray},
      {"set interval", [&] { apiCheckedArraySetInterval(&a, 0, BInterval{1, 2}); }, kDetachedArray},
      {"clear", [&] { apiCheckedArrayClear(&a); }, kDetachedArray},
      {"text", [&] { apiCheckedArrayToString(&a, nullptr, 0); }, kDetachedArray},
  });
  EXPECT_EQ(ints[0], 9);
  EXPECT_EQ(doubles[0], 9);
  // Read directly from the object, since the checked readers would refuse it: the add, set and
  // clear calls left 4 and 5 in place.
  EXPECT_EQ(a.values(), (std::vector<std::int64_t>{4, 5}));
}

// The sub-values of a detached array, which the host may hold, go with it.
TEST(CheckedValuesTest, SubValuesOfADetachedArrayAreRefused) {
  // Both arrays are read-only (true), yet the direct add calls fill them: the flag is enforced by
  // the checked operations, not by add itself.
  BCollectionDynamicArray collections(true);
  collections.add(collectionOf({1, 2}));
  BArrayDynamicArray arrays(true);
  arrays.add(std::make_unique<BIntDynamicArray>(true, std::vector<std::int64_t>{7}));
  // The pointers are taken and read while the parents are still attached. This shows that the
  // later refusals come from detaching the parents, as the sub-values are never marked themselves.
  const BCollection* c = apiCheckedArrayGetCollection(&collections, 0);
  const BArray* sub = apiCheckedArrayGetArray(&arrays, 0);
  EXPECT_EQ(apiCheckedCollectionCount(c), 2);
  EXPECT_EQ(apiCheckedArrayGetInt(sub, 0), 7);
  collections.markDetached();
  arrays.markDetached();
  // The message follows the kind of the sub-value held, not that of its parent: a collection
  // inside an array reports the collection text.
  EXPECT_EQ(refusal([&] { apiCheckedCollectionGet(c, 0); }), kDetachedCollection);
  EXPECT_EQ(refusal([&] { apiCheckedArrayGetInt(sub, 0); }), kDetachedArray);
}

// Interval arrays keep the bounds they are given, empty or undefined.
TEST(CheckedValuesTest, GrowableIntervalArrayKeepsBoundsAsGiven) {
  BIntervalDynamicArray a(false);
  // The start is above the end, so this interval is empty. It's read back below as 7 and 3,
  // whereas an argument with the same bounds reads as 0 and -1.
  apiCheckedArrayAddInterval(&a, BInterval{7, 3});
  apiCheckedArrayAddInterval(&a, BInterval{1, 2});
  // One undefined bound is enough to make the whole element undefined, even though the other bound
  // is 4.
  apiCheckedArraySetInterval(&a, 1, BInterval{kIntUndefined, 4});
  EXPECT_EQ(apiCheckedArrayType(&a), 64);
  EXPECT_EQ(apiCheckedArrayGetInterval(&a, 0), (BInterval{7, 3}));
  EXPECT_FALSE(apiCheckedArrayIsUndefined(&a, 0));
  EXPECT_TRUE(apiCheckedArrayIsUndefined(&a, 1));
  char text[32] = {};
  // The returned length leaves out the terminator: 2 for the opening brace and space, 2 for the
  // empty interval, 2 for the separator, 11 for the undefined element and 2 for the closing make
  // 19.
  EXPECT_EQ(apiCheckedArrayToString(&a, text, sizeof text), 19);
  EXPECT_STREQ(text, "{ [), (undefined) }");
  // The last row has two faults, a null output and an array that doesn't hold integers: the null
  // output is the one reported. With two elements, position 2 is the first one past the end.
  expectRefusals({
      {"undefined element", [&] { apiCheckedArrayGetInterval(&a, 1); },
       "The element at position 1 has no valid value."},
      {"set past the end", [&] { apiCheckedArraySetInterval(&a, 2, BInterval{1, 2}); },
       "Index out of bounds. Indices go from 0 to 1 but 2 provided."},
      {"add int", [&] { apiCheckedArrayAddInt(&a, 1); },
       "Cannot use this method. The value is not a bool or int array."},
      {"set double", [&] { apiCheckedArraySetDouble(&a, 0, 1.0); },
       "Cannot use this method. The value is not a double array."},
      {"copy int", [&] { apiCheckedArrayCopyInt(&a, nullptr, 0); }, "Argument output cannot be null."},
  });
  apiCheckedArrayClear(&a);
  EXPECT_EQ(apiCheckedArrayCount(&a), 0);
}

// Arrays of collections and of arrays: undefined elements, the typed
// setters refused by element type, and clear.
TEST(CheckedValuesTest, GrowableCompositeArrays) {
  // A null pointer added to either array stands for an undefined element. It still takes a
  // position, so the collection at 0 and the array at 1 keep theirs.
  BCollectionDynamicArray collections(false);
  collections.add(collectionOf({5, 2}));
  collections.add(nullptr);
  BArrayDynamicArray arrays(false);
  arrays.add(nullptr);
  arrays.add(std::make_unique<BDoubleDynamicArray>(true, std::vector<double>{0.5}));
  EXPECT_EQ(apiCheckedCollectionGet(apiCheckedArrayGetCollection(&collections, 0), 1), 2);
  EXPECT_EQ(apiCheckedArrayGetDouble(apiCheckedArrayGetArray(&arrays, 1), 0), 0.5);
  EXPECT_TRUE(apiCheckedArrayIsUndefined(&collections, 1));
  EXPECT_TRUE(apiCheckedArrayIsUndefined(&arrays, 0));
  char text[64] = {};
  apiCheckedArrayToString(&collections, text, sizeof text);
  EXPECT_STREQ(text, "{ { 5, 2 }, (undefined collection) }");
  // The interval setter aims at position 0 of the arrays, which is undefined, and still gets the
  // type message. The last row reads position 1, which is defined, so that the element type is its
  // only fault.
  expectRefusals({
      {"undefined collection", [&] { apiCheckedArrayGetCollection(&collections, 1); },
       "The element at position 1 has no valid value."},
      {"undefined array", [&] { apiCheckedArrayGetArray(&arrays, 0); },
       "The element at position 0 has no valid value."},
      {"add int to collections", [&] { apiCheckedArrayAddInt(&collections, 1); },
       "Cannot use this method. The value is not a bool or int array."},
      {"set interval in arrays", [&] { apiCheckedArraySetInterval(&arrays, 0, BInterval{1, 2}); },
       "Cannot use this method. The value is not an interval array."},
      {"array of arrays as collections", [&] { apiCheckedArrayGetCollection(&arrays, 1); },
       "Cannot use this method. The value is not a collection array."},
  });
  apiCheckedArrayClear(&collections);
  apiCheckedArrayClear(&arrays);
  EXPECT_EQ(apiCheckedArrayCount(&collections), 0);
  EXPECT_EQ(apiCheckedArrayCount(&arrays), 0);
}

// A growable array produced read-only refuses every change, the modifiable
// test before the position.
TEST(CheckedValuesTest, ReadOnlyGrowableArrayRefusesChanges) {
  // A single element, so position 9 is out of range and the integer setter has the wrong type.
  // Both calls must still report the read-only text.
  BDoubleDynamicArray a(true, {1.5});
  const std::string message = readOnlyMessage(a);
  expectRefusals({
      {"add", [&] { apiCheckedArrayAddDouble(&a, 1.0); }, message},
      {"set out of range", [&] { apiCheckedArraySetDouble(&a, 9, 1.0); }, message},
      {"set of another type", [&] { apiCheckedArraySetInt(&a, 0, 1); }, message},
      {"clear", [&] { apiCheckedArrayClear(&a); }, message},
  });
  EXPECT_EQ(a.values(), (std::vector<double>{1.5}));
  // A result of 0 means the text starts with this prefix. How a stream prints a pointer is up to
  // the standard library, so this pins the 0x form as well as the wording.
  EXPECT_EQ(message.find("The array '0x"), 0u);
}

// Undefined arguments fail the getters with the undefined-value message
// whatever getter is used, and every empty interval reads as [0, -1].
TEST(CheckedValuesTest, UndefinedAndEmptyArguments) {
  // Positions 0 to 2 are undefined in three ways: a null collection, a null array and an interval
  // with one undefined bound. Position 3 is empty and position 4 holds a single value.
  BDynamicArguments args;
  args.addCollection(nullptr);
  args.addArray(nullptr);
  args.addInterval(BInterval{kIntUndefined, 3});
  args.addInterval(BInterval{7, 3});
  args.addInterval(BInterval{3, 3});
  // Each position is read with all three getters, so most of the calls also ask for the wrong
  // type. The undefined-value message shows that this test comes before the type test.
  for (std::int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(apiCheckedArgumentsIsUndefined(&args, i));
    const std::string message = "The element at position " + std::to_string(i) + " has no valid value.";
    EXPECT_EQ(refusal([&] { apiCheckedArgumentsGetCollection(&args, i); }), message);
    EXPECT_EQ(refusal([&] { apiCheckedArgumentsGetArray(&args, i); }), message);
    EXPECT_EQ(refusal([&] { apiCheckedArgumentsGetInterval(&args, i); }), message);
  }
  // The bounds 7 and 3 are replaced by 0 and -1. The next interval, 3 to 3, is kept as it is:
  // equal bounds are not empty.
  EXPECT_EQ(apiCheckedArgumentsGetInterval(&args, 3), (BInterval{0, -1}));
  EXPECT_EQ(apiCheckedArgumentsGetInterval(&args, 4), (BInterval{3, 3}));
}

// An argument of a type no getter reads (a function operand) counts as
// undefined.
TEST(CheckedValuesTest, ArgumentOfAnUnreadableTypeIsUndefined) {
  // The getters return plain values without throwing, so a refusal can only come from the checked
  // operation looking at the type. If it called getInt regardless, it would get 0 and the expected
  // message would be missing.
  class FunctionArgument final : public BArguments {
  public:
    std::uint32_t count() const override { return 1; }
    PublicType type(std::uint32_t) const override { return PublicType::Function; }
    std::int64_t getInt(std::uint32_t) const override { return 0; }
    double getDouble(std::uint32_t) const override { return 0.0; }
    BInterval getInterval(std::uint32_t) const override { return {}; }
    const BCollection* getCollection(std::uint32_t) const override { return nullptr; }
    const BArray* getArray(std::uint32_t) const override { return nullptr; }
  } args;
  // The type itself stays readable: 32 is the code reported for a function, although the argument
  // counts as undefined.
  EXPECT_EQ(apiCheckedArgumentsType(&args, 0), 32);
  EXPECT_TRUE(apiCheckedArgumentsIsUndefined(&args, 0));
  EXPECT_EQ(refusal([&] { apiCheckedArgumentsGetInt(&args, 0); }), "The element at position 0 has no valid value.");
}

}  // namespace
}  // namespace vorlan
