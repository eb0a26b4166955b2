/*
 * Turns JSON text into modeler values with a state machine driven by single bytes. read() peeks at
 * a byte, maps it to an action and checks that action against the state bits of the top stack
 * entry, then a token method consumes the text and hands its value to addValue(), which also sets
 * the next state. An opening bracket pushes an entry with a new map, and closeContainer() pops it
 * and adds the map to the entry below as an ordinary value. All methods share the input buffer,
 * the stack and the line counter, and string tokens also use bytes_. Options must be applied
 * before read(), and advance() may follow only a peek() that found a byte.
 */
#include "modeler/modules/JsonReader.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "core/ScanNumber.h"
#include "core/Utf8Text.h"
#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/JsonModule.h"
#include "modeler/modules/TextReaders.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

// Parse states: which tokens the top entry accepts.
constexpr std::uint32_t kJsonTopValue = 0x001;         // top level: a value may start
constexpr std::uint32_t kJsonArrayValue = 0x002;       // array: a value may start
constexpr std::uint32_t kJsonArrayAfterValue = 0x004;  // array: a comma or ] follows
constexpr std::uint32_t kJsonObjectKey = 0x008;        // object: a key may start
constexpr std::uint32_t kJsonObjectColon = 0x010;      // object: a key was read, : follows
constexpr std::uint32_t kJsonObjectValue = 0x020;      // object: a value may start
constexpr std::uint32_t kJsonObjectAfterValue = 0x040; // object: a comma or } follows
constexpr std::uint32_t kJsonArrayClose = 0x080;       // array: ] closes it
constexpr std::uint32_t kJsonObjectClose = 0x100;      // object: } closes it
// A value is accepted in three places, and addValue() later tests the same bits to know where it
// goes.
constexpr std::uint32_t kJsonValueMayStart = kJsonTopValue | kJsonArrayValue | kJsonObjectValue;
// Keys and string values share readString(); storeString() tells them apart by the state.
constexpr std::uint32_t kJsonStringMayStart = kJsonValueMayStart | kJsonObjectKey;

// What the main loop does with a byte.
enum JsonAction : std::uint8_t {
  // Must stay 0: the action table is zero-filled, so a byte without an entry of its own becomes
  // kOther and fails as an unexpected token.
  kOther,
  kEnd,
  kSpace,
  kLineFeed,
  kQuote,
  kComma,
  kColon,
  kNumber,
  kSlash,
  kOpenArray,
  kCloseArray,
  kOpenObject,
  kCloseObject,
  kTrue,
  kFalse,
  kNull,
};

// Indexed by byte + 1 (so end of input, -1, is entry 0) up to '}'; every
// byte above falls to kOther.
constexpr std::size_t kJsonActionCount = 127;
constexpr std::array<std::uint8_t, kJsonActionCount> jsonMakeActions() {
  std::array<std::uint8_t, kJsonActionCount> a{};
  auto at = [&a](int c, JsonAction action) { a[static_cast<std::size_t>(c + 1)] = action; };
  at(-1, kEnd);
  at(' ', kSpace);
  at('\t', kSpace);
  at('\r', kSpace);
  at('\n', kLineFeed);
  at('"', kQuote);
  at(',', kComma);
  at(':', kColon);
  at('-', kNumber);
  for (int d = '0'; d <= '9'; ++d) at(d, kNumber);
  at('I', kNumber);
  at('N', kNumber);
  at('/', kSlash);
  at('[', kOpenArray);
  at(']', kCloseArray);
  at('{', kOpenObject);
  at('}', kCloseObject);
  at('t', kTrue);
  at('f', kFalse);
  at('n', kNull);
  return a;
}
constexpr std::array<std::uint8_t, kJsonActionCount> kJsonActions = jsonMakeActions();

// Takes a peek() result, -1 or 0 to 255. The bound check keeps large bytes out of the table: 0xC3
// gives index 196, past the last entry 126, and so kOther.
JsonAction jsonActionOf(int c) noexcept {
  const auto index = static_cast<std::size_t>(c + 1);
  return index < kJsonActionCount ? static_cast<JsonAction>(kJsonActions[index]) : kOther;
}

