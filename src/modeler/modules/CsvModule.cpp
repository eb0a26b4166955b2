/*
 * Exposes CSV reading to programs as two classes and four functions. A call has its arguments
 * matched to a text source and an optional option map, and a parser is built from both. The
 * functions parse and deserialize run that parser to the end and keep its name and row maps, while
 * read and readString wrap the parser itself, so that rows come one per call. Views by column or
 * by name are derived from the row maps when first asked for. The objects hold a count on their
 * class, given back as the last step of their destructors.
 */
#include "modeler/modules/CsvModule.h"

#include <string>
#include <utility>

#include "modeler/modules/BuiltinModules.h"
#include "modeler/modules/CharsetModule.h"
#include "modeler/modules/CsvOptions.h"
#include "modeler/modules/CsvParser.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/NativeBinding.h"
#include "modeler/modules/TextReaders.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

// ---- options ----

namespace {

// Map keys are Values, so the key text is first interned in the modeler that the map's own class
// belongs to.
Value optionValue(const VMap& map, std::string_view key) {
  VModeler& modeler = map.vclass()->modeler();
  return map.get(Value::fromReference(modeler.intern(key)));
}

// Does not return, and the option readers rely on that: they cast or convert the value right after
// the call without a second test.
[[noreturn]] void refuseOption(std::string_view expected, std::string_view key, const Value& v) {
  throw ModelerError(std::string(expected) + " is expected for the option '" + std::string(key) +
                     "' but a value of type " + std::string(v.typeName()) + " was provided");
}

// The words are compared exactly, case included. Both line policies share one enum, so this
// function and shortLinePolicy are what keeps "fillMissingCols" out of the long policy and
// "ignoreCols" out of the short one.
CsvLinePolicy longLinePolicy(const VString& word) {
  const std::string_view w = word.view();
  if (w == "ignoreCols") return CsvLinePolicy::IgnoreCols;
  if (w == "addMissingCols") return CsvLinePolicy::AddMissingCols;
  if (w == "skipLine") return CsvLinePolicy::SkipLine;
  if (w == "throwError") return CsvLinePolicy::ThrowError;
  throw ModelerError(
      "Long line policy is not valid. Expected a value among 'ignoreCols', 'addMissingCols', "
      "'skipLine' or 'throwError', got '" +
      std::string(w) + "'.");
}

// An unknown word throws before anything is returned, so applyOptions leaves
// options.shortLinePolicy as it was.
CsvLinePolicy shortLinePolicy(const VString& word) {
  const std::string_view w = word.view();
  if (w == "fillMissingCols") return CsvLinePolicy::FillMissingCols;
  if (w == "skipLine") return CsvLinePolicy::SkipLine;
  if (w == "throwError") return CsvLinePolicy::ThrowError;
  throw ModelerError(
      "Short line policy is not valid. Expected a value among 'fillMissingCols', 'skipLine' or "
      "'throwError', got '" +
      std::string(w) + "'.");
}

}  // namespace

// The pointer carries no count of its own. A caller that keeps the String must take a reference,
// as the CsvOptions setters do with their RefPtr members.
VString* CsvModule::readStringOption(const VMap& map, std::string_view key) {
  const Value v = optionValue(map, key);
  if (v.isNil()) return nullptr;
  if (!v.isInstanceOf(&map.vclass()->modeler().stringClass())) refuseOption("A string", key, v);
  return static_cast<VString*>(v.asReference());
}

// The result is an optional because 0 is a valid row: a headerRow of 0 must reach setHeaderRow,
// while an absent key must not.
std::optional<std::int64_t> CsvModule::readHeaderRowOption(const VMap& map) {
  const Value v = optionValue(map, "headerRow");
  if (v.isNil()) return std::nullopt;
  if (!v.isIntegerKind()) refuseOption("An integer", "headerRow", v);
  return v.asInt();
}

// The optional tells a given false from an absent key. applyOptions tests for presence and then
// dereferences, so a trimWhitespace of false is stored and not passed over.
std::optional<bool> CsvModule::readBoolOption(const VMap& map, std::string_view key) {
  const Value v = optionValue(map, key);
  if (v.isNil()) return std::nullopt;
  if (!v.isBooleanLike()) refuseOption("A boolean", key, v);
  return v.asBool();
}

