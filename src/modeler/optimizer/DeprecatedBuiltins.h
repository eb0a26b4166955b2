// The global functions of the older form of the modeling language, which a
// module receives when its leading pragmas include "usedeprecated": string
// functions (split, toString, toInt, toDouble, trim, length, substring,
// startsWith, endsWith, lowerCase, upperCase, replace), file and console
// streams (openRead, openWrite, openAppend, eof, close, readInt,
// readDouble, readString, readln, print, println), maps (add, keys, values,
// count), error, and the optimizer functions setValue, getValue,
// getSolutionStatus, computeInconsistency and setObjectiveBound.
//
// Their current forms are methods of the String and Map classes, of the io
// module's readers and writers and of the optimizer module's objects; these
// functions check their arguments with the older messages (count first,
// then the arguments from the first on) and forward to those operations.
// Every one is a BuiltinFunction of the module it is installed into, kept
// as a read-only global of that module.
#pragma once

#include <string_view>

#include "modeler/runtime/NativeFunction.h"

namespace vorlan {

class VModule;

// Does nothing unless the module's use-deprecated flag is set; otherwise
// runs registerGlobalBuiltin for each of the 33 functions in order. The
// optimizer customization calls it last when it prepares a module, after
// print, println and the modeling functions, so the deprecated print and
// println (and count and length) replace those values in place.
void installDeprecatedFunctions(VModule& module);

// Makes a function `name` of `module` with `entry` and stores it as the
// module's global of that name: an existing global keeps its index and
// kind and gets the function as its value; otherwise a new read-only
// global is declared.
void registerGlobalBuiltin(VModule& module, std::string_view name, BuiltinEntry entry);

}  // namespace vorlan
