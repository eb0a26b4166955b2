// The workbook layer: the package (zip entries held in memory), its XML
// parts (pugixml documents), the cell store of each worksheet and the
// serial day numbers of dates.
#include "modeler/modules/OoxmlWorkbook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <pugixml.hpp>
#include <sstream>
#include <unordered_map>
#include <utility>

namespace vorlan::ooxml {

// ---- internal state ------------------------------------------------------

namespace detail {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Tells which storage of CellData is valid and which type attribute the cell gets when saved. The
// three string kinds look the same to callers of valueType but differ in where the text lives: the
// shared table, or the cell itself.
enum class Kind : std::uint8_t {
  Empty,
  Bool,
  Int,
  Double,
  Error,
  SharedString,
  InlineString,
  FormulaString,  // a formula's text result, kept in the cell ("str")
};

// Allocated just for cells with a formula or with extra attributes, so a plain cell pays for one
// null pointer.
struct CellExtras {
  // A flag of its own, because the text of a formula may be empty: a cell that follows a shared
  // formula can carry nothing but attributes on its formula element.
  bool hasFormula = false;
  std::string formula;
  Attributes formulaAttributes;
  Attributes attributes;  // attributes of the cell element other than r, s, t
};

// The kind selects the valid union member: boolean for Bool, integer for Int, number for Double,
// stringIndex for SharedString. The remaining kinds with a value keep it in text, and Empty has
// none. Change the kind and the value together, since reading another member gives nonsense.
struct CellData {
  Kind kind = Kind::Empty;
  // An index into WorkbookState::cellFormats; 0 is the default format and is left out when the
  // cell is saved.
  std::uint32_t style = 0;
  union {
    bool boolean;
    std::int64_t integer;
    double number;
    std::uint32_t stringIndex;
  };
  std::string text;  // inline strings, formula strings, error codes
  std::unique_ptr<CellExtras> extras;
  CellData() : integer(0) {}
};

// Cell handles keep raw pointers to the CellData in this map. They stay good while other cells are
// inserted, because std::map does not move its nodes; a container that relocates its elements
// would break them. The ordered keys also give the ascending order in which cells are saved.
struct RowData {
  std::map<std::uint32_t, CellData> cells;
  Attributes attributes;  // attributes of the row element other than r and spans
};

// One worksheet. Its rows and cells live in `rows`, while the rest of the part stays in the XML
// document; serializeSheet joins the two again when saving.
struct SheetState {
  std::string name;
  std::string partName;  // "xl/worksheets/sheet1.xml"
  std::string relationId;
  // A handle into WorkbookState::workbook, not a copy: changing it changes the workbook part, and
  // it must be reset when the element is removed.
  pugi::xml_node sheetEntry;  // the <sheet> element of the workbook part
  pugi::xml_document xml;     // the worksheet part, its sheetData emptied
  // Keyed by zero-based row number; the file's row 1 is key 0.
  std::map<std::uint32_t, RowData> rows;
  bool deleted = false;
};

// Everything behind one open workbook, shared by the Workbook, Worksheet, Range and Cell handles,
// so a cell handle keeps working after the Workbook object itself is gone.
struct WorkbookState {
  std::string path;
  // Package entries as read (names in their order); the parsed parts are
  // serialized into them again when saving.
  std::map<std::string, std::string> parts;
  // Lists the same names as `parts`, in the order they are written to the package. putPart and
  // removePart change both together; writePackage looks up each listed name and would throw on one
  // that is not in the map.
  std::vector<std::string> order;

  pugi::xml_document contentTypes;
  pugi::xml_document workbook;
  pugi::xml_document workbookRelations;
  pugi::xml_document styles;
  pugi::xml_document sharedStrings;
  std::string workbookPart;
  std::string workbookRelationsPart;
  std::string stylesPart;
  std::string sharedStringsPart;

  // Held by pointer so that a SheetState keeps its address when the vector grows or an earlier
  // sheet is erased; handles store that address.
  std::vector<std::unique_ptr<SheetState>> sheets;         // worksheets in workbook order
  std::vector<std::unique_ptr<SheetState>> deletedSheets;  // kept so old handles can tell

  std::vector<std::string> strings;
  // Maps a text to the first index that holds it. A file may list the same text twice; both
  // entries stay in `strings`, and this map points to the earlier one.
  std::unordered_map<std::string, std::uint32_t> stringIndex;
  // The first stringsInXml entries match the item elements of the part one by one. Later entries
  // exist in memory alone until serializeParts appends them.
  std::size_t stringsInXml = 0;  // entries of `strings` present in the sharedStrings part

  pugi::xml_node cellFormatList;  // <cellXfs>
  // The position in this vector is the style number stored in cells, so entries are appended and
  // not reordered.
  std::vector<pugi::xml_node> cellFormats;
};

}  // namespace detail

namespace impl {

using detail::Attributes;
using detail::CellData;
using detail::Kind;
using detail::RowData;
using detail::SheetState;
using detail::WorkbookState;

constexpr const char* kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelationshipNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPackageRelationshipNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kRelationshipTypeBase =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char* kWorksheetContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr const char* kStylesContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
constexpr const char* kSharedStringsContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
constexpr const char* kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out.append(text);
  out += '"';
  return out;
}

// to_chars writes the shortest text that reads back as the same double. A whole number gets ".0"
// so that it also reads back as a double: 3.0 is saved as "3.0", where "3" would come back from
// parseCellNumber as Kind::Int. A text such as "1e+22" needs no suffix.
std::string numberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// ---- names and text ----

std::string_view localName(const char* name) {
  std::string_view view(name);
  std::size_t colon = view.find(':');
  return colon == std::string_view::npos ? view : view.substr(colon + 1);
}

// Keeps the colon, so that the result can be put straight in front of a new element name: "x:row"
// gives "x:", and an unprefixed name gives an empty view. New elements written this way stay in
// the namespace of their parent.
std::string_view prefixOf(const char* name) {
  std::string_view view(name);
  std::size_t colon = view.find(':');
  return colon == std::string_view::npos ? std::string_view() : view.substr(0, colon + 1);
}

// Compares names without their prefix, so a part that writes x:sheetData works like one that
// writes sheetData. Without a match the result is a null node, which tests false and on which
// further lookups also find nothing.
pugi::xml_node child(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && localName(c.name()) == name) return c;
  return {};
}

// Returns a list made up front, which lets callers remove elements from the tree while they walk
// it.
std::vector<pugi::xml_node> children(pugi::xml_node node, std::string_view name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && localName(c.name()) == name) out.push_back(c);
  return out;
}

pugi::xml_node rootElement(const pugi::xml_document& doc) { return doc.document_element(); }

// The r:id attribute of a workbook element (any prefix bound to the
// relationship namespace; in practice "r").
pugi::xml_attribute relationshipIdAttribute(pugi::xml_node node) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    std::string_view name(a.name());
    if (name.find(':') != std::string_view::npos && localName(a.name()) == "id") return a;
  }
  return {};
}

// Accepts strict UTF-8: beside wrong lead and continuation bytes it refuses sequences cut off at
// the end, longer encodings than needed, surrogates and values above 0x10FFFF.
bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int length;
    std::uint32_t code;
    if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    // Must come before the continuation bytes are read, or a lead byte at the end of the text
    // would read past it.
    if (i + length > n) return false;
    for (int k = 1; k < length; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    // The bytes C0 80 decode to 0, which needs a single byte, so the two-byte form is refused
    // here.
    if ((length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)) || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

// Counts the bytes that are not continuation bytes: "é" is C3 A9 and counts once. The result means
// characters just for valid UTF-8.
std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Whether text[i..] starts an escape "_xHHHH_".
bool escapeAt(std::string_view text, std::size_t i) {
  // The length test comes first and makes text[i + 6] readable. The pattern is seven characters
  // long, as in "_x000D_".
  if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return false;
  return isHex(text[i + 2]) && isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5]);
}

// Three bytes are enough, since the four hex digits of an escape reach at most 0xFFFF.
void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Text of a string item as stored: control characters the XML cannot carry
// (and carriage returns, which XML readers fold) become "_xHHHH_"; an
// underscore that would start such an escape is itself escaped.
std::string encodeStoredText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A carriage return is stored as "_x000D_". A text that literally contains "_x000D_" has its
    // first underscore stored as "_x005F_", giving "_x005F_x000D_", which decodeStoredText turns
    // back into the original seven characters.
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F || escapeAt(text, i)) {
      // Seven characters and the closing NUL fill the buffer exactly; c is one byte, so %04X never
      // needs more than four digits.
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "_x%04X_", static_cast<unsigned>(c));
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string decodeStoredText(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (escapeAt(text, i)) {
      std::uint32_t code = 0;
      std::from_chars(text.data() + i + 2, text.data() + i + 6, code, 16);
      appendUtf8(out, code);
      // Skips the whole escape, so a decoded underscore is not taken as the start of another one.
      i += 7;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The text of a string item (<si> or <is>): its own <t>, or the <t> of its
// runs; phonetic runs are not part of the text.
std::string itemText(pugi::xml_node item) {
  // The texts of the runs are joined and then decoded together, so the run formatting is lost to
  // callers while the item element in the part keeps it.
  std::string text;
  for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view name = localName(c.name());
    if (name == "t") {
      text += c.text().get();
    } else if (name == "r") {
      if (pugi::xml_node t = child(c, "t")) text += t.text().get();
    }
  }
  return decodeStoredText(text);
}

void appendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) out += "&quot;";
        else out += c;
        break;
      // XML readers turn a raw line break or tab inside an attribute into a space. Written as a
      // character reference it survives; in element text it can stay as it is.
      case '\n':
        if (attribute) out += "&#10;";
        else out += c;
        break;
      case '\t':
        if (attribute) out += "&#9;";
        else out += c;
        break;
      default: out += c;
    }
  }
}

// White space at either end may be dropped by readers unless the element is marked to preserve it.
// Inner white space needs no mark.
bool needsPreserve(std::string_view text) {
  if (text.empty()) return false;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return space(text.front()) || space(text.back());
}

// ---- cell references ----

