#include "modeler/modules/BuiltinModules.h"

#include <string>

#include "modeler/modules/CharsetModule.h"
#include "modeler/modules/IoModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"

namespace vorlan {

namespace {

// A new module of type M for `modeler`, count 0.
template <class M>
VModule* createModule(VModeler& modeler) {
  return new M(modeler);
}

struct BuiltinModuleFactory {
  std::string_view name;
  VModule* (*create)(VModeler& modeler);
};

// One line per builtin module: its name and createModule<its module class>.
constexpr BuiltinModuleFactory kFactories[] = {
    {"charset", &createModule<CharsetModule>},
    {"io", &createModule<IOModule>},
};

}  // namespace

VModule& loadBuiltinModule(VModeler& modeler, std::string_view name) {
  if (VModule* loaded = modeler.findModule(name)) return *loaded;
  for (const BuiltinModuleFactory& factory : kFactories) {
    if (factory.name != name) continue;
    const RefPtr<VModule> module(factory.create(modeler));
    modeler.registerModule(*module);
    return *module;  // the modeler keeps it
  }
  throw ModelerError("No builtin module with the name '" + std::string(name) + "' exists.");
}

}  // namespace vorlan
