/*
 * Parses configuration text line by line into sections of trimmed strings and converts a value
 * only when a getter asks for it. A badly typed value therefore goes unnoticed by loading and
 * throws at its first typed read. Both loaders set the source name, empty the object and then call
 * parse, which reports a bad line by number so that each loader can word its own error. Getters
 * fetch the text with getString and pass it to the to* conversions, whose failures all go through
 * ConfigSection::fail.
 */
#include "core/ConfigFile.h"

#include <fstream>
#include <istream>
#include <limits>
#include <sstream>
#include <string_view>

#include "core/ScanNumber.h"

namespace vorlan {

namespace {

constexpr std::string_view kWhitespace = " \t\n\v\f\r";

struct BoolSpelling {
  std::string_view text;
  bool value;
};

constexpr BoolSpelling kBoolSpellings[] = {
    {"true", true},   {"True", true},   {"TRUE", true},   {"1", true},
    {"false", false}, {"False", false}, {"FALSE", false}, {"0", false},
};

std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kWhitespace);
  // Blank text has to leave here: substr throws std::out_of_range when its start is npos.
  if (first == std::string_view::npos) return {};
  // For " ab " first is 1 and the last non-blank is 2, so the length is 2 - 1 + 1 = 2.
  return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

// Every occurrence of any separator splits, so adjacent separators give
// empty pieces and n separators always give n + 1 pieces.
std::vector<std::string_view> splitAt(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find_first_of(separators, start)) != std::string_view::npos;
       start = at + 1) {
    pieces.push_back(text.substr(start, at - start));
  }
  // The rest after the last separator, empty when the text ends in one: "a," gives "a" and "".
  // Pieces are views into the text and live no longer than it does.
  pieces.push_back(text.substr(start));
  return pieces;
}

// "Cannot open file" with source "a.cfg" becomes "Cannot open file [a.cfg]."; callers pass the
// message without its full stop.
std::string withSource(std::string message, const std::string& sourceName) {
  if (!sourceName.empty()) message += " [" + sourceName + "]";
  return message + ".";
}

// The name of a header line ("[name]"), or empty when the line is a bad header.
std::string_view headerName(std::string_view line) {
  const std::vector<std::string_view> pieces = splitAt(line, "[]");
  // "[ A ]" splits into "", " A " and "", which gives "A". "[a][b]" splits into five pieces and is
  // refused, and "[]" has three but yields an empty name, which parse also treats as bad.
  return pieces.size() == 3 ? trim(pieces[1]) : std::string_view();
}

// Splits "key = value"; false when the line is not a valid property.
bool splitProperty(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::vector<std::string_view> pieces = splitAt(line, "=");
  // "a = b = c" gives three pieces, so a value can't contain "=". An empty value is accepted; only
  // the key must have text.
  if (pieces.size() != 2) return false;
  key = trim(pieces[0]);
  value = trim(pieces[1]);
  return !key.empty();
}

std::string invalidValue(const std::string& text, const std::string& key, const char* type) {
  return "Value '" + text + "' in property '" + key + "' doesn't represent a valid " + type;
}

// An exception from convert leaves through here, so a caller gets the whole list or none of it.
template <typename T, typename Convert>
std::vector<T> convertItems(const std::vector<std::string>& items, Convert convert) {
  std::vector<T> values;
  values.reserve(items.size());
  for (const std::string& item : items) values.push_back(convert(item));
  return values;
}

}  // namespace

void ConfigSection::fail(std::string message) const {
  throw SystemError(withSource(std::move(message), sourceName_));
}

bool ConfigSection::hasProperty(const std::string& key) const {
  return properties_.contains(key);
}

void ConfigSection::propertyNames(std::vector<std::string>& names) const {
  names.clear();
  for (const auto& [key, value] : properties_) names.push_back(key);
}

const std::string& ConfigSection::getString(const std::string& key) const {
  const auto it = properties_.find(key);
  // fail never returns, so the end iterator is not dereferenced below.
  if (it == properties_.end()) fail("Property '" + key + "' is missing");
  return it->second;
}

std::int64_t ConfigSection::getInt64(const std::string& key) const {
  return toInt64(key, getString(key));
}

std::int32_t ConfigSection::getInt(const std::string& key) const {
  return toInt(key, getString(key));
}

double ConfigSection::getDouble(const std::string& key) const {
  return toDouble(key, getString(key));
}

bool ConfigSection::getBool(const std::string& key) const {
  return toBool(key, getString(key));
}

std::vector<std::string> ConfigSection::getList(const std::string& key) const {
  return splitList(key, getString(key));
}

std::vector<std::int32_t> ConfigSection::getIntList(const std::string& key) const {
  // The lambda passes the list's key along, so an error names the property but quotes only the
  // offending item.
  return convertItems<std::int32_t>(getList(key),
                                    [&](const std::string& item) { return toInt(key, item); });
}

std::vector<std::int64_t> ConfigSection::getInt64List(const std::string& key) const {
  return convertItems<std::int64_t>(getList(key),
                                    [&](const std::string& item) { return toInt64(key, item); });
}

