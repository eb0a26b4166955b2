/*
 * Holds the settings of a CSV parse, starting from defaults that setters replace. The setters for
 * characters and lists check a value before they store it, so a refused one leaves the old setting
 * in place. Column settings are turned from a map of maps into typed records, held densely for low
 * indexes and sparsely above, which column() looks up. Conflicts between settings are found by
 * validate() alone, which therefore has to run after the setters. The remaining functions tell
 * which lines to skip, whether a list holds a text and which delimiter suits a text best.
 */
#include "modeler/modules/CsvOptions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/UnicodeClasses.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

// Texts are matched exactly, so variants in case are listed one by one. The five default lists
// share no text, which validate demands: "1" and "0" already mean true and false here and cannot
// also stand for NaN.
constexpr const char* kDefaultNanValues[] = {"#N/A", "#N/A N/A", "#NA", "-NaN", "-nan", "<NA>",
                                             "N/A",  "NA",       "NaN", "n/a",  "nan"};
constexpr const char* kDefaultNilValues[] = {"nil", "NULL", "null"};
constexpr const char* kDefaultInfValues[] = {"inf", "Inf"};
constexpr const char* kDefaultTrueValues[] = {"true", "True", "1"};
constexpr const char* kDefaultFalseValues[] = {"false", "False", "0"};

// The order must be that of kEntryKeys: the constructor interns kEntryKeys[i] into keys_[i], and
// setColumnOptions picks from keys_ by enumerator. kNameKey is 1 and so finds "name".
enum EntryKey { kTypeKey, kNameKey, kErrorPolicyKey, kErrorValueKey, kEmptyPolicyKey, kEmptyValueKey };
constexpr const char* kEntryKeys[] = {"type",          "name",           "errorValuePolicy",
                                      "defaultErrorValue", "emptyValuePolicy", "defaultEmptyValue"};

// N is deduced from the array, so a text added to a default list needs no count elsewhere.
template <std::size_t N>
RefPtr<VMap> internedList(VModeler& modeler, const char* const (&texts)[N]) {
  RefPtr<VMap> list(modeler.coreModule().newMap());
  for (const char* text : texts) list->add(Value::fromReference(modeler.intern(text)));
  return list;
}

bool isString(const VModeler& modeler, const Value& v) {
  return v.isInstanceOf(&modeler.stringClass());
}

// An unchecked cast: the caller must already know that the value is a String.
VString& asString(const Value& v) { return *static_cast<VString*>(v.asReference()); }

// The code point of a one-character text.
char32_t firstCodePoint(const VString& text) {
  // Needs at least one character; checkSeparatorChar refuses an empty text before it comes here.
  const char* p = text.data();
  return decodeUtf8(p, text.end());
}

// Checks the values of a value list.
void checkValueList(const VModeler& modeler, const VMap& list, std::string_view word) {
  // The type is tested before asString casts the value. An empty list passes, since the loop does
  // not run, and so a program can switch a category off.
  VMap::Cursor cursor(list);
  Value key;
  Value value;
  while (cursor.next(key, value)) {
    if (!isString(modeler, value)) {
      throw ModelerError("Value to consider as " + std::string(word) + " should be of type string.");
    }
    if (asString(value).empty()) {
      throw ModelerError("Value to consider as " + std::string(word) +
                         " should not be an empty string.");
    }
  }
}

// True when some text of `a` is also in `b`.
bool shareText(const VMap& a, const VMap& b) {
  // Searches `b` anew for each text of `a` and stops at the first match, so the cost grows with
  // the product of the two sizes.
  VMap::Cursor cursor(a);
  Value key;
  Value value;
  while (cursor.next(key, value)) {
    if (value.isReference() && CsvOptions::listContains(b, asString(value).view())) return true;
  }
  return false;
}

struct PolicyWord {
  std::string_view word;
  CsvValuePolicy policy;
};

// The policy `text` names among `words`, or nothing.
template <std::size_t N>
const PolicyWord* findPolicy(std::string_view text, const PolicyWord (&words)[N]) {
  for (const PolicyWord& w : words) {
    if (w.word == text) return &w;
  }
  return nullptr;
}