// Bytes a string takes as they are: everything but the quote, the backslash
// and the control bytes 0x00-0x1F.
constexpr std::array<bool, 256> jsonMakePlainBytes() {
  std::array<bool, 256> plain{};
  // Bytes from 0x80 up count as plain, so multi-byte UTF-8 sequences pass through without being
  // decoded or checked here.
  for (std::size_t b = 0x20; b < 256; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}
constexpr std::array<bool, 256> kJsonPlainBytes = jsonMakePlainBytes();

bool jsonIsDigit(int c) noexcept { return c >= '0' && c <= '9'; }

// Gives -1 for anything but a hex digit, the end-of-input value -1 included.
int jsonHexValue(int c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Flips the sign bit alone, so zero becomes -0.0 and a NaN keeps its payload.
double jsonNegated(double d) noexcept {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(d) ^ (std::uint64_t{1} << 63));
}

std::string jsonLineText(std::uint64_t line) { return std::to_string(line); }

}  // namespace

JsonReader::JsonReader(VAbstractReader& source)
    : symbols_(source.vclass()->modeler().stringClass()),
      core_(&source.vclass()->modeler().coreModule()),
      source_(&source),
      input_(getIoModule(source.vclass()->modeler()).newBuffer()) {
  input_->flip();  // read mode, nothing pending
}

JsonReader::~JsonReader() { clearStack(); }

// Entries hold plain Values whose counts are kept by hand, so both references must be released
// before the vector drops the entries.
void JsonReader::clearStack() {
  for (Entry& e : stack_) {
    releaseValue(e.value);
    releaseValue(e.key);
  }
  stack_.clear();
}

// Each current setting is passed as the default, so an option the map lacks keeps what was set
// before. A value of the wrong type throws at once; the options read before it stay changed.
void JsonReader::applyOptions(const VMap& options) {
  JsonReaderOptions& o = options_;
  o.allowInfinity = readBoolOption(options, "allowInfinity", o.allowInfinity);
  o.allowNaN = readBoolOption(options, "allowNaN", o.allowNaN);
  o.allowTrailingComma = readBoolOption(options, "allowTrailingComma", o.allowTrailingComma);
  o.allowComments = readBoolOption(options, "allowComments", o.allowComments);
  o.allowExtraData = readBoolOption(options, "allowExtraData", o.allowExtraData);
  o.allowOverlongIntegers =
      readBoolOption(options, "allowOverlongIntegers", o.allowOverlongIntegers);
  o.ignoreInvalidUnicodeEscapeSequences = readBoolOption(
      options, "ignoreInvalidUnicodeEscapeSequences", o.ignoreInvalidUnicodeEscapeSequences);
  o.replaceInvalidUnicodeEscapeSequences = readBoolOption(
      options, "replaceInvalidUnicodeEscapeSequences", o.replaceInvalidUnicodeEscapeSequences);
  o.internProperties = readBoolOption(options, "internProperties", o.internProperties);
  o.internStrings = readBoolOption(options, "internStrings", o.internStrings);
}

// ---- input ----

int JsonReader::peek() {
  Buffer& in = *input_;
  if (in.position() < in.limit()) return static_cast<unsigned char>(*in.position());
  return refill();
}

// Called once the pending bytes are used up. compact() and flip() bracket the read to switch the
// buffer to writing and back. A read that adds nothing counts as the end of input. Pointers into
// the buffer taken earlier must not be used after this.
int JsonReader::refill() {
  Buffer& in = *input_;
  in.compact();
  source_->readInto(in);
  in.flip();
  if (in.position() == in.limit()) return -1;
  return static_cast<unsigned char>(*in.position());
}

// Needs a pending byte, so call it after a peek() that did not return -1. It does not count lines;
// callers that consume a line feed do that themselves.
void JsonReader::advance() noexcept { input_->advance(1); }

// Unlike refill(), this keeps unread bytes: with two pending and n = 4 it appends behind them. The
// result can be larger than n, or smaller at the end of input.
std::size_t JsonReader::fillAtLeast(std::size_t n) {
  Buffer& in = *input_;
  while (in.remaining() < n) {
    const std::size_t before = in.remaining();
    in.compact();
    source_->readInto(in);
    in.flip();
    // No growth means the source is exhausted; without this exit a text ending in fewer than n
    // bytes would loop forever.
    if (in.remaining() == before) break;
  }
  return in.remaining();
}

// ---- failures ----

