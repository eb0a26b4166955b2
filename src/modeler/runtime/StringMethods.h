// The methods of the core class "String".
#pragma once

namespace vorlan {

class VModeler;

// Registers the String methods on the modeler's "String" class.
void installStringMethods(VModeler& modeler);

}  // namespace vorlan