bool parseReference(std::string_view text, CellReference& out) {
  // Columns count in base 26 with A as 1 and no zero digit: "AB12" gives 1 * 26 + 2 = 28, stored
  // as column 27, and row 12 is stored as 11. Lower-case letters are accepted, "$" is not. `out`
  // is assigned at the very end, so a refused text leaves it unchanged.
  std::size_t i = 0;
  std::uint32_t column = 0;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) {
    // At most three letters and, below, seven digits keep the arithmetic far from overflowing 32
    // bits.
    if (i == 3) return false;
    column = column * 26 + static_cast<std::uint32_t>(std::toupper(static_cast<unsigned char>(text[i])) - 'A' + 1);
    ++i;
  }
  if (i == 0 || column > kMaxColumns) return false;
  std::size_t digits = text.size() - i;
  // The test for no digits comes first, because text[i] would lie past the end of a text such as
  // "AB". A leading zero is refused, which also rules out row 0.
  if (digits == 0 || digits > 7 || text[i] == '0') return false;
  std::uint32_t row = 0;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    row = row * 10 + static_cast<std::uint32_t>(text[k] - '0');
  }
  if (row > kMaxRows) return false;
  out.column = column - 1;
  out.row = row - 1;
  return true;
}

// ---- numbers in cells ----

bool parseCellNumber(std::string_view text, CellData& cell) {
  // Decides between integer and double by the spelling: "3" becomes Kind::Int, "3.0" and "3e0"
  // become Kind::Double. `cell` is touched on success alone.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  // from_chars does not accept a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::size_t digitsFrom = text.front() == '-' ? 1 : 0;
  bool integral = text.size() > digitsFrom &&
                  std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digitsFrom), text.end(),
                              [](char c) { return c >= '0' && c <= '9'; });
  if (integral) {
    std::int64_t value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits that overflow 64 bits fall through to the double branch: 9223372036854775808 is
    // stored as a double rather than refused.
    if (result.ec == std::errc() && result.ptr == text.data() + text.size()) {
      cell.kind = Kind::Int;
      cell.integer = value;
      return true;
    }
  }
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end pointer must be compared as
  // well; otherwise "12abc" would pass as 12.
  if (result.ptr != text.data() + text.size()) return false;
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves `value` alone on overflow; the text is a valid number
    // too large or too small for a double.
    bool negative = text.front() == '-';
    bool tiny = text.find_first_of("eE") != std::string_view::npos &&
                text.find('-', text.find_first_of("eE")) != std::string_view::npos;
    value = tiny ? (negative ? -0.0 : 0.0)
                 : (negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
  } else if (result.ec != std::errc()) {
    return false;
  }
  cell.kind = Kind::Double;
  cell.number = value;
  return true;
}

// ---- files ----

std::string readFile(const std::string& path, const char* operation) {
  struct stat info;
  // On Linux a directory can be opened as a stream and fails later, on reading; testing first
  // gives the proper message.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    throw FileError(std::string("Workbook::") + operation + ": cannot read " + quoted(path) + ": " +
                    std::strerror(EISDIR));
  // The stream need not set errno on failure, so it is cleared first; a zero afterwards means no
  // reason is known, and "no such file" is reported.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    int code = errno;
    throw FileError(std::string("Workbook::") + operation + ": cannot read " + quoted(path) + ": " +
                    std::strerror(code != 0 ? code : ENOENT));
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw FileError(std::string("Workbook::") + operation + ": cannot read " + quoted(path) + ": read error");
  return std::move(bytes).str();
}

// Gives "." for "a.xlsx", "/" for "/a.xlsx" and "d" for "d/a.xlsx", so a name can be appended
// after a slash.
std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes `bytes` to a temporary file beside `path` and renames it onto
// `path`; the old file stays whole when anything fails.
void writeFileReplacing(const std::string& path, const std::string& bytes, const char* operation) {
  auto fail = [&](const std::string& reason) {
    throw FileError(std::string("Workbook::") + operation + ": cannot write " + quoted(path) + ": " + reason);
  };
  if (path.empty()) fail("empty path");
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  // A path ending in a slash leaves no file name and is reported as a directory.
  if (base.empty()) fail(std::strerror(EISDIR));
  // The temporary file sits in the target's own directory because rename replaces a file in one
  // step just within a single file system.
  std::string temporary = directoryOf(path) + "/." + base + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) fail(std::strerror(errno));
  std::string temporaryPath(name.data());
  // Takes the error code as an argument, read before the call, because close and unlink may
  // overwrite errno.
  auto failRemoving = [&](int code) {
    ::close(fd);
    ::unlink(temporaryPath.c_str());
    fail(std::strerror(code));
  };
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  // write may accept fewer bytes than asked, so the loop advances by what was taken, and a call
  // interrupted by a signal is repeated.
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      failRemoving(errno);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  struct stat existing;
  // mkstemp creates the file readable by its owner alone. An existing file passes its permission
  // bits on to its replacement; a new one gets what an ordinary creation would give, for instance
  // 0644 under a mask of 022.
  mode_t mode;
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) failRemoving(EISDIR);
    mode = existing.st_mode & 07777;
  } else {
    // The mask can be read just by setting it, so it is set to 0 and put back at once. It belongs
    // to the whole process.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // The data is forced to disk before the rename, so that the final name does not come to stand
  // for content that was not yet stored.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) failRemoving(errno);
  // After a failed close the descriptor is not closed a second time; that is why failRemoving is
  // not used here.
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(temporaryPath.c_str());
    fail(std::strerror(code));
  }
  if (::rename(temporaryPath.c_str(), path.c_str()) != 0) {
    int code = errno;
    ::unlink(temporaryPath.c_str());
    fail(std::strerror(code));
  }
}

// ---- zip ----

std::string zipErrorText(zip_error_t* error) {
  // The text belongs to the error object, so it is copied before the object is finalized.
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

constexpr zip_uint64_t kMaxPartSize = zip_uint64_t{1} << 32;

void readPackage(const std::string& bytes, const std::string& path, WorkbookState& state) {
  auto fail = [&](const std::string& reason) -> void {
    throw FileError("Workbook::open: cannot read " + quoted(path) + ": " + reason);
  };
  zip_error_t error;
  zip_error_init(&error);
  // The source refers to `bytes` without copying or owning them (the 0 says not to free), so the
  // string must outlive the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) fail(zipErrorText(&error));
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // An archive takes over its source just when opening succeeds; after a failure the source is
    // still the caller's to free.
    zip_source_free(source);
    fail(zipErrorText(&error));
  }
  zip_error_fini(&error);
  // Errors inside the loop are collected here instead of thrown, so that the archive is discarded
  // before the exception leaves the function.
  std::string failure;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count && failure.empty(); ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
        !(stat.valid & ZIP_STAT_SIZE)) {
      failure = zip_strerror(archive);
      break;
    }
    std::string name = stat.name;
    // Directory entries carry no content and are not kept as parts.
    if (!name.empty() && name.back() == '/') continue;
    // The size comes from the archive's own records and decides how much memory is reserved below,
    // so it is limited before the allocation.
    if (stat.size > kMaxPartSize) {
      failure = "entry " + quoted(name) + " is larger than 4 GiB";
      break;
    }
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (file == nullptr) {
      failure = "entry " + quoted(name) + ": " + zip_strerror(archive);
      break;
    }
    std::string content(stat.size, '\0');
    zip_int64_t got = content.empty() ? 0 : zip_fread(file, content.data(), content.size());
    // A read shorter than the recorded size counts as a failure too. The message is fetched before
    // the entry is closed, as it belongs to the open entry.
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size)
      failure = "entry " + quoted(name) + ": " + zip_file_strerror(file);
    zip_fclose(file);
    if (!failure.empty()) break;
    // A name that occurs twice in the archive is listed once; the content of the later entry
    // replaces the earlier one.
    if (state.parts.find(name) == state.parts.end()) state.order.push_back(name);
    state.parts[name] = std::move(content);
  }
  zip_discard(archive);
  if (!failure.empty()) fail(failure);
}

std::string writePackage(const WorkbookState& state, const char* operation) {
  auto fail = [&](const std::string& reason) -> void {
    throw FileError(std::string("Workbook::") + operation + ": cannot write " + quoted(state.path) + ": " + reason);
  };
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) fail(zipErrorText(&error));
  // The archive releases its reference to the buffer when it is closed. The extra reference keeps
  // the finished bytes alive so they can be read back below.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(buffer);
    fail(zipErrorText(&error));
  }
  zip_error_fini(&error);
  std::string failure;
  for (const std::string& name : state.order) {
    const std::string& content = state.parts.at(name);
    // The entry points into state.parts without copying. libzip reads it at zip_close, so the
    // parts must not change before then.
    zip_source_t* entry = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_int64_t index = entry == nullptr ? -1 : zip_file_add(archive, name.c_str(), entry, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // A source belongs to the archive just after it was added successfully; otherwise it is
      // freed here.
      if (entry != nullptr) zip_source_free(entry);
      failure = zip_strerror(archive);
      break;
    }
    // Cell data is very repetitive: the fastest deflate level packs it
    // nearly as well as the default one at a fraction of the time.
    if (content.size() > (1u << 20) &&
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0) {
      failure = zip_strerror(archive);
      break;
    }
  }
  if (!failure.empty()) {
    zip_discard(archive);
    zip_source_free(buffer);
    fail(failure);
  }
  // Compression and writing happen in this call, so most errors show up here. A failed close
  // leaves the archive open, and it must still be discarded.
  if (zip_close(archive) != 0) {
    failure = zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(buffer);
    fail(failure);
  }
  std::string bytes;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_open(buffer) != 0 || zip_source_stat(buffer, &stat) != 0) {
    zip_source_free(buffer);
    fail("cannot read the package back");
  }
  bytes.resize(stat.size);
  zip_int64_t got = bytes.empty() ? 0 : zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) fail("cannot read the package back");
  return bytes;
}

// ---- package paths ----