// Two tables, because the words differ in one place: "useDefaultEmpty" is refused as an error
// policy, and "useDefaultError" as an empty policy.
constexpr PolicyWord kErrorPolicies[] = {{"useDefaultError", CsvValuePolicy::UseDefaultError},
                                         {"setNil", CsvValuePolicy::SetNil},
                                         {"throwError", CsvValuePolicy::ThrowError}};
constexpr PolicyWord kEmptyPolicies[] = {{"useDefaultEmpty", CsvValuePolicy::UseDefaultEmpty},
                                         {"setNil", CsvValuePolicy::SetNil},
                                         {"throwError", CsvValuePolicy::ThrowError}};

// The default value of column `n` (1-based in messages) of type `type` read
// from `given` (nil: absent); `what` is "error" or "empty".
Value readDefaultValue(const VModeler& modeler, CsvColumnType type, const Value& given,
                       std::string_view what, std::int64_t n) {
  // Declared to return a Value although it throws on each call, so that the cases below can write
  // `return refuse(...)`.
  const auto refuse = [&](std::string_view expected) -> Value {
    throw ModelerError("Default " + std::string(what) + " value of column " + std::to_string(n) +
                       " is not valid. Expected type is " + std::string(expected) + ".");
  };
  const bool absent = given.isNil();
  switch (type) {
    case CsvColumnType::Bool:
      if (absent) return Value::fromBool(false);
      if (given.isBooleanLike()) return given;
      return refuse("boolean");
    case CsvColumnType::Int:
      if (absent) return Value::fromInt(0);
      if (given.isIntegerKind()) return given;
      return refuse("integer");
    case CsvColumnType::Double:
      // Without a given default a Double column gets NaN, where an Int column gets 0.
      if (absent) return Value::fromDouble(std::numeric_limits<double>::quiet_NaN());
      // An integer is accepted too and returned unconverted, so the default of a Double column can
      // be of integer kind.
      if (given.isIntegerKind() || given.isDouble()) return given;
      return refuse("double");
    case CsvColumnType::String:
      // Only the empty value of a String column is read.
      if (what == "error") return Value::nil();
      if (absent) return Value::fromReference(modeler.coreModule().newString(""));
      if (isString(modeler, given)) return given;
      return refuse("string");
    case CsvColumnType::Undefined:
      // Without a type there is nothing to check `given` against, so it is ignored: a
      // defaultEmptyValue of 5 on a column without a type gives nil.
      return Value::nil();
  }
  // Reached only when `type` holds a value outside the enum.
  return Value::nil();
}

}  // namespace

// These are not the words that setColumnOptions accepts: it reads "bool" and "int" where this
// returns "boolean" and "integer".
std::string_view CsvColumnOptions::typeName() const noexcept {
  switch (type) {
    case CsvColumnType::Bool: return "boolean";
    case CsvColumnType::Int: return "integer";
    case CsvColumnType::Double: return "double";
    case CsvColumnType::String: return "string";
    case CsvColumnType::Undefined: break;
  }
  return "undefined";
}

CsvOptions::CsvOptions(VModeler& modeler)
    : modeler_(&modeler),
      delimiter_(modeler.intern(",")),
      decimal_(modeler.intern(".")),
      quote_(modeler.intern("\"")),
      skipLines_(modeler.coreModule().newMap()),
      nanValues_(internedList(modeler, kDefaultNanValues)),
      nilValues_(internedList(modeler, kDefaultNilValues)),
      infValues_(internedList(modeler, kDefaultInfValues)),
      trueValues_(internedList(modeler, kDefaultTrueValues)),
      falseValues_(internedList(modeler, kDefaultFalseValues)),
      columnOptions_(modeler.coreModule().newMap()) {
  // Interned once here, so that setColumnOptions need not do it for each column. The 6 has to
  // match both EntryKey and kEntryKeys when a key is added.
  for (std::size_t i = 0; i < 6; ++i) keys_[i] = RefPtr<VString>(modeler.intern(kEntryKeys[i]));
}

