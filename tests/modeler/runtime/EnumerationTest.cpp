#include "modeler/runtime/Enumerations.h"

#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VString.h"
#include "MethodTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlan {
namespace enumeration_test {

using bytecode_test::assemble;

class EnumerationTest : public method_test::MethodFixture {
protected:
  // An enumeration "VnState" with members 0, 1 and 3 (2 has none).
  Enum& states() {
    Enum* e = Enum::create(modeler, "VnState");
    keep(e);
    e->setMember("MODELING", 0);
    e->setMember("RUNNING", 1);
    e->setMember("STOPPED", 3);
    return *e;
  }

  VString& str(std::string_view s) { return *static_cast<VString*>(text(s).asReference()); }

  static std::string textOf(const Value& v) {
    if (v.isNil()) return "nil";
    return std::string(static_cast<VString*>(v.asReference())->view());
  }
};

TEST_F(EnumerationTest, PrintsItsName) {
  const RefPtr<VString> form(valueToString(Value::fromReference(&states()), modeler));
  EXPECT_EQ(form->view(), "<enum VnState>");
}

// Integer indexes read a member or nil; other index types are declined,
// which the machine reports as an unsupported index.
TEST_F(EnumerationTest, IndexAccessReadsMembers) {
  const Value e = Value::fromReference(&states());
  const struct {
    Value index;
    std::string member;
  } cases[] = {
      {Value::fromInt(0), "MODELING"}, {Value::fromInt(1), "RUNNING"},
      {Value::fromBool(true), "RUNNING"}, {Value::fromInt(3), "STOPPED"},
      {Value::fromInt(2), "nil"},       {Value::fromInt(4), "nil"},
      {Value::fromInt(-1), "nil"},
  };
  const auto indexCode = [](std::string_view opcode) {
    return assemble("LOCAL_PUSH 1; LOCAL_PUSH 2; " + std::string(opcode) +
                    "; RETURN; COUNTS 3, 2, 0");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(valueText(c.index));
    EXPECT_EQ(textOf(run(indexCode("INDEX_GET"), {e, c.index}).get()), c.member);
    EXPECT_EQ(textOf(run(indexCode("INDEX_GET_DEFAULT"), {e, c.index}).get()), c.member);
  }
  const Value real = Value::fromDouble(1.0);
  Value out;
  EXPECT_FALSE(Enum::indexGet(e.asReference(), &real, &out));
  EXPECT_EQ(runError(indexCode("INDEX_GET"), {e, Value::fromDouble(1.0)}),
            "Cannot use the index operator '[]' on type 'Enum'  with index of type 'double'.");
}

// Iteration skips numbers without a member; a for loop gets the names.
TEST_F(EnumerationTest, IterationYieldsTheMembers) {
  Enum& e = states();
  Value iterator;
  ASSERT_TRUE(modeler.coreClass(CoreClass::Enum).ops().iterator(&e, &iterator));
  const HeldValue held(iterator);
  EXPECT_EQ(iterator.typeName(), "EnumIterator");
  std::vector<std::pair<std::int64_t, std::string>> pairs;
  Value key;
  Value value;
  while (EnumIterator::nextWithKey(iterator.asReference(), &key, &value))
    pairs.emplace_back(key.asInt(), textOf(value));
  EXPECT_EQ(pairs, (std::vector<std::pair<std::int64_t, std::string>>{
                       {0, "MODELING"}, {1, "RUNNING"}, {3, "STOPPED"}}));
  EXPECT_FALSE(EnumIterator::nextWithKey(iterator.asReference(), &key, &value));

  Value second;
  ASSERT_TRUE(modeler.coreClass(CoreClass::Enum).ops().iterator(&e, &second));
  const HeldValue heldSecond(second);
  std::vector<std::string> names;
  while (EnumIterator::next(second.asReference(), &value)) names.push_back(textOf(value));
  EXPECT_EQ(names, (std::vector<std::string>{"MODELING", "RUNNING", "STOPPED"}));
  EXPECT_EQ(e.refCount(), 3u);  // the fixture and two iterators
}

TEST_F(EnumerationTest, FindsMembersByName) {
  const Enum& e = states();
  const struct {
    std::string_view name;
    std::int64_t exact;
    std::int64_t ignoringCase;
  } cases[] = {
      {"MODELING", 0, 0}, {"modeling", -1, 0}, {"Stopped", -1, 3},
      {"STOPPED", 3, 3},  {"PAUSED", -1, -1},  {"", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e.indexOf(str(c.name)), c.exact);
    EXPECT_EQ(e.indexOfIgnoringCase(str(c.name)), c.ignoringCase);
  }
}

// Members are interned names: replacing one releases the old name, and the
// enumeration's teardown releases all of them.
TEST_F(EnumerationTest, MembersHoldInternedNames) {
  VString* running = modeler.intern("RUNNING");
  VString* paused = modeler.intern("PAUSED");
  const std::uint32_t runningBase = running->refCount();
  {
    const RefPtr<Enum> e(Enum::create(modeler, "VnState"));
    e->setMember("RUNNING", 1);
    EXPECT_EQ(e->members().size(), 2u);
    EXPECT_EQ(e->members()[0], nullptr);
    EXPECT_EQ(e->members()[1], running);
    EXPECT_EQ(running->refCount(), runningBase + 1);
    const std::uint32_t pausedBase = paused->refCount();
    e->setMember("PAUSED", 1);
    EXPECT_EQ(e->members()[1], paused);
    EXPECT_EQ(running->refCount(), runningBase);
    EXPECT_EQ(paused->refCount(), pausedBase + 1);
    e->setMember("RUNNING", 0);
    EXPECT_EQ(e->members().size(), 2u);
    EXPECT_EQ(e->name(), modeler.intern("VnState"));
  }
  EXPECT_EQ(running->refCount(), runningBase);
}

}  // namespace
}  // namespace vorlan
