// The library's configuration: a small text of sections and key-value
// properties, with typed accessors.
//
//   # comment                 whole-line comments only
//   TIMEOUT = 30              properties before any header: the global section
//   [ DEFAULT_PARAMETERS ]    opens (or reopens) a named section
//   timeLimit = 60.0
//
// Lines are trimmed of whitespace (so CRLF text works); a header is "[name]";
// a property is exactly one "=" with a non-empty key. Parsing stops at the
// first bad line and keeps what was stored before it.
//
// Typed values: integers and doubles are read with scanNumber, which ignores
// text after the number ("12abc" is 12). An integer has no point or exponent;
// a double must have one ("60" is not a double, "60.0" is), or be "inf" or
// "nan". Booleans are true/True/TRUE/1 and false/False/FALSE/0. Lists are
// comma-separated, items trimmed, none empty.
//
// Every failure throws SystemError. Messages end with " [" + source name +
// "]." when the text came from a file and with "." otherwise.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"

namespace vorlan {

// Failures of the configuration and of other operating-system services.
class SystemError : public VorlanError {
public:
  using VorlanError::VorlanError;
};

// One section: keys (byte-wise order) to trimmed value texts.
// Invariant: sourceName_ is the file the section was read from, or empty;
// it only decorates error messages.
class ConfigSection {
public:
  ConfigSection() = default;
  explicit ConfigSection(std::string sourceName) : sourceName_(std::move(sourceName)) {}

  const std::string& sourceName() const noexcept { return sourceName_; }
  const std::map<std::string, std::string>& properties() const noexcept { return properties_; }

  bool hasProperty(const std::string& key) const;
  // Replaces the content of `names` with every key, in map order.
  void propertyNames(std::vector<std::string>& names) const;

  // The typed getters throw when the key is missing or its value does not
  // convert (see the to* conversions below).
  const std::string& getString(const std::string& key) const;
  std::int64_t getInt64(const std::string& key) const;
  std::int32_t getInt(const std::string& key) const;
  double getDouble(const std::string& key) const;
  bool getBool(const std::string& key) const;

  // Lists: the value must split (splitList); then the items are converted in
  // order and the first bad item is reported as the value.
  std::vector<std::string> getList(const std::string& key) const;
  std::vector<std::int32_t> getIntList(const std::string& key) const;
  std::vector<std::int64_t> getInt64List(const std::string& key) const;
  std::vector<double> getDoubleList(const std::string& key) const;
  std::vector<bool> getBoolList(const std::string& key) const;

  // Conversions of one text; `key` is only quoted in the message.
  // toInt64: scanNumber must classify the text as an integer (within int64).
  // toInt: toInt64, then the int32 range.
  // toDouble: scanNumber must classify the text as a floating literal.
  // toBool: one of the eight spellings, exact case and length.
  std::int64_t toInt64(const std::string& key, const std::string& text) const;
  std::int32_t toInt(const std::string& key, const std::string& text) const;
  double toDouble(const std::string& key, const std::string& text) const;
  bool toBool(const std::string& key, const std::string& text) const;

  // Splits `value` at every ',' and trims the items; throws when any item is
  // empty (an empty value, "a,,b", a trailing comma).
  std::vector<std::string> splitList(const std::string& key, const std::string& value) const;

private:
  friend class ConfigFile;

  [[noreturn]] void fail(std::string message) const;

  std::string sourceName_;
  std::map<std::string, std::string> properties_;
};

// A parsed configuration. Sections returned by section() and the global
// section are references into the object, valid until the next load.
// Invariants: every named section's sourceName() equals sourceName() as it was
// when the section was created; globalSection_ has an empty source name.
class ConfigFile {
public:
  ConfigFile() = default;

  // The path of the last loadFile, empty after loadString.
  const std::string& sourceName() const noexcept { return sourceName_; }
  // Named sections by name (byte-wise order); callers for which a section is
  // optional look it up here instead of calling section().
  const std::map<std::string, ConfigSection>& sections() const noexcept { return sections_; }
  // The properties that precede the first section header.
  const ConfigSection& globalSection() const noexcept { return globalSection_; }

  // Empties the object and parses the file at `path`. Throws when the file
  // cannot be opened (the object stays empty), on the first bad line, and
  // when reading fails part-way; in the last two cases what was parsed
  // before stays in the object.
  void loadFile(const std::string& path);
  // Empties the object and parses `text`; throws on the first bad line,
  // keeping what was parsed before it.
  void loadString(const std::string& text);
  // Removes every section and the global section's properties; the source
  // name stays.
  void clear();

  static constexpr std::int64_t kNoBadLine = -1;

  // Adds the content of `in` to the object without emptying it first.
  // Returns kNoBadLine when every line was good (the stream's state then
  // tells whether it ended or failed), else the number, from 1, of the first
  // bad line.
  std::int64_t parse(std::istream& in);

  // The named section; throws when it does not exist.
  const ConfigSection& section(const std::string& name) const;

private:
  std::string sourceName_;
  std::map<std::string, ConfigSection> sections_;
  ConfigSection globalSection_;
};

}  // namespace vorlan
