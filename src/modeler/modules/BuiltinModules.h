// The registry of builtin modules: the modules a modeler makes on demand,
// by name, the first time something asks for them.
//
// Each builtin module has one factory in a static table (BuiltinModules.cpp).
// A module once made is registered with the modeler (VModeler::registerModule)
// and found there by every later request, so each modeler holds at most one
// instance of each builtin module.
#pragma once

#include <string_view>

namespace vorlan {

class VModeler;
class VModule;

// The module registered in `modeler` under `name`; when there is none, the
// module made by the factory of that name, registered first. Throws
// ModelerError "No builtin module with the name '<name>' exists." when no
// factory has that name.
VModule& loadBuiltinModule(VModeler& modeler, std::string_view name);

}  // namespace vorlan
