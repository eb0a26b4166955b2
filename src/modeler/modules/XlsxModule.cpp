/*
 * Provides the xlsx module to scripts: opening and creating workbooks, managing their sheets and
 * saving them. The module's constructor registers two functions, a document class, a sheet class
 * and an enum of cell value types; registerSheetMethods adds the cell methods to the sheet class.
 * A document object contains the workbook, and each sheet object holds on to its document, so the
 * workbook lives as long as one of its sheets is in use. The entry functions check arguments and
 * receiver first and then run the workbook calls inside translateLibraryErrors. New objects are
 * passed to the script through handOver.
 */
#include "modeler/modules/XlsxModule.h"

#include <string>
#include <utility>
#include <vector>

#include "modeler/modules/NativeBinding.h"
#include "modeler/modules/XlsxCells.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace xlsx_module {


// The position of a name is its enum value, and valueTypeName looks names up by the number of an
// ooxml::ValueType. The order here must therefore follow that enumeration.
constexpr std::string_view kValueTypeNames[] = {"EMPTY", "BOOL", "INT", "DOUBLE", "ERROR", "STRING"};

const BuiltinFunction& functionOf(Reference* function) {
  return *static_cast<BuiltinFunction*>(function);
}

// Valid only for functions registered by this module, since the cast does not check which module
// it gets.
XlsxModule& moduleOf(Reference* function) {
  return static_cast<XlsxModule&>(functionOf(function).module());
}

[[noreturn]] void noOverload(Reference* function, const Value* arguments, std::int64_t count) {
  throwNoOverload(functionOf(function).name()->view(), arguments, static_cast<std::size_t>(count));
}

// True when argument `i` selects an int form: an int or a bool whose value
// fits the signed 32-bit range.
bool isInt32Argument(const Value* arguments, std::int64_t i) {
  if (!arguments[i].isIntegerKind()) return false;
  const std::int64_t v = arguments[i].asInt();
  return v >= INT32_MIN && v <= INT32_MAX;
}

bool isStringArgument(Reference* function, const Value* arguments, std::int64_t i) {
  return arguments[i].isInstanceOf(&functionOf(function).module().modeler().stringClass());
}

// Copies the text, so the result does not depend on the argument string staying alive. The
// argument must have passed isStringArgument.
std::string stringArgument(const Value* arguments, std::int64_t i) {
  return std::string(static_cast<VString*>(arguments[i].asReference())->view());
}

VXlsxDocument& documentSelf(Reference* function, const Value* arguments) {
  return *static_cast<VXlsxDocument*>(
      checkSelfClass(functionOf(function), arguments, moduleOf(function).documentClass.get()));
}

// Hands a new object over as a native result (count 0 again).
template <class T>
void handOver(Value* out, RefPtr<T>& object) {
  T* raw = object.get();
  // Taken before the RefPtr lets go, because the RefPtr may hold the only count and its reset
  // would then destroy the object. The final disown removes this extra count without destroying
  // anything.
  raw->retain();
  object.reset();
  raw->disown();
  *out = Value::fromReference(raw);
}

void openEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  if (count != 1 || !isStringArgument(function, arguments, 0)) noOverload(function, arguments, count);
  const std::string path = stringArgument(arguments, 0);
  // The document object exists before its workbook does. If opening throws, the RefPtr destroys
  // the still empty object and nothing reaches the script.
  RefPtr<VXlsxDocument> document(new VXlsxDocument(getXlsxModule(moduleOf(function).modeler())));
  translateLibraryErrors([&] { document->document.emplace(ooxml::Workbook::open(path)); });
  handOver(out, document);
}

void createEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  // Unlike open, a wrong argument count or type is reported by the shared argument checks here,
  // not as a missing overload.
  const std::string path(argAsString(functionOf(function), arguments, 0)->view());
  RefPtr<VXlsxDocument> document(new VXlsxDocument(getXlsxModule(moduleOf(function).modeler())));
  translateLibraryErrors([&] { document->document.emplace(ooxml::Workbook::create(path)); });
  handOver(out, document);
}

// A new sheet object of `document` over the worksheet named `name`.
void sheetResult(Value* out, VXlsxDocument& document, const std::string& name) {
  // Looking up the worksheet can fail in the library, so this function has to be called from
  // inside translateLibraryErrors, as both of its callers do.
  RefPtr<VXlsxSheet> sheet(new VXlsxSheet(document, document.document->worksheet(name)));
  handOver(out, sheet);
}