void JsonReader::failAtCurrent() {
  const int c = peek();
  // Token methods can call this without testing for the end first: a text cut short, such as "tr",
  // is reported as end of input and not as a bad token.
  if (c < 0) failEndOfInput();
  std::string message = "Unexpected token ";
  message += currentCharacterText();
  message += " in JSON line ";
  message += jsonLineText(line_);
  message += ". ";
  throw ModelerError(message);
}

std::string JsonReader::currentCharacterText() {
  // A sequence may straddle a refill; at most four bytes are needed.
  const std::size_t n = fillAtLeast(4);
  // The position is read after the fill, because filling can move the pending bytes.
  return utf8CharacterText(std::string_view(input_->position(), n));
}

void JsonReader::failEndOfInput() const {
  throw ModelerError("Unexpected end of input in JSON line " + jsonLineText(line_));
}

void JsonReader::failInvalidEscape() const {
  throw ModelerError("Invalid escape sequence in JSON line " + jsonLineText(line_));
}

// ---- the parse stack ----

void JsonReader::pushMap(std::uint32_t state) {
  const Value map = Value::fromReference(core_->newMap());
  retainValue(map);
  stack_.push_back(Entry{map, Value::fromInt(0), state});
}

// Completes a value of whatever kind and moves the top entry to its next state. The caller must
// have checked that a value may start here. For [5,7] the array entry stores 5 under key 0, sets
// the key to 1, and after the comma stores 7 under key 1.
void JsonReader::addValue(const Value& v) {
  Entry& top = stack_.back();
  if ((top.state & kJsonArrayValue) != 0) {
    VMap::fromValue(top.value)->set(top.key, v);
    // The index advances even when v is nil, so later elements keep their position: in [null,4]
    // the 4 is stored under key 1.
    top.key = Value::fromInt(top.key.asInt() + 1);
    top.state = kJsonArrayAfterValue | kJsonArrayClose;
  } else if ((top.state & kJsonObjectValue) != 0) {
    VMap::fromValue(top.value)->set(top.key, v);
    // The name has been used; dropping it here leaves no stale reference for the next member.
    clearValue(top.key);
    top.state = kJsonObjectAfterValue | kJsonObjectClose;
  } else {
    storeValue(top.value, v);
    // State 0 accepts no further token: what may follow is whitespace, a permitted comment or the
    // end.
    top.state = 0;
  }
}

// The bottom entry of the stack is the top level and no closing bracket is accepted there, so an
// entry to receive the map remains after the pop.
void JsonReader::closeContainer() {
  const Entry closed = stack_.back();
  stack_.pop_back();
  // The popped entry's references are ours until the map is stored.
  const HeldValue map(closed.value);
  // Safe to release now only because `map` above took its own reference first; in the other order
  // the count could reach zero and the map would be gone before addValue() stores it.
  releaseValue(closed.value);
  releaseValue(closed.key);
  addValue(map.get());
}

// ---- main loop ----

