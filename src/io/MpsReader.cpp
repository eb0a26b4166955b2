/*
 * Parses a model in the MPS text form and passes it to an LpCreator piece by piece, ending with
 * build. MpsReader::read looks at the section word of the current line, checks it against the
 * state left by earlier sections, and calls a section reader that takes lines through readLine.
 * The section readers share one current line and leave it for read to continue from. Section words
 * and fields are views into the line buffer that the next readLine may overwrite, so text needed
 * longer is copied first. Names are resolved through the creator, which makes rows and columns
 * depend on being declared before they are used.
 */
#include "io/MpsReader.h"

#include <stdlib.h>  // strtod_l
#include <locale.h>  // newlocale

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <istream>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Errors.h"
#include "core/Utf8Text.h"
#include "io/LpCreator.h"

namespace vorlan {

namespace mpsread {

// The C locale, made once.
locale_t cLocale() {
  // A local static is initialised once even if several threads arrive together, and the locale is
  // kept until the process ends. newlocale gives null on failure, which parseMpsNumber tests.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace mpsread

// Accepts a text only if strtod consumes all of it: "12x" stops at the x and is refused, and so is
// a text with a zero byte inside. Whatever strtod knows is a number, including "inf", "nan" and
// "0x10"; "1e999" gives infinity, as the range error is not examined. The output is written only
// on success.
bool parseMpsNumber(std::string_view text, double& value) noexcept {
  // Without this test an empty text would pass as 0: strtod converts nothing and leaves stop at
  // copy, which is also the expected end.
  if (text.empty()) return false;
  // strtod needs a terminated text; fields are short, longer texts are
  // copied to the heap.
  char local[128];
  std::unique_ptr<char[]> heap;
  char* copy = local;
  // The local array takes up to 127 characters plus the terminator; a text of 128 already goes to
  // the heap.
  if (text.size() >= sizeof local) {
    // A throwing new would end the program inside this noexcept function, so a failed allocation
    // has to come back as null and be reported as false.
    heap.reset(new (std::nothrow) char[text.size() + 1]);
    if (!heap) return false;
    copy = heap.get();
  }
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  const locale_t locale = mpsread::cLocale();
  if (locale == static_cast<locale_t>(nullptr)) return false;
  char* stop = nullptr;
  // Plain strtod follows the host's locale, and with a decimal comma it would stop at the point of
  // "2.5".
  const double converted = strtod_l(copy, &stop, locale);
  if (stop != copy + text.size()) return false;
  value = converted;
  return true;
}

namespace mpsread {

constexpr std::size_t kDataBytes = 4193280;  // the buffer holds one more byte, always zero
// The line feed counts: 1022 characters and a feed make 1023 bytes and pass, while one more
// character makes 1024 and fails in readLine.
constexpr std::size_t kLineLimit = 1024;     // a line and its line feed stay below it
// The largest value of std::uint32_t, the type in which readPoly stores powers.
constexpr std::uint32_t kLargestPower = 4294967295u;

// The bytes of the C locale's isspace.
inline bool isBlank(char c) noexcept {
  // Carriage return is in the set, so lines ending in CR LF do not leave a stray byte at the end
  // of their last field.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A double as a classic-locale text stream prints it (6 significant digits).
std::string streamText(double value) {
  std::ostringstream out;
  // A new stream starts with the global locale, which could print 2.5 with a comma in the error
  // message.
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

// Used for one text. The creator and the stream are held by reference and must outlive the reader.
class MpsReader {
public:
  MpsReader(LpCreator& creator, std::istream& in)
      : creator_(creator), in_(in), buffer_(new char[kDataBytes + 1]) {
    // Sets up the rule that a zero byte stands at end_, which is 0 at this point.
    buffer_[0] = '\0';
  }

  void read();

private:
  // Section states, in the order the sections may come.
  enum State : int {
    kStart = 0,
    kAfterName = 1,
    kAfterObjSense = 2,
    kAfterObjName = 3,
    kAfterRows = 4,
    kAfterColumns = 5,
    kAfterRhs = 6,
    kAfterBounds = 7,
    kAfterQuadObj = 9,
    kAfterGencons = 11,
    kAfterQcMatrix = 12,
  };

  bool readLine();
  void fill();
  [[noreturn]] void fail(const std::string& text) const;
  double parseNumber(std::string_view field) const;
  std::int32_t findRow(std::string_view name);
  std::int32_t findColumn(std::string_view name);
  std::int32_t getOrAddColumn(std::string_view name);
  // Gives lookups a std::string without a new allocation for most names. The reference is to a
  // shared member, so the next call replaces its content; use it within one expression.
  const std::string& scratch(std::string_view text) {
    scratch_.assign(text.data(), text.size());
    return scratch_;
  }
  // As long as no objective name is known, no row counts as the objective.
  bool isObjective(std::string_view row) const { return !objectiveName_.empty() && row == objectiveName_; }
  // Reads the next line; true when it is a data line (no section word).
  bool nextDataLine() {
    // False both at the end of the input and at a section line, so a loop over it stops with the
    // section line still current for read. Blank and comment lines count as data lines with no
    // fields, which the callers skip.
    hasLine_ = readLine();
    return hasLine_ && !hasSection_;
  }
  void checkOrder(bool accepted, std::string_view section) const {
    // Tested before the state changes and before the section reader runs, so a misplaced section
    // gives nothing to the creator.
    if (!accepted) fail("Wrong order for section '" + std::string(section) + "'.");
  }

  void readName();
  void readObjSense();
  void readObjName();
  void readRows();
  void readColumns();
  void readRhs();
  void readRanges();
  void readBounds();
  void readQuadObj(bool wholeMatrix);
  void readQcMatrix();
  void readIndicators();
  void finish();

  // General constraints.
  void readGenconsSection();
  void readListForm(std::string_view keyword);
  void readAbs();
  void readPwl();
  void readPoly();
  void readParameterForm(std::string_view keyword);
  void readPlainForm(std::string_view keyword);
  [[noreturn]] void formError(std::string_view keyword) const {
    fail("unexpected " + std::string(keyword) + " format");
  }
  // Reads the next line, which must be a data line of exactly `count` fields.
  void expectFields(std::string_view keyword, std::size_t count) {
    // Blank and comment lines are not skipped here: they have no fields and so fail the count.
    hasLine_ = readLine();
    if (!hasLine_ || hasSection_ || fields_.size() != count) formError(keyword);
  }
  // The current line is an operand line of a list or a point line: it has
  // at least `count` fields and the first begins after exactly four bytes.
  bool isIndentedLine(std::size_t count) const {
    // The fixed indentation is what ends a list: a line whose first field begins elsewhere, such
    // as the next keyword line, is not taken as an operand.
    return hasLine_ && !hasSection_ && fields_.size() >= count && firstFieldOffset_ == 4;
  }
  // The result holds its own copy of the text, so it stays valid while the lines of the form are
  // read.
  LpName optionalName(std::size_t field) const {
    if (fields_.size() > field) return std::string(fields_[field]);
    return std::nullopt;
  }

  LpCreator& creator_;
  std::istream& in_;
  std::string objectiveName_;
  // Number of the line last read, counted from 1 and used in messages. The call that meets the end
  // of the input increases it as well.
  std::uint32_t line_ = 0;
  // The last section accepted by the order checks. It can go down again, as when BOUNDS follows
  // QUADOBJ.
  int state_ = kStart;

  // One buffer for the whole input; next_ <= end_ <= kDataBytes holds throughout. Refilling moves
  // the unread bytes to the front, which invalidates section_ and fields_.
  std::unique_ptr<char[]> buffer_;
  std::size_t end_ = 0;        // end of the buffered data
  std::size_t lineStart_ = 0;  // start of the current line
  std::size_t next_ = 0;       // start of the next line
  bool streamEnded_ = false;

  // hasLine_ is false once the input has ended. With hasLine_ true and hasSection_ false the
  // current line is a data line, possibly without fields.
  bool hasLine_ = false;
  bool hasSection_ = false;
  std::string_view section_;
  std::vector<std::string_view> fields_;
  std::size_t firstFieldOffset_ = 0;  // of the first field inside its line

  std::string scratch_;
  // A copy, because it is compared with fields of later lines, when the view it came from is gone.
  std::string currentColumnName_;
  // Variables made binary by BV whose type is given at the end: FX and FR
  // turn a binary variable into an integer one, which the builder's
  // raising setVariableType cannot do once the type is stored.
  std::vector<char> pendingBinary_;
};

void MpsReader::fail(const std::string& text) const {
  throw FileError("At line " + std::to_string(line_) + ": " + text);
}

double MpsReader::parseNumber(std::string_view field) const {
  double value = 0.0;
  // The field is quoted in the message as it stands in the input, since parseMpsNumber gives no
  // cause.
  if (!parseMpsNumber(field, value)) fail("'" + std::string(field) + "' is not a valid number");
  return value;
}

// Resolves a row that must already exist. The creator answers -1 for an unknown name, and that is
// turned into an error here, so callers can use the result unchecked.
std::int32_t MpsReader::findRow(std::string_view name) {
  const std::int32_t row = creator_.findConstraint(scratch(name));
  if (row == -1) fail("The constraint '" + std::string(name) + "' was not declared in the ROWS section.");
  return row;
}

// The strict lookup, used by the quadratic and indicator sections: a misspelt column is an error
// and does not create a variable.
std::int32_t MpsReader::findColumn(std::string_view name) {
  const std::int32_t column = creator_.findVariable(scratch(name));
  if (column == -1) fail("The variable '" + std::string(name) + "' was not declared in the COLUMNS section.");
  return column;
}

// The lenient lookup, used for bounds and general constraints: a name not seen before creates the
// variable.
std::int32_t MpsReader::getOrAddColumn(std::string_view name) {
  return creator_.getOrAddVariable(scratch(name));
}

// Appends to the buffered data until the buffer is full or the stream ends. The caller must have
// moved the unread bytes to the front, since reading goes on at end_.
void MpsReader::fill() {
  while (!streamEnded_ && end_ < kDataBytes) {
    in_.read(buffer_.get() + end_, static_cast<std::streamsize>(kDataBytes - end_));
    const std::streamsize got = in_.gcount();
    // The count is added before the stream state is looked at, because the last read is usually
    // short: it delivers bytes and sets the end flags together.
    end_ += static_cast<std::size_t>(got);
    if (in_.bad()) throw FileError("At line " + std::to_string(line_) + ": Error while reading the input.");
    if (got == 0 || !in_) streamEnded_ = true;
  }
  // The spare byte behind kDataBytes makes this write valid even when the buffer is full.
  buffer_[end_] = '\0';
}

// Makes the next line current and splits it in place. False means the input has ended; blank and
// comment lines return true with no fields and no section. A word that begins in the first column
// is the section word, and the other words are fields.
bool MpsReader::readLine() {
  fields_.clear();
  hasSection_ = false;
  section_ = {};
  firstFieldOffset_ = 0;
  ++line_;

  // With at least kLineLimit bytes unread, a permitted line is certain to be complete in the
  // buffer. With fewer, it may be cut off, so the data is topped up first unless the stream has
  // ended.
  if (end_ - next_ < kLineLimit) {
    if (end_ == next_ && streamEnded_) return false;
    if (!streamEnded_) {
      const std::size_t unread = end_ - next_;
      // The two ranges can overlap when the unread part is longer than the part already used,
      // hence memmove.
      std::memmove(buffer_.get(), buffer_.get() + next_, unread);
      end_ = unread;
      next_ = 0;
      fill();
      if (end_ == 0) return false;
    }
  }

  char* const start = buffer_.get() + next_;
  const std::size_t available = end_ - next_;
  // The search for the line feed stops at the limit, so an overlong line does not cause a scan of
  // the whole buffer.
  const std::size_t scanned = available < kLineLimit ? available : kLineLimit;
  const void* feed = std::memchr(start, '\n', scanned);
  // Without a feed the length is everything that is left. If that is below the limit it is the
  // last line of the input, ended by the data; otherwise the next test refuses it.
  const std::size_t length =
      feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - start) + 1 : available;
  if (length >= kLineLimit) fail("Line is too long. Length is limited to " + std::to_string(kLineLimit));
  lineStart_ = next_;
  // Advances before splitting, so that a comment line returning early is also left behind.
  next_ += length;

  // An asterisk counts as a comment mark in the first column only; further in, it is part of a
  // field.
  if (length == 0 || start[0] == '*') return true;

  // A field that ends the line without a line feed ends at the end of the
  // data, where the buffer always holds a zero byte.
  std::size_t pos = 0;
  if (!isBlank(start[0])) {
    while (pos < length && !isBlank(start[pos])) ++pos;
    section_ = std::string_view(start, pos);
    hasSection_ = true;
    // Ends the word with a zero byte in place of the blank. If the word ran to the end of the
    // data, the zero byte at end_ does the same.
    if (pos < length) start[pos++] = '\0';
  }
  while (pos < length) {
    while (pos < length && isBlank(start[pos])) ++pos;
    if (pos == length) break;
    const std::size_t first = pos;
    while (pos < length && !isBlank(start[pos])) ++pos;
    // Kept for isIndentedLine. The offset counts from the line's start, and a tab counts as one
    // byte.
    if (fields_.empty()) firstFieldOffset_ = first;
    fields_.emplace_back(start + first, pos - first);
    if (pos < length) start[pos++] = '\0';
  }
  return true;
}

// Ends the reading, both at ENDATA and at the end of the input. The binary types go in before
// build, as the model has to be complete by then.
void MpsReader::finish() {
  for (std::size_t v = 0; v < pendingBinary_.size(); ++v) {
    // The position in pendingBinary_ is the variable's index. Entries cleared by a later FX or FR
    // are skipped and keep the integer type given there.
    if (pendingBinary_[v]) creator_.setVariableType(static_cast<std::int32_t>(v), lpvar::kBinary);
  }
  pendingBinary_.clear();
  creator_.build();
}

// The main loop. Section readers return with their last line still current, which is why the loop
// does not read a line itself before testing the section word.
void MpsReader::read() {
  line_ = 0;
  state_ = kStart;
  hasLine_ = readLine();
  // A turn begins by passing over data lines that belong to no section or that a section reader
  // left behind, until a section word or the end comes up.
  for (;;) {
    while (hasLine_ && !hasSection_) hasLine_ = readLine();
    if (!hasLine_) {
      finish();
      return;
    }
    const std::string_view word = section_;
    // Text behind ENDATA is not read. A missing ENDATA is accepted, since the end of the input
    // finishes in the same way.
    if (word == "ENDATA") {
      finish();
      return;
    }
    if (word == "NAME") {
      checkOrder(state_ == kStart, word);
      state_ = kAfterName;
      readName();
    } else if (word == "ROWS") {
      // The strict comparison refuses a second ROWS section and also OBJSENSE or OBJNAME after the
      // rows. Those two share the bound, so they may come in either order.
      checkOrder(state_ < kAfterRows, word);
      state_ = kAfterRows;
      readRows();
    } else if (word == "RHS") {
      checkOrder(state_ <= kAfterColumns, word);
      state_ = kAfterRhs;
      readRhs();
    } else if (word == "COLUMNS") {
      // Equality is allowed, so COLUMNS may be repeated, but not once RHS has been read.
      checkOrder(state_ <= kAfterColumns, word);
      state_ = kAfterColumns;
      readColumns();
    } else if (word == "BOUNDS") {
      checkOrder(state_ >= kAfterRhs, word);
      state_ = kAfterBounds;
      readBounds();
    } else if (word == "SOS") {
      fail("Special Ordered Sets are not supported.");
    } else if (word == "QUADOBJ" || word == "QMATRIX") {
      checkOrder(state_ >= kAfterColumns, word);
      state_ = kAfterQuadObj;
      readQuadObj(word == "QMATRIX");
    } else if (word == "QCMATRIX") {
      checkOrder(state_ >= kAfterColumns, word);
      state_ = kAfterQcMatrix;
      readQcMatrix();
    } else if (word == "RANGES") {
      checkOrder(state_ >= kAfterRhs, word);
      // RANGES shares the state of BOUNDS, so the two may come in either order and more than once.
      state_ = kAfterBounds;
      readRanges();
    } else if (word == "OBJSENSE") {
      checkOrder(state_ < kAfterRows, word);
      state_ = kAfterObjSense;
      readObjSense();
    } else if (word == "OBJNAME") {
      checkOrder(state_ < kAfterRows, word);
      state_ = kAfterObjName;
      readObjName();
    } else if (word == "INDICATORS") {
      // Neither checks nor changes the state. Its place in the text is limited only by findRow and
      // findColumn, which need the names to exist.
      readIndicators();
    } else if (word == "GENCONS") {
      // Sets a late state without a check, so ROWS, COLUMNS and RHS are refused from here on.
      state_ = kAfterGencons;
      readGenconsSection();
    } else {
      fail("A section name (such as NAME, ROWS, COLUMNS, ...) is expected  but '" + std::string(word) +
           "' was found.");
    }
  }
}

// The model's name is not kept; reading on drops the rest of the NAME line.
void MpsReader::readName() { hasLine_ = readLine(); }

void MpsReader::readObjSense() {
  // The loop tests the section line's own fields first, so the sense may stand behind the keyword
  // or on a later line. Blank lines in between are passed over.
  while (fields_.empty()) {
    hasLine_ = readLine();
    if (!hasLine_ || hasSection_) fail("The sense of the objective is missing.");
  }
  const std::string_view sense = fields_[0];
  if (sense == "MAX") {
    creator_.setObjectiveSense(lpobjective::kMaximize);
  } else if (sense == "MIN") {
    creator_.setObjectiveSense(lpobjective::kMinimize);
  } else {
    fail("Objective sense is not recognized. Only 'MIN' and 'MAX' are supported.");
  }
  hasLine_ = readLine();
}

void MpsReader::readObjName() {
  for (;;) {
    hasLine_ = readLine();
    if (!hasLine_ || hasSection_) fail("The name of the objective is missing.");
    if (fields_.empty()) continue;
    if (fields_.size() != 1) fail("The name of the objective is missing.");
    break;
  }
  // Stored before ROWS is read, so that readRows does not take the first N row as the objective.
  objectiveName_.assign(fields_[0].data(), fields_[0].size());
  creator_.setObjectiveName(objectiveName_);
  hasLine_ = readLine();
}

void MpsReader::readRows() {
  while (nextDataLine()) {
    if (fields_.empty()) continue;
    if (fields_.size() != 2) fail("2 fields are required in the 'ROWS' section.");
    const std::string_view sense = fields_[0];
    if (sense.size() != 1) fail("The sense of the row must be N, G, L or E");
    std::int32_t row = -1;
    switch (sense[0]) {
      case 'E': row = creator_.addConstraint(lpsense::kEqual); break;
      case 'G': row = creator_.addConstraint(lpsense::kGreaterEqual); break;
      case 'L': row = creator_.addConstraint(lpsense::kLessEqual); break;
      case 'N':
        // With no objective name set yet, the first N row supplies it, and no constraint is
        // created. Once a name is set, an N row becomes a free row.
        if (objectiveName_.empty()) {
          objectiveName_.assign(fields_[1].data(), fields_[1].size());
          creator_.setObjectiveName(objectiveName_);
          continue;
        }
        row = creator_.addConstraint(lpsense::kFree);
        break;
      default:
        fail("The sense '" + utf8CharacterText(sense) + "' for the row is not supported.");
    }
    // The name is set after the switch, so the row exists under its index before it can be found
    // by name.
    creator_.setConstraintName(row, scratch(fields_[1]));
  }
}

// Consecutive lines with the same first field add to one variable, and a change of name starts the
// next. A name that comes back later goes through addVariable again, so a column's lines must
// stand together.
void MpsReader::readColumns() {
  int integerMode = lpvar::kContinuous;
  std::int32_t column = -1;
  currentColumnName_.clear();
  while (nextDataLine()) {
    if (fields_.empty()) continue;
    if (fields_.size() != 3 && fields_.size() != 5) fail("3 or 5 fields are required in the 'COLUMNS' section.");
    // Marker lines switch the type for the columns that start after them and are recognised by the
    // second field, quotes included. They must be caught before the column test, or the marker's
    // own name would become a variable.
    if (fields_[1] == "'MARKER'") {
      if (fields_[2] == "'INTORG'") {
        integerMode = lpvar::kInteger;
      } else if (fields_[2] == "'INTEND'") {
        integerMode = lpvar::kContinuous;
      } else {
        fail("marker " + std::string(fields_[2]) + " is not supported or is not recognized.");
      }
      continue;
    }
    if (column == -1 || fields_[0] != currentColumnName_) {
      currentColumnName_.assign(fields_[0].data(), fields_[0].size());
      column = creator_.addVariable();
      creator_.setVariableName(column, currentColumnName_);
      // The type is given once, at the column's first line, from the mode in force there.
      creator_.setVariableType(column, integerMode);
    }
    // Fields 1 and 2 form the first pair of row and value, and fields 3 and 4 the second, if
    // present.
    for (std::size_t pair = 1; pair + 1 < fields_.size(); pair += 2) {
      const double value = parseNumber(fields_[pair + 1]);
      // The objective is tested first: the N row that named it has no constraint, so findRow would
      // fail for it.
      if (isObjective(fields_[pair])) {
        creator_.addObjectiveTerm(value, column);
      } else {
        creator_.addLinearTerm(findRow(fields_[pair]), value, column);
      }
    }
  }
}

void MpsReader::readRhs() {
  while (nextDataLine()) {
    if (fields_.empty()) continue;
    const std::size_t count = fields_.size();
    if (count < 2 || count > 5) fail("3 or 5 fields are required in the 'RHS' section.");
    // An odd count carries a set name in front, which is ignored.
    for (std::size_t pair = count % 2; pair + 1 < count; pair += 2) {
      const double value = parseNumber(fields_[pair + 1]);
      if (isObjective(fields_[pair])) {
        // The right side of the objective row stands on the other side of the relation, so its
        // sign is turned: a value of -10 adds the constant 10 to the objective.
        creator_.addObjectiveConstant(-value);
      } else {
        creator_.setRhs(findRow(fields_[pair]), value);
      }
    }
  }
}

// Passes the range value on unchanged with its row; deriving the two bounds from it is left to the
// creator. Ranges stand behind RHS, so the right sides are already set.
void MpsReader::readRanges() {
  while (nextDataLine()) {
    if (fields_.empty()) continue;
    if (fields_.size() != 3 && fields_.size() != 5) fail("3 or 5 fields are required in the 'RANGES' section.");
    for (std::size_t pair = 1; pair + 1 < fields_.size(); pair += 2) {
      const std::int32_t row = findRow(fields_[pair]);
      creator_.setRange(row, parseNumber(fields_[pair + 1]));
    }
  }
}

void MpsReader::readBounds() {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  while (nextDataLine()) {
    if (fields_.empty()) continue;
    if (fields_.size() < 3) fail("At least 3 fields are required in the 'BOUNDS' section.");
    const std::string_view type = fields_[0];
    // Splits the types by whether a number must follow, because that decides which field holds the
    // variable's name.
    const bool withValue = type == "LO" || type == "LI" || type == "UP" || type == "UI" || type == "FX" ||
                           type == "SC" || type == "SI";
    const bool withoutValue = type == "FR" || type == "MI" || type == "PL" || type == "BV";
    if (!withValue && !withoutValue) fail("A valid bound type is expected in the BOUNDS section.");
    // The bound set's name may be left out when a value follows: "UP x 4" has x in field 1, while
    // "UP BND x 4" has it in field 2. Types without a value need the set name, as in "FR BND x".
    const std::size_t columnField = withValue && fields_.size() == 3 ? 1 : 2;
    const std::int32_t v = getOrAddColumn(fields_[columnField]);
    const auto index = static_cast<std::size_t>(v);
    // Variables can be created by the line just read, so the list grows on demand; new entries are
    // 0, meaning not pending.
    if (pendingBinary_.size() <= index) pendingBinary_.resize(index + 1, 0);
    // A binary variable (pending here, or stored by the builder) fixed or
    // freed becomes integer.
    const auto binaryToInteger = [&] {
      if (pendingBinary_[index] || creator_.getVariableType(v) == lpvar::kBinary) {
        // The pending mark has to go as well, or finish would make the variable binary again.
        pendingBinary_[index] = 0;
        creator_.setVariableType(v, lpvar::kInteger);
      }
    };
    if (withoutValue) {
      if (type == "FR") {
        creator_.setLowerBound(v, -kInfinity);
        creator_.setUpperBound(v, kInfinity);
        // After BV, an FR line gives an unbounded integer variable, which a binary one could not
        // be.
        binaryToInteger();
      } else if (type == "MI") {
        creator_.setLowerBound(v, -kInfinity);
      } else if (type == "PL") {
        creator_.setUpperBound(v, kInfinity);
      } else {  // BV
        // Only marks the variable, while the bounds 0 and 1 are set at once. A later FX or FR can
        // then still change the type.
        pendingBinary_[index] = 1;
        creator_.setLowerBound(v, 0.0);
        creator_.setUpperBound(v, 1.0);
      }
      continue;
    }
    // The value stands right behind the name, at field 2 or 3 according to the choice above.
    const double x = parseNumber(fields_[columnField + 1]);
    if (type == "LO") {
      creator_.setLowerBound(v, x);
    } else if (type == "LI") {
      creator_.setVariableType(v, lpvar::kInteger);
      creator_.setLowerBound(v, x);
    } else if (type == "UP") {
      creator_.setUpperBound(v, x);
    } else if (type == "UI") {
      creator_.setVariableType(v, lpvar::kInteger);
      creator_.setUpperBound(v, x);
    } else if (type == "FX") {
      creator_.setLowerBound(v, x);
      creator_.setUpperBound(v, x);
      // BV followed by FX with value 1 ends as an integer variable with both bounds at 1.
      binaryToInteger();
    } else if (type == "SC") {
      creator_.setVariableType(v, lpvar::kSemiContinuous);
      creator_.setUpperBound(v, x);
    } else {  // SI
      creator_.setVariableType(v, lpvar::kSemiInteger);
      creator_.setUpperBound(v, x);
    }
  }
}

void MpsReader::readQuadObj(bool wholeMatrix) {
  while (nextDataLine()) {
    if (fields_.empty()) continue;
    if (fields_.size() < 3) {
      fail(wholeMatrix ? "At least 3 fields are required in the 'QMATRIX' section."
                       : "At least 3 fields are required in the 'QUADOBJ' section.");
    }
    const std::int32_t c1 = findColumn(fields_[0]);
    const std::int32_t c2 = findColumn(fields_[1]);
    const double value = parseNumber(fields_[2]);
    // The MPS objective is one half of x'Qx. QMATRIX lists both halves of the matrix, so entries x
    // y 6 and y x 6 give 3 + 3 = 6 x y. QUADOBJ lists one triangle, where x y 6 stands for both
    // entries and is kept at 6; only its diagonal is halved, so x x 6 gives 3 x^2.
    creator_.addObjectiveQuadraticTerm(wholeMatrix || c1 == c2 ? value / 2 : value, c1, c2);
  }
}

void MpsReader::readQcMatrix() {
  if (fields_.empty()) fail("The constraint name must be defined in the 'QCMATRIX' section.");
  // The row is named on the section line itself and must be resolved before the next line replaces
  // the fields.
  const std::int32_t row = findRow(fields_[0]);
  while (nextDataLine()) {
    if (fields_.empty()) continue;
    if (fields_.size() < 3) fail("At least 3 fields are required in the 'QCMATRIX' section.");
    const std::int32_t c1 = findColumn(fields_[0]);
    const std::int32_t c2 = findColumn(fields_[1]);
    const double value = parseNumber(fields_[2]);
    // Values are passed on unhalved, unlike in the objective: x x 6 adds 6 x^2 to the row.
    creator_.addQuadraticTerm(row, value, c1, c2);
  }
}

void MpsReader::readIndicators() {
  while (nextDataLine()) {
    if (fields_.empty()) continue;
    if (fields_.size() != 4) fail("4 fields are required in the 'INDICATORS' section.");
    if (fields_[0] != "IF") fail("expected 'IF' before indicator");
    const std::int32_t row = findRow(fields_[1]);
    const std::int32_t variable = findColumn(fields_[2]);
    const double value = parseNumber(fields_[3]);
    if (value != 0.0 && value != 1.0) throw FileError("RHS of indicator must be 0 or 1.");
    // The row is to hold only when the variable has the given value; the flag is true for 1 and
    // false for 0. The exact comparison above leaves no other values.
    creator_.setIndicator(row, LpIndicator{variable, value == 1.0});
  }
}

// ---------------------------------------------------------------------------
// GENCONS

void MpsReader::readGenconsSection() {
  // Moves off the section line, whose fields could otherwise be taken for a keyword.
  hasLine_ = readLine();
  for (;;) {
    if (!hasLine_ || hasSection_ || fields_.empty()) return;
    const std::string_view keyword = fields_[0];
    // The form is chosen by the line's first field. List and point forms return with the line that
    // ended their list current, so the loop examines it without reading again.
    if (keyword == "MIN" || keyword == "MAX" || keyword == "OR" || keyword == "AND" || keyword == "NORM") {
      readListForm(keyword);
    } else if (keyword == "ABS") {
      readAbs();
    } else if (keyword == "PWL") {
      readPwl();
    } else if (keyword == "POLY") {
      readPoly();
    } else if (keyword == "POW" || keyword == "EXPA" || keyword == "LOGA") {
      readParameterForm(keyword);
    } else if (keyword == "EXP" || keyword == "LOG" || keyword == "LOGISTIC" || keyword == "SIN" ||
               keyword == "COS" || keyword == "TAN") {
      readPlainForm(keyword);
    } else {
      // Also passes the last line of the forms with a fixed number of lines, which return with
      // that line still current.
      hasLine_ = readLine();
    }
  }
}

// Separates the operands into variables and constants and folds the constants into one number as
// they arrive. For MAX with operands x, 3 and 5, the creator gets the list with x and the constant
// 5.
void MpsReader::readListForm(std::string_view keywordField) {
  // The keyword lives in the line buffer, which the next line overwrites.
  const std::string keyword(keywordField);
  enum class Norm { kNone, kZero, kOne, kTwo, kInfinity };
  Norm norm = Norm::kNone;
  LpName name;
  if (keyword == "NORM") {
    if (fields_.size() < 2) fail("missing NORM type (0,1,2,inf)");
    const std::string_view type = fields_[1];
    if (type == "0") {
      norm = Norm::kZero;
    } else if (type == "1") {
      norm = Norm::kOne;
    } else if (type == "2") {
      norm = Norm::kTwo;
    } else if (type == "inf" || type == "infinity") {
      norm = Norm::kInfinity;
    } else {
      fail("unknown NORM type '" + std::string(type) + "', expected (0,1,2,inf)");
    }
    // NORM has its type in field 1, so the optional name moves one field to the right.
    name = optionalName(2);
  } else {
    name = optionalName(1);
  }
  const bool isMin = keyword == "MIN";
  const bool isMax = keyword == "MAX";
  const bool isLogical = keyword == "OR" || keyword == "AND";

  expectFields(keyword, 1);
  const std::int32_t result = getOrAddColumn(fields_[0]);

  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Starts from the value that changes nothing: plus infinity for MIN, minus infinity for MAX, and
  // 0 for the norms. It is passed on as it is when the list has no constants.
  double folded = isMin ? kInfinity : isMax ? -kInfinity : 0.0;
  std::vector<std::int32_t> operands;
  for (hasLine_ = readLine(); isIndentedLine(1); hasLine_ = readLine()) {
    double constant = 0.0;
    // A text that reads as a number is a constant, which includes "inf" and "nan"; anything else
    // is a variable's name and creates the variable if needed.
    if (!parseMpsNumber(fields_[0], constant)) {
      operands.push_back(getOrAddColumn(fields_[0]));
      continue;
    }
    if (isLogical) fail("unexpected constant in " + keyword + " relation");
    // std::min and std::max compare with NaN as false, so their result would depend on the order
    // of the operands. This test makes a NaN stick once it appears.
    const bool undefined = std::isnan(folded) || std::isnan(constant);
    if (isMin) {
      folded = undefined ? kNaN : std::min(folded, constant);
    } else if (isMax) {
      folded = undefined ? kNaN : std::max(folded, constant);
    } else if (norm == Norm::kZero) {
      // The zero norm counts the constants other than 0, so 4, 0 and -2 give 2.
      if (constant != 0.0) folded += 1.0;
    } else if (norm == Norm::kOne) {
      folded += std::fabs(constant);
    } else if (norm == Norm::kTwo) {
      // Holds the sum of squares without a root: constants 3 and 4 are passed on as 25.
      folded += constant * constant;
    } else {
      folded = undefined ? kNaN : std::max(folded, std::fabs(constant));
    }
  }

  if (isMin) {
    creator_.addMinConstraint(operands, result, folded, name);
  } else if (isMax) {
    creator_.addMaxConstraint(operands, result, folded, name);
  } else if (keyword == "OR") {
    creator_.addOrConstraint(operands, result, name);
  } else if (keyword == "AND") {
    creator_.addAndConstraint(operands, result, name);
  } else if (norm == Norm::kZero) {
    creator_.addNorm0Constraint(operands, result, folded, name);
  } else if (norm == Norm::kOne) {
    creator_.addNorm1Constraint(operands, result, folded, name);
  } else if (norm == Norm::kTwo) {
    creator_.addNorm2Constraint(operands, result, folded, name);
  } else {
    creator_.addNormInfConstraint(operands, result, folded, name);
  }
}

// Takes the result variable from the first line and the argument from the second, while the
// creator wants them the other way round.
void MpsReader::readAbs() {
  const LpName name = optionalName(1);
  expectFields("ABS", 1);
  const std::int32_t result = getOrAddColumn(fields_[0]);
  expectFields("ABS", 1);
  const std::int32_t argument = getOrAddColumn(fields_[0]);
  creator_.addAbsConstraint(argument, result, name);
}

void MpsReader::readPwl() {
  const LpName name = optionalName(1);
  expectFields("PWL", 2);
  const std::int32_t x = getOrAddColumn(fields_[0]);
  const std::int32_t y = getOrAddColumn(fields_[1]);
  std::vector<double> xPoints;
  std::vector<double> yPoints;
  // Point lines need at least two fields, and the two vectors grow together, so they always have
  // the same length.
  for (hasLine_ = readLine(); isIndentedLine(2); hasLine_ = readLine()) {
    xPoints.push_back(parseNumber(fields_[0]));
    yPoints.push_back(parseNumber(fields_[1]));
  }
  creator_.addPwlConstraint(x, y, xPoints, yPoints, name);
}

void MpsReader::readPoly() {
  const LpName name = optionalName(1);
  readLine();  // passed over
  // Sets hasLine_ anew and checks it, so an input that ended at the line passed over is still
  // reported as a format error.
  expectFields("POLY", 2);
  const std::int32_t x = getOrAddColumn(fields_[0]);
  const std::int32_t y = getOrAddColumn(fields_[1]);
  std::vector<double> coefficients;
  std::vector<std::uint32_t> powers;
  for (hasLine_ = readLine(); isIndentedLine(2); hasLine_ = readLine()) {
    const double coefficient = parseNumber(fields_[0]);
    const double power = parseNumber(fields_[1]);
    // Whole, not negative, and within the stored 32-bit range (NaN fails
    // every comparison).
    if (!(power >= 0.0 && power <= static_cast<double>(kLargestPower) && std::floor(power + 0.5) == power)) {
      fail("expected integer power, got " + streamText(power));
    }
    coefficients.push_back(coefficient);
    powers.push_back(static_cast<std::uint32_t>(power));
  }
  creator_.addPolyConstraint(x, y, coefficients, powers, name);
}

void MpsReader::readParameterForm(std::string_view keywordField) {
  // Copied like in readListForm, since the keyword is compared again after further lines were
  // read.
  const std::string keyword(keywordField);
  const LpName name = optionalName(1);
  readLine();  // passed over
  expectFields(keyword, 2);
  const std::int32_t x = getOrAddColumn(fields_[0]);
  const std::int32_t y = getOrAddColumn(fields_[1]);
  // The parameter has a line of its own behind the two variables, and its value is not restricted
  // here.
  expectFields(keyword, 1);
  const double a = parseNumber(fields_[0]);
  if (keyword == "POW") {
    creator_.addPowConstraint(x, y, a, name);
  } else if (keyword == "EXPA") {
    creator_.addExpaConstraint(x, y, a, name);
  } else {
    creator_.addLogaConstraint(x, y, a, name);
  }
}

// Like readParameterForm but without a parameter line: the form is complete after the line with
// the two variables.
void MpsReader::readPlainForm(std::string_view keywordField) {
  const std::string keyword(keywordField);
  const LpName name = optionalName(1);
  readLine();  // passed over
  expectFields(keyword, 2);
  const std::int32_t x = getOrAddColumn(fields_[0]);
  const std::int32_t y = getOrAddColumn(fields_[1]);
  if (keyword == "EXP") {
    creator_.addExpConstraint(x, y, name);
  } else if (keyword == "LOG") {
    creator_.addLogConstraint(x, y, name);
  } else if (keyword == "LOGISTIC") {
    creator_.addLogisticConstraint(x, y, name);
  } else if (keyword == "SIN") {
    creator_.addSinConstraint(x, y, name);
  } else if (keyword == "COS") {
    creator_.addCosConstraint(x, y, name);
  } else {
    creator_.addTanConstraint(x, y, name);
  }
}

}  // namespace mpsread

// The reader lives for this call only, so a second model needs a stream positioned at its start
// and a new call. If an error is thrown, build has not been called by the reader for a text that
// failed in parsing.
void readMps(std::istream& in, LpCreator& creator) {
  mpsread::MpsReader reader(creator, in);
  reader.read();
}

}  // namespace vorlan
