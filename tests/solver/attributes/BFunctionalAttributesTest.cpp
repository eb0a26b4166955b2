/*
 * Checks the attribute container that keeps functions instead of values: a read runs the getter
 * and a write runs the setter, if there is one. The variables behind them are locals of each test,
 * so a change on either side is visible on the other. With no stored value there is nothing to
 * mark as set, and listeners are turned away.
 */
#include "solver/attributes/BFunctionalAttributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Errors.h"

namespace vorlan {
namespace b_functional_attributes_test {

TEST(BFunctionalAttributesTest, NamesAreListedInByteOrder) {
  BFunctionalAttributes attrs(nullptr);
  // Defined out of order on purpose. The names come back sorted, with "a" before "ab" because a
  // prefix sorts first.
  for (const char* name : {"b", "a", "ab"}) attrs.define<std::int32_t>(name, [] { return 1; });
  std::vector<std::string> names;
  attrs.getNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "ab", "b"}));
  EXPECT_EQ(attrs.toString(), "a = 1\nab = 1\nb = 1\n");
}

TEST(BFunctionalAttributesTest, ReadsRunTheGetterAndWritesTheSetter) {
  // The getters and setters capture these by reference, so they must outlive the calls made
  // through the container.
  std::int64_t live = 3;
  std::string target;
  BFunctionalAttributes attrs(nullptr);
  attrs.define<std::int64_t>("count", [&] { return live; });
  attrs.define<std::string>("label", [&] { return target; }, [&](const std::string& v) { target = v; }, "moves");

  EXPECT_EQ(attrs.getLlong("count"), 3);
  // Changed behind the container's back: the next read gives 8, which shows that the earlier 3 was
  // not cached.
  live = 8;
  EXPECT_EQ(attrs.getLlong("count"), 8);
  EXPECT_TRUE(attrs.isReadOnly("count"));
  EXPECT_FALSE(attrs.isReadOnly("label"));
  EXPECT_EQ(attrs.getType("label"), AttributeType::String);
  EXPECT_EQ(attrs.getCategory("label"), "moves");
  EXPECT_EQ(attrs.getCategory("count"), "");

  attrs.setString("label", "x");
  EXPECT_EQ(target, "x");
  EXPECT_EQ(attrs.getString("label"), "x");
  EXPECT_FALSE(attrs.isSet("label"));

  // FAIL leaves the test if the write gets through, so the message is checked only for a real
  // refusal.
  try {
    attrs.setLlong("count", 1);
    FAIL() << "a getter-only attribute took a value";
  } catch (const ApiError& e) {
    EXPECT_STREQ(e.what(), "The attribute or parameter 'count' is read-only and can't be modified.");
  }
}

TEST(BFunctionalAttributesTest, DefiningAgainKeepsOnlyTheSecondDefinition) {
  BFunctionalAttributes attrs(nullptr);
  attrs.define<std::int32_t>("v", [] { return 1; }, [](const std::int32_t&) {});
  // The empty braces pass no setter. The attribute becomes read-only, so the setter of the first
  // definition is not carried over.
  attrs.define<double>("v", [] { return 0.5; }, {}, "family");
  EXPECT_EQ(attrs.getType("v"), AttributeType::Double);
  EXPECT_EQ(attrs.getDouble("v"), 0.5);
  EXPECT_TRUE(attrs.isReadOnly("v"));
  EXPECT_EQ(attrs.getCategory("v"), "family");
  std::vector<std::string> names;
  attrs.getNames(names);
  EXPECT_EQ(names.size(), 1u);
}

TEST(BFunctionalAttributesTest, NoListenersAndNoUnknownNames) {
  BFunctionalAttributes attrs(nullptr);
  attrs.define<bool>("flag", [] { return true; });
  BAbstractAttributesListener listener;
  EXPECT_FALSE(attrs.addListener(&listener));
  EXPECT_FALSE(attrs.removeListener(&listener));
  EXPECT_FALSE(attrs.isDefined("other"));
  EXPECT_EQ(attrs.getOwner(), nullptr);
  try {
    attrs.getInt("flag");
    FAIL() << "read a bool as an int";
  } catch (const ApiError& e) {
    EXPECT_STREQ(e.what(), "The attribute or parameter 'flag' is of type bool, not int.");
  }
  // Asking isSet about an unknown name throws, whereas isDefined simply answers false.
  EXPECT_THROW(attrs.isSet("other"), ApiError);
}

TEST(BFunctionalAttributesTest, ARegistrarGivesItsCategoryToEveryDefinition) {
  std::int32_t target = 0;
  BFunctionalAttributes attrs(nullptr);
  // The category reaches only what is chained on this registrar; "plain", defined on the container
  // directly, has none.
  FunctionalAttributeRegistrar(attrs, "moves")
      .define<std::int64_t>("swapCount", [] { return std::int64_t{4}; })
      .define<std::int32_t>("swapWeight", [&] { return target; }, [&](const std::int32_t& v) { target = v; });
  attrs.define<std::int32_t>("plain", [] { return 0; });
  EXPECT_EQ(attrs.getCategory("swapCount"), "moves");
  EXPECT_EQ(attrs.getCategory("swapWeight"), "moves");
  EXPECT_EQ(attrs.getCategory("plain"), "");
  EXPECT_TRUE(attrs.isReadOnly("swapCount"));
  EXPECT_FALSE(attrs.isReadOnly("swapWeight"));
  attrs.setInt("swapWeight", 6);
  EXPECT_EQ(target, 6);
  EXPECT_FALSE(attrs.isSet("swapWeight"));
}

}  // namespace
}  // namespace vorlan
