#include "modeler/runtime/StringMethods.h"

namespace vorlan {

void installStringMethods(VModeler&) {}

}  // namespace vorlan
