/*
 * Turns one modeler value into JSON text, collecting bytes in a fixed buffer that goes to the
 * target writer when full and once more at the end. write drives a loop over an explicit stack of
 * open maps: the top entry resumes where its cursor stopped, writes members until one is itself a
 * map, then pushes that map and returns to the loop. A set of the maps now open runs parallel to
 * the stack and detects cycles. Scalars and strings are written at once through the put functions,
 * which are the path into the buffer.
 */
#include "modeler/modules/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/JsonModule.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

// Bytes a string writes as they are: everything but the quote, the
// backslash and the control bytes 0x00-0x1F.
constexpr std::array<bool, 256> jsonMakeOutputPlainBytes() {
  std::array<bool, 256> plain{};
  // Bytes from 0x80 up stay plain, so multi-byte UTF-8 text is copied through without being
  // checked or escaped.
  for (std::size_t b = 0x20; b < 256; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}
constexpr std::array<bool, 256> kJsonOutputPlainBytes = jsonMakeOutputPlainBytes();

// 10^0 .. 10^19: the digit counts of unsigned 64-bit numbers.
constexpr std::array<std::uint64_t, 20> jsonMakePowers() {
  std::array<std::uint64_t, 20> p{};
  std::uint64_t v = 1;
  for (std::size_t i = 0; i < p.size(); ++i) {
    p[i] = v;
    // 10^19 is the last power of ten that fits in 64 bits; the guard avoids one more
    // multiplication, which would wrap.
    if (i + 1 < p.size()) v *= 10;
  }
  return p;
}
constexpr std::array<std::uint64_t, 20> kJsonPowers = jsonMakePowers();

// The digits of `v` into `out` (at least 20 bytes); returns the end.
char* jsonWriteDigits(char* out, std::uint64_t v) noexcept {
  // Starting at one digit makes 0 print as "0". For 305 the loop stops at 3 digits, and dividing
  // by 100, 10 and 1 gives 3, 0 and 5. The bound on digits keeps a 20-digit number from reading
  // past the table.
  std::size_t digits = 1;
  while (digits < kJsonPowers.size() && v >= kJsonPowers[digits]) ++digits;
  for (std::size_t i = digits; i-- > 0;) {
    const std::uint64_t p = kJsonPowers[i];
    const std::uint64_t d = v / p;
    *out++ = static_cast<char>('0' + d);
    v -= d * p;
  }
  return out;
}

}  // namespace

JsonWriter::JsonWriter(VAbstractWriter& target)
    : stringClass_(&target.vclass()->modeler().stringClass()),
      mapClass_(&target.vclass()->modeler().mapClass()),
      target_(&target),
      output_(getIoModule(target.vclass()->modeler()).newBuffer()) {}

JsonWriter::~JsonWriter() = default;

void JsonWriter::applyOptions(const VMap& options) {
  allowInfinity_ = readBoolOption(options, "allowInfinity", allowInfinity_);
  allowNaN_ = readBoolOption(options, "allowNaN", allowNaN_);
  skipInvalidKeys_ = readBoolOption(options, "skipInvalidKeys", skipInvalidKeys_);
  setIndent(readIndentOption(options));
}

void JsonWriter::setIndent(VString* indent) {
  // indentBytes_ is a view of the String's bytes, so the counted reference must be held as long as
  // the view is in use. The unit ends at the first NUL byte. An empty unit still gives line
  // breaks, since the layout tests look at indent_ and not at the bytes.
  indent_ = RefPtr<VString>(indent);
  indentBytes_ = {};
  if (indent != nullptr) {
    const std::string_view bytes = indent->view();
    indentBytes_ = bytes.substr(0, bytes.find('\0'));
  }
}

// ---- output ----

void JsonWriter::flush() {
  Buffer& out = *output_;
  out.flip();
  target_->writeBuffer(out);
  out.compact();
}

