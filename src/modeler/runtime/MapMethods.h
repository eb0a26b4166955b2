// The methods of the core class "Map" and the members of "Range".
#pragma once

namespace vorlan {

class VModeler;

// Registers the Map methods and the Range members on the core classes.
void installMapMethods(VModeler& modeler);

}  // namespace vorlan