std::string normalizePartName(const std::string& baseDirectory, const std::string& target) {
  // A target starting with a slash counts from the package root, anything else from baseDirectory,
  // which ends in a slash or is empty. "worksheets/sheet1.xml" under "xl/" gives
  // "xl/worksheets/sheet1.xml", and "../docs/a.xml" gives "docs/a.xml". A ".." at the root has no
  // effect.
  std::string joined = !target.empty() && target.front() == '/' ? target.substr(1) : baseDirectory + target;
  std::vector<std::string> segments;
  std::size_t from = 0;
  while (from <= joined.size()) {
    std::size_t slash = joined.find('/', from);
    if (slash == std::string::npos) slash = joined.size();
    std::string segment = joined.substr(from, slash - from);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    from = slash + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  return out;
}

// The trailing slash is kept, so a file name can be appended directly; a part at the root gives an
// empty string.
std::string directoryOfPart(const std::string& part) {
  std::size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// "xl/workbook.xml" has its relations in "xl/_rels/workbook.xml.rels".
std::string relationsPartOf(const std::string& part) {
  std::string directory = directoryOfPart(part);
  return directory + "_rels/" + part.substr(directory.size()) + ".rels";
}

// Compares the last path segment of a relationship type and ignores what stands before it, so
// types from differing namespaces are recognized. The slash test keeps a longer word that merely
// ends in the suffix from matching.
bool typeIs(const char* type, std::string_view suffix) {
  std::string_view view(type);
  return view.size() > suffix.size() && view.substr(view.size() - suffix.size()) == suffix &&
         view[view.size() - suffix.size() - 1] == '/';
}

// ---- XML parts ----

void parsePart(pugi::xml_document& doc, const WorkbookState& state, const std::string& part,
               const std::string& path) {
  auto it = state.parts.find(part);
  if (it == state.parts.end())
    throw FileError("Workbook::open: cannot read " + quoted(path) + ": the package has no part " + quoted(part));
  // Text nodes made of white space are kept, since a string item may consist of a single space.
  // load_buffer parses its own copy, which lets loadSheet drop the part's bytes afterwards.
  pugi::xml_parse_result result =
      doc.load_buffer(it->second.data(), it->second.size(), pugi::parse_default | pugi::parse_ws_pcdata,
                      pugi::encoding_auto);
  if (!result || !doc.document_element())
    throw FileError("Workbook::open: cannot read " + quoted(path) + ": part " + quoted(part) +
                    " is not well-formed XML (" + (result ? "no root element" : result.description()) + ")");
}

// Raw format adds no indentation, which would otherwise become part of the content. The
// declaration is put in front by hand, so it is the same for all parts.
std::string serialize(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return kXmlDeclaration + std::move(out).str();
}

// Overrides name parts with a leading slash, unlike the keys of state.parts. An existing entry is
// updated, so a part does not end up with two content types.
void addOverride(WorkbookState& state, const std::string& part, const char* contentType) {
  pugi::xml_node types = rootElement(state.contentTypes);
  std::string partName = "/" + part;
  for (pugi::xml_node o : children(types, "Override"))
    if (partName == o.attribute("PartName").value()) {
      o.attribute("ContentType").set_value(contentType);
      return;
    }
  pugi::xml_node o = types.append_child("Override");
  o.append_attribute("PartName") = partName.c_str();
  o.append_attribute("ContentType") = contentType;
}

void removeOverride(WorkbookState& state, const std::string& part) {
  pugi::xml_node types = rootElement(state.contentTypes);
  std::string partName = "/" + part;
  for (pugi::xml_node o : children(types, "Override"))
    if (partName == o.attribute("PartName").value()) types.remove_child(o);
}

// Does nothing for a name that is not in the package, so callers need not test first.
void removePart(WorkbookState& state, const std::string& part) {
  state.parts.erase(part);
  state.order.erase(std::remove(state.order.begin(), state.order.end(), part), state.order.end());
}

void putPart(WorkbookState& state, const std::string& part, std::string content) {
  // A part that is replaced keeps its place in the order; a new one goes to the end.
  if (state.parts.find(part) == state.parts.end()) state.order.push_back(part);
  state.parts[part] = std::move(content);
}

// Finds the lowest free number: with rId1 and rId3 taken it returns rId2.
std::string newRelationId(const WorkbookState& state) {
  std::size_t n = 1;
  for (;;) {
    std::string id = "rId" + std::to_string(n);
    bool used = false;
    for (pugi::xml_node r : children(rootElement(state.workbookRelations), "Relationship"))
      if (id == r.attribute("Id").value()) used = true;
    if (!used) return id;
    ++n;
  }
}

std::string addRelation(WorkbookState& state, const char* type, const std::string& part) {
  std::string id = newRelationId(state);
  pugi::xml_node r = rootElement(state.workbookRelations).append_child("Relationship");
  r.append_attribute("Id") = id.c_str();
  r.append_attribute("Type") = (std::string(kRelationshipTypeBase) + type).c_str();
  std::string directory = directoryOfPart(state.workbookPart);
  // Targets are relative to the workbook's directory where possible: "xl/worksheets/sheet2.xml"
  // becomes "worksheets/sheet2.xml". A part elsewhere is written from the root, with a leading
  // slash. normalizePartName reads both forms back.
  std::string target = part.compare(0, directory.size(), directory) == 0 ? part.substr(directory.size()) : "/" + part;
  r.append_attribute("Target") = target.c_str();
  return id;
}

// The smallest style part the loader and the cells need: one format in cellXfs, so style 0 exists.
// Spreadsheet programs reserve the first two fills, hence the two entries.
const char* kBlankStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

// The empty sheetData element has to be there: serializeSheet looks it up as the place for the
// rows.
std::string blankWorksheet(bool selected) {
  return std::string(kXmlDeclaration) + "<worksheet xmlns=\"" + kMainNamespace + "\" xmlns:r=\"" +
         kRelationshipNamespace + "\"><dimension ref=\"A1\"/><sheetViews><sheetView " +
         (selected ? "tabSelected=\"1\" " : "") +
         "workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><sheetData/>"
         "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
         "</worksheet>";
}

// These parts pass through loadPackage like those of a file, so the names, ids and types must
// agree with each other. As map keys they come out sorted, which puts "[Content_Types].xml" first.
std::map<std::string, std::string> blankPackage() {
  std::map<std::string, std::string> parts;
  parts["[Content_Types].xml"] =
      std::string(kXmlDeclaration) +
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" +
      kWorksheetContentType + "\"/><Override PartName=\"/xl/styles.xml\" ContentType=\"" + kStylesContentType +
      "\"/><Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + kSharedStringsContentType + "\"/></Types>";
  parts["_rels/.rels"] = std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + kPackageRelationshipNamespace +
                         "\"><Relationship Id=\"rId1\" Type=\"" + kRelationshipTypeBase +
                         "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  parts["xl/workbook.xml"] = std::string(kXmlDeclaration) + "<workbook xmlns=\"" + kMainNamespace + "\" xmlns:r=\"" +
                             kRelationshipNamespace +
                             "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>"
                             "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  parts["xl/_rels/workbook.xml.rels"] =
      std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + kPackageRelationshipNamespace +
      "\"><Relationship Id=\"rId1\" Type=\"" + kRelationshipTypeBase +
      "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + kRelationshipTypeBase +
      "styles\" Target=\"styles.xml\"/><Relationship Id=\"rId3\" Type=\"" + kRelationshipTypeBase +
      "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
  parts["xl/worksheets/sheet1.xml"] = blankWorksheet(true);
  parts["xl/styles.xml"] = std::string(kXmlDeclaration) + kBlankStyles;
  parts["xl/sharedStrings.xml"] = std::string(kXmlDeclaration) + "<sst xmlns=\"" + kMainNamespace +
                                  "\" count=\"0\" uniqueCount=\"0\"/>";
  return parts;
}

// ---- worksheets ----

void readAttributes(pugi::xml_node node, Attributes& out, std::initializer_list<std::string_view> skip) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    std::string_view name(a.name());
    if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    out.emplace_back(a.name(), a.value());
  }
}

void loadSheetData(WorkbookState& state, SheetState& sheet, const std::string& path) {
  auto fail = [&](const std::string& reason) -> void {
    throw FileError("Workbook::open: cannot read " + quoted(path) + ": worksheet " + quoted(sheet.name) + ": " +
                    reason);
  };
  pugi::xml_node data = child(rootElement(sheet.xml), "sheetData");
  if (!data) fail("no sheetData element");
  // Rows and cells may omit their position; such an element follows the one before it. After row 5
  // a row without a number is row 6, and the first cell without a reference is in column A.
  std::uint32_t nextRow = 0;
  for (pugi::xml_node rowNode : children(data, "row")) {
    std::uint32_t rowNumber = nextRow;
    if (pugi::xml_attribute r = rowNode.attribute("r")) {
      unsigned long long value = 0;
      std::string_view text(r.value());
      auto result = std::from_chars(text.data(), text.data() + text.size(), value);
      if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < 1 || value > kMaxRows)
        fail("invalid row number " + quoted(text));
      rowNumber = static_cast<std::uint32_t>(value - 1);
    }
    // Reached when a row without a number follows the last possible row; explicit numbers were
    // already checked.
    if (rowNumber >= kMaxRows) fail("too many rows");
    // A row number that occurs twice adds to the same RowData: the cells are merged and the
    // attributes of the later element win.
    RowData& row = sheet.rows[rowNumber];
    row.attributes.clear();
    // The row number is written again from the map key. The spans hint describes the cells as they
    // were read and would be wrong after an edit, so it is dropped.
    readAttributes(rowNode, row.attributes, {"r", "spans"});
    std::uint32_t nextColumn = 0;
    for (pugi::xml_node c : children(rowNode, "c")) {
      CellReference position{nextColumn, rowNumber};
      if (pugi::xml_attribute r = c.attribute("r")) {
        if (!parseReference(r.value(), position)) fail("invalid cell reference " + quoted(r.value()));
      }
      if (position.column >= kMaxColumns) fail("too many cells in row " + std::to_string(rowNumber + 1));
      nextColumn = position.column + 1;
      // The cell's own reference decides where it goes, even when it names another row than the
      // enclosing element. A repeated reference replaces the earlier cell.
      CellData& cell = sheet.rows[position.row].cells[position.column];
      cell = CellData();
      if (pugi::xml_attribute s = c.attribute("s")) {
        unsigned long long value = 0;
        std::string_view text(s.value());
        auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value > UINT32_MAX)
          fail("invalid style index " + quoted(text) + " of cell " + formatCellReference(position.column, position.row));
        cell.style = static_cast<std::uint32_t>(value);
      }
      std::string type = c.attribute("t").value();
      pugi::xml_node valueNode = child(c, "v");
      pugi::xml_node formulaNode = child(c, "f");
      Attributes others;
      readAttributes(c, others, {"r", "s", "t"});
      if (formulaNode || !others.empty()) {
        cell.extras = std::make_unique<detail::CellExtras>();
        cell.extras->attributes = std::move(others);
        if (formulaNode) {
          cell.extras->hasFormula = true;
          cell.extras->formula = formulaNode.text().get();
          readAttributes(formulaNode, cell.extras->formulaAttributes, {});
        }
      }
      std::string value = valueNode ? valueNode.text().get() : "";
      std::string where = " in cell " + formatCellReference(position.column, position.row);
      // Inline strings are handled before the test for a missing value, because their text stands
      // in an "is" element and not in "v".
      if (type == "inlineStr") {
        pugi::xml_node is = child(c, "is");
        cell.kind = Kind::InlineString;
        cell.text = is ? itemText(is) : decodeStoredText(value);
      } else if (!valueNode || (value.empty() && type != "str")) {
        cell.kind = Kind::Empty;  // a formula not calculated yet, for instance
      } else if (type == "s") {
        unsigned long long index = 0;
        auto result = std::from_chars(value.data(), value.data() + value.size(), index);
        // The index is checked against the loaded table, so the shared strings must be read before
        // any worksheet. Later code uses stringIndex without testing it again.
        if (result.ec != std::errc() || result.ptr != value.data() + value.size() || index >= state.strings.size())
          fail("shared string index " + quoted(value) + where + " is out of range");
        cell.kind = Kind::SharedString;
        cell.stringIndex = static_cast<std::uint32_t>(index);
      } else if (type == "str") {
        cell.kind = Kind::FormulaString;
        cell.text = decodeStoredText(value);
      } else if (type == "d") {
        // A date written as text is kept as that text, and it is saved as an inline string, not as
        // type "d".
        cell.kind = Kind::InlineString;
        cell.text = value;
      } else if (type == "b") {
        if (value == "1" || value == "true") {
          cell.kind = Kind::Bool;
          cell.boolean = true;
        } else if (value == "0" || value == "false") {
          cell.kind = Kind::Bool;
          cell.boolean = false;
        } else {
          fail("invalid boolean " + quoted(value) + where);
        }
      } else if (type == "e") {
        cell.kind = Kind::Error;
        cell.text = value;
      } else if (type.empty() || type == "n") {
        if (!parseCellNumber(value, cell)) fail("invalid number " + quoted(value) + where);
      } else {
        fail("unknown cell type " + quoted(type) + where);
      }
    }
    nextRow = rowNumber + 1;
  }
  // The nodes are no longer needed once the cells are in sheet.rows. serializeSheet relies on the
  // element being empty.
  data.remove_children();
}

