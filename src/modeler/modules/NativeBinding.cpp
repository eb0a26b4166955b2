/*
 * Adds native classes, functions and constants to a module as read-only globals under interned
 * names, with registerModuleFunction wrapping its entry and then passing through
 * registerModuleConstant.
 */
#include "modeler/modules/NativeBinding.h"

#include <string>

#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"

namespace vorlan {

RefPtr<VClass> createBuiltinClass(VModule& module, std::string_view name, DestroyOp destroy,
                                  bool final, VClass* base) {
  VModeler& modeler = module.modeler();
  std::string qualified = module.name();
  qualified += '.';
  qualified += name;
  RefPtr<VClass> cls(base != nullptr ? new VClass(modeler, &module, *base, qualified)
                                     : new VClass(modeler, &module, qualified));
  // The destroy operation and the final flag are set before the class is published as a global.
  cls->ops().destroy = destroy;
  cls->setFinal(final);
  module.addGlobal(modeler.intern(name), kGlobalReadOnly, Value::fromReference(cls.get()));
  return cls;
}

std::uint32_t registerModuleFunction(VModule& module, std::string_view name, BuiltinEntry entry) {
  // This local reference keeps the new function alive until the module has counted the value
  // holding it.
  const RefPtr<BuiltinFunction> function(
      BuiltinFunction::create(module, qualifiedBuiltinName(module, name), entry));
  return registerModuleConstant(module, name, Value::fromReference(function.get()));
}

std::uint32_t registerModuleConstant(VModule& module, std::string_view name, const Value& value) {
  return module.addGlobal(module.modeler().intern(name), kGlobalReadOnly, value);
}

}  // namespace vorlan
