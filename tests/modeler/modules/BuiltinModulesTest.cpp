/*
 * Checks how a modeler supplies its builtin modules: each is built from a registry entry when
 * first asked for and then kept in the modeler's tables. Loading by name returns whatever module
 * is registered under that name, whereas the typed accessor insists on the real builtin class. The
 * tests use separate modelers, since the tables belong to one modeler and are not shared.
 */
#include "modeler/modules/BuiltinModules.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "modeler/modules/CharsetModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace builtin_modules_test {

// Returns a fixed text when loading succeeds, so an unexpected success shows up as a mismatch in
// the comparison.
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
  EXPECT_EQ(first.refCount(), 2u);  // the modeler's builtin and loaded tables only
  // Loading again and using the typed accessor both find the existing object. The count checked
  // below stays at 2 because they return plain references and register nothing twice.
  EXPECT_EQ(&loadBuiltinModule(modeler, "charset"), &first);
  EXPECT_EQ(&getCharsetModule(modeler), &first);
  EXPECT_EQ(first.refCount(), 2u);
}

TEST(BuiltinModulesTest, EachModelerHasItsOwnModule) {
  VModeler one;
  VModeler two;
  CharsetModule& first = getCharsetModule(one);
  CharsetModule& second = getCharsetModule(two);
  // Both modelers are still alive, so different addresses do prove two separate modules.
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
  // Names are matched exactly, including upper and lower case, so Charset is as unknown as geo.
  struct Row {
    std::string_view name;
    const char* message;
  };
  const Row rows[] = {
      {"geo", "No builtin module with the name 'geo' exists."},
      {"Charset", "No builtin module with the name 'Charset' exists."},
      {"", "No builtin module with the name '' exists."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(loadError(modeler, row.name), row.message);
    // A refused load must not leave an entry behind under the requested name.
    EXPECT_EQ(modeler.findModule(row.name), nullptr);
  }
}

TEST(BuiltinModulesTest, RegistryListsEveryBuiltinModuleInOrder) {
  VModeler modeler;
  struct Row {
    std::string_view name;
    std::string_view alias;
    bool provided;
  };
  const Row rows[] = {
      {"charset", "", true},  {"io", "", true},       {"dis", "", true},
      {"math", "", true},     {"datetime", "", true},  {"random", "", true},
      {"cmdline", "", true},  {"json", "", true},      {"csv", "", true},
      {"xlsx", "", true},     {"geodata", "", true},   {"http", "", true},
      {"vorlan", "corvane", true},
  };
  const auto& registry = modeler.builtinModuleRegistry();
  // Stops the test on a size mismatch, because the loop below indexes rows by the registry's size.
  ASSERT_EQ(registry.size(), std::size(rows));
  for (std::size_t i = 0; i < registry.size(); ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(registry[i].name->view(), row.name);
    // Compares pointers, not text: interning gives one string object per text within a modeler.
    EXPECT_EQ(registry[i].name.get(), modeler.intern(row.name));
    // The alias is null for modules without one, which the table writes as an empty text.
    EXPECT_EQ(registry[i].alias ? registry[i].alias->view() : "", row.alias) << row.name;
    EXPECT_EQ(registry[i].factory != nullptr, row.provided) << row.name;
  }
  // Nothing is instantiated before it is asked for.
  EXPECT_EQ(modeler.findModule("charset"), nullptr);
  EXPECT_EQ(modeler.findModule("io"), nullptr);
}

// The typed accessors never hand out a module that merely has the name.
TEST(BuiltinModulesTest, TypedAccessorsReachTheBuiltinModuleBehindARegisteredName) {
  VModeler modeler;
  // Keeps the plain module alive after the accessor has displaced it, so the address comparison
  // below stays meaningful.
  const RefPtr<VModule> own(new VModule(modeler, "charset"));
  modeler.registerModule(*own);
  CharsetModule& charsets = getCharsetModule(modeler);
  EXPECT_NE(static_cast<VModule*>(&charsets), own.get());
  EXPECT_EQ(charsets.lookup("utf-8").name()->view(), "utf-8");
  // The accessor also takes over the name: later lookups and loads get the builtin module and no
  // longer the plain one registered above.
  EXPECT_EQ(modeler.findModule("charset"), &charsets);
  EXPECT_EQ(&loadBuiltinModule(modeler, "charset"), &charsets);
}

}  // namespace
}  // namespace vorlan