// Takes over the sheet and adds it to state.sheets as the last step, after its part has been
// parsed and its cells read.
void loadSheet(WorkbookState& state, std::unique_ptr<SheetState> sheet, const std::string& path) {
  parsePart(sheet->xml, state, sheet->partName, path);
  if (localName(rootElement(sheet->xml).name()) != "worksheet")
    throw FileError("Workbook::open: cannot read " + quoted(path) + ": part " + quoted(sheet->partName) +
                    " is not a worksheet");
  loadSheetData(state, *sheet, path);
  // The part is written anew from the cell store when saving.
  std::string().swap(state.parts[sheet->partName]);
  state.sheets.push_back(std::move(sheet));
}

// The order of the steps matters: the package relations lead to the workbook part, its relations
// to the strings, styles and sheets, and the strings must be loaded before the sheets that refer
// to them by index. Missing string and style parts are made up on the way, so the rest of the code
// can count on both.
void loadPackage(WorkbookState& state) {
  const std::string& path = state.path;
  auto notWorkbook = [&](const std::string& reason) -> void {
    throw FileError("Workbook::open: cannot read " + quoted(path) + ": " + reason);
  };
  parsePart(state.contentTypes, state, "[Content_Types].xml", path);
  pugi::xml_document packageRelations;
  parsePart(packageRelations, state, "_rels/.rels", path);
  for (pugi::xml_node r : children(rootElement(packageRelations), "Relationship"))
    if (typeIs(r.attribute("Type").value(), "officeDocument")) {
      state.workbookPart = normalizePartName("", r.attribute("Target").value());
      break;
    }
  if (state.workbookPart.empty()) notWorkbook("the package has no workbook");
  parsePart(state.workbook, state, state.workbookPart, path);
  if (localName(rootElement(state.workbook).name()) != "workbook")
    notWorkbook("part " + quoted(state.workbookPart) + " is not a workbook");
  state.workbookRelationsPart = relationsPartOf(state.workbookPart);
  // A workbook without a relations part gets an empty one, so that addRelation has a root element
  // to append to.
  if (state.parts.count(state.workbookRelationsPart) == 0)
    putPart(state, state.workbookRelationsPart,
            std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + kPackageRelationshipNamespace + "\"/>");
  parsePart(state.workbookRelations, state, state.workbookRelationsPart, path);

  std::string directory = directoryOfPart(state.workbookPart);
  std::map<std::string, std::pair<std::string, std::string>> relations;  // id -> (type, part)
  for (pugi::xml_node r : children(rootElement(state.workbookRelations), "Relationship")) {
    // External targets are addresses outside the package, not part names.
    if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
    std::string part = normalizePartName(directory, r.attribute("Target").value());
    const char* type = r.attribute("Type").value();
    relations[r.attribute("Id").value()] = {type, part};
    if (typeIs(type, "styles")) state.stylesPart = part;
    if (typeIs(type, "sharedStrings")) state.sharedStringsPart = part;
  }

  if (!state.sharedStringsPart.empty() && state.parts.count(state.sharedStringsPart) != 0) {
    parsePart(state.sharedStrings, state, state.sharedStringsPart, path);
    for (pugi::xml_node si : children(rootElement(state.sharedStrings), "si")) {
      std::string text = itemText(si);
      // emplace keeps the first index of a repeated text, but the text is still appended to
      // `strings`, so the indices used in the file's cells stay right.
      state.stringIndex.emplace(text, static_cast<std::uint32_t>(state.strings.size()));
      state.strings.push_back(std::move(text));
    }
  } else {
    state.sharedStringsPart = directory + "sharedStrings.xml";
    state.sharedStrings.load_string(
        (std::string("<sst xmlns=\"") + kMainNamespace + "\" count=\"0\" uniqueCount=\"0\"/>").c_str());
    addRelation(state, "sharedStrings", state.sharedStringsPart);
    addOverride(state, state.sharedStringsPart, kSharedStringsContentType);
    // The empty content reserves the name and its place in the package; serializeParts fills it
    // in.
    putPart(state, state.sharedStringsPart, std::string());
  }
  state.stringsInXml = state.strings.size();

  if (!state.stylesPart.empty() && state.parts.count(state.stylesPart) != 0) {
    parsePart(state.styles, state, state.stylesPart, path);
  } else {
    state.stylesPart = directory + "styles.xml";
    state.styles.load_string(kBlankStyles);
    addRelation(state, "styles", state.stylesPart);
    addOverride(state, state.stylesPart, kStylesContentType);
    putPart(state, state.stylesPart, std::string());
  }
  pugi::xml_node styleSheet = rootElement(state.styles);
  std::string stylePrefix(prefixOf(styleSheet.name()));
  state.cellFormatList = child(styleSheet, "cellXfs");
  if (!state.cellFormatList) {
    // cellXfs comes after the fonts, fills, borders and cellStyleXfs lists.
    pugi::xml_node after;
    // The names stand in schema order, so the last one found is the element directly before the
    // place where cellXfs belongs.
    for (const char* name : {"numFmts", "fonts", "fills", "borders", "cellStyleXfs"})
      if (pugi::xml_node n = child(styleSheet, name)) after = n;
    state.cellFormatList = after ? styleSheet.insert_child_after((stylePrefix + "cellXfs").c_str(), after)
                                 : styleSheet.prepend_child((stylePrefix + "cellXfs").c_str());
  }
  state.cellFormats = children(state.cellFormatList, "xf");
  // Style 0 is what cells without a style attribute use, so at least one format must exist.
  if (state.cellFormats.empty()) {
    pugi::xml_node xf = state.cellFormatList.append_child((stylePrefix + "xf").c_str());
    for (const char* name : {"numFmtId", "fontId", "fillId", "borderId", "xfId"}) xf.append_attribute(name) = "0";
    state.cellFormats.push_back(xf);
  }

  pugi::xml_node sheets = child(rootElement(state.workbook), "sheets");
  if (!sheets) notWorkbook("the workbook has no sheet list");
  for (pugi::xml_node entry : children(sheets, "sheet")) {
    pugi::xml_attribute id = relationshipIdAttribute(entry);
    auto relation = relations.find(id.value());
    if (!id || relation == relations.end())
      notWorkbook("sheet " + quoted(entry.attribute("name").value()) + " has no part");
    // Skipped sheets stay in the workbook part but not in state.sheets. Positions in the two lists
    // can therefore differ, which deleteSheet takes into account.
    if (!typeIs(relation->second.first.c_str(), "worksheet")) continue;  // chart sheets stay as they are
    // Two entries with the same part would overwrite each other when saved, so such a workbook is
    // refused.
    for (const auto& other : state.sheets)
      if (other->partName == relation->second.second)
        notWorkbook("sheets " + quoted(other->name) + " and " + quoted(entry.attribute("name").value()) +
                    " share one part");
    auto sheet = std::make_unique<SheetState>();
    sheet->name = entry.attribute("name").value();
    sheet->partName = relation->second.second;
    sheet->relationId = id.value();
    sheet->sheetEntry = entry;
    loadSheet(state, std::move(sheet), path);
  }
  if (state.sheets.empty()) notWorkbook("the workbook has no worksheet");
}

// ---- saving ----

void appendAttributes(std::string& out, const Attributes& attributes) {
  for (const auto& [name, value] : attributes) {
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value, true);
    out += '"';
  }
}

void appendTextElement(std::string& out, const std::string& element, std::string_view text) {
  out += '<';
  out += element;
  if (needsPreserve(text)) out += " xml:space=\"preserve\"";
  out += '>';
  appendEscaped(out, text, false);
  out += "</";
  out += element;
  out += '>';
}

