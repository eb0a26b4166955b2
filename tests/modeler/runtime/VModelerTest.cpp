#include "modeler/runtime/VModeler.h"

#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VString.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlan {
namespace v_modeler_test {

TEST(VModelerTest, CoreClassesInTheCoreModuleOrder) {
  const char* names[] = {
      "module", "ModuleIterator", "String", "StringBuilder", "CodeSegment", "UserFunction",
      "BuiltinFunction", "ExternalFunction", "Exception", "StackTraceElement", "Range",
      "RangeIterator", "VariadicVector", "Enum", "EnumIterator", "Map", "MapEmptyIterator",
      "MapUniformBoolZeroBasedIterator", "MapUniformIntZeroBasedIterator",
      "MapUniformDoubleZeroBasedIterator", "MapUniformRefZeroBasedIterator",
      "MapUniformBoolOneBasedIterator", "MapUniformIntOneBasedIterator",
      "MapUniformDoubleOneBasedIterator", "MapUniformRefOneBasedIterator",
      "MapValueVectorIterator", "MapTreeMapIterator"};
  static_assert(std::size(names) == kCoreClassCount);
  VModeler m;
  for (std::size_t i = 0; i < kCoreClassCount; ++i) {
    const auto c = static_cast<CoreClass>(i);
    EXPECT_EQ(coreClassName(c), names[i]);
    EXPECT_EQ(m.coreClass(c).name(), names[i]);
    EXPECT_EQ(m.coreClass(c).vclass(), &m.metaclass());
  }
  EXPECT_EQ(&m.stringClass(), &m.coreClass(CoreClass::String));
  EXPECT_EQ(&m.mapClass(), &m.coreClass(CoreClass::Map));
  EXPECT_EQ(m.metaclass().name(), "type");
}

TEST(VModelerTest, StringClassesAreInstalledBeforeInterning) {
  VModeler m;
  EXPECT_NE(m.stringClass().ops().destroy, nullptr);
  EXPECT_NE(m.coreClass(CoreClass::StringBuilder).ops().destroy, nullptr);
  EXPECT_EQ(m.nilText()->vclass(), &m.stringClass());
  EXPECT_EQ(m.trueText()->view(), "true");
  RefPtr<VString> s(VString::fromText(&m.stringClass(), "caf\xC3\xA9"));
  EXPECT_EQ(valueText(Value::fromReference(s.get())), "caf\xC3\xA9");
  EXPECT_EQ(Value::fromReference(s.get()).typeName(), "String");
}

// A resource that records its closing and, like the io streams, leaves the
// modeler's list itself when it closes.
struct Handle : Reference {
  Handle(VClass* cls, VModeler& modeler, std::string* log, char name)
      : Reference(cls), modeler(modeler), log(log), name(name) {}
  VModeler& modeler;
  std::string* log;
  char name;
};

bool closeHandle(Reference* self) {
  auto* h = static_cast<Handle*>(self);
  h->log->push_back(h->name);
  h->modeler.unregisterNativeResource(self);
  return true;
}

TEST(VModelerTest, NativeResourcesCloseByKindInRegistrationOrder) {
  VModeler m;
  RefPtr<VClass> cls(new VClass(m, nullptr, "Handle"));
  cls->ops().exit = closeHandle;
  std::string log;
  Handle a(cls.get(), m, &log, 'a'), b(cls.get(), m, &log, 'b'), c(cls.get(), m, &log, 'c'),
      d(cls.get(), m, &log, 'd');
  m.registerNativeResource(&a, 1);
  m.registerNativeResource(&b, 2);
  m.registerNativeResource(&c, 1);
  m.registerNativeResource(&d, 1);
  m.unregisterNativeResource(&c);
  m.unregisterNativeResource(&c);  // no longer listed: nothing happens
  EXPECT_EQ(m.nativeResourceCount(), 3u);

  m.closeNativeResources(1);
  EXPECT_EQ(log, "ad");
  EXPECT_EQ(m.nativeResourceCount(), 1u);
  m.closeNativeResources(0);
  EXPECT_EQ(log, "adb");
  EXPECT_EQ(m.nativeResourceCount(), 0u);
}

TEST(VModelerTest, UnregisteringRemovesTheMostRecentEntryOfAnObject) {
  VModeler m;
  RefPtr<VClass> cls(new VClass(m, nullptr, "Handle"));
  cls->ops().exit = closeHandle;
  std::string log;
  Handle a(cls.get(), m, &log, 'a');
  m.registerNativeResource(&a, 1);
  m.registerNativeResource(&a, 2);
  m.unregisterNativeResource(&a);
  m.closeNativeResources(2);  // the kind-2 entry was the one removed
  EXPECT_EQ(log, "");
  m.closeNativeResources(1);
  EXPECT_EQ(log, "a");
}

// Writes "+<name><kind>" and "-<name><kind>" for every notification.
class LoggingListener final : public VModeler::NativeResourceListener {
public:
  explicit LoggingListener(std::string* log) : log_(log) {}
  void resourceRegistered(Reference* object, int kind) override { write('+', object, kind); }
  void resourceUnregistered(Reference* object, int kind) override { write('-', object, kind); }

private:
  void write(char sign, Reference* object, int kind) {
    *log_ += sign;
    *log_ += static_cast<Handle*>(object)->name;
    *log_ += std::to_string(kind);
    *log_ += ' ';
  }
  std::string* log_;
};

TEST(VModelerTest, ListenersHearEveryEntryThatJoinsOrLeaves) {
  VModeler m;
  RefPtr<VClass> cls(new VClass(m, nullptr, "Handle"));
  cls->ops().exit = closeHandle;
  std::string closed;
  std::string first;
  std::string second;
  LoggingListener one(&first);
  LoggingListener two(&second);
  Handle a(cls.get(), m, &closed, 'a'), b(cls.get(), m, &closed, 'b'), c(cls.get(), m, &closed, 'c');
  m.addNativeResourceListener(one);
  m.registerNativeResource(&a, 1);
  m.addNativeResourceListener(two);
  m.registerNativeResource(&b, 2);
  m.registerNativeResource(&c, 1);
  m.unregisterNativeResource(&b);
  m.unregisterNativeResource(&b);  // not listed: nobody is told
  m.closeNativeResources(1);
  m.removeNativeResourceListener(one);
  m.registerNativeResource(&b, 2);
  m.closeNativeResources(0);
  EXPECT_EQ(closed, "acb");
  EXPECT_EQ(first, "+a1 +b2 +c1 -b2 -a1 -c1 ");
  EXPECT_EQ(second, "+b2 +c1 -b2 -a1 -c1 +b2 -b2 ");
  EXPECT_EQ(m.nativeResourceCount(), 0u);
}

bool failToClose(Reference* self) {
  auto* h = static_cast<Handle*>(self);
  h->log->push_back(h->name);
  throw ModelerError("Cannot close " + std::string(1, h->name));
}

TEST(VModelerTest, AFailedCloseStopsTheWalkAndItsEntryStaysOut) {
  VModeler m;
  RefPtr<VClass> stubborn(new VClass(m, nullptr, "Stubborn"));
  stubborn->ops().exit = failToClose;
  RefPtr<VClass> plain(new VClass(m, nullptr, "Handle"));
  plain->ops().exit = closeHandle;
  std::string log;
  Handle a(plain.get(), m, &log, 'a'), b(stubborn.get(), m, &log, 'b'),
      c(plain.get(), m, &log, 'c');
  m.registerNativeResource(&a, 1);
  m.registerNativeResource(&b, 1);
  m.registerNativeResource(&c, 1);
  try {
    m.closeNativeResources(0);
    ADD_FAILURE() << "no error";
  } catch (const ModelerError& e) {
    EXPECT_STREQ(e.what(), "Cannot close b");
  }
  EXPECT_EQ(log, "ab");
  EXPECT_EQ(m.nativeResourceCount(), 1u);
  m.closeNativeResources(1);
  EXPECT_EQ(log, "abc");
  EXPECT_EQ(m.nativeResourceCount(), 0u);
}

}  // namespace
}  // namespace vorlan
