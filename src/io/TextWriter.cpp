/*
 * Writes tokens straight to the stream, keeping in memory just a stack of open maps and the two
 * lists of declared texts. A value is written between beginValue, which puts any comma it needs,
 * and endValue, which marks the enclosing map as having an entry. writeProperty puts its own comma
 * and sets a flag that stops the value after it from adding another. Nested maps follow the same
 * path as values, with endValue delayed until endMap.
 */
#include "io/TextWriter.h"

#include <charconv>
#include <cmath>
#include <ostream>

#include "core/Errors.h"

namespace vorlan {

namespace {

// The declared text of `id`, or a FileError naming the list.
const std::string& declaredText(const std::vector<std::string>& list, std::int32_t id,
                                const char* what) {
  // With three texts declared, ids 0 to 2 pass, while -1 and 3 throw.
  if (id < 0 || static_cast<std::size_t>(id) >= list.size()) {
    throw FileError(std::string("Undeclared ") + what + " id " + std::to_string(id));
  }
  return list[static_cast<std::size_t>(id)];
}

// Equal texts are not merged: declaring one twice gives two ids, both valid. The first id is 0.
std::int32_t appendDeclared(std::vector<std::string>& list, const std::string& text) {
  list.push_back(text);
  return static_cast<std::int32_t>(list.size() - 1);
}

}  // namespace

TextWriter::TextWriter(std::ostream& out) : out_(out) {}

void TextWriter::writeHeader(std::ostream& out) {
  out.write(kHeader.data(), static_cast<std::streamsize>(kHeader.size()));
}

void TextWriter::put(std::string_view text) {
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Runs of plain bytes go out in one write; only the four escaped bytes
// interrupt them.
void TextWriter::putQuoted(std::string_view text) {
  put("\"");
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* escape = nullptr;
    switch (text[i]) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      // This continues the for loop, so a plain byte just lengthens the pending run.
      default: continue;
    }
    // For a"b the quote is found at i = 1: the run a goes out, then the escape, and start becomes
    // 2, leaving b for the write after the loop.
    put(text.substr(start, i - start));
    put(escape);
    start = i + 1;
  }
  // When the last byte was escaped, start equals the size and this writes an empty tail.
  put(text.substr(start));
  put("\"");
}

void TextWriter::beginValue() {
  if (maps_.empty()) throw FileError("Cannot push a value outside a map");
  const OpenMap& map = maps_.back();
  if (!map.propertyPending && map.hasEntry) put(",");
}

void TextWriter::endValue() {
  OpenMap& map = maps_.back();
  map.hasEntry = true;
  map.propertyPending = false;
}

void TextWriter::beginMap() {
  // The top-level map has no enclosing map, so beginValue would throw for it.
  if (!maps_.empty()) beginValue();
  put("\n{");
  maps_.emplace_back();
}

void TextWriter::endMap() {
  if (maps_.empty()) throw FileError("There is no map to pop");
  put("}");
  maps_.pop_back();
  // The closed map now counts as an entry of its parent, whose propertyPending stayed set while
  // the nested map was open.
  if (!maps_.empty()) endValue();
}

std::int32_t TextWriter::declareString(const std::string& text) {
  return appendDeclared(strings_, text);
}

std::int32_t TextWriter::declareProperty(const std::string& name) {
  return appendDeclared(properties_, name);
}

void TextWriter::writeProperty(std::int32_t id) {
  if (maps_.empty()) throw FileError("Cannot push a property outside a map");
  // The lookup comes before any output, so an undeclared id leaves the stream as it was.
  const std::string& name = declaredText(properties_, id, "property");
  OpenMap& map = maps_.back();
  if (map.hasEntry) put(",");
  putQuoted(name);
  put("=");
  map.propertyPending = true;
}

void TextWriter::writeWord(std::string_view word) {
  beginValue();
  put(word);
  endValue();
}

void TextWriter::writeBool(bool value) { writeWord(value ? "true" : "false"); }
void TextWriter::writeTrue() { writeWord("true"); }
void TextWriter::writeFalse() { writeWord("false"); }
void TextWriter::writeNil() { writeWord("nil"); }

void TextWriter::writeDouble(double value) {
  // NaN and the infinities leave before the digit test below, which would turn inf into inf.0.
  if (std::isnan(value)) return writeWord("nan");
  if (std::isinf(value)) return writeWord(value > 0 ? "inf" : "-inf");
  // The shortest round-trip form needs at most 24 characters
  // ("-2.2250738585072014e-308").
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, value).ptr;
  std::string_view digits(text, static_cast<std::size_t>(end - text));
  beginValue();
  put(digits);
  // 3 becomes 3.0, while 1e+20 already reads as a double and stays as it is.
  if (digits.find_first_of(".e") == std::string_view::npos) put(".0");
  endValue();
}

void TextWriter::writeLongLong(std::int64_t value) {
  // The longest int64, -9223372036854775808, takes 20 characters.
  char text[24];
  const char* end = std::to_chars(text, text + sizeof text, value).ptr;
  writeWord(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void TextWriter::writeInt(std::int32_t value) { writeLongLong(value); }
void TextWriter::writeLong(std::int32_t value) { writeLongLong(value); }
// The value goes out as a number: 65 is written as 65, not as the letter A.
void TextWriter::writeChar(std::int8_t value) { writeLongLong(value); }

void TextWriter::writeString(const std::string& text) {
  beginValue();
  putQuoted(text);
  endValue();
}

void TextWriter::writeStringId(std::int32_t id) {
  const std::string& text = declaredText(strings_, id, "string");
  writeString(text);
}

std::unique_ptr<BlobWriter> TextWriter::openBlob() {
  throw FileError("Blob not supported for TextWriter");
}

}  // namespace vorlan