// Builds the rows as text directly, without making XML nodes for them. The prefix is that of the
// sheetData element, so the new elements belong to the same namespace. The maps supply rows and
// cells in ascending order.
std::string sheetDataText(const SheetState& sheet, const std::string& prefix) {
  const std::string rowTag = prefix + "row";
  const std::string cellTag = prefix + "c";
  const std::string valueTag = prefix + "v";
  const std::string formulaTag = prefix + "f";
  const std::string inlineTag = prefix + "is";
  const std::string textTag = prefix + "t";
  std::string out;
  char number[32];
  for (const auto& [rowIndex, row] : sheet.rows) {
    out += '<';
    out += rowTag;
    out += " r=\"";
    out.append(number, std::to_chars(number, number + sizeof number, rowIndex + 1).ptr);
    out += '"';
    appendAttributes(out, row.attributes);
    // A row without cells is still written, for the attributes it carries.
    if (row.cells.empty()) {
      out += "/>";
      continue;
    }
    out += '>';
    for (const auto& [columnIndex, cell] : row.cells) {
      out += '<';
      out += cellTag;
      out += " r=\"";
      out += columnName(columnIndex);
      out.append(number, std::to_chars(number, number + sizeof number, rowIndex + 1).ptr);
      out += '"';
      if (cell.style != 0) {
        out += " s=\"";
        out.append(number, std::to_chars(number, number + sizeof number, cell.style).ptr);
        out += '"';
      }
      // Numbers and empty cells get no type attribute, since a number is the default type.
      switch (cell.kind) {
        case Kind::Bool: out += " t=\"b\""; break;
        case Kind::Error: out += " t=\"e\""; break;
        case Kind::SharedString: out += " t=\"s\""; break;
        case Kind::InlineString: out += " t=\"inlineStr\""; break;
        case Kind::FormulaString: out += " t=\"str\""; break;
        default: break;
      }
      if (cell.extras) appendAttributes(out, cell.extras->attributes);
      bool hasFormula = cell.extras && cell.extras->hasFormula;
      // The cell is written even though it has no value, which preserves its style and its extra
      // attributes.
      if (cell.kind == Kind::Empty && !hasFormula) {
        out += "/>";
        continue;
      }
      out += '>';
      // The formula element has to come before the value element.
      if (hasFormula) {
        out += '<';
        out += formulaTag;
        appendAttributes(out, cell.extras->formulaAttributes);
        // Cells that follow a shared formula have attributes but no text of their own.
        if (cell.extras->formula.empty()) {
          out += "/>";
        } else {
          out += '>';
          appendEscaped(out, cell.extras->formula, false);
          out += "</";
          out += formulaTag;
          out += '>';
        }
      }
      switch (cell.kind) {
        case Kind::Empty: break;
        case Kind::Bool: appendTextElement(out, valueTag, cell.boolean ? "1" : "0"); break;
        case Kind::Int:
          appendTextElement(out, valueTag,
                            std::string_view(number, std::to_chars(number, number + sizeof number, cell.integer).ptr -
                                                         number));
          break;
        case Kind::Double: appendTextElement(out, valueTag, numberText(cell.number)); break;
        case Kind::Error: appendTextElement(out, valueTag, cell.text); break;
        case Kind::SharedString: appendTextElement(out, valueTag, std::to_string(cell.stringIndex)); break;
        case Kind::FormulaString: appendTextElement(out, valueTag, encodeStoredText(cell.text)); break;
        case Kind::InlineString:
          out += '<';
          out += inlineTag;
          out += '>';
          appendTextElement(out, textTag, encodeStoredText(cell.text));
          out += "</";
          out += inlineTag;
          out += '>';
          break;
      }
      out += "</";
      out += cellTag;
      out += '>';
    }
    out += "</";
    out += rowTag;
    out += '>';
  }
  return out;
}

// Gives the smallest rectangle around the stored cells: cells in B2 and D5 give "B2:D5", a single
// cell gives "B2", and a sheet without cells gives "A1". Rows without cells do not count. The
// first and last key of a row's map are its outermost columns.
std::string dimensionOf(const SheetState& sheet) {
  std::uint32_t minRow = UINT32_MAX, maxRow = 0, minColumn = UINT32_MAX, maxColumn = 0;
  for (const auto& [rowIndex, row] : sheet.rows) {
    if (row.cells.empty()) continue;
    minRow = std::min(minRow, rowIndex);
    maxRow = std::max(maxRow, rowIndex);
    minColumn = std::min(minColumn, row.cells.begin()->first);
    maxColumn = std::max(maxColumn, row.cells.rbegin()->first);
  }
  if (minRow == UINT32_MAX) return "A1";
  std::string first = formatCellReference(minColumn, minRow);
  std::string last = formatCellReference(maxColumn, maxRow);
  return first == last ? first : first + ":" + last;
}

std::string serializeSheet(SheetState& sheet) {
  pugi::xml_node root = rootElement(sheet.xml);
  pugi::xml_node data = child(root, "sheetData");
  if (pugi::xml_node dimension = child(root, "dimension")) {
    pugi::xml_attribute ref = dimension.attribute("ref");
    if (!ref) ref = dimension.append_attribute("ref");
    ref.set_value(dimensionOf(sheet).c_str());
  }
  // A processing instruction marks the place of the rows in the serialized part and is then
  // replaced by their text. It cannot be confused with content: "<" is escaped in text, and
  // parsePart does not keep the instructions of a file.
  static constexpr const char* kMarker = "vorlan-sheet-data";
  data.append_child(pugi::node_pi).set_name(kMarker);
  std::string text = serialize(sheet.xml);
  // The marker is taken out again, so the document is ready for the next save.
  data.remove_children();
  std::string marker = std::string("<?") + kMarker + "?>";
  std::size_t at = text.find(marker);
  text.replace(at, marker.size(), sheetDataText(sheet, std::string(prefixOf(data.name()))));
  return text;
}

// The calculation chain lists the cells that hold formulas and would disagree with the sheets once
// a formula is dropped. It is optional and spreadsheet programs rebuild it, so the part, its
// content type and its relation are removed together.
void dropCalculationChain(WorkbookState& state) {
  pugi::xml_node relationships = rootElement(state.workbookRelations);
  std::string directory = directoryOfPart(state.workbookPart);
  for (pugi::xml_node r : children(relationships, "Relationship"))
    if (typeIs(r.attribute("Type").value(), "calcChain")) {
      std::string part = normalizePartName(directory, r.attribute("Target").value());
      removePart(state, part);
      removeOverride(state, part);
      relationships.remove_child(r);
    }
}

// Drops the shared strings no cell uses any more (texts written over or
// cleared), keeping the items that stay as they were read.
void compactSharedStrings(WorkbookState& state) {
  std::vector<char> used(state.strings.size(), 0);
  for (const auto& sheet : state.sheets)
    for (const auto& [rowIndex, row] : sheet->rows)
      for (const auto& [columnIndex, cell] : row.cells)
        if (cell.kind == Kind::SharedString) used[cell.stringIndex] = 1;
  // With no unused string there is nothing to renumber, and the table stays as it is.
  if (std::all_of(used.begin(), used.end(), [](char u) { return u != 0; })) return;
  std::vector<std::uint32_t> renumbered(state.strings.size(), 0);
  std::vector<std::string> kept;
  std::size_t keptInXml = 0;
  // Collected before anything is removed, so items[i] still belongs to strings[i] while the loop
  // deletes elements.
  std::vector<pugi::xml_node> items = children(rootElement(state.sharedStrings), "si");
  for (std::size_t i = 0; i < state.strings.size(); ++i) {
    if (used[i] == 0) {
      if (i < state.stringsInXml && i < items.size()) rootElement(state.sharedStrings).remove_child(items[i]);
      continue;
    }
    // With strings a, b and c and b unused, a keeps 0 and c moves from 2 to 1; the cells are given
    // the new numbers at the end.
    renumbered[i] = static_cast<std::uint32_t>(kept.size());
    kept.push_back(std::move(state.strings[i]));
    if (i < state.stringsInXml) ++keptInXml;
  }
  state.strings = std::move(kept);
  state.stringsInXml = keptInXml;
  // The map still holds the old numbers, and texts that are gone, so it is built again from the
  // kept strings.
  state.stringIndex.clear();
  for (std::size_t i = 0; i < state.strings.size(); ++i)
    state.stringIndex.emplace(state.strings[i], static_cast<std::uint32_t>(i));
  for (const auto& sheet : state.sheets)
    for (auto& [rowIndex, row] : sheet->rows)
      for (auto& [columnIndex, cell] : row.cells)
        if (cell.kind == Kind::SharedString) cell.stringIndex = renumbered[cell.stringIndex];
}

void serializeParts(WorkbookState& state) {
  // Both steps change documents that are serialized below, so they come first. Compaction must
  // also run before the new strings are appended, because it matches items with strings by
  // position.
  dropCalculationChain(state);
  compactSharedStrings(state);
  pugi::xml_node sst = rootElement(state.sharedStrings);
  std::string sstPrefix(prefixOf(sst.name()));
  // Appends the strings added since the last save; those below stringsInXml keep the elements they
  // were read with, including their run formatting.
  for (std::size_t i = state.stringsInXml; i < state.strings.size(); ++i) {
    pugi::xml_node si = sst.append_child((sstPrefix + "si").c_str());
    pugi::xml_node t = si.append_child((sstPrefix + "t").c_str());
    std::string stored = encodeStoredText(state.strings[i]);
    if (needsPreserve(stored)) t.append_attribute("xml:space") = "preserve";
    t.text().set(stored.c_str());
  }
  state.stringsInXml = state.strings.size();
  // "count" is the number of cells that use the table, "uniqueCount" the number of its entries:
  // three cells sharing one text give 3 and 1.
  std::size_t references = 0;
  for (const auto& sheet : state.sheets)
    for (const auto& [rowIndex, row] : sheet->rows)
      for (const auto& [columnIndex, cell] : row.cells) references += cell.kind == Kind::SharedString ? 1 : 0;
  for (const char* name : {"count", "uniqueCount"}) {
    pugi::xml_attribute a = sst.attribute(name);
    if (!a) a = sst.append_attribute(name);
  }
  sst.attribute("count").set_value(static_cast<unsigned long long>(references));
  sst.attribute("uniqueCount").set_value(static_cast<unsigned long long>(state.strings.size()));

  pugi::xml_attribute formatCount = state.cellFormatList.attribute("count");
  if (!formatCount) formatCount = state.cellFormatList.append_attribute("count");
  formatCount.set_value(static_cast<unsigned long long>(state.cellFormats.size()));

  state.parts[state.sharedStringsPart] = serialize(state.sharedStrings);
  state.parts[state.stylesPart] = serialize(state.styles);
  state.parts[state.workbookPart] = serialize(state.workbook);
  state.parts[state.workbookRelationsPart] = serialize(state.workbookRelations);
  state.parts["[Content_Types].xml"] = serialize(state.contentTypes);
  for (auto& sheet : state.sheets) state.parts[sheet->partName] = serializeSheet(*sheet);
  // The content types come first in the package, as readers expect.
  auto first = std::find(state.order.begin(), state.order.end(), "[Content_Types].xml");
  // Moves the entry to the front and keeps the others in their order.
  if (first != state.order.end()) std::rotate(state.order.begin(), first, first + 1);
}

// The package is complete in memory before the file system is touched, so an error while building
// it leaves the file on disk as it was.
void save(WorkbookState& state, const char* operation) {
  serializeParts(state);
  std::string bytes = writePackage(state, operation);
  writeFileReplacing(state.path, bytes, operation);
}

// ---- sheet names ----

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

