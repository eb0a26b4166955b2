// The builtin module "xlsx": spreadsheet workbooks (.xlsx files) read and
// written by programs.
//
// Globals, in declaration order: the functions open(path) and create(path),
// then the classes XlsxDocument and XlsxSheet. Documents come only from open
// and create, sheets only from getSheet and createSheet; neither class can
// be constructed or extended by a program.
//
// Ownership: program values and sheets hold documents, documents hold the
// module. A document has no close method: dropping its last reference
// closes the workbook without saving. Every sheet object made by getSheet
// or createSheet adds two cell formats to the workbook (its general and its
// date format), saved with it.
//
// The workbook layer reports its failures as "Class::method: text"; the
// operations of the module that run under translation turn such a text
// into a modeler error through cleanLibraryMessage.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "modeler/modules/OoxmlWorkbook.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/Enumerations.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class VModeler;

class XlsxModule final : public VModule {
 public:
  // The module "xlsx" with its functions, classes and value-type
  // enumeration. Count 0: the module registry takes the first reference.
  explicit XlsxModule(VModeler& modeler);
  // Releases the value type, the sheet class, then the document class.
  ~XlsxModule() override;

  RefPtr<VClass> documentClass;
  RefPtr<VClass> sheetClass;
  // "XlsxValueType": EMPTY, BOOL, INT, DOUBLE, ERROR, STRING (not a global).
  RefPtr<Enum> valueType;

  // The name of a cell value type as the messages name it ("EMPTY" ...).
  std::string_view valueTypeName(ooxml::ValueType type) const;

 private:
  void registerFunctions();
  void registerDocumentClass();
  void registerSheetClass();
  void registerValueType();
};

// The native object of an XlsxDocument.
class VXlsxDocument final : public Reference {
 public:
  // A document of `module`'s document class with a workbook not yet opened.
  // Count 0.
  explicit VXlsxDocument(XlsxModule& module);
  ~VXlsxDocument();
  static void destroyObject(Reference* object);

  // Empty until open or create succeeded.
  std::optional<ooxml::Workbook> document;
  RefPtr<XlsxModule> module;
};

// The native object of an XlsxSheet: its document, the worksheet and the
// two cell formats its writes use.
class VXlsxSheet final : public Reference {
 public:
  // A sheet of `owner` over `worksheet`; appends the sheet's two cell
  // formats (number formats 0 and 14) to the workbook. Count 0.
  VXlsxSheet(VXlsxDocument& owner, const ooxml::Worksheet& worksheet);
  ~VXlsxSheet();
  static void destroyObject(Reference* object);

  // The worksheet; throws ModelerError "Sheet has been deleted." when it
  // was deleted from its workbook.
  ooxml::Worksheet& sheet();

  // == and != with any operand on either side: equal to a sheet object of
  // the same document over the same worksheet.
  static bool equals(const VXlsxSheet& self, const Value& other);

  RefPtr<VXlsxDocument> owner;
  ooxml::Worksheet worksheet;
  std::uint64_t generalFormat = 0;
  std::uint64_t dateFormat = 0;
};

// The text of a workbook-layer message as programs see it: the leading
// "Class::method: " (and a following "word: " or "word - ") removed, the
// first letter capitalised, a final period added when it ends in none of
// ".!?".
std::string cleanLibraryMessage(std::string_view message);

// Runs `action`; a failure of the workbook layer leaves as a ModelerError
// with the cleaned text, every other error passes unchanged.
template <class F>
void translateLibraryErrors(F&& action) {
  try {
    action();
  } catch (const ooxml::Error& e) {
    throw ModelerError(cleanLibraryMessage(e.what()));
  }
}

// The modeler's module "xlsx", loaded through the builtin-module registry
// on first use.
XlsxModule& getXlsxModule(VModeler& modeler);

}  // namespace vorlan
