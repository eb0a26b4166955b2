/*
 * Converts the text of one CSV cell into a typed value. setCell loads the bytes and their position
 * and clears pending_ to nil; convertField then picks a conversion by the column's type and leaves
 * the result in pending_. A number or bool conversion that fails returns false without touching
 * pending_, so attempts can be chained and the column's error policy applied last. Lookups of
 * special texts such as infinities and nil go through per-list caches that are refreshed when the
 * option map changes.
 */
#include "modeler/modules/CsvCells.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/ScanNumber.h"
#include "modeler/modules/CsvParser.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/UnicodeClasses.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

// The largest 64-bit integer, 9223372036854775807, divided by ten. Below this value any further
// digit fits; exactly at it, only a last digit up to the sign's bound does.
constexpr std::uint64_t kMantissaLimit = 922337203685477580ULL;
constexpr std::int64_t kExponentLimit = 616;

bool isCsvDigit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

// Accepts the text only if the number spans all of it. Digits collect in m and the power of ten in
// e, so "1.25" becomes m = 125, e = -2. The outputs are written only for the kind returned.
CsvNumberKind scanDecimalNumber(std::string_view text, std::int64_t& intValue,
                                double& doubleValue) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  // Past the end this yields a zero byte, which matches none of the characters tested. A real zero
  // byte in the text is still rejected, because p then stops short of the end.
  const auto peek = [&]() -> char { return p < end ? *p : '\0'; };
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    ++p;
  }
  // The negative range reaches one further: -9223372036854775808 is an integer, while
  // 9223372036854775808 is not and becomes a double.
  const int bound = negative ? 8 : 7;
  std::uint64_t m = 0;
  std::int64_t e = 0;
  bool overlong = false;
  bool isDouble = false;

  if (peek() == '0') {
    // A leading zero ends the integer part, so "01" leaves its "1" unread and fails the final end
    // check.
    ++p;
  } else if (peek() >= '1' && peek() <= '9') {
    while (p < end && isCsvDigit(*p)) {
      const int d = *p++ - '0';
      // Once one digit has been dropped, the later integer digits must be dropped too, each
      // counted in e to keep the magnitude.
      if (overlong) {
        ++e;
      } else if (m < kMantissaLimit) {
        m = 10 * m + static_cast<std::uint64_t>(d);
      } else if (m == kMantissaLimit && d < bound) {
        // The digit equal to the bound is handled apart because 9223372036854775808 does not fit a
        // positive int64 and could not be negated afterwards. If a digit, a fraction or an
        // exponent follows, the number continues as a double instead.
        m = 10 * m + static_cast<std::uint64_t>(d);
      } else if (m == kMantissaLimit && d == bound &&
                 (p == end || (!isCsvDigit(*p) && *p != '.' && *p != 'e' && *p != 'E'))) {
        if (p != end) return CsvNumberKind::None;  // something else follows
        intValue = negative ? std::numeric_limits<std::int64_t>::min()
                            : std::numeric_limits<std::int64_t>::max();
        return CsvNumberKind::Integer;
      } else {
        overlong = true;
        ++e;
      }
    }
  } else {
    return CsvNumberKind::None;
  }

  if (peek() == '.') {
    ++p;
    if (p == end || !isCsvDigit(*p)) return CsvNumberKind::None;
    isDouble = true;
    for (; p < end && isCsvDigit(*p); ++p) {
      // When m is full, further fraction digits are read but change neither m nor e, as they only
      // add precision.
      if (m < kMantissaLimit) {
        m = 10 * m + static_cast<std::uint64_t>(*p - '0');
        --e;
      }
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    ++p;
    bool negativeExponent = false;
    if (peek() == '-' || peek() == '+') {
      negativeExponent = *p == '-';
      ++p;
    }
    if (p == end || !isCsvDigit(*p)) return CsvNumberKind::None;
    isDouble = true;
    std::int64_t x = 0;
    for (; p < end && isCsvDigit(*p); ++p) {
      // Stops x from growing once the combined exponent leaves the limit, so a long exponent
      // cannot overflow: for "1e99999" x stops at 999 and the remaining digits are just consumed.
      const std::int64_t total = negativeExponent ? e - x : e + x;
      if (total >= -kExponentLimit && total <= kExponentLimit) x = 10 * x + (*p - '0');
    }
    e = negativeExponent ? e - x : e + x;
  }
  if (p != end) return CsvNumberKind::None;
  if (!isDouble && !overlong) {
    const auto magnitude = static_cast<std::int64_t>(m);
    intValue = negative ? -magnitude : magnitude;
    return CsvNumberKind::Integer;
  }
  const double magnitude = scaleByPowerOfTen(m, e);
  doubleValue = negative ? -magnitude : magnitude;
  return CsvNumberKind::Double;
}