void checkSheetName(std::string_view name, const char* operation) {
  std::size_t length = codePointCount(name);
  // The length test comes before front() and back(), which must not be called on an empty name.
  // The limit of 31 counts characters, not bytes.
  bool valid = validUtf8(name) && length >= 1 && length <= 31 &&
               name.find_first_of(":\\/?*[]") == std::string_view::npos && name.front() != '\'' &&
               name.back() != '\'' &&
               std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (!valid) throw InputError(std::string("Workbook::") + operation + ": invalid sheet name " + quoted(name));
}

SheetState* findSheet(const WorkbookState& state, std::string_view name) {
  for (const auto& sheet : state.sheets)
    if (sameName(sheet->name, name)) return sheet.get();
  return nullptr;
}

// Returns the existing index of a text or appends it. A new string gets its XML element at the
// next save.
std::uint32_t stringIndexOf(WorkbookState& state, std::string_view text) {
  auto it = state.stringIndex.find(std::string(text));
  if (it != state.stringIndex.end()) return it->second;
  std::uint32_t index = static_cast<std::uint32_t>(state.strings.size());
  state.strings.emplace_back(text);
  state.stringIndex.emplace(state.strings.back(), index);
  return index;
}

void checkFormat(const WorkbookState& state, std::uint64_t format, const char* operation) {
  if (format >= state.cellFormats.size())
    throw InputError(std::string(operation) + ": no cell format " + std::to_string(format));
}

// ---- dates ----

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Returns the days since 1970-01-01. Years are counted from March, so January and February
  // belong to the year before and a leap day is the last day of its year. For 1970-01-01 y becomes
  // 1969, era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division rounds towards zero, so negative years are shifted first to round down; yoe then lies
  // in 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // (153 * n + 2) / 5 gives the days before month n counted from March: 0, 31, 61, 92 and so on.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, which
// is the first of January of 1970.
void civilFromDays(std::int64_t z, std::int64_t& year, unsigned& month, unsigned& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
}

bool leapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr int kMaxSerialYear = 9999999;

// Day 0 of the serial numbers, so that 1900-01-01 is serial 1.
const std::int64_t kDayZero = daysFromCivil(1899, 12, 31);

}  // namespace impl

using namespace impl;

// ---- free functions --------------------------------------------------------

const char* valueTypeName(ValueType type) {
  switch (type) {
    case ValueType::Empty: return "EMPTY";
    case ValueType::Bool: return "BOOL";
    case ValueType::Int: return "INT";
    case ValueType::Double: return "DOUBLE";
    case ValueType::Error: return "ERROR";
    case ValueType::String: return "STRING";
  }
  return "EMPTY";
}

CellReference parseCellReference(std::string_view text) {
  CellReference out;
  if (!parseReference(text, out))
    throw CellAddressError("CellReference::parse: invalid cell reference " + quoted(text));
  return out;
}

std::string columnName(std::uint32_t column) {
  std::string letters;
  // Widened to 64 bits so that adding 1 cannot wrap. There is no digit for zero, hence the n - 1
  // in both steps: column 27 gives n = 28, first "B", then n = 1 and "A", together "AB". Column 25
  // gives "Z".
  std::uint64_t n = static_cast<std::uint64_t>(column) + 1;
  while (n > 0) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  return letters;
}

std::string formatCellReference(std::uint32_t column, std::uint32_t row) {
  if (column >= kMaxColumns || row >= kMaxRows)
    throw CellAddressError("CellReference::format: cell (" + std::to_string(column) + ", " + std::to_string(row) +
                           ") is outside the sheet");
  return columnName(column) + std::to_string(row + 1);
}

double serialFromDateTime(const DateTimeFields& f) {
  if (f.year < 1900)
    throw DateTimeError("DateTime::toSerial: year " + std::to_string(f.year) + " is before 1900");
  // Spreadsheets count 1900 as a leap year, although it was not. That one day is accepted here and
  // gets its own serial number below.
  bool fakeLeapDay = f.year == 1900 && f.month == 2 && f.day == 29;
  bool validDate = f.year <= kMaxSerialYear && f.month >= 1 && f.month <= 12 && f.day >= 1;
  // The month has been checked by now, so it can index the table.
  if (validDate && !fakeLeapDay) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int days = kDays[f.month - 1] + (f.month == 2 && leapYear(f.year) ? 1 : 0);
    validDate = f.day <= days;
  }
  if (!validDate || f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 || f.second > 59)
    throw DateTimeError("DateTime::toSerial: invalid date or time");
  std::int64_t serial;
  if (fakeLeapDay) {
    serial = 60;
  } else {
    serial = daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) - kDayZero;
    // 1900-02-28 is serial 59 and needs no change. 1900-03-01 comes out as 60 by the calendar and
    // moves to 61, and later days shift in the same way.
    if (serial >= 60) ++serial;  // the spreadsheet's 1900-02-29
  }
  // The time is the fraction of a day: 1900-03-01 12:00 gives 61.5.
  return static_cast<double>(serial) + (f.hour * 3600 + f.minute * 60 + f.second) / 86400.0;
}

DateTimeFields dateTimeFromSerial(double serial) {
  // Written as a negation so that NaN is refused as well.
  if (!(serial >= 1.0))
    throw DateTimeError("DateTime::fromSerial: serial number " + numberText(serial) + " is below 1");
  static const double kLimit =
      static_cast<double>(daysFromCivil(kMaxSerialYear, 12, 31) - kDayZero + 2);  // past the last day
  if (!(serial < kLimit))
    throw DateTimeError("DateTime::fromSerial: serial number " + numberText(serial) + " is too large");
  double whole = std::floor(serial);
  std::int64_t days = static_cast<std::int64_t>(whole);
  std::int64_t seconds = std::llround((serial - whole) * 86400.0);
  // Rounding to whole seconds can reach a full day: 1.9999999 gives 86400 seconds and becomes day
  // 2 at 00:00:00. The carry must come before the test for day 60, as it can lead to that day.
  if (seconds >= 86400) {
    ++days;
    seconds -= 86400;
  }
  DateTimeFields f;
  if (days == 60) {
    f.year = 1900;
    f.month = 2;
    f.day = 29;
  } else {
    std::int64_t year;
    unsigned month, day;
    // Undoes the shift of serialFromDateTime: 61 becomes 60 days after day zero, which is
    // 1900-03-01.
    civilFromDays(kDayZero + (days > 60 ? days - 1 : days), year, month, day);
    // The limit above was tested before rounding; the carry can still push the last day into the
    // next year.
    if (year > kMaxSerialYear)
      throw DateTimeError("DateTime::fromSerial: serial number " + numberText(serial) + " is too large");
    f.year = static_cast<int>(year);
    f.month = static_cast<int>(month);
    f.day = static_cast<int>(day);
  }
  f.hour = static_cast<int>(seconds / 3600);
  f.minute = static_cast<int>(seconds / 60 % 60);
  f.second = static_cast<int>(seconds % 60);
  return f;
}

// ---- Cell ------------------------------------------------------------------

Cell::Cell(std::shared_ptr<detail::WorkbookState> workbook, detail::SheetState* sheet, detail::CellData* data,
           std::uint32_t column, std::uint32_t row)
    : workbook_(std::move(workbook)), sheet_(sheet), data_(data), column_(column), row_(row) {}

// The deleted flag is tested before data_ is touched, because deleting a sheet destroys its cells
// and leaves data_ dangling. The sheet state itself lives on in deletedSheets. Cell methods that
// need the contents go through here.
detail::CellData& Cell::data() const {
  if (sheet_->deleted) throw SheetError("Sheet has been deleted.");
  return *data_;
}

std::string Cell::reference() const { return formatCellReference(column_, row_); }

ValueType Cell::valueType() const {
  switch (data().kind) {
    case Kind::Empty: return ValueType::Empty;
    case Kind::Bool: return ValueType::Bool;
    case Kind::Int: return ValueType::Int;
    case Kind::Double: return ValueType::Double;
    case Kind::Error: return ValueType::Error;
    default: return ValueType::String;
  }
}

bool Cell::isSharedString() const { return data().kind == Kind::SharedString; }

bool Cell::hasFormula() const {
  const CellData& cell = data();
  return cell.extras && cell.extras->hasFormula;
}

namespace impl {
// Declared as not returning, so the getters that end in it need no return value for the refused
// kinds.
[[noreturn]] void typeMismatch(const char* method, ValueType type, const char* wanted) {
  throw ValueTypeError(std::string("Cell::") + method + ": value of type " + valueTypeName(type) + " is not " + wanted);
}
}  // namespace impl

bool Cell::getBool() const {
  const CellData& cell = data();
  if (cell.kind != Kind::Bool) typeMismatch("getBool", valueType(), "a boolean");
  return cell.boolean;
}

std::int64_t Cell::getInt() const {
  const CellData& cell = data();
  if (cell.kind != Kind::Int) typeMismatch("getInt", valueType(), "an integer");
  return cell.integer;
}

// Converts integers and booleans, and gives NaN for an error cell. Empty cells and strings raise
// the type error, even when the string looks like a number.
double Cell::getDouble() const {
  const CellData& cell = data();
  switch (cell.kind) {
    case Kind::Int: return static_cast<double>(cell.integer);
    case Kind::Double: return cell.number;
    case Kind::Bool: return cell.boolean ? 1.0 : 0.0;
    case Kind::Error: return std::numeric_limits<double>::quiet_NaN();
    default: typeMismatch("getDouble", valueType(), "a number");
  }
}

// An empty cell gives an empty string and an error cell its code; numbers and booleans are not
// turned into text but raise the type error.
std::string Cell::getString() const {
  const CellData& cell = data();
  switch (cell.kind) {
    case Kind::SharedString: return workbook_->strings[cell.stringIndex];
    case Kind::InlineString:
    case Kind::FormulaString:
    case Kind::Error: return cell.text;
    case Kind::Empty: return std::string();
    default: typeMismatch("getString", valueType(), "a string");
  }
}

DateTimeFields Cell::getDateTime() const {
  const CellData& cell = data();
  switch (cell.kind) {
    case Kind::Int: return dateTimeFromSerial(static_cast<double>(cell.integer));
    case Kind::Double: return dateTimeFromSerial(cell.number);
    // true is serial 1, which is 1900-01-01; false is 0 and raises the date error for numbers
    // below 1.
    case Kind::Bool: return dateTimeFromSerial(cell.boolean ? 1.0 : 0.0);
    default: typeMismatch("getDateTime", valueType(), "a date");
  }
}

