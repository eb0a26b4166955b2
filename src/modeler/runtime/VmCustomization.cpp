#include "modeler/runtime/VmCustomization.h"

namespace vorlan {

VmCustomization::~VmCustomization() = default;

std::int32_t VmCustomization::identityCode() const noexcept { return 0; }

void VmCustomization::install(VModeler&) {}

void VmCustomization::bindModule(VModule&, ModuleCompiler&) {}

void VmCustomization::prepareModule(VModule&) {}

}  // namespace vorlan