CsvOptions::~CsvOptions() = default;

// The empty test comes first because firstCodePoint needs a character. LF and CR are refused
// because they end lines.
char32_t CsvOptions::checkSeparatorChar(const VString& text, std::string_view word) {
  if (text.empty()) throw ModelerError(std::string(word) + " char cannot be empty.");
  if (text.length() > 1) throw ModelerError(std::string(word) + " char must be of length 1.");
  const char32_t c = firstCodePoint(text);
  if (c == U'\n' || c == U'\r') {
    throw ModelerError(std::string(word) + " char cannot be a line break.");
  }
  return c;
}

void CsvOptions::setDelimiter(VString& text) {
  // The check throws before a field changes, so the character, the text and the flag stay in step.
  delimiterChar_ = checkSeparatorChar(text, "Delimiter");
  delimiter_ = RefPtr<VString>(&text);
  delimiterGiven_ = true;
}

void CsvOptions::setDecimal(VString& text) {
  decimalChar_ = checkSeparatorChar(text, "Decimal");
  decimal_ = RefPtr<VString>(&text);
  decimalGiven_ = true;
}

void CsvOptions::setQuote(VString& text) {
  quoteChar_ = checkSeparatorChar(text, "Quote");
  quote_ = RefPtr<VString>(&text);
}

void CsvOptions::setEscape(VString& text) {
  escapeChar_ = checkSeparatorChar(text, "Escape");
  escape_ = RefPtr<VString>(&text);
}

void CsvOptions::setDetectedDelimiter(char32_t c) {
  char bytes[8];
  char* end = encodeUtf8(c, bytes);
  // Going through setDelimiter applies the same checks and sets delimiterGiven_, just as if the
  // program had chosen the character.
  setDelimiter(*modeler_->intern(std::string_view(bytes, static_cast<std::size_t>(end - bytes))));
}

void CsvOptions::setHeaderRow(std::int64_t row) noexcept {
  const auto r = static_cast<std::int32_t>(row);
  // A row below -1 is stored as -1. With that value the test `line < headerRow_` in isSkippedLine
  // holds for no line from 0 on.
  headerRow_ = r < -1 ? -1 : r;
}

void CsvOptions::setSkipLines(VMap& lines) {
  VMap::Cursor cursor(lines);
  Value key;
  Value value;
  while (cursor.next(key, value)) {
    if (!value.isIntegerKind()) throw ModelerError("Line to skip should be of type int.");
    if (value.asInt() < 0) throw ModelerError("Line to skip should be a positive integer.");
  }
  skipLines_ = RefPtr<VMap>(&lines);
}

// As in the four setters below, a failed check throws before the assignment and the old list stays
// in force. What is kept is the given map itself, not a copy.
void CsvOptions::setNanValues(VMap& list) {
  checkValueList(*modeler_, list, "NaN");
  nanValues_ = RefPtr<VMap>(&list);
}
void CsvOptions::setNilValues(VMap& list) {
  checkValueList(*modeler_, list, "nil");
  nilValues_ = RefPtr<VMap>(&list);
}
void CsvOptions::setInfValues(VMap& list) {
  checkValueList(*modeler_, list, "inf");
  infValues_ = RefPtr<VMap>(&list);
}
void CsvOptions::setTrueValues(VMap& list) {
  checkValueList(*modeler_, list, "true");
  trueValues_ = RefPtr<VMap>(&list);
}
void CsvOptions::setFalseValues(VMap& list) {
  checkValueList(*modeler_, list, "false");
  falseValues_ = RefPtr<VMap>(&list);
}

