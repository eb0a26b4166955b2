#include "modeler/runtime/VmCustomization.h"

namespace vorlan {

VmCustomization::~VmCustomization() = default;

void VmCustomization::install(VModeler&) {}

void VmCustomization::bindModule(VModule&, ModuleCompiler&) {}

void VmCustomization::prepareModule(VModule&) {}

}  // namespace vorlan