namespace impl {
const std::string* attributeOf(const Attributes& attributes, std::string_view name) {
  for (const auto& [key, value] : attributes)
    if (key == name) return &value;
  return nullptr;
}

// The cells that share the formula of a master cell (`ref` its range, `si`
// its number) keep their results as plain values: without the master their
// formulas would name nothing.
void releaseSharedFormula(SheetState& sheet, const std::string& ref, const std::string& si) {
  // Without a colon the range is a single cell: substr then takes the whole text and `last` stays
  // equal to `first`.
  std::size_t colon = ref.find(':');
  CellReference first, last;
  if (!parseReference(std::string_view(ref).substr(0, colon), first)) return;
  last = first;
  if (colon != std::string::npos && !parseReference(std::string_view(ref).substr(colon + 1), last)) return;
  // Starts at the first stored row and column inside the range and visits stored cells alone, so
  // no new cells are created.
  for (auto row = sheet.rows.lower_bound(first.row); row != sheet.rows.end() && row->first <= last.row; ++row)
    for (auto it = row->second.cells.lower_bound(first.column);
         it != row->second.cells.end() && it->first <= last.column; ++it) {
      CellData& cell = it->second;
      if (!cell.extras || !cell.extras->hasFormula) continue;
      const std::string* type = attributeOf(cell.extras->formulaAttributes, "t");
      const std::string* number = attributeOf(cell.extras->formulaAttributes, "si");
      // Other shared formulas may lie in the same rectangle, so the number has to match too.
      if (type == nullptr || *type != "shared" || number == nullptr || *number != si) continue;
      cell.extras->hasFormula = false;
      // The kind for formula text makes sense just beside a formula; the text stays in the cell
      // and becomes an ordinary inline string.
      if (cell.kind == Kind::FormulaString) cell.kind = Kind::InlineString;
    }
}

// A value replaces the formula (and the formula result kinds with it).
void dropFormula(SheetState& sheet, CellData& cell) {
  if (cell.extras && cell.extras->hasFormula) {
    // Cleared before the range is walked, so the master, which lies inside its own range, is
    // passed over there. The attribute pointers below stay valid, because the walk changes flags
    // and kinds but no attributes.
    cell.extras->hasFormula = false;
    const Attributes& attributes = cell.extras->formulaAttributes;
    const std::string* type = attributeOf(attributes, "t");
    const std::string* ref = attributeOf(attributes, "ref");
    const std::string* si = attributeOf(attributes, "si");
    // The master cell is the one with a range. Replacing a cell that merely follows the formula
    // affects that cell alone.
    if (type != nullptr && *type == "shared" && ref != nullptr && si != nullptr)
      releaseSharedFormula(sheet, *ref, *si);
  }
  cell.text.clear();
  cell.text.shrink_to_fit();
}
}  // namespace impl

void Cell::setBool(bool value) {
  CellData& cell = data();
  // Has to come before the new value in all setters, as it empties the cell's text and may release
  // other cells of a shared formula.
  dropFormula(*sheet_, cell);
  cell.kind = Kind::Bool;
  cell.boolean = value;
}

void Cell::setInt(std::int64_t value) {
  CellData& cell = data();
  dropFormula(*sheet_, cell);
  cell.kind = Kind::Int;
  cell.integer = value;
}

void Cell::setDouble(double value) {
  CellData& cell = data();
  dropFormula(*sheet_, cell);
  cell.kind = Kind::Double;
  cell.number = value;
}

void Cell::setString(std::string_view text) {
  CellData& cell = data();
  if (!validUtf8(text)) throw InputError("Cell::setString: text is not valid UTF-8");
  // Done before the cell is changed, so an exception while the table grows leaves the cell as it
  // was. The string used before stays in the table until compactSharedStrings finds it unused.
  std::uint32_t index = stringIndexOf(*workbook_, text);
  dropFormula(*sheet_, cell);
  cell.kind = Kind::SharedString;
  cell.stringIndex = index;
}

void Cell::setInlineString(std::string_view text) {
  CellData& cell = data();
  // Tested before the formula is dropped, so a refused text changes nothing.
  if (!validUtf8(text)) throw InputError("Cell::setInlineString: text is not valid UTF-8");
  dropFormula(*sheet_, cell);
  cell.kind = Kind::InlineString;
  cell.text.assign(text);
}

void Cell::setError(std::string_view code) {
  CellData& cell = data();
  static constexpr std::string_view kCodes[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                                "#NAME?", "#NUM!",   "#N/A",    "#GETTING_DATA"};
  // The code must match one of these spellings exactly, including case.
  if (std::find(std::begin(kCodes), std::end(kCodes), code) == std::end(kCodes))
    throw InputError("Cell::setError: invalid error code " + quoted(code));
  dropFormula(*sheet_, cell);
  cell.kind = Kind::Error;
  cell.text.assign(code);
}

void Cell::clear() {
  CellData& cell = data();
  // Called for its effect on cells that share the formula; the assignment below then resets value,
  // style and extra attributes. The map entry remains, so handles to the cell keep working and it
  // is saved as an empty cell.
  dropFormula(*sheet_, cell);
  cell = CellData();
}

std::uint64_t Cell::formatIndex() const { return data().style; }

void Cell::setFormatIndex(std::uint64_t index) {
  CellData& cell = data();
  checkFormat(*workbook_, index, "Cell::setFormatIndex");
  cell.style = static_cast<std::uint32_t>(index);
}

// ---- Range -----------------------------------------------------------------

Range::Range(std::shared_ptr<detail::WorkbookState> workbook, detail::SheetState* sheet, CellReference topLeft,
             CellReference bottomRight)
    : workbook_(std::move(workbook)), sheet_(sheet), topLeft_(topLeft), bottomRight_(bottomRight) {}

Cell Range::cell(std::uint32_t columnOffset, std::uint32_t rowOffset) const {
  if (columnOffset >= numColumns() || rowOffset >= numRows())
    throw CellAddressError("Range::cell: offsets (" + std::to_string(columnOffset) + ", " +
                           std::to_string(rowOffset) + ") are outside the range");
  if (sheet_->deleted) throw SheetError("Sheet has been deleted.");
  std::uint32_t column = topLeft_.column + columnOffset;
  std::uint32_t row = topLeft_.row + rowOffset;
  // Looking up a cell creates it when it is missing, so walking a range for reading also fills the
  // sheet with empty cells, which are saved and counted.
  CellData* data = &sheet_->rows[row].cells[column];
  return Cell(workbook_, sheet_, data, column, row);
}

// The iterator keeps a pointer to this Range, so the Range must outlive it.
Range::iterator Range::begin() const { return iterator(this, topLeft_); }

// The position one row below the range in its first column, which is where operator++ arrives
// after the last cell.
Range::iterator Range::end() const { return iterator(this, CellReference{topLeft_.column, bottomRight_.row + 1}); }

Cell Range::iterator::operator*() const {
  return range_->cell(position_.column - range_->topLeft_.column, position_.row - range_->topLeft_.row);
}

Range::iterator& Range::iterator::operator++() {
  // Goes along a row and then down: A1:B2 visits A1, B1, A2 and B2 and stops at A3.
  if (position_.column == range_->bottomRight_.column) {
    position_.column = range_->topLeft_.column;
    ++position_.row;
  } else {
    ++position_.column;
  }
  return *this;
}

// ---- Worksheet -------------------------------------------------------------

Worksheet::Worksheet(std::shared_ptr<detail::WorkbookState> workbook, detail::SheetState* sheet)
    : workbook_(std::move(workbook)), sheet_(sheet) {}

detail::SheetState& Worksheet::live() const {
  if (sheet_->deleted) throw SheetError("Sheet has been deleted.");
  return *sheet_;
}

std::string Worksheet::name() const { return live().name; }

// Counts worksheets alone; chart sheets of the workbook are not included. The result changes when
// an earlier sheet is deleted.
std::size_t Worksheet::index() const {
  live();
  for (std::size_t i = 0; i < workbook_->sheets.size(); ++i)
    if (workbook_->sheets[i].get() == sheet_) return i;
  throw SheetError("Sheet has been deleted.");
}

bool Worksheet::isDeleted() const { return sheet_->deleted; }

Cell Worksheet::cell(std::uint32_t column, std::uint32_t row) {
  SheetState& sheet = live();
  if (column >= kMaxColumns || row >= kMaxRows)
    throw CellAddressError("Worksheet::cell: cell (" + std::to_string(column) + ", " + std::to_string(row) +
                           ") is outside the sheet");
  // Creates the row and the cell when they are missing, so merely asking for a cell can raise
  // rowCount and columnCount. The pointer stays valid until the sheet is deleted.
  CellData* data = &sheet.rows[row].cells[column];
  return Cell(workbook_, sheet_, data, column, row);
}

Cell Worksheet::cell(std::string_view reference) {
  live();
  CellReference position = parseCellReference(reference);
  return cell(position.column, position.row);
}

Range Worksheet::range(std::string_view reference) {
  live();
  std::size_t colon = reference.find(':');
  CellReference topLeft = parseCellReference(reference.substr(0, colon));
  CellReference bottomRight =
      colon == std::string_view::npos ? topLeft : parseCellReference(reference.substr(colon + 1));
  return range(topLeft, bottomRight);
}

Range Worksheet::range(CellReference topLeft, CellReference bottomRight) {
  live();
  // Formatting the corners also checks them: a corner outside the sheet raises the address error
  // before the two are compared.
  std::string first = formatCellReference(topLeft.column, topLeft.row);
  std::string last = formatCellReference(bottomRight.column, bottomRight.row);
  if (bottomRight.row < topLeft.row || bottomRight.column < topLeft.column)
    throw CellAddressError("Worksheet::range: range corners " + first + " and " + last + " are inverted");
  return Range(workbook_, sheet_, topLeft, bottomRight);
}

// The highest stored row plus one, not the number of stored rows; it includes rows without cells,
// which columnCount passes over.
std::uint32_t Worksheet::rowCount() const {
  const SheetState& sheet = live();
  return sheet.rows.empty() ? 0 : sheet.rows.rbegin()->first + 1;
}

std::uint32_t Worksheet::columnCount() const {
  const SheetState& sheet = live();
  std::uint32_t count = 0;
  for (const auto& [rowIndex, row] : sheet.rows)
    if (!row.cells.empty()) count = std::max(count, row.cells.rbegin()->first + 1);
  return count;
}

// ---- Workbook --------------------------------------------------------------