// The map itself is handed on, not its entries. The setters keep a reference to it, so a value
// list that the program changes later shows its new content.
VMap* CsvModule::readMapOption(const VMap& map, std::string_view key) {
  const Value v = optionValue(map, key);
  if (v.isNil()) return nullptr;
  if (!VMap::isMap(v)) refuseOption("A map", key, v);
  return VMap::fromValue(v);
}

// When a key raises, the keys before it are already stored; newParser passes a local CsvOptions,
// which the exception discards with them. Conflicts between options, such as the same character
// for delimiter and decimal, are not tested here but in CsvOptions::validate.
void CsvModule::applyOptions(CsvOptions& options, const VMap& map) {
  if (VString* s = readStringOption(map, "delimiter")) options.setDelimiter(*s);
  if (VString* s = readStringOption(map, "decimal")) options.setDecimal(*s);
  if (VString* s = readStringOption(map, "quote")) options.setQuote(*s);
  if (VString* s = readStringOption(map, "escape")) options.setEscape(*s);
  if (const auto row = readHeaderRowOption(map)) options.setHeaderRow(*row);
  if (const auto b = readBoolOption(map, "internStrings")) options.internStrings = *b;
  if (const auto b = readBoolOption(map, "trimWhitespace")) options.trimWhitespace = *b;
  if (const auto b = readBoolOption(map, "skipEmptyLines")) options.skipEmptyLines = *b;
  if (VMap* m = readMapOption(map, "skipLines")) options.setSkipLines(*m);
  if (VMap* m = readMapOption(map, "nanValues")) options.setNanValues(*m);
  if (VMap* m = readMapOption(map, "nilValues")) options.setNilValues(*m);
  if (VMap* m = readMapOption(map, "infValues")) options.setInfValues(*m);
  if (VMap* m = readMapOption(map, "trueValues")) options.setTrueValues(*m);
  if (VMap* m = readMapOption(map, "falseValues")) options.setFalseValues(*m);
  if (VMap* m = readMapOption(map, "columnOptions")) options.setColumnOptions(*m);
  if (VString* s = readStringOption(map, "longLinePolicy")) {
    options.longLinePolicy = longLinePolicy(*s);
  }
  if (VString* s = readStringOption(map, "shortLinePolicy")) {
    options.shortLinePolicy = shortLinePolicy(*s);
  }
}

// ---- CsvContent ----

CsvContent::CsvContent(VClass& contentClass, VMap& names, VMap& rows)
    : Reference(&contentClass), names_(&names), rows_(&rows) {
  // Paired with the release that ends the destructor, so that the class stays alive as long as the
  // object can ask for vclass().
  contentClass.retain();
}

// The resets are explicit because C++ destroys members only after the destructor body. Left to
// that, the maps would be released after the class, so vclass()->release() has to stay last.
CsvContent::~CsvContent() {
  colsByName_.reset();
  cols_.reset();
  rowsByColName_.reset();
  rows_.reset();
  names_.reset();
  vclass()->release();
}

void CsvContent::destroyObject(Reference* object) { delete static_cast<CsvContent*>(object); }

// Names win over cells: with three names and rows of five cells the answer is 3. Without names the
// row at index 0 alone decides, so a first row of two cells gives 2 even if a later row has four.
// No rows, or a value at index 0 that is not a map, gives 0.
std::int64_t CsvContent::columnCount() const {
  if (names_->count() != 0) return names_->count();
  if (rows_->count() == 0) return 0;
  const Value first = rows_->get(Value::fromInt(0));
  return VMap::isMap(first) ? VMap::fromValue(first)->count() : 0;
}

// columnsByName and rowsByColName call this before they look at their cached map, so the test runs
// on each call and not just on the one that builds the view.
void CsvContent::requireColumnNames() const {
  if (names_->count() == 0) throw ModelerError(std::string(kNoColumnNamesMessage));
}