void CsvOptions::setColumnOptions(VMap& columns) {
  const VModeler& modeler = *modeler_;
  const auto entryValue = [&](const VMap& entry, EntryKey k) {
    return entry.get(Value::fromReference(keys_[k].get()));
  };
  VMap::Cursor cursor(columns);
  Value key;
  Value value;
  while (cursor.next(key, value)) {
    if (!key.isIntegerKind()) throw ModelerError("Column options keys should be the column index.");
    if (key.asInt() < 0) throw ModelerError("Column options keys must be positive or zero.");
    // Keeps index + 1 within 32 bits: the highest key accepted is 2147483646, which gives
    // 2147483647.
    if (key.asInt() >= std::numeric_limits<std::int32_t>::max()) {
      throw ModelerError("Column options keys must be smaller than 2147483647.");
    }
    if (!VMap::isMap(value)) throw ModelerError("Column options values should be of type map.");
    const VMap& entry = *VMap::fromValue(value);
    const std::int64_t index = key.asInt();
    // Messages count columns from 1, so the key 0 is reported as column 1.
    const std::string n = std::to_string(index + 1);
    CsvColumnOptions record;

    const Value name = entryValue(entry, kNameKey);
    if (!name.isNil()) {
      if (!isString(modeler, name)) {
        throw ModelerError("Name of column " + n + " must be of type string.");
      }
      record.name = RefPtr<VString>(&asString(name));
    }

    const Value type = entryValue(entry, kTypeKey);
    if (!type.isNil()) {
      if (!isString(modeler, type)) {
        throw ModelerError("Type of column " + n + " must be of type string.");
      }
      const std::string_view word = asString(type).view();
      if (word == "bool") {
        record.type = CsvColumnType::Bool;
      } else if (word == "int") {
        record.type = CsvColumnType::Int;
      } else if (word == "double") {
        record.type = CsvColumnType::Double;
      } else if (word == "string") {
        record.type = CsvColumnType::String;
      } else {
        throw ModelerError("Type of column " + n +
                           " is not valid. Expected a value among 'bool', 'int', 'double' or "
                           "'string', got '" +
                           std::string(word) + "'.");
      }
    }

    // Without a type the two error keys are not even read, so a wrong word in them raises nothing.
    if (record.type != CsvColumnType::Undefined) {
      const Value policy = entryValue(entry, kErrorPolicyKey);
      if (!policy.isNil()) {
        if (!isString(modeler, policy)) {
          throw ModelerError("Error value policy of column " + n + " must be of type string.");
        }
        const PolicyWord* w = findPolicy(asString(policy).view(), kErrorPolicies);
        if (w == nullptr) {
          throw ModelerError("Error value policy of column " + n +
                             " is not valid. Expected a value among 'useDefaultError', 'setNil' "
                             "or 'throwError', got '" +
                             std::string(asString(policy).view()) + "'.");
        }
        record.errorValuePolicy = w->policy;
      }
      // Stands outside the test for a given policy, so it also covers the policy that a new record
      // starts with. Under setNil or throwError a defaultErrorValue is not looked at, whatever its
      // type.
      if (record.errorValuePolicy == CsvValuePolicy::UseDefaultError) {
        record.defaultErrorValue.set(readDefaultValue(
            modeler, record.type, entryValue(entry, kErrorValueKey), "error", index + 1));
      }
    }

    // Read whether or not the column has a type, unlike the error policy above.
    const Value policy = entryValue(entry, kEmptyPolicyKey);
    if (!policy.isNil()) {
      if (!isString(modeler, policy)) {
        throw ModelerError("Empty value policy of column " + n + " must be of type string.");
      }
      const PolicyWord* w = findPolicy(asString(policy).view(), kEmptyPolicies);
      if (w == nullptr) {
        throw ModelerError("Empty value policy of column " + n +
                           " is not valid. Expected a value among 'useDefaultEmpty', 'setNil' or "
                           "'throwError', got '" +
                           std::string(asString(policy).view()) + "'.");
      }
      record.emptyValuePolicy = w->policy;
    }
    if (record.emptyValuePolicy == CsvValuePolicy::UseDefaultEmpty) {
      record.defaultEmptyValue.set(readDefaultValue(
          modeler, record.type, entryValue(entry, kEmptyValueKey), "empty", index + 1));
    }

    // Low indexes are kept in a vector for direct access. The others go to an ordered map, so that
    // a single key such as 2000000000 does not make a vector of that length.
    if (index < kDenseColumns) {
      const auto slot = static_cast<std::size_t>(index);
      // Keys can come in any order, so the vector grows only when the slot lies beyond its end. A
      // lone key 3 makes four records, of which 0 to 2 hold the defaults.
      if (columns_.size() <= slot) columns_.resize(slot + 1);
      columns_[slot] = record;
    } else {
      farColumns_[index] = record;
    }
  }
  // Reached only when every entry has passed its checks.
  columnOptions_ = RefPtr<VMap>(&columns);
}