void JsonWriter::put(char c) {
  if (output_->remaining() == 0) flush();
  *output_->position() = c;
  output_->advance(1);
}

void JsonWriter::put(const char* first, const char* last) {
  while (first < last) {
    if (output_->remaining() == 0) flush();
    // A run longer than the free space is split, with a flush between the pieces, so text longer
    // than the buffer passes through it.
    const std::size_t n =
        std::min(output_->remaining(), static_cast<std::size_t>(last - first));
    std::memcpy(output_->position(), first, n);
    output_->advance(n);
    first += n;
  }
}

void JsonWriter::newLine() { put("\r\n"); }

void JsonWriter::writeIndent() {
  for (std::size_t i = 0; i < stack_.size(); ++i) put(indentBytes_);
}

// ---- values ----

void JsonWriter::write(const Value& value) {
  // An earlier call that threw can leave entries behind; clearing both keeps the stack and the set
  // in step.
  stack_.clear();
  open_.clear();
  if (value.isInstanceOf(mapClass_.get())) {
    pushMap(*VMap::fromValue(value));
    while (!stack_.empty()) {
      if (stack_.back().object) {
        writeObjectEntries();
      } else {
        writeArrayEntries();
      }
    }
  } else {
    writeScalar(value);
  }
  flush();
}

void JsonWriter::pushMap(VMap& map) {
  // The set holds the maps on the current path, not those finished before: a map that appears
  // twice side by side is written twice, while one met inside itself fails to insert and raises
  // the error.
  if (!open_.insert(&map).second) throw ModelerError(std::string(kJsonCircularMessage));
  const bool object = isObject(map);
  stack_.push_back(OpenMap{RefPtr<VMap>(&map), VMap::Cursor(map), object, 0, false});
}

void JsonWriter::popMap() {
  // The pointer is read from the top entry, so the set is updated before that entry and its map
  // reference go away.
  open_.erase(stack_.back().map.get());
  stack_.pop_back();
}

bool JsonWriter::isObject(const VMap& map) const {
  if (map.kind() != MapKind::TreeMap) return false;
  // An empty tree map is written as {}. Otherwise the keys are counted: "a", 0 and 1 give one
  // string and two indices out of three, so the map is neither kind. With skipInvalidKeys_ it
  // becomes an object holding just "a"; without it the mixed-keys error is raised.
  if (map.count() == 0) return true;
  std::int64_t strings = 0;
  std::int64_t indices = 0;
  VMap::Cursor cursor(map);
  Value key;
  Value value;
  while (cursor.next(key, value)) {
    if (key.isInstanceOf(stringClass_.get())) {
      ++strings;
    } else if (key.isIntegerKind() && key.asInt() >= 0) {
      ++indices;
    }
  }
  if (indices == map.count()) return false;
  if (strings == map.count() || skipInvalidKeys_) return true;
  throw ModelerError(std::string(kJsonMixedKeysMessage));
}

// A member value: a map is pushed (and the caller returns to the main
// loop), anything else written at once. True when a map was pushed.
bool JsonWriter::writeMember(const Value& value) {
  if (value.isInstanceOf(mapClass_.get())) {
    pushMap(*VMap::fromValue(value));
    return true;
  }
  writeScalar(value);
  return false;
}

void JsonWriter::writeObjectEntries() {
  // The reference survives the push in writeMember, because a deque leaves its elements in place
  // on push_back. popMap destroys the entry, so nothing after that call may use e.
  OpenMap& e = stack_.back();
  if (!e.started) {
    put('{');
    e.started = true;
  }
  Value key;
  Value value;
  while (e.cursor.next(key, value)) {
    if (!key.isInstanceOf(stringClass_.get())) continue;
    if (e.counter > 0) put(',');
    if (indent_) {
      newLine();
      writeIndent();
    }
    writeString(static_cast<VString*>(key.asReference())->view());
    put(':');
    if (indent_) put(' ');
    // Counted before the value is written: a nested map leaves this function at once, and the
    // comma test must be right when the loop comes back.
    ++e.counter;
    if (writeMember(value)) return;
  }
  popMap();
  // With the entry popped, writeIndent counts one level less, so the closing brace lines up with
  // the line that opened the map.
  if (indent_) {
    newLine();
    writeIndent();
  }
  put('}');
}

