#include "modeler/runtime/VModeler.h"

#include "modeler/runtime/VString.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlan {
namespace {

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

}  // namespace
}  // namespace vorlan
