/*
 * Reads and writes JSON for modeler programs, from files, open streams and Strings. Each native
 * entry checks the argument count and classes, matches the optional trailing arguments, and gets a
 * text reader or writer from the io module. Reading then goes through JsonModule::parse and
 * writing through one shared helper; both apply the options before the first value is handled.
 * Results are held while they are built and handed over without a reference at the end. The two
 * option readers at the end turn entries of an options map into settings.
 */
#include "modeler/modules/JsonModule.h"

#include <cstdint>
#include <string>

#include "modeler/modules/CharsetModule.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/JsonReader.h"
#include "modeler/modules/JsonWriter.h"
#include "modeler/modules/NativeBinding.h"
#include "modeler/modules/TextReaders.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

// The value of `name` in `options`; nil when absent.
Value jsonOptionValue(const VMap& options, std::string_view name) {
  VModeler& modeler = options.vclass()->modeler();
  // Keys are looked up as interned Strings. An entry that is present but nil gives the same result
  // as a missing one, so both mean the default to the option readers.
  return options.get(Value::fromReference(modeler.intern(name)));
}

// Hands a held result over as a native result: the same value with no
// reference of its own (a new object's state).
Value jsonHandOver(HeldValue& held) {
  const Value v = held.get();
  // The extra reference must be counted before `held` lets go, or a new object would be destroyed
  // there. For a new map held once, the count goes from 1 to 2 here, back to 1 when `held` is
  // cleared, and to 0 with disown, which does not destroy it.
  retainValue(v);
  held.set(Value::nil());
  // Values such as nil and integers have no count to give up and pass through unchanged.
  if (v.isReference()) v.asReference()->disown();
  return v;
}

template <class T>
T& jsonObjectAt(const Value* arguments, std::int64_t i) {
  // Unchecked: the class of argument `i` must have been compared before.
  return *static_cast<T*>(arguments[i].asReference());
}

// The classes the functions accept, each compared by identity.
struct JsonClasses {
  // Built anew in each call. Asking for the charset and io modules creates them if this is their
  // first use. The pointers are borrowed; the modeler and its modules keep the classes.
  explicit JsonClasses(VModeler& modeler)
      : string(&modeler.stringClass()),
        map(&modeler.mapClass()),
        charset(&getCharsetModule(modeler).charsetClass()),
        streamReader(getIoModule(modeler).ioClass(IoClass::StreamReader)),
        streamWriter(getIoModule(modeler).ioClass(IoClass::StreamWriter)) {}
  const VClass* string;
  const VClass* map;
  const VClass* charset;
  const VClass* streamReader;
  const VClass* streamWriter;
};

// What the arguments after the source or target are: [Charset] [Map].
struct JsonTail {
  // Null in either field means that the argument was not given.
  const Charset* charset = nullptr;
  const VMap* options = nullptr;
};

// Matches arguments [first, count) against "[Charset] [Map]" (the charset
// only when `charsetAllowed`); false when they fit no form.
bool jsonMatchTail(const JsonClasses& c, const Value* arguments, std::int64_t first, std::int64_t count,
               bool charsetAllowed, JsonTail& tail) {
  // Walks the arguments once, in fixed order. For (path, charset, map) with first 1 and count 3,
  // `i` goes 1, 2, 3 and the match succeeds. For (path, map, charset) the charset test fails at 1,
  // the map moves `i` to 2, and 2 is not 3, so it fails.
  std::int64_t i = first;
  if (i < count && charsetAllowed && arguments[i].isInstanceOf(c.charset)) {
    tail.charset = &jsonObjectAt<Charset>(arguments, i);
    ++i;
  }
  if (i < count && arguments[i].isInstanceOf(c.map)) {
    tail.options = &jsonObjectAt<VMap>(arguments, i);
    ++i;
  }
  // Something left over, such as a second map, is a mismatch. `tail` may be partly filled by then,
  // so it counts only after true.
  return i == count;
}

const Charset& jsonCharsetOrUtf8(VModeler& modeler, const JsonTail& tail) {
  if (tail.charset != nullptr) return *tail.charset;
  // JSON files default to UTF-8, so the entries pass a charset explicitly instead of using the
  // openRead and openWrite forms that take the charset module's default.
  return getCharsetModule(modeler).lookup("utf-8");
}