// Accepts a name or an integer and picks the form by the argument's type. The receiver is checked
// only after a form has matched, so an unsuitable argument is reported first. Each call makes a
// new sheet object, even for a worksheet that already has one; sheetEq makes such objects compare
// equal.
void getSheetEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  if (count == 1 && isStringArgument(function, arguments, 0)) {
    VXlsxDocument& document = documentSelf(function, arguments);
    const std::string name = stringArgument(arguments, 0);
    translateLibraryErrors([&] { sheetResult(out, document, name); });
    return;
  }
  if (count == 1 && isInt32Argument(arguments, 0)) {
    VXlsxDocument& document = documentSelf(function, arguments);
    const std::int64_t index = arguments[0].asInt();
    translateLibraryErrors([&] {
      RefPtr<VXlsxSheet> sheet(new VXlsxSheet(document, document.document->worksheet(index)));
      handOver(out, sheet);
    });
    return;
  }
  noOverload(function, arguments, count);
}

void getSheetNamesEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  VXlsxDocument& document = documentSelf(function, arguments);
  CoreModule& core = document.module->modeler().coreModule();
  translateLibraryErrors([&] {
    const std::vector<std::string> names = document.document->sheetNames();
    // The RefPtr frees the partly filled map if creating one of the strings throws.
    RefPtr<VMap> result(core.newMap());
    for (const std::string& name : names) {
      result->add(Value::fromReference(
          core.newStringFromBytes(name.data(), name.data() + name.size())));
    }
    handOver(out, result);
  });
}

void createSheetEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const std::string name(argAsString(functionOf(function), arguments, 0)->view());
  VXlsxDocument& document = documentSelf(function, arguments);
  translateLibraryErrors([&] {
    // Adding comes first, then the new worksheet is looked up by the same name to build the sheet
    // object from it.
    document.document->addWorksheet(name);
    sheetResult(out, document, name);
  });
}

// Sheet objects the script already holds for the deleted worksheet are not touched; they find out
// through VXlsxSheet::sheet, which throws from then on.
void deleteSheetEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  if (count == 1 && isStringArgument(function, arguments, 0)) {
    VXlsxDocument& document = documentSelf(function, arguments);
    const std::string name = stringArgument(arguments, 0);
    translateLibraryErrors([&] { document.document->deleteSheet(name); });
    *out = Value::nil();
    return;
  }
  if (count == 1 && isInt32Argument(arguments, 0)) {
    VXlsxDocument& document = documentSelf(function, arguments);
    const std::int64_t index = arguments[0].asInt();
    translateLibraryErrors([&] {
      // Deletion goes by name, so an index is first turned into one through the current list of
      // sheets.
      const std::vector<std::string> names = document.document->sheetNames();
      // With three sheets the indexes 0 to 2 pass. The size is cast to a signed type before the
      // subtraction, so that an empty list gives a limit of -1 and refuses every index instead of
      // wrapping to a huge number.
      if (index < 0 || index > static_cast<std::int64_t>(names.size()) - 1) {
        throw ModelerError("Sheet index is out of bounds.");
      }
      document.document->deleteSheet(names[static_cast<std::size_t>(index)]);
    });
    *out = Value::nil();
    return;
  }
  noOverload(function, arguments, count);
}

void saveEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  VXlsxDocument& document = documentSelf(function, arguments);
  translateLibraryErrors([&] { document.document->save(); });
  *out = Value::nil();
}

void saveAsEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  // The path is converted before the receiver is checked, so a bad argument is reported ahead of a
  // bad receiver.
  const std::string path(argAsString(functionOf(function), arguments, 0)->view());
  VXlsxDocument& document = documentSelf(function, arguments);
  translateLibraryErrors([&] { document.document->saveAs(path); });
  *out = Value::nil();
}

// Serves as both the left and the right operand handler, which works because equality does not
// depend on the order. A value of another kind gives false, not an error.
bool sheetEq(Reference* self, const Value* other, Value* out) {
  *out = Value::fromBool(VXlsxSheet::equals(*static_cast<VXlsxSheet*>(self), *other));
  return true;
}