void JsonWriter::writeArrayEntries() {
  OpenMap& e = stack_.back();
  if (!e.started) {
    put('[');
    e.started = true;
  }
  Value key;
  Value value;
  while (e.cursor.next(key, value)) {
    if (!key.isIntegerKind() || key.asInt() < 0) continue;
    const auto index = static_cast<std::uint64_t>(key.asInt());
    // Map iteration yields integer keys in increasing order; a key at an
    // index already written could only be a second key equal to it, and
    // one element per index is all an array holds.
    if (index < e.counter) continue;
    if (e.counter > 0) put(',');
    if (indent_) {
      newLine();
      writeIndent();
    }
    // Fills gaps in the indices. With keys 0 and 3 the counter stands at 1 when 3 arrives, two
    // nulls are written, and the result is [a,null,null,b].
    while (e.counter != index) {
      put("null,");
      if (indent_) {
        newLine();
        writeIndent();
      }
      ++e.counter;
    }
    ++e.counter;
    if (writeMember(value)) return;
  }
  popMap();
  if (indent_) {
    newLine();
    writeIndent();
  }
  put(']');
}

void JsonWriter::writeScalar(const Value& value) {
  if (value.isNil()) {
    put("null");
  } else if (value.isBool()) {
    put(value.asBool() ? std::string_view("true") : std::string_view("false"));
  } else if (value.isInt()) {
    char digits[24];
    char* p = digits;
    const std::int64_t v = value.asInt();
    // Negating in unsigned arithmetic also covers the smallest integer: -2^63 has no positive
    // int64 counterpart, but its magnitude 2^63 fits here.
    std::uint64_t magnitude = static_cast<std::uint64_t>(v);
    if (v < 0) {
      *p++ = '-';
      magnitude = 0 - magnitude;
    }
    put(digits, jsonWriteDigits(p, magnitude));
  } else if (value.isDouble()) {
    const double d = value.asDouble();
    if (std::isinf(d)) {
      if (!allowInfinity_) throw ModelerError(std::string(kJsonInfinityMessage));
      put(d < 0 ? std::string_view("-Infinity") : std::string_view("Infinity"));
    } else if (std::isnan(d)) {
      if (!allowNaN_) throw ModelerError(std::string(kJsonNaNMessage));
      put(std::signbit(d) ? std::string_view("-NaN") : std::string_view("NaN"));
    } else {
      // The "%.15g" form in the C locale, whatever locale the host set.
      char text[32];
      const auto r = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 15);
      put(text, r.ptr);
    }
  } else if (value.isInstanceOf(stringClass_.get())) {
    writeString(static_cast<VString*>(value.asReference())->view());
  } else {
    std::string message = "Values of type '";
    message += value.typeName();
    message +=
        "' cannot be transformed into JSON. Only booleans, integers, doubles, strings, maps and "
        "nil values are supported.";
    throw ModelerError(message);
  }
}

void JsonWriter::writeString(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  put('"');
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    const char* run = p;
    while (p < end && kJsonOutputPlainBytes[static_cast<unsigned char>(*p)]) ++p;
    put(run, p);
    if (p == end) break;
    const auto b = static_cast<unsigned char>(*p++);
    switch (b) {
      case '"': put("\\\""); break;
      case '\\': put("\\\\"); break;
      case '\n': put("\\n"); break;
      case '\r': put("\\r"); break;
      case '\t': put("\\t"); break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
        put(escape, escape + 6);
      }
    }
  }
  put('"');
}

}  // namespace vorlan
