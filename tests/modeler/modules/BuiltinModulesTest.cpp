#include "modeler/modules/BuiltinModules.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "modeler/modules/CharsetModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"

namespace vorlan {
namespace {

std::string loadError(VModeler& modeler, std::string_view name) {
  try {
    loadBuiltinModule(modeler, name);
  } catch (const ModelerError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(BuiltinModulesTest, ModuleIsMadeOnceAndRegistered) {
  VModeler modeler;
  EXPECT_EQ(modeler.findModule("charset"), nullptr);
  VModule& first = loadBuiltinModule(modeler, "charset");
  EXPECT_EQ(first.name(), "charset");
  EXPECT_NE(dynamic_cast<CharsetModule*>(&first), nullptr);
  EXPECT_EQ(modeler.findModule("charset"), &first);
  EXPECT_EQ(first.refCount(), 1u);  // the modeler's reference only
  EXPECT_EQ(&loadBuiltinModule(modeler, "charset"), &first);
  EXPECT_EQ(&getCharsetModule(modeler), &first);
  EXPECT_EQ(first.refCount(), 1u);
}

TEST(BuiltinModulesTest, EachModelerHasItsOwnModule) {
  VModeler one;
  VModeler two;
  CharsetModule& first = getCharsetModule(one);
  CharsetModule& second = getCharsetModule(two);
  EXPECT_NE(&first, &second);
  EXPECT_EQ(&first.modeler(), &one);
  EXPECT_EQ(&second.modeler(), &two);
}

// A module already registered under the name is what the registry returns.
TEST(BuiltinModulesTest, RegisteredModuleComesFirst) {
  VModeler modeler;
  const RefPtr<VModule> own(new VModule(modeler, "charset"));
  modeler.registerModule(*own);
  EXPECT_EQ(&loadBuiltinModule(modeler, "charset"), own.get());
}

TEST(BuiltinModulesTest, UnknownNamesAreRefused) {
  VModeler modeler;
  struct Row {
    std::string_view name;
    const char* message;
  };
  const Row rows[] = {
      {"json", "No builtin module with the name 'json' exists."},
      {"Charset", "No builtin module with the name 'Charset' exists."},
      {"", "No builtin module with the name '' exists."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(loadError(modeler, row.name), row.message);
    EXPECT_EQ(modeler.findModule(row.name), nullptr);
  }
}

}  // namespace
}  // namespace vorlan
