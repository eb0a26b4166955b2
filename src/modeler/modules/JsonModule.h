// The builtin module "json": JSON text from files, stream readers and
// Strings, and to files, stream writers and Strings.
//
// Module functions (arguments matched by count and exact class; a call that
// fits none of the forms raises the no-overload error):
//   parse(String fileName [, Charset charset] [, Map options])  charset "utf-8" by default
//   parse(StreamReader reader [, Map options])
//   deserialize(String text [, Map options])
//   dump(value, String fileName [, Charset charset] [, Map options])
//   dump(value, StreamWriter writer [, Map options])
//   serialize(value [, Map options])                          -> a new String
// A file is opened first (created or emptied by dump), then the options are
// read, then the text read or written; the file is closed when the call
// ends, also on failure. A stream reader or writer passed in stays open.
//
// Options, read by name from the option map in this order (other entries
// are ignored; a missing or nil entry keeps the default):
//   reader: allowInfinity, allowNaN, allowTrailingComma, allowComments,
//           allowExtraData, allowOverlongIntegers,
//           ignoreInvalidUnicodeEscapeSequences,
//           replaceInvalidUnicodeEscapeSequences, internProperties (true),
//           internStrings
//   writer: allowInfinity, allowNaN, skipInvalidKeys, indent
// A boolean option takes a boolean or the integer 0 or 1; indent takes
// false/0 (none), true/1 (four spaces) or a String (the indent unit itself).
#pragma once

#include <string_view>

#include "modeler/runtime/VModule.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class VAbstractReader;
class VMap;
class VModeler;
class VString;

class JsonModule final : public VModule {
 public:
  // The module "json" with its four functions. Count 0: the module
  // registry takes the first reference.
  explicit JsonModule(VModeler& modeler);

  // One value read from `reader` (left open) with the reader options of
  // `options` when given.
  static HeldValue parse(VAbstractReader& reader, const VMap* options = nullptr);
  // The JSON text of `value` with the writer options of `options` when
  // given, as a new String (count 0).
  VString* serialize(const Value& value, const VMap* options = nullptr);
};

// The option `name` of `options`: a boolean, or the integer 0 or 1; a
// missing or nil entry gives `defaultValue`. Otherwise throws ModelerError
// "A boolean is expected for the option '<name>' but a value of type <type>
// was provided.".
bool readBoolOption(const VMap& options, std::string_view name, bool defaultValue);

// The option "indent" of `options`: null for none (missing, nil, false or
// 0), the String "    " interned in the modeler's table for true or 1, a
// String itself. Otherwise throws ModelerError "A boolean or a string is
// expected for the option 'indent' but a value of type <type> was
// provided.". The result is borrowed from the map or the table.
VString* readIndentOption(const VMap& options);

// The modeler's module "json", made through the builtin-module registry on
// first use.
JsonModule& getJsonModule(VModeler& modeler);

}  // namespace vorlan