namespace {

CoreModule& coreOf(const Reference& object) { return object.vclass()->modeler().coreModule(); }

// Hands the object `held` keeps out as a new result (count 0).
VMap* handOut(RefPtr<VMap>& held) {
  // With `held` as the only owner the count goes 1, 2, 1, 0. Without the extra retain the reset
  // would take it to 0 and destroy the map that is to be returned.
  VMap* object = held.get();
  object->retain();
  held.reset();
  object->disown();
  return object;
}

// A new map of `row`'s entries keyed by the names of their columns; entries
// of columns without a name are left out.
VMap* rowByName(const VMap& names, const VMap& row) {
  // The RefPtr owns the map while it fills, so an exception from set frees it. Names {0: "id", 1:
  // "size"} and a row {0: 7, 1: 42, 2: 5} give {"id": 7, "size": 42}. If two columns share a name,
  // the cell met last stays.
  RefPtr<VMap> named(coreOf(row).newMap());
  VMap::Cursor cursor(row);
  Value k;
  Value v;
  while (cursor.next(k, v)) {
    const Value name = names.get(k);
    if (!name.isNil()) named->set(name, v);
  }
  return handOut(named);
}

// The column maps of `rows`: key(k) of each entry's column, row index ->
// value; entries whose key is nil are left out.
template <class Key>
VMap* buildColumns(const VMap& rows, Key key) {
  // With the column index as key, rows {0: {0: "a", 1: "b"}, 1: {0: "c"}} give {0: {0: "a", 1:
  // "c"}, 1: {0: "b"}}. A short row leaves a gap in a column map; it does not shift later cells
  // up.
  RefPtr<VMap> columns(coreOf(rows).newMap());
  VMap::Cursor rowCursor(rows);
  Value i;
  Value row;
  while (rowCursor.next(i, row)) {
    // A value that is not a map adds no cell. The rows after it keep their index, since i is the
    // key in `rows` and not a counter.
    if (!VMap::isMap(row)) continue;
    VMap::Cursor cursor(*VMap::fromValue(row));
    Value k;
    Value v;
    while (cursor.next(k, v)) {
      const Value column = key(k);
      if (column.isNil()) continue;
      // A column not met before gives nil, which fails isMap and starts a new map below. Two
      // columns with the same name share one map, and in a row that has both the cell met last
      // wins.
      const Value existing = columns->get(column);
      if (VMap::isMap(existing)) {
        VMap::fromValue(existing)->set(i, v);
      } else {
        // Keeps the new map counted until `columns` has taken it.
        const RefPtr<VMap> m(coreOf(rows).newMap());
        m->set(i, v);
        columns->set(column, Value::fromReference(m.get()));
      }
    }
  }
  return handOut(columns);
}

}  // namespace

VMap& CsvContent::columns() {
  // The view is not rebuilt when the program changes the rows after the first read.
  if (!cols_) {
    VMap* built = buildColumns(*rows_, [](const Value& k) { return k; });
    // buildColumns returns its map with count 0, so this RefPtr takes the first reference.
    cols_ = RefPtr<VMap>(built);
  }
  return *cols_;
}

VMap& CsvContent::columnsByName() {
  requireColumnNames();
  if (!colsByName_) {
    const VMap& names = *names_;
    // A column without a name gives nil and is dropped, so this view can hold fewer columns than
    // columns().
    VMap* built = buildColumns(*rows_, [&](const Value& k) { return names.get(k); });
    colsByName_ = RefPtr<VMap>(built);
  }
  return *colsByName_;
}

VMap& CsvContent::rowsByColName() {
  requireColumnNames();
  if (!rowsByColName_) {
    const RefPtr<VMap> list(coreOf(*rows_).newMap());
    VMap::Cursor cursor(*rows_);
    Value i;
    Value row;
    while (cursor.next(i, row)) {
      // A program may have put other values in the rows list: they give
      // empty maps, so that the indexes stay those of the rows.
      const RefPtr<VMap> named(VMap::isMap(row) ? rowByName(*names_, *VMap::fromValue(row))
                                                : coreOf(*rows_).newMap());
      list->add(Value::fromReference(named.get()));
    }
    // Stored only after the loop: if a row raises on the way, rowsByColName_ stays empty and the
    // next call starts afresh.
    rowsByColName_ = list;
  }
  return *rowsByColName_;
}