// A column without a record, or a negative index, gives the shared default record, so callers need
// no test for a missing one. The reference leads into this object and must not be kept across a
// call of setColumnOptions.
const CsvColumnOptions& CsvOptions::column(std::int64_t c) const noexcept {
  if (c >= 0 && static_cast<std::size_t>(c) < columns_.size()) {
    return columns_[static_cast<std::size_t>(c)];
  }
  if (c >= kDenseColumns && !farColumns_.empty()) {
    const auto found = farColumns_.find(c);
    if (found != farColumns_.end()) return found->second;
  }
  return defaultColumn_;
}

// One past the highest index that has a record, not the number of records: a single far record at
// index i gives i + 1. Far keys lie above the dense ones, so the last of them decides.
std::int64_t CsvOptions::columnRecordCount() const noexcept {
  if (!farColumns_.empty()) return farColumns_.rbegin()->first + 1;
  return static_cast<std::int64_t>(columns_.size());
}

// Lets a caller walk the records without trying each index between far ones: start at 0 and pass
// the last result plus one. Four dense records and a far one at k give 0, 1, 2, 3, k and then -1.
// Dense slots that were only filled in as gaps are returned as well.
std::int64_t CsvOptions::nextColumnRecord(std::int64_t c) const noexcept {
  if (c < 0) c = 0;
  if (static_cast<std::size_t>(c) < columns_.size()) return c;
  const auto next = farColumns_.lower_bound(c);
  return next == farColumns_.end() ? -1 : next->first;
}

void CsvOptions::validate() const {
  // Compared here and not in the setters because a setting can depend on another: a decimal ","
  // clashes with the default delimiter until that is changed, say to ";". If all three texts are
  // equal, this first test reports it.
  if (VString::equals(*delimiter_, *quote_)) {
    throw ModelerError(
        "All delimiters must be different but the same character is used for column delimiter "
        "and quote.");
  }
  if (VString::equals(*delimiter_, *decimal_)) {
    throw ModelerError(
        "All delimiters must be different but the same character is used for column delimiter "
        "and decimal.");
  }
  if (VString::equals(*quote_, *decimal_)) {
    throw ModelerError(
        "All delimiters must be different but the same character is used for quote and decimal.");
  }
  // Five lists taken two at a time give these ten pairs; a sixth list would need five more. A NaN
  // list with "0" clashes with the default false list unless falseValues is replaced too.
  const VMap* pairs[][2] = {
      {infValues_.get(), trueValues_.get()}, {infValues_.get(), falseValues_.get()},
      {infValues_.get(), nanValues_.get()},  {infValues_.get(), nilValues_.get()},
      {nanValues_.get(), trueValues_.get()}, {nanValues_.get(), falseValues_.get()},
      {nanValues_.get(), nilValues_.get()},  {nilValues_.get(), trueValues_.get()},
      {nilValues_.get(), falseValues_.get()}, {trueValues_.get(), falseValues_.get()},
  };
  for (const auto& pair : pairs) {
    if (shareText(*pair[0], *pair[1])) {
      throw ModelerError("A same string cannot be used to define an infinite value and a true value.");
    }
  }
}

