#include "modeler/runtime/VmCustomization.h"

namespace vorlan {

VmCustomization::~VmCustomization() = default;

void VmCustomization::install(VModeler&) {}

}  // namespace vorlan
