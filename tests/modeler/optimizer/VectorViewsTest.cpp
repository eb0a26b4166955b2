/*
 * Exercises native vector views over a small C++ owner, partly through script expressions and
 * partly by calling the class slots directly. The fixture wraps an owner in a read-only or
 * read-write view, publishes it as a global of a test module and compares the text that evaluating
 * an expression gives. A view reads its owner through the member functions it was created with, so
 * the tests change the owner's list behind a live view and expect the next read, count or loop
 * step to follow.
 */
#include "modeler/optimizer/VectorViews.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VmCustomization.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace vector_views_test {

// An owner of integers whose list the test changes between reads.
class Numbers final : public Reference {
public:
  // The instance takes a count on its class here and gives it back in the destructor; the two must
  // stay paired.
  explicit Numbers(VClass& cls) : Reference(&cls) { cls.retain(); }
  ~Numbers() { vclass()->release(); }
  // The slot hands over the base type, so the cast is what makes the destructor above run and
  // release the class.
  static void destroy(Reference* object) { delete static_cast<Numbers*>(object); }

  std::int32_t count() { return static_cast<std::int32_t>(values.size()); }
  // The index is signed, so both ends are checked against the current count: with three values, 3
  // throws "index 3 out of range", the text a row below expects.
  Value get(std::int32_t i) {
    if (i < 0 || i >= count()) throw ModelerError("index " + std::to_string(i) + " out of range");
    return Value::fromInt(values[static_cast<std::size_t>(i)]);
  }
  // Has the same signature as get, so two views can share an owner and differ in their getter
  // alone.
  Value getTwice(std::int32_t i) { return Value::fromInt(2 * get(i).asInt()); }
  // The call to get is made for its range check; its result is dropped, and a bad index throws
  // before anything is written.
  void set(std::int32_t i, const Value& v) {
    get(i);
    values[static_cast<std::size_t>(i)] = v.asInt();
  }

  std::vector<std::int64_t> values;
};

class VectorViewsTest : public ::testing::Test {
protected:
  VectorViewsTest() {
    modeler.setUpMachine(nullptr);
    numbersClass->ops().destroy = &Numbers::destroy;
    owner->values = {10, 20, 30};
    // Same contents as owner on purpose: a view on it must still compare unequal, which rules out
    // comparison by elements.
    other->values = {10, 20, 30};
  }

