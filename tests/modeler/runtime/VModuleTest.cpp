/*
 * Checks a module's table of globals: how entries are appended, found by name, guarded against
 * assignment and reference-counted. Names pass through the fixture's modeler and are interned
 * before they reach the module, so a stored name can be compared by pointer. Objects placed in
 * globals are also held by counted pointers in the test, which keeps their counts readable after
 * the module is gone.
 */
#include "modeler/runtime/VModule.h"

#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vorlan {
namespace v_module_test {

class VModuleTest : public ::testing::Test {
protected:
  VString* name(std::string_view text) { return modeler_.intern(text); }

  VModeler modeler_;
};

TEST_F(VModuleTest, StartsEmptyWithItsDefaults) {
  RefPtr<VModule> m(new VModule(modeler_, "geometry"));
  EXPECT_EQ(m->name(), "geometry");
  EXPECT_EQ(&m->modeler(), &modeler_);
  EXPECT_EQ(m->globalCount(), 0u);
  EXPECT_EQ(m->modelingSet(), 15.0);
  EXPECT_FALSE(m->useDeprecated());
  EXPECT_FALSE(m->altExternalFunction());
  EXPECT_FALSE(m->loading());
  EXPECT_EQ(m->initFunction(), nullptr);
  EXPECT_EQ(Value::fromReference(m.get()).typeName(), "module");
}

TEST_F(VModuleTest, AddGlobalAppendsNameValueAndFlags) {
  RefPtr<VModule> m(new VModule(modeler_, "m"));
  struct Row {
    const char* name;
    std::uint8_t flags;
    Value value;
  };
  const Row rows[] = {
      {"x", kGlobalDeclared, Value::nil()},
      {"f", kGlobalReadOnly, Value::fromInt(4)},
      {"limit", kGlobalAssigned, Value::fromDouble(2.5)},
  };
  // addGlobal returns the index of the entry it appends, so three calls on an empty module give 0,
  // 1 and 2.
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(m->addGlobal(name(rows[i].name), rows[i].flags, rows[i].value), i);
  }
  ASSERT_EQ(m->globalCount(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    // No global has index 99 here, so a lookup that returned true without writing the index would
    // fail the next check.
    std::uint32_t index = 99;
    ASSERT_TRUE(m->findGlobal(name(rows[i].name), index));
    EXPECT_EQ(index, i);
    EXPECT_EQ(m->globalName(i), name(rows[i].name));
    EXPECT_EQ(m->globalFlags(i), rows[i].flags);
    EXPECT_EQ(m->global(i), rows[i].value);
  }
  std::uint32_t index;
  EXPECT_FALSE(m->findGlobal(name("y"), index));

  // The same name again: the map is re-pointed, the old global stays.
  EXPECT_EQ(m->addGlobal(name("x"), kGlobalDeclared, Value::fromInt(1)), 3u);
  ASSERT_TRUE(m->findGlobal(name("x"), index));
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(m->globalCount(), 4u);
}

TEST_F(VModuleTest, GlobalsAreCountedAndReleasedWithTheModule) {
  RefPtr<VClass> c(new VClass(modeler_, nullptr, "Thing"));
  // The last release of an instance runs this hook, so it is set before any counted pointer can
  // drop one.
  c->ops().destroy = &VClass::destroyInstance;
  RefPtr<Reference> a(c->newInstance());
  RefPtr<Reference> b(c->newInstance());
  {
    RefPtr<VModule> m(new VModule(modeler_, "m"));
    const std::uint32_t g = m->addGlobal(name("g"), kGlobalDeclared, Value::fromReference(a.get()));
    EXPECT_EQ(a->refCount(), 2u);
    // Overwriting the slot gives up the count on a (2 to 1) and takes one on b (1 to 2).
    m->storeGlobal(g, Value::fromReference(b.get()));
    EXPECT_EQ(a->refCount(), 1u);
    EXPECT_EQ(b->refCount(), 2u);
    // The init function is counted like a global. When the module goes, it has to release both a
    // and b to bring each back to 1.
    m->setInitFunction(a.get());
    EXPECT_EQ(a->refCount(), 2u);
  }
  EXPECT_EQ(a->refCount(), 1u);
  EXPECT_EQ(b->refCount(), 1u);
}

TEST_F(VModuleTest, ReadOnlyGlobalsRefuseAssignment) {
  RefPtr<VModule> m(new VModule(modeler_, "shapes"));
  const std::uint32_t f = m->addGlobal(name("area"), kGlobalReadOnly, Value::fromInt(1));
  try {
    // The store has to throw before it touches the slot: the value read after the catch is still
    // 1.
    m->storeGlobal(f, Value::fromInt(2));
    ADD_FAILURE() << "read-only global assigned";
  } catch (const ModelerError& e) {
    EXPECT_STREQ(e.what(),
                 "The class, function or global variable 'area' for the module 'shapes' is "
                 "readonly and cannot be modified.");
  }
  EXPECT_EQ(m->global(f), Value::fromInt(1));
  const std::uint32_t x = m->addGlobal(name("x"), kGlobalAssigned, Value::nil());
  m->storeGlobal(x, Value::fromInt(2));
  EXPECT_EQ(m->global(x), Value::fromInt(2));
}

}  // namespace
}  // namespace vorlan
