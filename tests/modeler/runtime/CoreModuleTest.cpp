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
#include "modeler/runtime/VmTestSupport.h"
#include "modeler/support/Assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vorlan {
namespace core_module_test {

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


// --- Member registration ----------------------------------------------------

// Builtins over plain instances whose fields are the ints x and y.
std::int64_t field(const Value& object, std::size_t i) {
  return VClass::instanceFields(object.asReference())[i].asInt();
}
// x + y + the first argument.
void sumEntry(Value* out, Reference*, Value* arguments, std::int64_t count) {
  *out = Value::fromInt(field(arguments[-1], 0) + field(arguments[-1], 1) +
                        (count > 0 ? arguments[0].asInt() : 0));
}
// x * y * the first argument.
void productEntry(Value* out, Reference*, Value* arguments, std::int64_t count) {
  *out = Value::fromInt(field(arguments[-1], 0) * field(arguments[-1], 1) *
                        (count > 0 ? arguments[0].asInt() : 1));
}
bool squaredNormGetter(Value* out, Reference* object) {
  const Value self = Value::fromReference(object);
  *out = Value::fromInt(field(self, 0) * field(self, 0) + field(self, 1) * field(self, 1));
  return true;
}
bool acceptAnySetter(Reference*, const Value*) { return true; }

class CoreModuleRegistrationTest : public vm_test::MachineFixture {
protected:
  CoreModule& core() { return modeler.coreModule(); }