  VClass& vectorClass() { return module->vnClass(VnClass::Vector); }
  Value readOnly(Numbers& o, Value (Numbers::*get)(std::int32_t) = &Numbers::get) {
    return Value::fromReference(VReadOnlyVector<Numbers>::create(vectorClass(), o, &Numbers::count, get));
  }
  Value readWrite(Numbers& o) {
    return Value::fromReference(
        VReadWriteVector<Numbers>::create(vectorClass(), o, &Numbers::count, &Numbers::get, &Numbers::set));
  }
  // Declares `name` in the test module (counted there).
  void define(std::string_view name, const Value& v) {
    scope.addGlobal(modeler.intern(name), 0, v);
  }
  // Failures come back as text too, prefixed with "error: ", so one table of rows can hold both
  // values and messages.
  std::string evaluate(std::string_view text) {
    try {
      const HeldValue v = modeler.eval(scope, text);
      const RefPtr<VString> s(valueToString(v.get(), modeler));
      return std::string(s->view());
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }

  // Members are built in this order and destroyed in reverse, so the modeler comes first and
  // outlives the module, the class and the owners made with it.
  VModeler modeler;
  RefPtr<VorlanModule> module{new VorlanModule(modeler)};
  VModule& scope = modeler.createModule("t");
  RefPtr<VClass> numbersClass{new VClass(modeler, nullptr, "Numbers")};
  RefPtr<Numbers> owner{new Numbers(*numbersClass)};
  RefPtr<Numbers> other{new Numbers(*numbersClass)};
};

TEST_F(VectorViewsTest, ViewsCountIndexAndIterateThroughTheirOwner) {
  define("v", readOnly(*owner));
  // 4294967297 is 2^32 + 1, so its low 32 bits are 1 and the row reads the second element, 20,
  // instead of failing the range check.
  const struct {
    const char* expression;
    const char* expected;
  } rows[] = {
      {"v.count()", "3"},
      {"v[0]", "10"},
      {"v[2]", "30"},
      {"v[true]", "20"},  // a boolean index reads 0 or 1
      {"v[false]", "10"},
      {"v[3]", "error: index 3 out of range"},
      {"v[4294967297]", "20"},  // the low 32 bits
      {"v.count(1)", "error: 0 argument(s) were expected but 1 were provided."},
  };
  for (const auto& row : rows) EXPECT_EQ(evaluate(row.expression), row.expected) << row.expression;
  // Other indices are declined: the machine's own index error.
  EXPECT_EQ(evaluate("v[1.0]"),
            "error: Cannot use the index operator '[]' on type 'vorlan.VnVector'  with index of type 'double'.");
  EXPECT_EQ(evaluate("v[\"1\"]"),
            "error: Cannot use the index operator '[]' on type 'vorlan.VnVector'  with index of type 'String'.");
}

TEST_F(VectorViewsTest, TheSizeSlotAnswersTheCountAndCountChecksItsReceiver) {
  const Value view = readOnly(*owner);
  define("v", view);
  Reference* object = view.asReference();
  // One view sees lists of three, zero and one elements in turn, so a count remembered from
  // creation would fail on the second pass.
  for (const std::vector<std::int64_t>& values : {std::vector<std::int64_t>{10, 20, 30},
                                                  std::vector<std::int64_t>{}, std::vector<std::int64_t>{7}}) {
    owner->values = values;
    // Starts at a value no list can have, so a slot that returns true without writing the size is
    // caught.
    std::int64_t size = -1;
    ASSERT_TRUE(vectorClass().ops().size(object, &size));
    EXPECT_EQ(size, static_cast<std::int64_t>(values.size()));
    EXPECT_EQ(evaluate("v.count()"), std::to_string(values.size()));
  }
  std::size_t member = 0;
  ASSERT_TRUE(vectorClass().findMember(modeler.intern("count"), member));
  auto* function = static_cast<BuiltinFunction*>(vectorClass().memberFunction(member));
  // The entry gets a pointer to the first argument and finds the receiver in the slot just before
  // it, hence frame + 1 with zero arguments.
  Value frame[1] = {Value::fromReference(owner.get())};  // the receiver only: not a view
  Value out;
  try {
    function->entry()(&out, function, frame + 1, 0);
    ADD_FAILURE() << "no error";
  } catch (const ModelerError& e) {
    EXPECT_STREQ(e.what(),
                 "Function 'vorlan.count' cannot be applied on type 'Numbers'. Type 'vorlan.VnVector' is "
                 "expected.");
  }
}

TEST_F(VectorViewsTest, LoopsVisitElementsInIndexOrderAndSeeGrowth) {
  define("v", readOnly(*owner));
  define("out", Value::nil());
  EXPECT_EQ(evaluate("(function() { s = \"\"; for [k, x in v] s = s + k + \":\" + x + \" \"; return s; })()"),
            "0:10 1:20 2:30 ");
  owner->values.clear();
  EXPECT_EQ(evaluate("(function() { n = 0; for [x in v] n = n + 1; return n; })()"), "0");
  // An element the owner gains while the loop runs is visited.
  owner->values = {1};
  // The iterator is stepped by hand so that the owner can grow between two steps: after 1 is read,
  // 2 is appended, the second step returns it and the third reports the end.
  const HeldValue view = modeler.eval(scope, "v");
  Value iterator;
  ASSERT_TRUE(VVector::iterate(view.get().asReference(), &iterator));
  const HeldValue held(iterator);
  Value element;
  ASSERT_TRUE(VVectorIterator::nextValue(iterator.asReference(), &element));
  EXPECT_EQ(element.asInt(), 1);
  owner->values.push_back(2);
  ASSERT_TRUE(VVectorIterator::nextValue(iterator.asReference(), &element));
  EXPECT_EQ(element.asInt(), 2);
  EXPECT_FALSE(VVectorIterator::nextValue(iterator.asReference(), &element));
}

TEST_F(VectorViewsTest, OnlyReadWriteViewsAcceptAssignment) {
  define("r", readOnly(*owner));
  define("w", readWrite(*owner));
  // The store goes through Numbers::set into the owner's own list, turning 20 into 7; the refused
  // store through r must then leave that 7 alone.
  EXPECT_EQ(evaluate("(function() { w[1] = 7; return w[1]; })()"), "7");
  EXPECT_EQ(owner->values[1], 7);
  EXPECT_EQ(evaluate("(function() { r[1] = 8; })()"),
            "error: Cannot assign value of type 'int' with 'int' index to type 'vorlan.VnVector'");
  EXPECT_EQ(owner->values[1], 7);
}

TEST_F(VectorViewsTest, ViewsAreEqualWhenTheyReadTheSameOwnerTheSameWay) {
  define("a", readOnly(*owner));
  define("b", readOnly(*owner));
  define("c", readOnly(*owner, &Numbers::getTwice));
  define("d", readOnly(*other));
  define("w", readWrite(*owner));
  define("m", Value::fromReference(modeler.coreModule().newMap()));
  // Owner, getter and kind of view must all match: c differs by getter, d by owner, and w by being
  // writable although it reads the same way. The remaining rows put a view beside an integer, a
  // map and nil, in either operand order.
  const struct {
    const char* expression;
    const char* expected;
  } rows[] = {
      {"a == b", "true"},  {"a != b", "false"}, {"a == c", "false"}, {"a == d", "false"},
      {"a == w", "false"}, {"a == 1", "false"}, {"1 != a", "true"},  {"a == m", "false"},
      {"a == nil", "false"}, {"m != a", "true"},
  };
  for (const auto& row : rows) EXPECT_EQ(evaluate(row.expression), row.expected) << row.expression;
}

TEST_F(VectorViewsTest, AViewKeepsItsOwnerAlive) {
  const std::uint32_t before = owner->refCount();
  {
    const HeldValue view(readOnly(*owner));
    // Creating the view adds exactly one count to the owner, and the end of the block, which drops
    // the view, must return it.
    EXPECT_EQ(owner->refCount(), before + 1);
  }
  EXPECT_EQ(owner->refCount(), before);
}

}  // namespace
}  // namespace vorlan
