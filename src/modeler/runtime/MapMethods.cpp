#include "modeler/runtime/MapMethods.h"

namespace vorlan {

void installMapMethods(VModeler&) {}

}  // namespace vorlan
