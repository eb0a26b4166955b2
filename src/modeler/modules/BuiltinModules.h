// The registry of builtin modules: the modules a modeler makes on demand,
// by name, the first time something asks for them.
//
// registerBuiltinModules (declared with the modeler, VModeler.h) lists every
// builtin module of the language in its fixed order, each with the factory
// of its module class; a module this build does not provide yet is listed
// without a factory and behaves as an unknown name. The modeler keeps the
// instances (VModeler::getBuiltinModule), so each modeler holds at most one
// instance of each builtin module.
#pragma once

#include <string_view>

namespace vorlan {

class VModeler;
class VModule;

// The module registered in `modeler` under `name`; when there is none, the
// builtin module of that name (VModeler::getBuiltinModule). Throws
// ModelerError "No builtin module with the name '<name>' exists." when the
// registry has no such module.
VModule& loadBuiltinModule(VModeler& modeler, std::string_view name);

}  // namespace vorlan