bool sheetNe(Reference* self, const Value* other, Value* out) {
  *out = Value::fromBool(!VXlsxSheet::equals(*static_cast<VXlsxSheet*>(self), *other));
  return true;
}

// The leading part of `message` that the ECMAScript expression
// "^.*?:+\s*(.*?[:-]+\s*)?" matches, found as the expression's first
// match is (lazy runs as short, greedy ones as long as they go; '.' stops
// at a line break): the shortest prefix ending in a run of colons with the
// white space after it, and then, when the rest holds one before a line
// break, the shortest text ending in a run of ':' or '-' characters with
// the white space after it. Zero when the message has no colon before its
// first line break.
std::size_t libraryPrefixLength(std::string_view message) {
  const auto lineBreak = [](char c) { return c == '\n' || c == '\r'; };
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  const auto separator = [](char c) { return c == ':' || c == '-'; };
  const std::size_t n = message.size();
  // Traced on "XLError: read - no file": the first scan stops at the colon at 7, and i moves past
  // it and the space to 9. The second scan stops at the dash at 14, and j moves past it and the
  // space to 16, which is returned and leaves "no file".
  std::size_t i = 0;
  while (i < n && message[i] != ':' && !lineBreak(message[i])) ++i;
  // The scan stopped at the end or at a line break, so there is no prefix to remove.
  if (i == n || message[i] != ':') return 0;
  while (i < n && message[i] == ':') ++i;
  while (i < n && space(message[i])) ++i;
  std::size_t j = i;
  while (j < n && !separator(message[j]) && !lineBreak(message[j])) ++j;
  // The second part is optional: when no separator comes before the next line break, i stays
  // behind the first colon run.
  if (j < n && separator(message[j])) {
    while (j < n && separator(message[j])) ++j;
    while (j < n && space(message[j])) ++j;
    i = j;
  }
  return i;
}

}  // namespace xlsx_module

// ---- The module --------------------------------------------------------------

XlsxModule::XlsxModule(VModeler& modeler) : VModule(modeler, "xlsx") {
  registerFunctions();
  registerDocumentClass();
  registerSheetClass();
  registerValueType();
}

XlsxModule::~XlsxModule() {
  // Lets go of the members in the reverse order of their registration. Objects that still exist
  // keep their class alive through the count they took in their constructor.
  valueType.reset();
  sheetClass.reset();
  documentClass.reset();
}

void XlsxModule::registerFunctions() {
  registerModuleFunction(*this, "open", &xlsx_module::openEntry);
  registerModuleFunction(*this, "create", &xlsx_module::createEntry);
}

void XlsxModule::registerDocumentClass() {
  RefPtr<VClass> cls =
      createBuiltinClass(*this, "XlsxDocument", &VXlsxDocument::destroyObject, true);
  CoreModule& core = modeler().coreModule();
  core.registerBuiltinMethod(*cls, "getSheet", &xlsx_module::getSheetEntry);
  core.registerBuiltinMethod(*cls, "getSheetNames", &xlsx_module::getSheetNamesEntry);
  core.registerBuiltinMethod(*cls, "createSheet", &xlsx_module::createSheetEntry);
  core.registerBuiltinMethod(*cls, "deleteSheet", &xlsx_module::deleteSheetEntry);
  core.registerBuiltinMethod(*cls, "save", &xlsx_module::saveEntry);
  core.registerBuiltinMethod(*cls, "saveAs", &xlsx_module::saveAsEntry);
  // Stored last, once all methods are registered. From here on documentSelf can check receivers
  // against it.
  documentClass = std::move(cls);
}

void XlsxModule::registerSheetClass() {
  RefPtr<VClass> cls = createBuiltinClass(*this, "XlsxSheet", &VXlsxSheet::destroyObject, true);
  ClassOperations& ops = cls->ops();
  // The same function fills both slots, so a comparison gives the same answer whichever side the
  // sheet stands on.
  ops.eq = ops.eqRight = &xlsx_module::sheetEq;
  ops.ne = ops.neRight = &xlsx_module::sheetNe;
  registerSheetMethods(modeler().coreModule(), *cls);
  sheetClass = std::move(cls);
}