bool isCsvWhiteSpace(char32_t c) noexcept {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  return isWhiteSpaceCodePoint(c);
}

// Returns a view into the given text, empty when it is all white space.
std::string_view stripCsvWhiteSpace(std::string_view text) noexcept {
  const char* first = text.data();
  const char* last = first + text.size();
  while (first < last) {
    const char* next = first;
    if (!isCsvWhiteSpace(decodeUtf8(next, last))) break;
    first = next;
  }
  // Backwards: find the start of the last character, test it.
  while (last > first) {
    const char* start = last - 1;
    while (start > first && (static_cast<unsigned char>(*start) & 0xC0) == 0x80) --start;
    const char* cursor = start;
    const char32_t c = decodeUtf8(cursor, last);
    // The character must end exactly at last; a stray or broken sequence at the tail is kept
    // rather than stripped.
    if (cursor != last || !isCsvWhiteSpace(c)) break;
    last = start;
  }
  return {first, static_cast<std::size_t>(last - first)};
}

// ---- the parser's cell conversion ----

bool CsvParser::ListTexts::contains(const VMap& list, std::string_view text) {
  // The copied texts are reused while both the map and its stamp are the same. Entries that are
  // not plain Strings are skipped, and matching is byte for byte.
  if (map_ != &list || stamp_ != list.stamp()) {
    texts_.clear();
    VMap::Cursor cursor(list);
    Value key;
    Value value;
    while (cursor.next(key, value)) {
      if (!value.isReference()) continue;
      const Reference* object = value.asReference();
      if (object->vclass() != &object->vclass()->modeler().stringClass()) continue;
      texts_.emplace_back(static_cast<const VString*>(object)->view());
    }
    map_ = &list;
    stamp_ = list.stamp();
  }
  for (const std::string& t : texts_) {
    if (t == text) return true;
  }
  return false;
}

bool CsvParser::inList(List which, std::string_view text) {
  switch (which) {
    case kNan: return lists_[kNan].contains(options_.nanValues(), text);
    case kNil: return lists_[kNil].contains(options_.nilValues(), text);
    case kInf: return lists_[kInf].contains(options_.infValues(), text);
    case kTrue: return lists_[kTrue].contains(options_.trueValues(), text);
    case kFalse: return lists_[kFalse].contains(options_.falseValues(), text);
    case kListCount: break;
  }
  return false;
}

void CsvParser::convertField(bool quoted) {
  // An empty cell leaves pending_ nil and does not reach the error policy here.
  if (cell_.empty()) return;
  const bool trim = options_.trimWhitespace && !quoted;
  const std::string_view whole(cell_);
  // Numbers and bools use the stripped text even when the cell is quoted; only the String result
  // depends on trim. A quoted " 12 " is 12 in an Int column but keeps its spaces in a String
  // column.
  const std::string_view stripped = stripCsvWhiteSpace(whole);
  const std::string_view text = trim ? stripped : whole;
  if (line_ == options_.headerRow()) {
    convertString(text);
    return;
  }
  const CsvColumnOptions& column = options_.column(column_);
  switch (column.type) {
    case CsvColumnType::Bool:
      if (!convertBool(stripped)) pending_.set(applyErrorPolicy(column));
      return;
    case CsvColumnType::Int:
      if (!convertNumber(stripped, true)) pending_.set(applyErrorPolicy(column));
      return;
    case CsvColumnType::Double:
      if (!convertNumber(stripped, false)) pending_.set(applyErrorPolicy(column));
      return;
    case CsvColumnType::String:
      convertString(text);
      return;
    case CsvColumnType::Undefined:
      // The order decides ambiguous texts: a "1" that is also listed as a true value becomes the
      // integer 1.
      if (convertNumber(stripped, false)) return;
      if (convertBool(stripped)) return;
      convertString(text);
      return;
  }
}