// ---- CsvReader ----

CsvReaderObject::CsvReaderObject(VClass& readerClass, std::unique_ptr<CsvParser> parser)
    : Reference(&readerClass), parser_(std::move(parser)) {
  readerClass.retain();
}

CsvReaderObject::~CsvReaderObject() {
  // The parser goes before the class for the same reason as the maps of CsvContent: as a plain
  // member it would outlive the release below.
  parser_.reset();
  vclass()->release();
}

void CsvReaderObject::destroyObject(Reference* object) {
  delete static_cast<CsvReaderObject*>(object);
}

// ---- members ----

namespace {

// The cast is not checked. It holds because the module constructor registers the getters that use
// it on contentClass_ alone.
CsvContent& content(Reference* object) { return *static_cast<CsvContent*>(object); }
// The property getters are registered on readerClass_ alone; the methods come through
// readerReceiver, which tests the class first.
CsvReaderObject& reader(Reference* object) { return *static_cast<CsvReaderObject*>(object); }

bool contentNbCols(Value* out, Reference* object) {
  *out = Value::fromInt(content(object).columnCount());
  return true;
}
bool contentNbRows(Value* out, Reference* object) {
  *out = Value::fromInt(content(object).rows().count());
  return true;
}
bool contentColNames(Value* out, Reference* object) {
  *out = Value::fromReference(&content(object).names());
  return true;
}
bool contentRows(Value* out, Reference* object) {
  *out = Value::fromReference(&content(object).rows());
  return true;
}
// The first read walks every cell of the table before it returns; later reads give the same map.
bool contentCols(Value* out, Reference* object) {
  *out = Value::fromReference(&content(object).columns());
  return true;
}
bool contentColsByName(Value* out, Reference* object) {
  *out = Value::fromReference(&content(object).columnsByName());
  return true;
}
bool contentRowsByColName(Value* out, Reference* object) {
  *out = Value::fromReference(&content(object).rowsByColName());
  return true;
}

// No counter is kept here: the number is the size of the parser's rows map at the moment of the
// read.
bool readerRowNumber(Value* out, Reference* object) {
  *out = Value::fromInt(reader(object).parser().rows().count());
  return true;
}
bool readerColNames(Value* out, Reference* object) {
  *out = Value::fromReference(&reader(object).parser().names());
  return true;
}

const BuiltinFunction& callee(Reference* function) {
  return *static_cast<BuiltinFunction*>(function);
}

// The downcast rests on these functions being registered by the CsvModule constructor, with itself
// as the module.
CsvModule& moduleOf(const BuiltinFunction& f) { return static_cast<CsvModule&>(f.module()); }

CsvReaderObject& readerReceiver(Reference* function, Value* arguments, std::int64_t count) {
  // The receiver is not part of `count`. Its class has to be confirmed by checkSelfClass before
  // reader() casts it.
  checkArgumentCount(0, count);
  const BuiltinFunction& f = callee(function);
  return reader(checkSelfClass(f, arguments, &moduleOf(f).readerClass()));
}

void nextRowEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  CsvReaderObject& self = readerReceiver(function, arguments, count);
  *out = self.parser().nextRow();
}

void nextRowByColNameEntry(Value* out, Reference* function, Value* arguments,
                           std::int64_t count) {
  CsvReaderObject& self = readerReceiver(function, arguments, count);
  CsvParser& parser = self.parser();
  // Tested before nextRow, so a call refused for want of names uses up no row and the program can
  // still go on with nextRow.
  if (parser.names().count() == 0) throw ModelerError(std::string(kNoColumnNamesMessage));
  const Value row = parser.nextRow();
  // With nil there is no row to rename, and the cast to a map below must not be reached.
  if (row.isNil()) {
    *out = Value::nil();
    return;
  }
  *out = Value::fromReference(rowByName(parser.names(), *VMap::fromValue(row)));
}