HeldValue JsonReader::read() {
  line_ = 1;
  clearStack();
  // This bottom entry receives the result. Its key is unused.
  stack_.push_back(Entry{Value::nil(), Value::fromInt(0), kJsonTopValue});
  for (;;) {
    const std::uint32_t state = stack_.back().state;
    // Tested before peek(), so with extra data allowed no further byte is requested from the
    // source once the value is complete.
    if (state == 0 && options_.allowExtraData) break;
    const int c = peek();
    switch (jsonActionOf(c)) {
      case kSpace:
        advance();
        break;
      case kLineFeed:
        advance();
        ++line_;
        break;
      case kQuote:
        readString();
        break;
      case kComma:
        if ((state & kJsonArrayAfterValue) != 0) {
          advance();
          // Only a value may follow the comma, with no close bit set, which is how [1,] is refused
          // while [] is accepted.
          stack_.back().state = kJsonArrayValue;
        } else if ((state & kJsonObjectAfterValue) != 0) {
          advance();
          stack_.back().state = kJsonObjectKey;
        } else {
          failAtCurrent();
        }
        break;
      case kColon:
        if ((state & kJsonObjectColon) == 0) failAtCurrent();
        advance();
        stack_.back().state = kJsonObjectValue;
        break;
      case kNumber:
        if ((state & kJsonValueMayStart) == 0) failAtCurrent();
        readNumber();
        break;
      case kSlash:
        // No state check: a comment may stand between any two tokens, and the state is the same
        // after it.
        skipComment();
        break;
      case kOpenArray:
        if ((state & kJsonValueMayStart) == 0) failAtCurrent();
        advance();
        // The close bit is set together with the value bit so that an empty array can end at once.
        pushMap(kJsonArrayValue | kJsonArrayClose);
        break;
      case kCloseArray:
        // The close bit covers [] and [1]. The second test covers the state after a comma and
        // passes only with allowTrailingComma; [,] still fails, because a comma needs a value
        // before it.
        if ((state & kJsonArrayClose) == 0 &&
            !((state & kJsonArrayValue) != 0 && options_.allowTrailingComma)) {
          failAtCurrent();
        }
        advance();
        closeContainer();
        break;
      case kOpenObject:
        if ((state & kJsonValueMayStart) == 0) failAtCurrent();
        advance();
        pushMap(kJsonObjectKey | kJsonObjectClose);
        break;
      case kCloseObject:
        // Same scheme as for arrays: {} and {"a":1} close by the close bit, {"a":1,} only with the
        // option, and {"a"} or {"a":} not at all.
        if ((state & kJsonObjectClose) == 0 &&
            !((state & kJsonObjectKey) != 0 && options_.allowTrailingComma)) {
          failAtCurrent();
        }
        advance();
        closeContainer();
        break;
      case kTrue:
        readLiteral("rue", Value::fromBool(true));
        break;
      case kFalse:
        readLiteral("alse", Value::fromBool(false));
        break;
      case kNull:
        readLiteral("ull", Value::nil());
        break;
      case kEnd:
        // Any state but 0 means something is still open or missing. Empty input ends here too,
        // since the top level still waits for its value.
        if (state != 0) failEndOfInput();
        goto done;
      case kOther:
      default:
        failAtCurrent();
    }
  }
done:
  // The result takes its own reference before clearStack() gives up the one held by the entry.
  HeldValue result(stack_.back().value);
  clearStack();
  return result;
}

// The first letter has been peeked but not consumed, so a misplaced literal is reported by that
// letter. A misspelling is reported at the first wrong byte: "trux" names x. Letters after a
// complete word, as in "truex", fail in the main loop.
void JsonReader::readLiteral(const char* rest, const Value& v) {
  if ((stack_.back().state & kJsonValueMayStart) == 0) failAtCurrent();
  advance();
  for (const char* p = rest; *p != '\0'; ++p) {
    if (peek() != static_cast<unsigned char>(*p)) failAtCurrent();
    advance();
  }
  addValue(v);
}

// ---- strings ----

Value JsonReader::makeString(const char* first, const char* last, bool intern) {
  if (intern) {
    return Value::fromReference(
        symbols_.intern(std::string_view(first, static_cast<std::size_t>(last - first))).string);
  }
  return Value::fromReference(core_->newStringFromBytes(first, last));
}

// The state decides between value and key. The range may point into the input buffer, so the
// String must be made before anything refills it.
void JsonReader::storeString(const char* first, const char* last) {
  Entry& top = stack_.back();
  if ((top.state & kJsonValueMayStart) != 0) {
    const HeldValue s(makeString(first, last, options_.internStrings));
    addValue(s.get());
  } else {
    // internStrings covers keys as well, even when internProperties is off.
    const bool intern = options_.internProperties || options_.internStrings;
    storeValue(top.key, makeString(first, last, intern));
    top.state = kJsonObjectColon;
  }
}

// Scans runs of plain bytes. A string without escapes that lies wholly in the buffer is stored
// directly; otherwise the runs and decoded escapes are gathered in bytes_ until the closing quote.
void JsonReader::readString() {
  if ((stack_.back().state & kJsonStringMayStart) == 0) failAtCurrent();
  advance();
  bytes_.clear();
  for (;;) {
    // The pointers are taken anew in each round, because peek() and readEscape() below can refill
    // the buffer and move its content.
    Buffer& in = *input_;
    const char* first = in.position();
    const char* last = in.limit();
    const char* p = first;
    while (p < last && kJsonPlainBytes[static_cast<unsigned char>(*p)]) ++p;
    if (p < last && *p == '"' && bytes_.empty()) {
      // The whole string lies in the buffer: no copy through bytes_.
      in.advance(static_cast<std::size_t>(p - first) + 1);
      storeString(first, p);
      return;
    }
    // Saves the run before peek(), which may overwrite the buffer. For ab\ncd the rounds append
    // "ab", the decoded line feed and then "cd".
    bytes_.append(first, p);
    in.advance(static_cast<std::size_t>(p - first));
    const int c = peek();
    if (c < 0) failEndOfInput();
    if (c == '"') {
      advance();
      storeString(bytes_.data(), bytes_.data() + bytes_.size());
      return;
    }
    if (c == '\\') {
      advance();
      readEscape();
    } else if (c < 0x20) {
      failAtCurrent();
    }
  }
}

