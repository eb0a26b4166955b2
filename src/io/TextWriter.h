// The text token-stream writer (CVM).
//
// A readable form of the token stream: maps in braces, entries separated by
// commas, a property as its quoted name and an equals sign directly followed
// by its value, and every nested map starting on a new line. A document is
// the header line "<CVM01>" (writeHeader) followed by one top-level map.
//
// Doubles are written in the shortest form that reads back to the same bits
// ("0.1", "1e-07", "0.3333333333333333"); a value with no fractional part
// gets ".0" ("3.0", "-0.0") so that it reads back as a double and not as an
// integer; the infinities and NaN are "inf", "-inf" and "nan". Names and
// strings are quoted with a backslash before every double quote and
// backslash, and line feeds and carriage returns written as \n and \r, so a
// line end in a name cannot be altered by a line-end conversion; all other
// bytes, UTF-8 sequences included, are written as they are.
//
// The writer knows no blobs: document code takes the map forms of its
// sections. It writes to a stream it does not own and never checks the
// stream's state: the caller does, after the document.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/CVMWriter.h"

namespace vorlan {

class TextWriter final : public CVMWriter {
public:
  // The header line that starts a text document.
  static constexpr std::string_view kHeader = "<CVM01>\n";

  // Writes nothing: the code that creates the writer writes the header first.
  explicit TextWriter(std::ostream& out);

  // Writes kHeader to `out`.
  static void writeHeader(std::ostream& out);

  using CVMWriter::writeString;
  void beginMap() override;
  // Throws FileError "There is no map to pop" with no open map.
  void endMap() override;
  // Ids are positions in two separate lists, one for strings and one for
  // property names.
  std::int32_t declareString(const std::string& text) override;
  std::int32_t declareProperty(const std::string& name) override;
  // Throws FileError "Cannot push a property outside a map" with no open map,
  // "Undeclared property id N" for an id this writer never returned.
  void writeProperty(std::int32_t id) override;
  // The value writers throw FileError "Cannot push a value outside a map"
  // with no open map.
  void writeBool(bool value) override;
  void writeDouble(double value) override;
  void writeLongLong(std::int64_t value) override;
  void writeInt(std::int32_t value) override;
  void writeLong(std::int32_t value) override;
  void writeChar(std::int8_t value) override;
  void writeString(const std::string& text) override;
  // Throws FileError "Undeclared string id N" for an id this writer never
  // returned.
  void writeStringId(std::int32_t id) override;
  void writeTrue() override;
  void writeFalse() override;
  void writeNil() override;
  // Throws FileError "Blob not supported for TextWriter".
  std::unique_ptr<BlobWriter> openBlob() override;
  bool supportsBlob() const override { return false; }

private:
  // One open map. Invariant: propertyPending is set between a property and
  // its value only.
  struct OpenMap {
    bool hasEntry = false;
    bool propertyPending = false;
  };

  // Writes the comma a value needs before it; throws outside a map.
  void beginValue();
  // The innermost map counts one more entry.
  void endValue();
  void writeWord(std::string_view word);
  void put(std::string_view text);
  void putQuoted(std::string_view text);

  std::ostream& out_;
  std::vector<OpenMap> maps_;             // innermost last
  std::vector<std::string> strings_;      // declared string values, by id
  std::vector<std::string> properties_;   // declared property names, by id
};

}  // namespace vorlan