// ---- module functions ----

// Where the text of a call comes from, and its option map (or none).
struct CallSource {
  // Counted, since a reader opened for this call has no other owner.
  RefPtr<VAbstractReader> reader;
  // Not counted: the map belongs to the arguments, so the pointer may be used only while the call
  // runs. Null means that the call gave no map.
  VMap* options = nullptr;
};

// An unchecked cast: T has to be the type whose class was just confirmed for argument i.
template <class T>
T& objectAt(const Value* arguments, std::int64_t i) {
  return *static_cast<T*>(arguments[i].asReference());
}

// The forms of parse and read: (String, Charset, Map), (String, Charset),
// (String, Map), (StreamReader, Map), (String), (StreamReader).
CallSource fileSource(const BuiltinFunction& f, Value* arguments, std::int64_t count) {
  VModeler& modeler = f.module().modeler();
  IOModule& io = getIoModule(modeler);
  const CharsetModule& charsets = getCharsetModule(modeler);
  const VClass* stringClass = &modeler.stringClass();
  const VClass* mapClass = &modeler.mapClass();
  const VClass* charsetClass = &charsets.charsetClass();
  const VClass* streamReaderClass = io.ioClass(IoClass::StreamReader);
  // Reads arguments[i] without a bound test, so the conditions below compare `count` first and let
  // && stop there.
  const auto is = [&](std::int64_t i, const VClass* c) { return arguments[i].isInstanceOf(c); };
  // Runs only once the argument types of a form have matched, so a call that fits no form opens no
  // file.
  const auto openFile = [&](const Charset& charset) {
    return RefPtr<VAbstractReader>(io.openRead(objectAt<VString>(arguments, 0), charset));
  };
  // Takes a further reference on the program's own reader and makes no new one, so the parser and
  // the program share it.
  const auto streamReader = [&] {
    return RefPtr<VAbstractReader>(&objectAt<VStreamReader>(arguments, 0));
  };
  CallSource source;
  if (count == 3 && is(0, stringClass) && is(1, charsetClass) && is(2, mapClass)) {
    source.reader = openFile(objectAt<Charset>(arguments, 1));
    source.options = &objectAt<VMap>(arguments, 2);
  } else if (count == 2 && is(0, stringClass) && is(1, charsetClass)) {
    source.reader = openFile(objectAt<Charset>(arguments, 1));
  } else if (count == 2 && is(0, stringClass) && is(1, mapClass)) {
    // The charset for calls that name none. The form with a lone String repeats this lookup, so
    // the two have to change together.
    source.reader = openFile(charsets.lookup("iso-8859-1"));
    source.options = &objectAt<VMap>(arguments, 1);
  } else if (count == 2 && is(0, streamReaderClass) && is(1, mapClass)) {
    source.reader = streamReader();
    source.options = &objectAt<VMap>(arguments, 1);
  } else if (count == 1 && is(0, stringClass)) {
    source.reader = openFile(charsets.lookup("iso-8859-1"));
  } else if (count == 1 && is(0, streamReaderClass)) {
    source.reader = streamReader();
  } else {
    throwNoOverload(f.name()->view(), arguments, static_cast<std::size_t>(count));
  }
  return source;
}

// The forms of deserialize and readString: (String, Map), (String).
CallSource textSource(const BuiltinFunction& f, Value* arguments, std::int64_t count) {
  VModeler& modeler = f.module().modeler();
  const auto is = [&](std::int64_t i, const VClass& c) { return arguments[i].isInstanceOf(&c); };
  CallSource source;
  // The two forms differ only in the map, so they share the reader and look at the second argument
  // only when `count` is 2.
  if ((count == 2 && is(0, modeler.stringClass()) && is(1, modeler.mapClass())) ||
      (count == 1 && is(0, modeler.stringClass()))) {
    source.reader = RefPtr<VAbstractReader>(
        getIoModule(modeler).newStringReader(objectAt<VString>(arguments, 0)));
    if (count == 2) source.options = &objectAt<VMap>(arguments, 1);
    return source;
  }
  throwNoOverload(f.name()->view(), arguments, static_cast<std::size_t>(count));
}