void JsonReader::readEscape() {
  const int c = peek();
  char byte = 0;
  switch (c) {
    case '"': byte = '"'; break;
    case '/': byte = '/'; break;
    case '\\': byte = '\\'; break;
    case 'b': byte = '\b'; break;
    case 'f': byte = '\f'; break;
    case 'n': byte = '\n'; break;
    case 'r': byte = '\r'; break;
    case 't': byte = '\t'; break;
    case 'u':
      advance();
      readUnicodeEscape();
      return;
    default:
      failInvalidEscape();
  }
  advance();
  bytes_ += byte;
}

void JsonReader::readUnicodeEscape() {
  // Built from four hex digits, high one first: 20AC gives 0x2, 0x20, 0x20A, 0x20AC.
  std::uint32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = peek();
    if (c < 0) failEndOfInput();
    const int digit = jsonHexValue(c);
    if (digit < 0) failInvalidEscape();
    advance();
    code = code * 16 + static_cast<std::uint32_t>(digit);
  }
  const bool invalid = (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF;
  if (!invalid) {
    appendCodePoint(code);
  } else if (options_.ignoreInvalidUnicodeEscapeSequences) {
    // dropped
  } else if (options_.replaceInvalidUnicodeEscapeSequences) {
    appendCodePoint(0xFFFD);
  } else {
    throw ModelerError(
        "Invalid unicode character specified in escape sequence in JSON line " + jsonLineText(line_) +
        ". Note: to ignore or replace invalid escape sequences without throwing an error, enable "
        "the option 'replaceInvalidUnicodeEscapeSequences' or "
        "'ignoreInvalidUnicodeEscapeSequences'.");
  }
}