Workbook::Workbook(std::shared_ptr<detail::WorkbookState> state) : state_(std::move(state)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::open(const std::string& path) {
  auto state = std::make_shared<detail::WorkbookState>();
  state->path = path;
  std::string bytes = readFile(path, "open");
  // The parts are copied out of `bytes`, so the string need not outlive this function.
  readPackage(bytes, path, *state);
  loadPackage(*state);
  return Workbook(std::move(state));
}

Workbook Workbook::create(const std::string& path) {
  auto state = std::make_shared<detail::WorkbookState>();
  state->path = path;
  for (auto& [name, content] : blankPackage()) {
    state->order.push_back(name);
    state->parts[name] = std::move(content);
  }
  // The new package goes through the same loading as a file, so a created workbook ends up in the
  // same state as an opened one. It is then saved at once, replacing a file that is already at the
  // path.
  loadPackage(*state);
  impl::save(*state, "create");
  return Workbook(std::move(state));
}

const std::string& Workbook::path() const { return state_->path; }

void Workbook::save() { impl::save(*state_, "save"); }

void Workbook::saveAs(const std::string& path) {
  std::string previous = state_->path;
  // Saving takes the target from the state, so the path is switched first and put back when
  // anything fails. After success later saves go to the new path.
  state_->path = path;
  try {
    impl::save(*state_, "saveAs");
  } catch (...) {
    state_->path = previous;
    throw;
  }
}

std::vector<std::string> Workbook::sheetNames() const {
  std::vector<std::string> names;
  for (const auto& sheet : state_->sheets) names.push_back(sheet->name);
  return names;
}

std::size_t Workbook::sheetCount() const { return state_->sheets.size(); }

Worksheet Workbook::worksheet(std::string_view name) {
  SheetState* sheet = findSheet(*state_, name);
  if (sheet == nullptr) throw SheetError("Workbook::worksheet: workbook has no sheet with name " + quoted(name));
  return Worksheet(state_, sheet);
}

Worksheet Workbook::worksheet(std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= state_->sheets.size())
    throw SheetError("Workbook::worksheet: sheet index " + std::to_string(index) + " is out of bounds");
  return Worksheet(state_, state_->sheets[static_cast<std::size_t>(index)].get());
}

Worksheet Workbook::addWorksheet(std::string_view name) {
  WorkbookState& state = *state_;
  checkSheetName(name, "addWorksheet");
  if (findSheet(state, name) != nullptr)
    throw SheetError("Workbook::addWorksheet: sheet name " + quoted(name) + " already exists");
  pugi::xml_node sheets = child(rootElement(state.workbook), "sheets");
  // One more than the highest id in use, counted over the entries in the workbook part, so chart
  // sheets are included and no id is given twice.
  unsigned long long sheetId = 0;
  for (pugi::xml_node entry : children(sheets, "sheet"))
    sheetId = std::max(sheetId, entry.attribute("sheetId").as_ullong());
  std::string directory = directoryOfPart(state.workbookPart);
  std::string part;
  // Finds the first free part name. The parts of loaded sheets are emptied but keep their key in
  // the map, so their names count as taken.
  for (std::size_t n = 1;; ++n) {
    part = directory + "worksheets/sheet" + std::to_string(n) + ".xml";
    if (state.parts.count(part) == 0) break;
  }
  auto sheet = std::make_unique<SheetState>();
  sheet->name.assign(name);
  sheet->partName = part;
  std::string xml = blankWorksheet(false);
  sheet->xml.load_string(xml.c_str());
  sheet->relationId = addRelation(state, "worksheet", part);
  addOverride(state, part, kWorksheetContentType);
  // Reserves the name; the content is written from the sheet's state at the next save.
  putPart(state, part, std::string());
  std::string sheetsPrefix(prefixOf(sheets.name()));
  pugi::xml_node entry = sheets.append_child((sheetsPrefix + "sheet").c_str());
  entry.append_attribute("name") = sheet->name.c_str();
  entry.append_attribute("sheetId") = sheetId + 1;
  // The relationship namespace's prefix as the workbook declares it.
  std::string relationPrefix = "r";
  for (pugi::xml_attribute a = rootElement(state.workbook).first_attribute(); a; a = a.next_attribute())
    if (std::string_view(a.name()).substr(0, 6) == "xmlns:" && std::string_view(a.value()) == kRelationshipNamespace)
      relationPrefix = std::string(a.name() + 6);
  // The prefix is declared when the workbook does not have it yet, since the id attribute below
  // would otherwise use an unbound prefix.
  if (relationPrefix == "r" && !rootElement(state.workbook).attribute("xmlns:r"))
    rootElement(state.workbook).append_attribute("xmlns:r") = kRelationshipNamespace;
  entry.append_attribute((relationPrefix + ":id").c_str()) = sheet->relationId.c_str();
  sheet->sheetEntry = entry;
  // Taken before the move; the object keeps its address inside the vector's pointer.
  SheetState* added = sheet.get();
  state.sheets.push_back(std::move(sheet));
  return Worksheet(state_, added);
}

void Workbook::renameWorksheet(std::string_view name, std::string_view newName) {
  SheetState* sheet = findSheet(*state_, name);
  if (sheet == nullptr)
    throw SheetError("Workbook::renameWorksheet: workbook has no sheet with name " + quoted(name));
  checkSheetName(newName, "renameWorksheet");
  SheetState* other = findSheet(*state_, newName);
  // Finding the sheet itself is allowed, so a name can be changed in case alone, as from "data" to
  // "Data".
  if (other != nullptr && other != sheet)
    throw SheetError("Workbook::renameWorksheet: sheet name " + quoted(newName) + " already exists");
  sheet->name.assign(newName);
  // The name lives both in the state and in the workbook part, and the two are changed together.
  // Formula texts are left as they are.
  sheet->sheetEntry.attribute("name").set_value(sheet->name.c_str());
}

void Workbook::deleteSheet(std::string_view name) {
  WorkbookState& state = *state_;
  SheetState* sheet = findSheet(state, name);
  if (sheet == nullptr) throw SheetError("Workbook::deleteSheet: workbook has no sheet with name " + quoted(name));
  if (state.sheets.size() == 1)
    throw SheetError("Invalid operation. There must be at least one worksheet in the workbook.");
  pugi::xml_node sheets = child(rootElement(state.workbook), "sheets");
  // Sheet-local defined names follow the position among all sheets.
  long long position = 0;
  // Counted over the entries of the workbook part and before the entry is removed. The index in
  // state.sheets would be wrong here, as it leaves out chart sheets.
  for (pugi::xml_node entry : children(sheets, "sheet")) {
    if (entry == sheet->sheetEntry) break;
    ++position;
  }
  if (pugi::xml_node names = child(rootElement(state.workbook), "definedNames")) {
    for (pugi::xml_node definedName : children(names, "definedName")) {
      pugi::xml_attribute local = definedName.attribute("localSheetId");
      if (!local) continue;
      long long id = local.as_llong();
      // When the sheet at position 1 goes, names local to sheet 1 are removed and those local to
      // sheet 2 are renumbered to 1.
      if (id == position) names.remove_child(definedName);
      else if (id > position) local.set_value(id - 1);
    }
    // An empty list of names is not allowed in the workbook part, so the element goes with its
    // last entry.
    if (!child(names, "definedName")) rootElement(state.workbook).remove_child(names);
  }
  sheets.remove_child(sheet->sheetEntry);
  long long remaining = static_cast<long long>(children(sheets, "sheet").size());
  if (pugi::xml_node views = child(rootElement(state.workbook), "bookViews"))
    for (pugi::xml_node view : children(views, "workbookView"))
      for (const char* attribute : {"activeTab", "firstSheet"}) {
        pugi::xml_attribute a = view.attribute(attribute);
        // A tab index past the end of the shortened list falls back to the first sheet.
        if (a && a.as_llong() >= remaining) a.set_value(0);
      }
  pugi::xml_node relationships = rootElement(state.workbookRelations);
  // The relation, the content type, the part and the part's own relations go together, so the
  // package keeps no reference to a part that is gone.
  for (pugi::xml_node r : children(relationships, "Relationship"))
    if (sheet->relationId == r.attribute("Id").value()) relationships.remove_child(r);
  removeOverride(state, sheet->partName);
  removePart(state, sheet->partName);
  removePart(state, relationsPartOf(sheet->partName));
  // Old handles keep pointing at the state; it is emptied and marked.
  auto it = std::find_if(state.sheets.begin(), state.sheets.end(), [&](const auto& s) { return s.get() == sheet; });
  std::unique_ptr<SheetState> removed = std::move(*it);
  state.sheets.erase(it);
  // Marked as deleted along with the emptying: the flag is what keeps cell handles from using
  // their pointers into `rows`. The state then moves to deletedSheets, so that handles can still
  // read the flag.
  removed->deleted = true;
  removed->rows.clear();
  removed->xml.reset();
  removed->sheetEntry = pugi::xml_node();
  state.deletedSheets.push_back(std::move(removed));
}

std::size_t Workbook::cellFormatCount() const { return state_->cellFormats.size(); }

// Appends a format with default settings to the style part and to the vector, and returns its
// position, which is the number setFormatIndex takes. The count attribute is brought up to date
// when saving.
std::uint64_t Workbook::createCellFormat() {
  WorkbookState& state = *state_;
  std::string prefix(prefixOf(state.cellFormatList.name()));
  pugi::xml_node xf = state.cellFormatList.append_child((prefix + "xf").c_str());
  for (const char* name : {"numFmtId", "fontId", "fillId", "borderId", "xfId"}) xf.append_attribute(name) = "0";
  state.cellFormats.push_back(xf);
  return state.cellFormats.size() - 1;
}

std::uint32_t Workbook::numberFormatId(std::uint64_t format) const {
  checkFormat(*state_, format, "Workbook::numberFormatId");
  // A format without the attribute gives 0, the general format.
  return state_->cellFormats[format].attribute("numFmtId").as_uint();
}

// Changes the format itself, so the cells that already use this index are affected too.
void Workbook::setNumberFormatId(std::uint64_t format, std::uint32_t numberFormatId) {
  checkFormat(*state_, format, "Workbook::setNumberFormatId");
  pugi::xml_node xf = state_->cellFormats[format];
  pugi::xml_attribute id = xf.attribute("numFmtId");
  if (!id) id = xf.prepend_attribute("numFmtId");
  id.set_value(numberFormatId);
  pugi::xml_attribute apply = xf.attribute("applyNumberFormat");
  if (!apply) apply = xf.append_attribute("applyNumberFormat");
  apply.set_value(numberFormatId != 0 ? "1" : "0");
}

}  // namespace vorlan::ooxml