// The parser gets the options in its constructor, so the map has to be applied before it is made.
std::unique_ptr<CsvParser> newParser(VModeler& modeler, const CallSource& source) {
  CsvOptions options(modeler);
  if (source.options != nullptr) CsvModule::applyOptions(options, *source.options);
  return std::make_unique<CsvParser>(*source.reader, options);
}

// The parser is destroyed on return. The content outlives it because its constructor counts the
// name and row maps, and readAll runs first so that it starts with the complete table.
Reference* newContent(CsvModule& module, const CallSource& source) {
  const std::unique_ptr<CsvParser> parser = newParser(module.modeler(), source);
  parser->readAll();
  return new CsvContent(module.contentClass(), parser->names(), parser->rows());
}

// readAll is not called: the parser moves into the object, and the nextRow calls draw their rows
// from it.
Reference* newReader(CsvModule& module, const CallSource& source) {
  return new CsvReaderObject(module.readerClass(), newParser(module.modeler(), source));
}

void parseEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = callee(function);
  const CallSource source = fileSource(f, arguments, count);
  *out = Value::fromReference(newContent(moduleOf(f), source));
}

void deserializeEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = callee(function);
  const CallSource source = textSource(f, arguments, count);
  *out = Value::fromReference(newContent(moduleOf(f), source));
}

void readEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = callee(function);
  // Takes the same forms as parse, but the source stays in use after the call, held by the parser
  // inside the new reader object.
  const CallSource source = fileSource(f, arguments, count);
  *out = Value::fromReference(newReader(moduleOf(f), source));
}

void readStringEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = callee(function);
  const CallSource source = textSource(f, arguments, count);
  *out = Value::fromReference(newReader(moduleOf(f), source));
}

}  // namespace

// ---- the module ----

CsvModule::CsvModule(VModeler& modeler) : VModule(modeler, "csv") {
  // The classes come before the registrations, which dereference them. The destroyObject given
  // here is what deletes an object as its concrete type.
  contentClass_ = createBuiltinClass(*this, "CsvContent", &CsvContent::destroyObject, true);
  readerClass_ = createBuiltinClass(*this, "CsvReader", &CsvReaderObject::destroyObject, true);
  CoreModule& core = modeler.coreModule();
  core.registerBuiltinProperty(*contentClass_, "nbCols", &contentNbCols);
  core.registerBuiltinProperty(*contentClass_, "nbRows", &contentNbRows);
  core.registerBuiltinProperty(*contentClass_, "colNames", &contentColNames);
  core.registerBuiltinProperty(*contentClass_, "rows", &contentRows);
  core.registerBuiltinProperty(*contentClass_, "cols", &contentCols);
  core.registerBuiltinProperty(*contentClass_, "colsByName", &contentColsByName);
  core.registerBuiltinProperty(*contentClass_, "rowsByColName", &contentRowsByColName);
  core.registerBuiltinMethod(*readerClass_, "nextRow", &nextRowEntry);
  core.registerBuiltinMethod(*readerClass_, "nextRowByColName", &nextRowByColNameEntry);
  core.registerBuiltinProperty(*readerClass_, "rowNumber", &readerRowNumber);
  core.registerBuiltinProperty(*readerClass_, "colNames", &readerColNames);
  // The order of these four calls gives the functions their index among the module's globals, so a
  // new function belongs at the end.
  registerModuleFunction(*this, "parse", &parseEntry);
  registerModuleFunction(*this, "deserialize", &deserializeEntry);
  registerModuleFunction(*this, "read", &readEntry);
  registerModuleFunction(*this, "readString", &readStringEntry);
}

CsvModule::~CsvModule() {
  // The class made last goes first, and both go while the VModule base is still whole.
  readerClass_.reset();
  contentClass_.reset();
}

CsvModule& getCsvModule(VModeler& modeler) {
  // The cast rests on the name "csv", which the CsvModule constructor passes to its base, standing
  // for this module in the registry.
  return static_cast<CsvModule&>(modeler.getBuiltinModule("csv"));
}

}  // namespace vorlan