bool CsvParser::convertNumber(std::string_view text, bool integerMode) {
  if (!integerMode && options_.decimal() != U'.') {
    // The decimal character becomes "." in a copy: the cell's own bytes stay
    // as they are for the String the cell may still become.
    const std::string_view decimal = options_.decimalText().view();
    scratch_.clear();
    for (std::size_t i = 0; i < text.size();) {
      if (text.compare(i, decimal.size(), decimal) == 0) {
        scratch_ += '.';
        i += decimal.size();
      } else {
        scratch_ += text[i++];
      }
    }
    // From here text views scratch_, which must stay unchanged until the method returns.
    text = scratch_;
  }
  std::int64_t i = 0;
  double d = 0;
  switch (scanDecimalNumber(text, i, d)) {
    case CsvNumberKind::Integer:
      pending_.set(Value::fromInt(i));
      return true;
    case CsvNumberKind::Double:
      if (integerMode) return false;
      pending_.set(Value::fromDouble(d));
      return true;
    case CsvNumberKind::None:
      break;
  }
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (inList(kInf, text)) {
    pending_.set(integerMode ? Value::fromInt(std::numeric_limits<std::int64_t>::max())
                             : Value::fromDouble(kInfinity));
    return true;
  }
  if (!text.empty() && text.front() == '-' &&
      inList(kInf, text.substr(1))) {
    // Integer mode gives -9223372036854775807, the exact negation of the positive case, not the
    // smallest int64.
    pending_.set(integerMode ? Value::fromInt(-std::numeric_limits<std::int64_t>::max())
                             : Value::fromDouble(-kInfinity));
    return true;
  }
  if (integerMode) return false;
  if (inList(kNan, text)) {
    pending_.set(Value::fromDouble(std::numeric_limits<double>::quiet_NaN()));
    return true;
  }
  return false;
}

bool CsvParser::convertBool(std::string_view text) {
  if (inList(kTrue, text)) {
    pending_.set(Value::fromBool(true));
    return true;
  }
  if (inList(kFalse, text)) {
    pending_.set(Value::fromBool(false));
    return true;
  }
  return false;
}

void CsvParser::convertString(std::string_view text) {
  // A listed nil text needs no assignment, since setCell has already made pending_ nil.
  if (inList(kNil, text)) return;
  if (options_.internStrings) {
    pending_.set(Value::fromReference(symbols_.intern(text).string));
    return;
  }
  pending_.set(Value::fromReference(
      core_.newStringFromBytes(text.data(), text.data() + text.size())));
}

namespace {

std::string position(std::int64_t line, std::int64_t column) {
  return "(line " + std::to_string(line + 1) + ", col " +
         std::to_string(column + 1) + ").";
}

}  // namespace

// The empty-value default is not used for errors: that policy yields nil here, just as
// UseDefaultError does in emptyValue.
Value CsvParser::applyErrorPolicy(const CsvColumnOptions& column) const {
  switch (column.errorValuePolicy) {
    case CsvValuePolicy::UseDefaultError:
      return column.defaultErrorValue.get();
    case CsvValuePolicy::ThrowError:
      throw ModelerError("Cannot parse " + std::string(column.typeName()) +
                         " value in CSV file " + position(line_, column_));
    case CsvValuePolicy::SetNil:
    case CsvValuePolicy::UseDefaultEmpty:
      break;
  }
  return Value::nil();
}

Value CsvParser::emptyValue(const CsvColumnOptions& column) const {
  switch (column.emptyValuePolicy) {
    case CsvValuePolicy::UseDefaultEmpty:
      return column.defaultEmptyValue.get();
    case CsvValuePolicy::ThrowError:
      throw ModelerError("Cannot parse empty value in CSV file " + position(line_, column_));
    case CsvValuePolicy::SetNil:
    case CsvValuePolicy::UseDefaultError:
      break;
  }
  return Value::nil();
}

void CsvParser::setCell(std::string_view bytes, std::int64_t line, std::int64_t column) {
  // The bytes are copied, so the views convertField takes stay valid until the next setCell.
  cell_.assign(bytes);
  line_ = line;
  column_ = column;
  pending_.set(Value::nil());
}

}  // namespace vorlan
