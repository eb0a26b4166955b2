/*
 * Checks the container that stores attribute values, along with the functions that turn a value
 * into text and into a type code. Each entry holds a type, a default, a current value, a category
 * and flags for read-only and set, and names keep the order in which they were first defined. A
 * setter first checks the name and the type, then stores the value and marks the entry, and only
 * then calls the listeners in the order they were added. A refused call therefore changes nothing,
 * while a failing listener leaves the new value in place.
 */
#include "solver/attributes/BMapAttributes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "solver/SolverTestSupport.h"

namespace vorlan {
namespace b_map_attributes_test {

// Records each notification as "<kind> <name> <value text>".
struct RecordingListener : BAttributesListener {
  // One list for all types, kept in order of arrival, so comparing it checks the sequence as well
  // as the content.
  std::vector<std::string> calls;

  // Each callback's typed argument converts to an AttributeValue, which lets all ten share this
  // method. The kind is passed as a literal, so the record shows which callback ran and not just
  // what type the value has.
  void record(const char* kind, const std::string& name, const AttributeValue& v) {
    calls.push_back(std::string(kind) + " " + name + " " + valueText(v));
  }
  void onBoolChanged(const std::string& n, bool v) override { record("bool", n, v); }
  void onIntChanged(const std::string& n, std::int32_t v) override { record("int", n, v); }
  void onLlongChanged(const std::string& n, std::int64_t v) override { record("llong", n, v); }
  void onDoubleChanged(const std::string& n, double v) override { record("double", n, v); }
  void onStringChanged(const std::string& n, const std::string& v) override { record("string", n, v); }
  void onBoolArrayChanged(const std::string& n, const std::vector<bool>& v) override { record("bool[]", n, v); }
  void onIntArrayChanged(const std::string& n, const std::vector<std::int32_t>& v) override {
    record("int[]", n, v);
  }
  void onLlongArrayChanged(const std::string& n, const std::vector<std::int64_t>& v) override {
    record("llong[]", n, v);
  }
  void onDoubleArrayChanged(const std::string& n, const std::vector<double>& v) override {
    record("double[]", n, v);
  }
  void onStringArrayChanged(const std::string& n, const std::vector<std::string>& v) override {
    record("string[]", n, v);
  }
};

// Only the int callback throws, so a test has to set an int attribute to trigger it.
struct ThrowingListener : BAbstractAttributesListener {
  void onIntChanged(const std::string&, std::int32_t) override { throw std::runtime_error("listener failed"); }
};

// Returns the message of the ApiError that f raises. A call that succeeds gives "(no error)",
// which then fails the comparison with the expected message; other exceptions pass through.
template <typename F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const ApiError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(BMapAttributesTest, ValueTextOfEveryType) {
  struct Case {
    AttributeValue value;
    const char* text;
  };
  // Doubles keep six significant digits, so 2147483647.0 becomes 2.14748e+09, and the exponent
  // form starts below 0.0001. A single bool is spelled out, but inside an array it is 1 or 0.
  // Strings are not quoted, so the text cannot always be turned back into the value.
  const Case cases[] = {
      {AttributeValue(true), "true"},
      {AttributeValue(false), "false"},
      {AttributeValue(std::int32_t{-5}), "-5"},
      {AttributeValue(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {AttributeValue(0.0001), "0.0001"},
      {AttributeValue(0.00001), "1e-05"},
      {AttributeValue(1e20), "1e+20"},
      {AttributeValue(2147483647.0), "2.14748e+09"},
      {AttributeValue(std::string("a b")), "a b"},
      {AttributeValue(std::vector<bool>{}), "{}"},
      {AttributeValue(std::vector<bool>{true, false}), "{1, 0}"},
      {AttributeValue(std::vector<std::int32_t>{1, -2}), "{1, -2}"},
      {AttributeValue(std::vector<std::int64_t>{7}), "{7}"},
      {AttributeValue(std::vector<double>{0.5, 0.00001}), "{0.5, 1e-05}"},
      {AttributeValue(std::vector<std::string>{"a", "b"}), "{a, b}"},
  };
  for (const Case& c : cases) EXPECT_EQ(valueText(c.value), c.text) << c.text;
}

TEST(BMapAttributesTest, TypeCodesAndStoredNames) {
  struct Case {
    AttributeValue value;
    // Compared as a plain number, so reordering the enumerators of AttributeType makes this test
    // fail.
    std::uint8_t code;
    const char* name;
  };
  const Case cases[] = {
      {AttributeValue(false), 0, "bool"},
      {AttributeValue(std::int32_t{0}), 1, "int"},
      {AttributeValue(std::int64_t{0}), 2, "long"},
      {AttributeValue(0.0), 3, "double"},
      {AttributeValue(std::string()), 4, "string"},
      {AttributeValue(std::vector<bool>{}), 5, "bool[]"},
      {AttributeValue(std::vector<std::int32_t>{}), 6, "int[]"},
      {AttributeValue(std::vector<std::int64_t>{}), 7, "long[]"},
      {AttributeValue(std::vector<double>{}), 8, "double[]"},
      {AttributeValue(std::vector<std::string>{}), 9, "string[]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::uint8_t>(typeOf(c.value)), c.code);
    EXPECT_STREQ(storedTypeName(typeOf(c.value)), c.name);
    // The text alone would not tell the types apart, as an int and a double zero both print as
    // "0". The index shows that the empty value holds the right type.
    EXPECT_EQ(emptyValue(typeOf(c.value)).index(), c.value.index());
    EXPECT_EQ(valueText(emptyValue(typeOf(c.value))), valueText(c.value)) << c.name;
  }
}

TEST(BMapAttributesTest, RegistrationGivesDefaultsAndFreshFlags) {
  BMapAttributes attrs(nullptr);
  // 1LL << 40 is 1099511627776, too large for 32 bits, so a llong that was narrowed on the way
  // would be noticed.
  attrs.addBool("b", true).addInt("i", -3).addLlong("l", 1LL << 40).addDouble("d", 0.5).addString("s", "x");
  attrs.addStatistic("counter");
  // The last argument makes both entries read-only, and both take the category "moves".
  AttributeCategoryRegistrar(attrs, "moves", true).addIntArray("weights", {0, 8, 2}).addDouble("rate", 0.1);

  EXPECT_TRUE(attrs.getBool("b"));
  EXPECT_EQ(attrs.getInt("i"), -3);
  EXPECT_EQ(attrs.getLlong("l"), 1LL << 40);
  EXPECT_EQ(attrs.getDouble("d"), 0.5);
  EXPECT_EQ(attrs.getString("s"), "x");
  EXPECT_EQ(attrs.getIntArray("weights"), (std::vector<std::int32_t>{0, 8, 2}));

  for (const char* name : {"b", "i", "l", "d", "s", "counter", "weights", "rate"}) {
    EXPECT_FALSE(attrs.isSet(name)) << name;
    EXPECT_EQ(attrs.entry(name).defaultValue, attrs.entry(name).currentValue) << name;
  }
  EXPECT_FALSE(attrs.isReadOnly("i"));
  EXPECT_EQ(attrs.getCategory("i"), "");
  EXPECT_EQ(attrs.getType("counter"), AttributeType::Llong);
  EXPECT_TRUE(attrs.isReadOnly("counter"));
  EXPECT_EQ(attrs.getLlong("counter"), 0);
  EXPECT_EQ(attrs.getCategory("weights"), "moves");
  EXPECT_TRUE(attrs.isReadOnly("rate"));
  EXPECT_EQ(attrs.getType("weights"), AttributeType::IntArray);

  // The old content shows that getNames replaces the vector instead of appending to it.
  std::vector<std::string> names{"stale"};
  attrs.getNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "i", "l", "d", "s", "counter", "weights", "rate"}));
}

TEST(BMapAttributesTest, DefiningAgainReplacesTheWholeEntryInPlace) {
  BMapAttributes attrs(nullptr);
  attrs.addInt("a", 1).addInt("b", 2);
  // Sets the flag first, so that the check after the redefinition can show it was cleared.
  attrs.setInt("a", 5);
  ASSERT_TRUE(attrs.isSet("a"));

  AttributeCategoryRegistrar(attrs, "family", true).addString("a", "text");
  EXPECT_EQ(attrs.getType("a"), AttributeType::String);
  EXPECT_EQ(attrs.getString("a"), "text");
  EXPECT_EQ(attrs.getCategory("a"), "family");
  EXPECT_TRUE(attrs.isReadOnly("a"));
  EXPECT_FALSE(attrs.isSet("a"));
  std::vector<std::string> names;
  attrs.getNames(names);
  // "a" keeps its place before "b": a new definition swaps the entry but does not move it to the
  // end.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

TEST(BMapAttributesTest, EverySetterStoresMarksAndNotifies) {
  BMapAttributes attrs(nullptr);
  attrs.addBool("b", false).addInt("i", 0).addLlong("l", 0).addDouble("d", 0).addString("s", "");
  AttributeCategoryRegistrar(attrs, "").addIntArray("ia", {});
  // The remaining array types are defined through ready-made entries; as with the add methods, the
  // type comes from the value given.
  attrs.define("ba", ParameterEntry::make(std::vector<bool>{}));
  attrs.define("la", ParameterEntry::make(std::vector<std::int64_t>{}));
  attrs.define("da", ParameterEntry::make(std::vector<double>{}));
  attrs.define("sa", ParameterEntry::make(std::vector<std::string>{}));
  RecordingListener listener;
  ASSERT_TRUE(attrs.addListener(&listener));

  attrs.setBool("b", true);
  attrs.setInt("i", -4);
  attrs.setLlong("l", 9);
  attrs.setDouble("d", 2.5);
  attrs.setString("s", "hi");
  attrs.setBoolArray("ba", {false, true});
  attrs.setIntArray("ia", {3});
  attrs.setLlongArray("la", {4, 5});
  attrs.setDoubleArray("da", {0.25});
  attrs.setStringArray("sa", {"x", "y"});

  // One record per setter, in calling order: no setter reports twice or through the callback of
  // another type.
  EXPECT_EQ(listener.calls, (std::vector<std::string>{
                                "bool b true", "int i -4", "llong l 9", "double d 2.5", "string s hi",
                                "bool[] ba {0, 1}", "int[] ia {3}", "llong[] la {4, 5}", "double[] da {0.25}",
                                "string[] sa {x, y}"}));
  for (const char* name : {"b", "i", "l", "d", "s", "ba", "ia", "la", "da", "sa"}) EXPECT_TRUE(attrs.isSet(name));
  EXPECT_EQ(attrs.getStringArray("sa"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(attrs.getBoolArray("ba"), (std::vector<bool>{false, true}));
  EXPECT_EQ(attrs.getLlongArray("la"), (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(attrs.getDoubleArray("da"), (std::vector<double>{0.25}));
  EXPECT_EQ(attrs.valueToString("ba"), "{0, 1}");
  // A setter changes only the current value; the default stays at 0 after storing -4.
  EXPECT_EQ(attrs.entry("i").defaultValue, AttributeValue(std::int32_t{0}));
}

TEST(BMapAttributesTest, StoringTheHeldValueStillMarksAndNotifies) {
  BMapAttributes attrs(nullptr);
  attrs.addInt("a", 1);
  AttributeCategoryRegistrar(attrs, "").addIntArray("w", {1, 2});
  RecordingListener listener;
  attrs.addListener(&listener);
  attrs.setInt("a", 1);
  // The argument comes from the very entry being written, so the store must keep the contents
  // intact even if source and target are the same array.
  attrs.setIntArray("w", attrs.getIntArray("w"));
  EXPECT_TRUE(attrs.isSet("a"));
  EXPECT_EQ(attrs.getIntArray("w"), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"int a 1", "int[] w {1, 2}"}));
}

TEST(BMapAttributesTest, ListenersRepeatAndAreRemovedTogether) {
  BMapAttributes attrs(nullptr);
  attrs.addInt("a", 0);
  RecordingListener twice, other;
  attrs.addListener(&twice);
  attrs.addListener(&other);
  // The same listener is added a second time and is then called twice for each change.
  attrs.addListener(&twice);
  attrs.setInt("a", 1);
  EXPECT_EQ(twice.calls.size(), 2u);
  EXPECT_EQ(other.calls.size(), 1u);

  // One removal drops both registrations, so the second attempt finds nothing and returns false.
  // After that only the other listener still counts, going from 1 to 2.
  EXPECT_TRUE(attrs.removeListener(&twice));
  EXPECT_FALSE(attrs.removeListener(&twice));
  attrs.setInt("a", 2);
  EXPECT_EQ(twice.calls.size(), 2u);
  EXPECT_EQ(other.calls.size(), 2u);
}

TEST(BMapAttributesTest, AThrowingListenerStopsTheNotificationAfterTheStore) {
  BMapAttributes attrs(nullptr);
  attrs.addInt("a", 0);
  RecordingListener before, after;
  ThrowingListener thrower;
  attrs.addListener(&before);
  attrs.addListener(&thrower);
  attrs.addListener(&after);
  // The exception reaches the caller of the setter, but the store is not rolled back: 7 stays and
  // the entry is marked as set. The listener added after the throwing one is never called.
  EXPECT_THROW(attrs.setInt("a", 7), std::runtime_error);
  EXPECT_EQ(attrs.getInt("a"), 7);
  EXPECT_TRUE(attrs.isSet("a"));
  EXPECT_EQ(before.calls.size(), 1u);
  EXPECT_TRUE(after.calls.empty());
}

TEST(BMapAttributesTest, WholeContainerText) {
  BMapAttributes attrs(nullptr);
  EXPECT_EQ(attrs.toString(), "");
  attrs.addInt("a", 1).addInt("b", 2);
  EXPECT_EQ(attrs.toString(), "a = 1\nb = 2\n");
  // The text of a single attribute has no line end, unlike each line of the whole container's
  // text.
  EXPECT_EQ(attrs.toString("b"), "b = 2");
}

TEST(BMapAttributesTest, AssigningEntriesKeepsOwnerAndListeners) {
  BMapAttributes source(nullptr);
  source.addInt("x", 1).addString("y", "s");
  // Makes current value, default and set flag differ from those of a fresh entry, so the test can
  // tell whether all three are carried over.
  source.setInt("x", 4);
  TestSolver owner;
  BMapAttributes target(&owner);
  target.addDouble("old", 1.0);
  RecordingListener listener;
  target.addListener(&listener);

  // The old entries are dropped, not merged, and no listener hears of it. The listener stays
  // registered, though, and is called for the next setInt.
  target.assignEntries(source);
  EXPECT_FALSE(target.isDefined("old"));
  EXPECT_EQ(target.getInt("x"), 4);
  EXPECT_TRUE(target.isSet("x"));
  EXPECT_EQ(target.entry("x").defaultValue, AttributeValue(std::int32_t{1}));
  EXPECT_EQ(target.getString("y"), "s");
  EXPECT_EQ(target.getOwner(), &owner);
  EXPECT_TRUE(listener.calls.empty());
  target.setInt("x", 5);
  EXPECT_EQ(listener.calls.size(), 1u);
  // The entries were copied: storing 5 in the target leaves 4 in the source.
  EXPECT_EQ(source.getInt("x"), 4);
}

TEST(BMapAttributesTest, UndefinedNamesAndWrongTypesAreRefused) {
  BMapAttributes attrs(nullptr);
  // Both values would fit either type, so the refusals below depend on the declared type alone. No
  // conversion is made, not even from int to double.
  attrs.addInt("n", 1).addDouble("d", 1.0);
  attrs.noteUndefined("ghost");  // a plain container keeps nothing
  EXPECT_FALSE(attrs.isDefined("ghost"));

  EXPECT_EQ(errorOf([&] { attrs.getInt("ghost"); }), "The attribute or parameter 'ghost' doesn't exist.");
  EXPECT_EQ(errorOf([&] { attrs.setBool("ghost", true); }), "The attribute or parameter 'ghost' doesn't exist.");
  EXPECT_EQ(errorOf([&] { attrs.isSet("ghost"); }), "The attribute or parameter 'ghost' doesn't exist.");
  EXPECT_EQ(errorOf([&] { attrs.getDouble("n"); }), "The attribute or parameter 'n' is of type int, not double.");
  EXPECT_EQ(errorOf([&] { attrs.setInt("d", 3); }), "The attribute or parameter 'd' is of type double, not int.");
  EXPECT_EQ(attrs.getDouble("d"), 1.0);
  EXPECT_FALSE(attrs.isSet("d"));
}

}  // namespace
}  // namespace vorlan