bool CsvOptions::isSkippedLine(std::int64_t line) const {
  if (line < headerRow_) return true;
  if (skipLines_->count() == 0) return false;
  // The sorted copy is made anew when another list has been set or the stamp of the same list
  // differs; otherwise the call goes straight to the search.
  if (sortedFrom_ != skipLines_.get() || sortedStamp_ != skipLines_->stamp()) {
    sortedSkipLines_.clear();
    VMap::Cursor cursor(*skipLines_);
    Value key;
    Value value;
    while (cursor.next(key, value)) {
      // A program may have changed the list since it was checked.
      if (value.isIntegerKind()) sortedSkipLines_.push_back(value.asInt());
    }
    std::sort(sortedSkipLines_.begin(), sortedSkipLines_.end());
    sortedFrom_ = skipLines_.get();
    sortedStamp_ = skipLines_->stamp();
  }
  // Needs the sorted order made above. A line listed twice does no harm.
  return std::binary_search(sortedSkipLines_.begin(), sortedSkipLines_.end(), line);
}

bool CsvOptions::listContains(const VMap& list, std::string_view text) {
  VMap::Cursor cursor(list);
  Value key;
  Value value;
  while (cursor.next(key, value)) {
    // The order of the tests matters: only a reference has a class to compare, and only a String
    // may be cast by asString.
    if (!value.isReference()) continue;
    const Reference* object = value.asReference();
    // Only Strings are kept in the lists (checked when they are set).
    if (object->vclass() != &object->vclass()->modeler().stringClass()) continue;
    if (asString(value).view() == text) return true;
  }
  return false;
}

double CsvOptions::delimiterScore(std::string_view text, char32_t candidate) {
  // Counts per line: a line ends at LF, CR (CR LF once) or the end of a
  // text that does not end with a line end.
  std::vector<double> counts;
  double count = 0;
  bool open = false;
  // The narrowing loses nothing for the ASCII candidates of detectDelimiter. An ASCII byte does
  // not occur inside a longer UTF-8 sequence, so comparing bytes is enough.
  const char c = static_cast<char>(candidate);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char b = text[i];
    if (b == '\n' || b == '\r') {
      // Without this step the LF of a CR LF would count as an empty line of one column and make
      // the counts unequal.
      if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      // The number of columns is one more than that of separators: "a;b;c" gives 3 for ';' and 1
      // for ','.
      counts.push_back(count + 1);
      count = 0;
      open = false;
      continue;
    }
    open = true;
    if (b == c) ++count;
  }
  // Adds a last line that has no line end. After a final line end `open` is false, so no empty
  // line is added.
  if (open) counts.push_back(count + 1);
  if (counts.empty()) return 0;
  bool allEqual = true;
  double sum = 0;
  for (double v : counts) {
    allEqual = allEqual && v == counts.front();
    sum += v;
  }
  // Equal counts score as the number of columns, so "a;b;c" and "d;e;f" on two lines give 3 for
  // ';'. A count of 1 on each line means that the candidate does not occur, and scores 0.
  if (allEqual) return counts.front() >= 2 ? counts.front() : 0;
  const double mean = sum / static_cast<double>(counts.size());
  double s = 0;
  for (double v : counts) s += (v - mean) * (v - mean);
  // Only unequal counts come here, so s is above 0 and the result below 1: such a candidate loses
  // to one with two or more columns on every line. Counts of 2 and 4 give a mean of 3, an s of 2
  // and a score of about 0.81. Widely spread counts can give a negative score.
  return 1 - std::fabs(std::sqrt(s / sum) / mean);
}

char32_t CsvOptions::detectDelimiter(std::string_view text) {
  constexpr char32_t kCandidates[] = {U',', U';', U'\t', U'|'};
  double best = 0;
  char32_t choice = U',';
  for (char32_t candidate : kCandidates) {
    const double score = delimiterScore(text, candidate);
    // The strict comparison keeps the earlier candidate on a tie: "a,b;c" gives 2 for both ',' and
    // ';' and stays with the comma. The comma also remains when no score is above 0.
    if (score > best) {
      best = score;
      choice = candidate;
    }
  }
  return choice;
}

}  // namespace vorlan