  // A class of `owner` (may be null) whose instances have the fields x, y.
  RefPtr<VClass> pointClass(VModule* owner, std::string_view name) {
    RefPtr<VClass> cls(new VClass(modeler, owner, name));
    cls->ops().destroy = &VClass::destroyInstance;
    cls->addField(modeler.intern("x"));
    cls->addField(modeler.intern("y"));
    return cls;
  }
  static RefPtr<Reference> point(VClass& cls, std::int64_t x, std::int64_t y) {
    RefPtr<Reference> p(cls.newInstance());
    storeValue(VClass::instanceFields(p.get())[0], Value::fromInt(x));
    storeValue(VClass::instanceFields(p.get())[1], Value::fromInt(y));
    return p;
  }
  std::string symbol(std::string_view name) {
    return std::to_string(modeler.symbols().intern(name).id);
  }
  // p.method(argument) run by the machine.
  std::int64_t callMethod(const Reference& p, std::string_view method, std::int64_t argument) {
    const auto code = bytecode_test::assemble("LOCAL_PUSH 1; MEMBER_GET_KEEP_SWAP " +
                                              symbol(method) + "; PUSH_SMALL_INT " +
                                              std::to_string(argument) +
                                              "; CALL 1; RETURN; COUNTS 2, 1, 0");
    return run(code, {Value::fromReference(const_cast<Reference*>(&p))}).get().asInt();
  }
};

TEST_F(CoreModuleRegistrationTest, RegisteredMethodIsCalledByTheMachineUnderItsQualifiedName) {
  struct Row {
    VModule* owner;
    const char* qualified;
  };
  const Row rows[] = {{&core(), "core.sum"}, {module.get(), "m.sum"}, {nullptr, "core.sum"}};
  for (const Row& row : rows) {
    const RefPtr<VClass> cls = pointClass(row.owner, "Point");
    const std::size_t index = core().registerBuiltinMethod(*cls, "sum", &sumEntry);
    ASSERT_EQ(index, 2u);
    const Member& member = cls->member(index);
    EXPECT_EQ(member.kind, MemberKind::Method);
    EXPECT_FALSE(member.inherited);
    EXPECT_EQ(member.name, modeler.intern("sum"));
    EXPECT_EQ(cls->methodCount(), 1);
    ASSERT_EQ(member.function->vclass(), &modeler.coreClass(CoreClass::BuiltinFunction));
    const auto* f = static_cast<const BuiltinFunction*>(member.function);
    EXPECT_EQ(f->name(), modeler.intern(row.qualified));
    EXPECT_EQ(&f->module(), row.owner != nullptr ? row.owner : &core());
    EXPECT_EQ(f->refCount(), 1u);  // the class's

    const RefPtr<Reference> p = point(*cls, 3, 4);
    EXPECT_EQ(callMethod(*p, "sum", 100), 107) << row.qualified;
    expectAtRest();
  }
}

TEST_F(CoreModuleRegistrationTest, ReRegisteringReplacesTheFunctionAndReleasesTheOldOne) {
  const RefPtr<VClass> cls = pointClass(&core(), "Point");
  const std::size_t index = core().registerBuiltinMethod(*cls, "apply", &sumEntry);
  const RefPtr<Reference> old(cls->memberFunction(index));
  EXPECT_EQ(old->refCount(), 2u);

  EXPECT_EQ(core().registerBuiltinMethod(*cls, "apply", &productEntry), index);
  EXPECT_EQ(old->refCount(), 1u);  // the test's alone
  EXPECT_NE(cls->memberFunction(index), old.get());
  EXPECT_EQ(cls->memberCount(), 3u);
  EXPECT_EQ(cls->methodCount(), 1);
  const RefPtr<Reference> p = point(*cls, 3, 4);
  EXPECT_EQ(callMethod(*p, "apply", 10), 120);

  // A member of another kind is not reused: the name moves to a new method.
  const std::size_t x = core().registerBuiltinMethod(*cls, "x", &sumEntry);
  EXPECT_EQ(x, 3u);
  std::size_t found;
  ASSERT_TRUE(cls->findMember(modeler.intern("x"), found));
  EXPECT_EQ(found, x);
  EXPECT_EQ(cls->fieldCount(), 2);
}

TEST_F(CoreModuleRegistrationTest, RegisteringOverAnInheritedMemberOwnsItAtTheSameIndex) {
  const RefPtr<VClass> base = pointClass(&core(), "Base");
  const std::size_t method = core().registerBuiltinMethod(*base, "apply", &sumEntry);
  const std::size_t property =
      base->addProperty(modeler.intern("norm2"), &squaredNormGetter, &acceptAnySetter);
  Reference* baseFunction = base->memberFunction(method);
  const RefPtr<VClass> derived(new VClass(modeler, &core(), *base, "Derived"));
  derived->ops().destroy = &VClass::destroyInstance;
  EXPECT_TRUE(derived->member(method).inherited);
  EXPECT_EQ(baseFunction->refCount(), 2u);

  EXPECT_EQ(core().registerBuiltinMethod(*derived, "apply", &productEntry), method);
  EXPECT_EQ(core().registerBuiltinProperty(*derived, "norm2", &squaredNormGetter), property);
  EXPECT_FALSE(derived->member(method).inherited);
  EXPECT_FALSE(derived->member(property).inherited);
  EXPECT_EQ(derived->member(property).setter, nullptr);  // builtin properties are read-only
  EXPECT_EQ(base->member(property).setter, &acceptAnySetter);
  EXPECT_EQ(derived->memberCount(), base->memberCount());
  EXPECT_EQ(derived->methodCount(), 1);
  EXPECT_EQ(derived->propertyCount(), 1);
  EXPECT_EQ(baseFunction->refCount(), 1u);  // the derived copy was released
  EXPECT_NE(derived->memberFunction(method), baseFunction);

  EXPECT_EQ(callMethod(*point(*derived, 3, 4), "apply", 10), 120);
  EXPECT_EQ(callMethod(*point(*base, 3, 4), "apply", 10), 17);
}

TEST_F(CoreModuleRegistrationTest, PropertyIsReadThroughMemberAccessAndRefusesAssignment) {
  const RefPtr<VClass> cls = pointClass(&core(), "Point");
  const std::size_t index = core().registerBuiltinProperty(*cls, "norm2", &squaredNormGetter);
  EXPECT_EQ(cls->member(index).kind, MemberKind::Property);
  EXPECT_EQ(cls->propertyCount(), 1);
  const RefPtr<Reference> p = point(*cls, 3, 4);
  const Value self = Value::fromReference(p.get());

  const auto read = bytecode_test::assemble("LOCAL_PUSH 1; MEMBER_GET " + symbol("norm2") +
                                            "; RETURN; COUNTS 2, 1, 0");
  EXPECT_EQ(run(read, {self}).get(), Value::fromInt(25));
  const auto write = bytecode_test::assemble("LOCAL_PUSH 1; PUSH_SMALL_INT 7; MEMBER_SET_ASSG " +
                                             symbol("norm2") + "; PUSH_NIL; RETURN; COUNTS 2, 1, 0");
  EXPECT_EQ(runError(write, {self}), "Cannot assign a value to the readonly member 'norm2'.");
  expectAtRest();
}

// Counts the builtin functions destroyed and whether "String" was still
// alive (referenced) each time.
int gBuiltinsDestroyed = 0;
bool gStringClassAlive = true;
void countingBuiltinDestroy(Reference* object) {
  const auto* f = static_cast<const BuiltinFunction*>(object);
  gStringClassAlive = gStringClassAlive && f->name()->vclass()->refCount() > 0;
  ++gBuiltinsDestroyed;
  BuiltinFunction::destroy(object);
}

// The builtin functions a modeler's own classes hold, counted by tearing a
// fresh modeler down.
int builtinsOfAFreshModeler() {
  auto m = std::make_unique<VModeler>();
  m->coreClass(CoreClass::BuiltinFunction).ops().destroy = &countingBuiltinDestroy;
  gBuiltinsDestroyed = 0;
  m.reset();
  return gBuiltinsDestroyed;
}

TEST(CoreModuleTeardownTest, StringMembersAreReleasedWhileTheStringClassIsStillHeld) {
  const int own = builtinsOfAFreshModeler();
  auto m = std::make_unique<VModeler>();
  CoreModule& core = m->coreModule();
  core.registerBuiltinMethod(m->stringClass(), "twice", &sumEntry);
  core.registerBuiltinMethod(m->stringClass(), "thrice", &productEntry);
  core.registerBuiltinProperty(m->stringClass(), "norm2", &squaredNormGetter);
  core.registerBuiltinMethod(m->mapClass(), "twice", &sumEntry);
  m->coreClass(CoreClass::BuiltinFunction).ops().destroy = &countingBuiltinDestroy;
  gBuiltinsDestroyed = 0;
  gStringClassAlive = true;
  m.reset();
  EXPECT_EQ(gBuiltinsDestroyed, own + 3);
  EXPECT_TRUE(gStringClassAlive);
}

}  // namespace
}  // namespace vorlan