[[noreturn]] void jsonNoOverload(const BuiltinFunction& f, const Value* arguments,
                             std::int64_t count) {
  throwNoOverload(f.name()->view(), arguments, static_cast<std::size_t>(count));
}

// Reads one value with a reader over `source`; the reader's own references
// are gone before the result is handed over.
Value jsonReadFrom(VAbstractReader& source, const VMap* options) {
  // Kept in a HeldValue so that a new object survives until jsonHandOver takes it.
  HeldValue result = JsonModule::parse(source, options);
  return jsonHandOver(result);
}

void jsonParseEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const auto& f = *static_cast<BuiltinFunction*>(function);
  VModeler& modeler = f.module().modeler();
  const JsonClasses c(modeler);
  JsonTail tail;
  // The count is tested first, so arguments[0] is not read in an empty call. A String here is a
  // path; the text itself goes to deserialize.
  if (count >= 1 && count <= 3 && arguments[0].isInstanceOf(c.string) &&
      jsonMatchTail(c, arguments, 1, count, true, tail)) {
    const Charset& charset = jsonCharsetOrUtf8(modeler, tail);
    // This RefPtr has the only reference taken here, so the file reader is released on return and
    // also when parsing throws.
    const RefPtr<VStreamReader> file(
        getIoModule(modeler).openRead(jsonObjectAt<VString>(arguments, 0), charset));
    *out = jsonReadFrom(*file, tail.options);
    return;
  }
  // A first argument cannot be both a String and a StreamReader, so jsonMatchTail runs at most
  // once per call and `tail` is still empty here. No Charset is accepted, since the reader already
  // has its decoder. The reader stays the caller's and is not closed here.
  if (count >= 1 && count <= 2 && arguments[0].isInstanceOf(c.streamReader) &&
      jsonMatchTail(c, arguments, 1, count, false, tail)) {
    *out = jsonReadFrom(jsonObjectAt<VStreamReader>(arguments, 0), tail.options);
    return;
  }
  jsonNoOverload(f, arguments, count);
}

void jsonDeserializeEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const auto& f = *static_cast<BuiltinFunction*>(function);
  VModeler& modeler = f.module().modeler();
  const JsonClasses c(modeler);
  JsonTail tail;
  // The String is the JSON text, as in deserialize("[1]"), so a Charset has nothing to decode and
  // makes the call fit no overload.
  if (count >= 1 && count <= 2 && arguments[0].isInstanceOf(c.string) &&
      jsonMatchTail(c, arguments, 1, count, false, tail)) {
    const RefPtr<VStringReader> reader(
        getIoModule(modeler).newStringReader(jsonObjectAt<VString>(arguments, 0)));
    *out = jsonReadFrom(*reader, tail.options);
    return;
  }
  jsonNoOverload(f, arguments, count);
}

// Leaves flushing and closing to the caller: dump closes a file it opened itself, and serialize
// takes the text from its string writer. Without options the JsonWriter keeps its own defaults.
void jsonWriteTo(VAbstractWriter& target, const Value& value, const VMap* options) {
  JsonWriter writer(target);
  if (options != nullptr) writer.applyOptions(*options);
  writer.write(value);
}

void jsonDumpEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const auto& f = *static_cast<BuiltinFunction*>(function);
  VModeler& modeler = f.module().modeler();
  const JsonClasses c(modeler);
  JsonTail tail;
  // Argument 0 is the value to write and may be of any class, so only the target at 1 is tested
  // and the tail starts at 2. The largest form is (value, path, charset, map), which makes 4.
  if (count >= 2 && count <= 4 && arguments[1].isInstanceOf(c.string) &&
      jsonMatchTail(c, arguments, 2, count, true, tail)) {
    const Charset& charset = jsonCharsetOrUtf8(modeler, tail);
    // Opening empties an existing file, so it comes after the arguments have matched: a call that
    // fits no overload leaves the file as it was.
    const RefPtr<VStreamWriter> file(
        getIoModule(modeler).openWrite(jsonObjectAt<VString>(arguments, 1), charset));
    jsonWriteTo(*file, arguments[0], tail.options);
    // Closed here so that a failure to write the rest of the text is
    // reported; after a failure the release closes it, dropping its errors.
    file->close();
    *out = Value::nil();
    return;
  }
  if (count >= 2 && count <= 3 && arguments[1].isInstanceOf(c.streamWriter) &&
      jsonMatchTail(c, arguments, 2, count, false, tail)) {
    // The caller's writer is neither flushed nor closed by this entry, so more text can follow the
    // value.
    jsonWriteTo(jsonObjectAt<VStreamWriter>(arguments, 1), arguments[0], tail.options);
    *out = Value::nil();
    return;
  }
  jsonNoOverload(f, arguments, count);
}

void jsonSerializeEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const auto& f = *static_cast<BuiltinFunction*>(function);
  auto& json = static_cast<JsonModule&>(f.module());
  const JsonClasses c(json.modeler());
  JsonTail tail;
  // The value may be of any class, so only the count and the optional map decide; serialize() and
  // serialize(value, 5) both end in the no-overload error.
  if (count >= 1 && count <= 2 && jsonMatchTail(c, arguments, 1, count, false, tail)) {
    *out = Value::fromReference(json.serialize(arguments[0], tail.options));
    return;
  }
  jsonNoOverload(f, arguments, count);
}

}  // namespace

// The entries find their module through the function object, and jsonSerializeEntry casts it to
// JsonModule, so they must be registered on this module.
JsonModule::JsonModule(VModeler& modeler) : VModule(modeler, "json") {
  registerModuleFunction(*this, "parse", &jsonParseEntry);
  registerModuleFunction(*this, "deserialize", &jsonDeserializeEntry);
  registerModuleFunction(*this, "dump", &jsonDumpEntry);
  registerModuleFunction(*this, "serialize", &jsonSerializeEntry);
}

// Options must be set before read, which does the whole parse. The HeldValue keeps the result
// alive after the local JsonReader is gone.
HeldValue JsonModule::parse(VAbstractReader& reader, const VMap* options) {
  JsonReader json(reader);
  if (options != nullptr) json.applyOptions(*options);
  return json.read();
}

VString* JsonModule::serialize(const Value& value, const VMap* options) {
  const RefPtr<VStringWriter> target(
      new VStringWriter(getIoModule(modeler()).ioClass(IoClass::StringWriter)));
  jsonWriteTo(*target, value, options);
  // The view points into the text of `target`, so the writer must stay alive until the new String
  // has been made from it.
  const std::string_view text = target->text();
  return modeler().coreModule().newStringFromBytes(text.data(), text.data() + text.size());
}

bool readBoolOption(const VMap& options, std::string_view name, bool defaultValue) {
  const Value v = jsonOptionValue(options, name);
  // A missing or nil entry takes the default and is no error.
  if (v.isNil()) return defaultValue;
  // Besides booleans, the integers 0 and 1 are accepted as false and true; 2 falls through to the
  // error, whose message then names the integer type.
  if (v.isIntegerKind() && v.payload <= 1) return v.payload == 1;
  std::string message = "A boolean is expected for the option '";
  message.append(name).append("' but a value of type ");
  message.append(v.typeName()).append(" was provided.");
  throw ModelerError(message);
}

// Null stands for a missing, nil, false or 0 entry. No reference is counted for the caller, so a
// String taken from the map must be retained if it is to outlive its entry.
VString* readIndentOption(const VMap& options) {
  const Value v = jsonOptionValue(options, "indent");
  if (v.isNil()) return nullptr;
  if (v.isIntegerKind() && v.payload <= 1) {
    if (v.payload == 0) return nullptr;
    // True or 1 selects four spaces for each step; a String option below replaces them with its
    // own text.
    return options.vclass()->modeler().intern("    ");
  }
  if (v.isInstanceOf(&options.vclass()->modeler().stringClass())) {
    return static_cast<VString*>(v.asReference());
  }
  std::string message =
      "A boolean or a string is expected for the option 'indent' but a value of type ";
  message.append(v.typeName()).append(" was provided.");
  throw ModelerError(message);
}

JsonModule& getJsonModule(VModeler& modeler) {
  // The cast relies on the registry giving a JsonModule for this name.
  return static_cast<JsonModule&>(modeler.getBuiltinModule("json"));
}

}  // namespace vorlan
