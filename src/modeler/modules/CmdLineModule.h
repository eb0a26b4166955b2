// The builtin module "cmdline": program globals set from variable=value arguments.
//
// A program is parameterized from the command line without being edited:
// the runner hands each argument, in order, to assignArgument, which sets a
// global of the program's main module before the program's functions run.
// The module itself declares nothing; a program that uses it gets an empty
// module.
//
// A value text is typed as follows. Without "," or ":" it is a scalar: an
// integer literal, a floating literal, true, false, nil, or else the text
// itself as a String. Number literals are strict: an optional "-" (never
// "+"), no leading zero before further digits, at least one digit on each
// side of ".", an optional exponent; white-space bytes may surround them. So
// "+1", "01", ".5", "1." and "inf" stay Strings. With "," or ":" the text is
// a map: its comma-separated items are appended as a list, and key:value
// items set their key (an integer key when the key text is an integer
// literal, else a String key).
#pragma once

#include "modeler/runtime/VModule.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class VMap;
class VModeler;
class VString;

class CmdLineModule final : public VModule {
public:
  // An empty module named "cmdline". Count 0: the module registry takes the
  // first reference.
  explicit CmdLineModule(VModeler& modeler);

  // Splits `argument` at every "=" and assigns the value to the global of
  // `mainModule` named by the first piece: an existing global becomes an
  // assigned one (kGlobalAssigned) holding the new value, an unknown name is
  // added as one. Throws ModelerError:
  //   "Invalid argument format for '<argument>'. Expected format: variable=value."
  //     unless there are exactly two pieces;
  //   "A valid variable name is expected for the argument '<argument>'."
  //     unless the name is an identifier (keywords are not excluded);
  //   "Cannot assign the variable '<name>' from the command line: this name is already
  //   reserved by a use statement, a class, a function or a global variable."
  //     when the global is read-only (kGlobalReadOnly).
  // The module is left unchanged when it throws.
  void assignArgument(VModule& mainModule, const VString& argument);

  // The scalar a value text stands for (see the file comment); a String
  // value is `text` itself.
  HeldValue parseValue(VString& text) const;
  // A new map of the comma-separated items of `text`. An item without ":"
  // is appended (a nil item appends nothing); "key:value" sets the key
  // (parts after a second ":" are ignored; a nil value stores nothing).
  RefPtr<VMap> parseCollection(const VString& text) const;
};

// The modeler's module "cmdline", made through the builtin-module registry
// on first use.
CmdLineModule& getCmdLineModule(VModeler& modeler);

}  // namespace vorlan
