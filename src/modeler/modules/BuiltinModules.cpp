/*
 * Fills a modeler's registry of builtin modules from a fixed table and finds a module by name.
 * Registration hands over names and factories without creating any module; a factory runs only
 * when the modeler asks for an instance. A lookup tries the modules the modeler already has before
 * it turns to the registry.
 */
#include "modeler/modules/BuiltinModules.h"

#include "modeler/modules/CharsetModule.h"
#include "modeler/modules/CmdLineModule.h"
#include "modeler/modules/CsvModule.h"
#include "modeler/modules/DateTimeModule.h"
#include "modeler/modules/DisModule.h"
#include "modeler/modules/GeoDataModule.h"
#include "modeler/modules/HttpModule.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/JsonModule.h"
#include "modeler/modules/MathModule.h"
#include "modeler/modules/RandomModule.h"
#include "modeler/modules/XlsxModule.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"

namespace vorlan {

namespace {

// A new module of type M for `modeler`, count 0.
template <class M>
VModule* createModule(VModeler& modeler) {
  // Returning the base pointer gives every instantiation the same function type, so factories of
  // different module classes fit in one table.
  return new M(modeler);
}

// The views point at string literals, which live as long as the program.
struct BuiltinModuleRow {
  std::string_view name;
  std::string_view alias;  // empty: none
  VModeler::BuiltinModuleFactory create;  // null: not provided by this build
};

// One line per builtin module, in registration order: its name, its alias
// and createModule<its module class>.
constexpr BuiltinModuleRow kBuiltinModules[] = {
    {"charset", "", &createModule<CharsetModule>},
    {"io", "", &createModule<IOModule>},
    {"dis", "", &createModule<DisModule>},
    {"math", "", &createModule<MathModule>},
    {"datetime", "", &createModule<DateTimeModule>},
    {"random", "", &createModule<RandomModule>},
    {"cmdline", "", &createModule<CmdLineModule>},
    {"json", "", &createModule<JsonModule>},
    {"csv", "", &createModule<CsvModule>},
    {"xlsx", "", &createModule<XlsxModule>},
    {"geodata", "", &createModule<GeoDataModule>},
    {"http", "", &createModule<HttpModule>},
    {"vorlan", "corvane", &createModule<VorlanModule>},
};

}  // namespace

void registerBuiltinModules(VModeler& modeler) {
  for (const BuiltinModuleRow& row : kBuiltinModules) {
    modeler.registerBuiltinModule(row.name, row.alias, row.create);
  }
}

VModule& loadBuiltinModule(VModeler& modeler, std::string_view name) {
  // A module already present under this name wins over a builtin of the same name. Only a null
  // result leads to getBuiltinModule, which throws for an unknown name.
  if (VModule* loaded = modeler.findModule(name)) return *loaded;
  return modeler.getBuiltinModule(name);
}

}  // namespace vorlan