void XlsxModule::registerValueType() {
  RefPtr<Enum> e(Enum::create(modeler(), "XlsxValueType"));
  // Gives each name its table index as value, so that EMPTY is 0 and STRING is 5.
  for (std::size_t i = 0; i < std::size(xlsx_module::kValueTypeNames); ++i) {
    e->setMember(xlsx_module::kValueTypeNames[i], static_cast<std::int64_t>(i));
  }
  valueType = std::move(e);
}

// The view points into the name held by the enum, so it is good only while the module keeps
// valueType.
std::string_view XlsxModule::valueTypeName(ooxml::ValueType type) const {
  const auto index = static_cast<std::size_t>(type);
  return valueType->members().at(index)->view();
}

// ---- Documents ---------------------------------------------------------------

VXlsxDocument::VXlsxDocument(XlsxModule& xlsx)
    : Reference(xlsx.documentClass.get()), module(&xlsx) {
  // Each document counts as a user of its class; the destructor gives this count back.
  vclass()->retain();
}

VXlsxDocument::~VXlsxDocument() {
  // Remembered up front, because the class is released as the very last step. Resetting module may
  // drop the last count on the module, which then lets go of documentClass; the count taken in the
  // constructor keeps the class valid until the release below.
  VClass* cls = vclass();
  module.reset();
  document.reset();
  cls->release();
}

void VXlsxDocument::destroyObject(Reference* object) {
  delete static_cast<VXlsxDocument*>(object);
}

// ---- Sheets ------------------------------------------------------------------

VXlsxSheet::VXlsxSheet(VXlsxDocument& document, const ooxml::Worksheet& handle)
    : Reference(getXlsxModule(document.module->modeler()).sheetClass.get()),
      owner(&document),
      worksheet(handle) {
  // The workbook must be filled in already, which holds because documents are handed to scripts
  // only after open or create has succeeded.
  ooxml::Workbook& workbook = *document.document;
  // Both formats are created once per sheet object, and the cell setters then only assign their
  // indexes. The general one goes with plain values, the date one makes a serial number show as a
  // date.
  generalFormat = workbook.createCellFormat();
  dateFormat = workbook.createCellFormat();
  workbook.setNumberFormatId(generalFormat, ooxml::kGeneralNumberFormat);
  workbook.setNumberFormatId(dateFormat, ooxml::kShortDateNumberFormat);
  vclass()->retain();
}

VXlsxSheet::~VXlsxSheet() {
  VClass* cls = vclass();
  // May destroy the document and its workbook when this was the last sheet and the script no
  // longer holds the document. The class is released after that, for the same reason as in
  // VXlsxDocument.
  owner.reset();
  cls->release();
}

void VXlsxSheet::destroyObject(Reference* object) { delete static_cast<VXlsxSheet*>(object); }

// The way to the worksheet for the cell methods. The test is repeated on each access because the
// document can delete the worksheet while the script still holds this object.
ooxml::Worksheet& VXlsxSheet::sheet() {
  if (worksheet.isDeleted()) throw ModelerError("Sheet has been deleted.");
  return worksheet;
}

bool VXlsxSheet::equals(const VXlsxSheet& self, const Value& other) {
  // Must come before the cast below, which is valid only for a sheet object.
  if (!other.isInstanceOf(self.vclass())) return false;
  const auto& that = *static_cast<const VXlsxSheet*>(other.asReference());
  // Two objects from separate getSheet calls are equal when they share the document and the
  // worksheet. The same file opened twice gives two documents, so its sheets are not equal.
  return self.owner.get() == that.owner.get() && self.worksheet == that.worksheet;
}

// ---- Messages ----------------------------------------------------------------

std::string cleanLibraryMessage(std::string_view message) {
  // "XLError: read - no file" loses its 16 leading characters here and ends up as "No file." after
  // the steps below.
  std::string text(message.substr(xlsx_module::libraryPrefixLength(message)));
  // Only ASCII letters are raised, without regard to the locale. The empty test is needed here and
  // below because a message can consist of nothing but its prefix; it then stays empty and gets no
  // full stop.
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') {
    text.front() = static_cast<char>(text.front() - 'a' + 'A');
  }
  if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') {
    text += '.';
  }
  return text;
}

XlsxModule& getXlsxModule(VModeler& modeler) {
  // The cast relies on the module of this name being an XlsxModule.
  return static_cast<XlsxModule&>(modeler.getBuiltinModule("xlsx"));
}

}  // namespace vorlan
