#include "modeler/runtime/CoreModule.h"

#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VRange.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmCustomization.h"
#include "modeler/support/Assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vorlan {
namespace {

std::string text(VString* s) {
  RefPtr<VString> held(s);
  return std::string(held->view());
}

class CoreModuleTest : public ::testing::Test {
protected:
  CoreModule& core() { return modeler_.coreModule(); }
  Value coreValue() { return Value::fromReference(&core()); }

  VModeler modeler_;
};

TEST_F(CoreModuleTest, OnlyTheSixExportedClassesAreReadOnlyGlobals) {
  const CoreClass exported[] = {CoreClass::String, CoreClass::StringBuilder,
                                CoreClass::Map,    CoreClass::Range,
                                CoreClass::Exception, CoreClass::StackTraceElement};
  ASSERT_EQ(core().globalCount(), std::size(exported));
  for (std::uint32_t i = 0; i < std::size(exported); ++i) {
    VClass& cls = modeler_.coreClass(exported[i]);
    EXPECT_EQ(core().globalName(i), modeler_.intern(cls.name()));
    EXPECT_EQ(core().globalFlags(i), kGlobalReadOnly);
    EXPECT_EQ(core().global(i), Value::fromReference(&cls));
  }
  for (std::size_t i = 0; i < kCoreClassCount; ++i) {
    const auto c = static_cast<CoreClass>(i);
    if (std::find(std::begin(exported), std::end(exported), c) != std::end(exported)) continue;
    std::uint32_t index;
    EXPECT_FALSE(core().findGlobal(modeler_.intern(coreClassName(c)), index)) << coreClassName(c);
  }
}

TEST_F(CoreModuleTest, ClassesBelongToCoreAndAllButTwoAreFinal) {
  EXPECT_EQ(core().name(), "core");
  EXPECT_EQ(Value::fromReference(&core()).typeName(), "module");
  for (std::size_t i = 0; i < kCoreClassCount; ++i) {
    const auto c = static_cast<CoreClass>(i);
    VClass& cls = modeler_.coreClass(c);
    EXPECT_EQ(cls.module(), &core()) << cls.name();
    // Enumerations are made by the builtin modules, which install their
    // operations.
    if (c != CoreClass::Enum && c != CoreClass::EnumIterator) {
      EXPECT_NE(cls.ops().destroy, nullptr) << cls.name();
    }
    const bool extensible = c == CoreClass::StringBuilder || c == CoreClass::VariadicVector;
    EXPECT_EQ(cls.isFinal(), !extensible) << cls.name();
  }
}

TEST_F(CoreModuleTest, ModuleMembersAndIndexesReadAndRefuseAsTheModuleSays) {
  VClass& moduleClass = *core().vclass();
  const ClassOperations& ops = moduleClass.ops();
  Value out;
  ASSERT_TRUE(ops.memberGet(&core(), modeler_.intern("Map"), &out));
  EXPECT_EQ(out, Value::fromReference(&modeler_.mapClass()));
  RefPtr<VString> key(VString::fromText(&modeler_.stringClass(), "Range"));  // not interned
  const Value keyValue = Value::fromReference(key.get());
  ASSERT_TRUE(ops.indexGetDefault(&core(), &keyValue, &out));
  EXPECT_EQ(out, Value::fromReference(&modeler_.coreClass(CoreClass::Range)));
  const Value one = Value::fromInt(1);
  EXPECT_FALSE(ops.indexGet(&core(), &one, &out));
  EXPECT_FALSE(ops.indexSet(&core(), &one, &one));
  EXPECT_EQ(text(ops.toString(&core())), "<module core>");

  struct Row {
    const char* name;
    bool assign;
    const char* message;
  };
  const Row rows[] = {
      {"String", true,
       "The class, function or global variable 'String' for the module 'core' is readonly and "
       "cannot be modified."},
      {"Enum", true,
       "The module 'core' has no class, function or global variable named 'Enum'."},
      {"Enum", false,
       "The module 'core' has no class, function or global variable named 'Enum'."},
  };
  for (const Row& row : rows) {
    VString* name = modeler_.intern(row.name);
    try {
      if (row.assign) {
        const Value v = Value::fromInt(7);
        ops.memberSet(&core(), name, &v);
      } else {
        ops.memberGetDefault(&core(), name, &out);
      }
      ADD_FAILURE() << row.name;
    } catch (const ModelerError& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
  EXPECT_EQ(core().global(0), Value::fromReference(&modeler_.stringClass()));
}

TEST_F(CoreModuleTest, ModuleIteratorWalksGlobalsInOrderAndSkipsReadOnlyOnesOfKindOne) {
  RefPtr<VModule> m(new VModule(modeler_, "geo"));
  m->addGlobal(modeler_.intern("x"), kGlobalDeclared, Value::fromInt(1));
  m->addGlobal(modeler_.intern("f"), kGlobalReadOnly, Value::fromInt(2));
  m->addGlobal(modeler_.intern("y"), kGlobalAssigned, Value::fromInt(3));
  m->addGlobal(modeler_.intern("m"), kGlobalReadOnly, Value::fromInt(4));
  struct Row {
    std::int64_t kind;
    std::string expected;
  };
  for (const Row& row : {Row{kIterateAllGlobals, "x=1 f=2 y=3 m=4 "},
                         Row{kIterateWritableGlobals, "x=1 y=3 "}}) {
    RefPtr<Reference> it(createModuleIterator(*m, row.kind));
    EXPECT_EQ(Value::fromReference(it.get()).typeName(), "ModuleIterator");
    const ClassOperations& ops = it->vclass()->ops();
    std::string walked;
    Value key, value;
    while (ops.nextWithKey(it.get(), &key, &value)) {
      walked += valueText(key) + "=" + valueText(value) + " ";
    }
    EXPECT_EQ(walked, row.expected);
    EXPECT_FALSE(ops.next(it.get(), &value));
  }
  RefPtr<Reference> values(createModuleIterator(*m, kIterateWritableGlobals));
  Value value;
  ASSERT_TRUE(values->vclass()->ops().next(values.get(), &value));
  EXPECT_EQ(value, Value::fromInt(1));
}

TEST_F(CoreModuleTest, NewStringFromIntWritesDecimalForms) {
  struct Row {
    std::int64_t value;
    const char* text;
  };
  const Row rows[] = {
      {0, "0"},
      {-1, "-1"},
      {1234567890, "1234567890"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
  };
  for (const Row& row : rows) {
    VString* s = core().newStringFromInt(row.value);
    EXPECT_EQ(s->refCount(), 0u);
    EXPECT_EQ(s->vclass(), &modeler_.stringClass());
    EXPECT_EQ(text(s), row.text);
  }
}

TEST_F(CoreModuleTest, CreatorsReturnNewObjectsOfTheCoreClasses) {
  RefPtr<VRange> range(core().newRange(5, 2));  // an undefined range is not refused
  EXPECT_EQ(range->vclass(), &modeler_.coreClass(CoreClass::Range));
  EXPECT_EQ(range->start(), 5);
  EXPECT_EQ(range->end(), 2);
  EXPECT_EQ(text(core().newString("caf\xC3\xA9")), "caf\xC3\xA9");
  const char bytes[] = "abcdef";
  EXPECT_EQ(text(core().newStringFromBytes(bytes + 1, bytes + 4)), "bcd");
  RefPtr<StringBuilder> builder(core().newStringBuilder());
  EXPECT_EQ(builder->vclass(), &modeler_.coreClass(CoreClass::StringBuilder));
  EXPECT_EQ(builder->view(), "");
  VMap* map = core().newMap();
  EXPECT_EQ(map->refCount(), 0u);
  RefPtr<VMap> heldMap(map);
  EXPECT_EQ(map->vclass(), &modeler_.mapClass());
  EXPECT_EQ(map->kind(), MapKind::Empty);
  EXPECT_EQ(map->count(), 0);
  EXPECT_EQ(map->stamp(), 0u);
}

TEST_F(CoreModuleTest, VariadicCacheKeepsTheLargestVectorOffered) {
  RefPtr<VString> s(VString::fromText(&modeler_.stringClass(), "held"));
  const Value str = Value::fromReference(s.get());

  VariadicVector* small = core().acquireVariadicVector();
  EXPECT_EQ(small->vclass(), &modeler_.coreClass(CoreClass::VariadicVector));
  RefPtr<VariadicVector> heldSmall(small);
  for (int i = 0; i < 3; ++i) small->append(str);
  EXPECT_EQ(s->refCount(), 4u);
  core().releaseVariadicVector(small);  // an empty cache takes it and empties it
  EXPECT_EQ(core().cachedVariadicVector(), small);
  EXPECT_EQ(small->size(), 0u);
  EXPECT_EQ(s->refCount(), 1u);
  const std::size_t smallCapacity = small->capacity();
  EXPECT_GE(smallCapacity, 3u);

  RefPtr<VariadicVector> large(VariadicVector::create(modeler_.coreClass(CoreClass::VariadicVector)));
  for (std::size_t i = 0; i < 4 * smallCapacity; ++i) large->append(str);
  core().releaseVariadicVector(large.get());  // larger: replaces the cached one, emptied
  EXPECT_EQ(core().cachedVariadicVector(), large.get());
  EXPECT_EQ(large->size(), 0u);
  EXPECT_EQ(small->refCount(), 1u);  // only the test's reference is left

  small->append(str);
  core().releaseVariadicVector(small);  // smaller: the cache is unchanged
  EXPECT_EQ(core().cachedVariadicVector(), large.get());
  EXPECT_EQ(small->size(), 1u);

  VariadicVector* acquired = core().acquireVariadicVector();  // the cache is handed out
  EXPECT_EQ(acquired, large.get());
  EXPECT_EQ(core().cachedVariadicVector(), nullptr);
  EXPECT_EQ(acquired->refCount(), 1u);  // the test's; the cache gave its own up
  RefPtr<VariadicVector> fresh(core().acquireVariadicVector());  // a new one
  EXPECT_NE(fresh.get(), large.get());
  EXPECT_EQ(fresh->size(), 0u);
}

// Records the arguments a native function receives.
std::vector<std::int64_t> gSeen;
void* gUserWords[2];

void recordBuiltin(Value* out, Reference*, Value* arguments, std::int64_t count) {
  gSeen.assign(1, arguments[-1].asInt());
  for (std::int64_t i = 0; i < count; ++i) gSeen.push_back(arguments[i].asInt());
  *out = Value::fromInt(count);
}

void recordExternal(Value* out, VModeler&, Value* arguments, std::int64_t count, void* user1,
                    void* user2) {
  gSeen.clear();
  for (std::int64_t i = 0; i < count; ++i) gSeen.push_back(arguments[i].asInt());
  gUserWords[0] = user1;
  gUserWords[1] = user2;
  *out = Value::fromInt(-count);
}

TEST_F(CoreModuleTest, NativeFunctionsPrintTheirKindAndReceiveEveryArgument) {
  RefPtr<BuiltinFunction> builtin(
      BuiltinFunction::create(core(), modeler_.intern("core.split"), &recordBuiltin));
  int a = 0, b = 0;
  RefPtr<ExternalFunction> external(
      ExternalFunction::create(core(), modeler_.intern("distance"), &recordExternal, &a, &b));
  EXPECT_EQ(valueText(Value::fromReference(builtin.get())), "<function core.split (builtin)>");
  EXPECT_EQ(valueText(Value::fromReference(external.get())), "<function distance (external)>");

  Value cells[] = {Value::fromInt(9), Value::fromInt(1), Value::fromInt(2), Value::fromInt(3)};
  Value out;
  ASSERT_TRUE(builtin->vclass()->ops().call(builtin.get(), cells + 1, 3, &out));
  EXPECT_EQ(out, Value::fromInt(3));
  EXPECT_EQ(gSeen, (std::vector<std::int64_t>{9, 1, 2, 3}));
  ASSERT_TRUE(external->vclass()->ops().call(external.get(), cells + 1, 3, &out));
  EXPECT_EQ(out, Value::fromInt(-3));
  EXPECT_EQ(gSeen, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(gUserWords[0], &a);
  EXPECT_EQ(gUserWords[1], &b);
}

// The text of the error a call through the class's call operation raises:
// a native fault, or a thrown modeler value (a type error's String).
std::string callError(const ClassOperations& ops, Reference* f, Value* arguments,
                      std::int64_t count) {
  Value out;
  try {
    ops.call(f, arguments, count, &out);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const Value& thrown) {
    HeldValue held(thrown);
    return valueText(held.get());
  }
  return "no error";
}

TEST_F(CoreModuleTest, UserFunctionCallDropsSurplusArgumentsAndRefusesTooFew) {
  modeler_.setUpMachine(nullptr);
  RefPtr<VModule> m(new VModule(modeler_, "m"));
  auto code = bytecode_test::assemble("LOCAL_PUSH 1; LOCAL_PUSH 2; SUB; RETURN; COUNTS 3, 2, 0");
  RefPtr<CodeSegment> segment = bytecode_test::toCodeSegment(modeler_, code);
  RefPtr<UserFunction> f(UserFunction::create(*m, modeler_.intern("m.f"), *segment));
  EXPECT_EQ(valueText(Value::fromReference(f.get())), "<function m.f>");
  const ClassOperations& ops = f->vclass()->ops();

  Value cells[] = {Value::nil(), Value::fromInt(10), Value::fromInt(4), Value::fromInt(99)};
  Value out;
  ASSERT_TRUE(ops.call(f.get(), cells + 1, 3, &out));
  EXPECT_EQ(out, Value::fromInt(6));
  EXPECT_EQ(callError(ops, f.get(), cells + 1, 1),
            "Function 'm.f' takes 2 argument(s) but 1 were provided.");
}

TEST_F(CoreModuleTest, UserFunctionResultIsHandedOverAsANewObject) {
  modeler_.setUpMachine(nullptr);
  RefPtr<VModule> m(new VModule(modeler_, "m"));
  // Returns a map that only the callee's stack held.
  auto code = bytecode_test::assemble("MAP; POP; RETURN; COUNTS 1, 0, 0");
  RefPtr<CodeSegment> segment = bytecode_test::toCodeSegment(modeler_, code);
  RefPtr<UserFunction> f(UserFunction::create(*m, modeler_.intern("m.g"), *segment));
  Value cells[] = {Value::nil(), Value::nil()};
  Value out;
  ASSERT_TRUE(f->vclass()->ops().call(f.get(), cells + 1, 0, &out));
  ASSERT_TRUE(VMap::isMap(out));
  EXPECT_EQ(out.asReference()->refCount(), 0u);
  RefPtr<Reference> taken(out.asReference());
  EXPECT_EQ(taken->refCount(), 1u);
}

}  // namespace
}  // namespace vorlan