std::vector<double> ConfigSection::getDoubleList(const std::string& key) const {
  return convertItems<double>(getList(key),
                              [&](const std::string& item) { return toDouble(key, item); });
}

std::vector<bool> ConfigSection::getBoolList(const std::string& key) const {
  return convertItems<bool>(getList(key),
                            [&](const std::string& item) { return toBool(key, item); });
}

std::int64_t ConfigSection::toInt64(const std::string& key, const std::string& text) const {
  const char* cursor = text.data();
  std::int64_t value = 0;
  double unused = 0.0;
  // Only the kind is tested, not where the cursor stopped, which is why text after the number goes
  // unnoticed.
  if (scanNumber(cursor, text.data() + text.size(), value, unused) != NumberKind::Integer) {
    fail(invalidValue(text, key, "integer"));
  }
  return value;
}

std::int32_t ConfigSection::toInt(const std::string& key, const std::string& text) const {
  const std::int64_t value = toInt64(key, text);
  // Checked on the 64-bit value, before the cast could change it: 3000000000 passes toInt64 but
  // exceeds 2147483647 and is refused here.
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    fail(invalidValue(text, key, "integer"));
  }
  return static_cast<std::int32_t>(value);
}

double ConfigSection::toDouble(const std::string& key, const std::string& text) const {
  const char* cursor = text.data();
  std::int64_t unused = 0;
  double value = 0.0;
  if (scanNumber(cursor, text.data() + text.size(), unused, value) != NumberKind::Double) {
    fail(invalidValue(text, key, "double"));
  }
  return value;
}

bool ConfigSection::toBool(const std::string& key, const std::string& text) const {
  for (const BoolSpelling& spelling : kBoolSpellings) {
    if (text == spelling.text) return spelling.value;
  }
  fail(invalidValue(text, key, "boolean"));
}

std::vector<std::string> ConfigSection::splitList(const std::string& key,
                                                  const std::string& value) const {
  std::vector<std::string> items;
  for (std::string_view piece : splitAt(value, ",")) {
    const std::string_view item = trim(piece);
    // An empty value still gives one empty piece, so it throws instead of producing an empty list.
    if (item.empty()) {
      fail("Property '" + key + "' with value '" + value + "' doesn't represent a valid list");
    }
    items.emplace_back(item);
  }
  return items;
}

void ConfigFile::loadFile(const std::string& path) {
  // Set before parsing because parse copies it into every section it creates.
  sourceName_ = path;
  clear();
  std::ifstream in(path);
  if (!in.is_open()) throw SystemError(withSource("Cannot open file", path));
  const std::int64_t badLine = parse(in);
  // Tested before the stream state, so a bad line is the error reported even if reading had also
  // failed.
  if (badLine != kNoBadLine) {
    throw SystemError(withSource("Incorrect file format line " + std::to_string(badLine), path));
  }
  // getline ends on a read error as it does at the end of the file; a file
  // that could not be read to its end must not pass for a complete one.
  if (in.bad()) throw SystemError(withSource("Cannot read file", path));
}

void ConfigFile::loadString(const std::string& text) {
  sourceName_.clear();
  clear();
  std::istringstream in(text);
  const std::int64_t badLine = parse(in);
  if (badLine != kNoBadLine) {
    throw SystemError("Incorrect string format line " + std::to_string(badLine) + ".");
  }
}

void ConfigFile::clear() {
  sections_.clear();
  // Only the properties go; the global section object itself stays, with its empty source name.
  globalSection_.properties_.clear();
}

std::int64_t ConfigFile::parse(std::istream& in) {
  // Points at the section that receives properties. Map nodes don't move on insertion, so it stays
  // valid while sections are added.
  ConfigSection* current = &globalSection_;
  std::string buffer;
  for (std::int64_t number = 1; std::getline(in, buffer); ++number) {
    const std::string_view line = trim(buffer);
    // Skipped lines still advance the number, so it matches the line in the text. The empty test
    // must come first, as front() needs a character.
    if (line.empty() || line.front() == '#') continue;
    // A line such as "[abc" fails this test and is tried as a property, where the lack of "="
    // makes it a bad line.
    if (line.front() == '[' && line.back() == ']') {
      const std::string_view name = headerName(line);
      if (name.empty()) return number;
      // A name seen before returns the existing section with its properties kept, so a repeated
      // header adds to it.
      current = &sections_.try_emplace(std::string(name), sourceName_).first->second;
      continue;
    }
    std::string_view key;
    std::string_view value;
    if (!splitProperty(line, key, value)) return number;
    // A repeated key in one section keeps the last value. The strings are copies because the views
    // point into buffer, which the next getline overwrites.
    current->properties_.insert_or_assign(std::string(key), std::string(value));
  }
  return kNoBadLine;
}

const ConfigSection& ConfigFile::section(const std::string& name) const {
  const auto it = sections_.find(name);
  if (it == sections_.end()) {
    throw SystemError(withSource("Section '" + name + "' is missing", sourceName_));
  }
  return it->second;
}

}  // namespace vorlan