// Writes c as UTF-8, so that escaped and literal characters end up as the same bytes. Example:
// 0x20AC takes the three-byte form E2 82 AC.
void JsonReader::appendCodePoint(std::uint32_t c) {
  if (c < 0x80) {
    bytes_ += static_cast<char>(c);
  } else if (c < 0x800) {
    bytes_ += static_cast<char>(0xC0 | (c >> 6));
    bytes_ += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes_ += static_cast<char>(0xE0 | (c >> 12));
    bytes_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes_ += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes_ += static_cast<char>(0xF0 | (c >> 18));
    bytes_ += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes_ += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// ---- numbers ----

void JsonReader::readNumber() {
  using detail::kExponentLimit;
  using detail::kMantissaLimit;
  bool negative = false;
  int c = peek();
  if (c == '-') {
    negative = true;
    advance();
    c = peek();
  }
  auto storeDouble = [&](double magnitude) {
    addValue(Value::fromDouble(negative ? jsonNegated(magnitude) : magnitude));
  };
  // Starts at the first letter, which has been peeked but not consumed.
  auto matchWord = [&](const char* word) {
    for (const char* p = word; *p != '\0'; ++p) {
      if (peek() != static_cast<unsigned char>(*p)) failAtCurrent();
      advance();
    }
  };
  if (c == 'I' && options_.allowInfinity) {
    matchWord("Infinity");
    return storeDouble(std::numeric_limits<double>::infinity());
  }
  if (c == 'N' && options_.allowNaN) {
    matchWord("NaN");
    return storeDouble(std::numeric_limits<double>::quiet_NaN());
  }

  std::uint64_t m = 0;
  std::int64_t e = 0;
  bool overlong = false;
  // A leading zero stands alone. In 01 the zero is stored as the value, and inside a container the
  // 1 then fails in the main loop because no value may start there.
  if (c == '0') {
    advance();
    c = peek();
  } else if (c >= '1' && c <= '9') {
    // The last digit of the int64 bound: ...807 when positive, ...808 when negative.
    const int bound = negative ? 8 : 7;
    for (; jsonIsDigit(c); c = peek()) {
      const int d = c - '0';
      advance();
      // From here on digits are dropped and only their place is counted. Example:
      // 92233720368547758080 keeps m = 922337203685477580 and ends with e = 2.
      if (overlong) {
        ++e;
      } else if (m < kMantissaLimit || (m == kMantissaLimit && d < bound)) {
        m = 10 * m + static_cast<std::uint64_t>(d);
      } else if (m == kMantissaLimit && d == bound) {
        // The digits so far equal the int64 bound exactly. If the number ends here it is that
        // integer, which for the minimum could not be formed by negating a positive int64; if more
        // follows, the digit is dropped like the others.
        const int next = peek();
        if (!jsonIsDigit(next) && next != '.' && next != 'e' && next != 'E') {
          addValue(Value::fromInt(negative ? std::numeric_limits<std::int64_t>::min()
                                           : std::numeric_limits<std::int64_t>::max()));
          return;
        }
        overlong = true;
        ++e;
      } else {
        overlong = true;
        ++e;
      }
    }
  } else {
    failAtCurrent();
  }

  bool isDouble = false;
  if (c == '.') {
    advance();
    c = peek();
    if (!jsonIsDigit(c)) failAtCurrent();
    // A digit taken into m lowers e by one. Once m has reached the limit, further digits are
    // consumed without effect, since they lie below the precision kept.
    for (; jsonIsDigit(c); c = peek()) {
      if (m < kMantissaLimit) {
        m = 10 * m + static_cast<std::uint64_t>(c - '0');
        --e;
      }
      advance();
    }
    isDouble = true;
  }
  if (c == 'e' || c == 'E') {
    advance();
    c = peek();
    bool negativeExponent = false;
    if (c == '-' || c == '+') {
      negativeExponent = c == '-';
      advance();
      c = peek();
    }
    if (!jsonIsDigit(c)) failAtCurrent();
    std::int64_t x = 0;
    for (; jsonIsDigit(c); c = peek()) {
      const std::int64_t total = negativeExponent ? e - x : e + x;
      // Stops x from growing once the total exponent is out of range, so that a very long exponent
      // cannot overflow. Its remaining digits are still consumed.
      if (total >= -kExponentLimit && total <= kExponentLimit) x = 10 * x + (c - '0');
      advance();
    }
    e = negativeExponent ? e - x : e + x;
    isDouble = true;
  }
  // Comes before the overlong test: a number with a fraction or exponent is a double anyway, so
  // too many integer digits are no error there. Also 1.0 and 1e2 become doubles.
  if (isDouble) return storeDouble(scaleByPowerOfTen(m, e));
  if (overlong) {
    if (!options_.allowOverlongIntegers) {
      throw ModelerError("Integer is too large to be accurately represented in JSON line " +
                         jsonLineText(line_) +
                         ". Note: to automatically convert any overlong integer to a floating "
                         "point number, enable the option 'allowOverlongIntegers'.");
    }
    return storeDouble(scaleByPowerOfTen(m, e));
  }
  // m <= 2^63 - 1 here, so the negation cannot overflow.
  const auto magnitude = static_cast<std::int64_t>(m);
  // -0 has no sign as an integer and becomes 0, while -0.0 went through storeDouble() and keeps
  // it.
  addValue(Value::fromInt(negative ? -magnitude : magnitude));
}

// ---- comments ----

void JsonReader::skipComment() {
  advance();
  const int c = peek();
  if (c != '*' && c != '/') failAtCurrent();
  if (!options_.allowComments) {
    throw ModelerError("A comment beginning with // or /* was found in JSON line " +
                       jsonLineText(line_) +
                       ", but they are not supported by the JSON standard. Note: to ignore this "
                       "message and allow comments, enable the option 'allowComments'.");
  }
  advance();
  if (c == '/') {
    // Stops in front of the line feed so that the main loop consumes and counts it. End of input
    // also ends the comment, and read() then decides whether the text was complete.
    for (int b = peek(); b >= 0 && b != '\n'; b = peek()) advance();
    return;
  }
  for (;;) {
    const int b = peek();
    if (b < 0) failEndOfInput();
    advance();
    if (b == '\n') {
      ++line_;
    } else if (b == '*' && peek() == '/') {
      advance();
      return;
    }
  }
}

}  // namespace vorlan
