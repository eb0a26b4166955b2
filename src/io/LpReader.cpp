/*
 * Reads a model in the LP text format and hands it to an LpCreator piece by piece. The tokenizer
 * keeps the current line whole in one growing buffer and cuts tokens from it; the parser looks one
 * token ahead, and a reading method leaves token_ on the first token behind its construct. Terms
 * gather in member vectors and a constant that readExpression fills, so the objective and
 * constraint methods must call clearTerms once they have passed them on. Sections may come in any
 * order and may repeat. A syntax error throws FileError with a line number, and the creator's
 * build is called only once END or the end of the input is reached.
 */
#include "io/LpReader.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <optional>
#include <string_view>

#include "core/Errors.h"
#include "core/Utf8Text.h"
#include "io/LpCreator.h"

namespace vorlan {

namespace lpread {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Tab, vertical tab, form feed, carriage return and space: the blanks of the
// C locale other than the line feed, which ends a line.
bool isBlank(unsigned char c) noexcept {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// Parentheses, brackets, commas and periods may stand inside a name, so "x(1,2)" is one name and a
// parenthesis meant as a token needs a blank between it and the name before it, as in "( x )". The
// operators, the colon and the backslash are left out, so "x*y" and "x^2" split without blanks.
// Bytes of 128 and above are left out as well.
constexpr std::array<bool, 256> makeNameCharacters() {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (char c : std::string_view("!\"#$%&'(),.;?[]_`{|}~@")) table[static_cast<unsigned char>(c)] = true;
  return table;
}

constexpr std::array<bool, 256> kNameCharacters = makeNameCharacters();

// The argument is unsigned so that the index stays in 0..255; a plain char above 127 can be
// negative and would index in front of the table.
bool isNameCharacter(unsigned char c) noexcept { return kNameCharacters[c]; }

unsigned char upperAscii(unsigned char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// The C locale, made once; strtod_l over it reads numbers the same way
// whatever locale the host has set.
locale_t cLocale() {
  // C++ runs this initialization once even when several threads arrive together. The locale is not
  // freed, so the handle stays valid for later calls.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// A double in the printf %g style at the given precision, in the C locale.
std::string formatDouble(double value, int precision) {
  // 64 bytes are ample for the precisions used here, 6 and 17: a sign, 17 digits, a point and an
  // exponent such as e-308 take 24.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
  return std::string(text, result.ptr);
}

// The number at the front of `text`: strtod's value over exactly the bytes
// strtod accepts in the C locale (correctly rounded, so a number printed
// with 17 significant digits reads back to its own bits). Returns the end of
// the number, `text` itself when there is none.
const char* readNumber(const char* text, double& value) {
  char* end = nullptr;
  const double parsed = strtod_l(text, &end, cLocale());
  // Nothing was converted: value is left as it was, and the caller recognizes the failure by the
  // returned pointer being equal to text.
  if (end == text) return text;
  value = parsed;
  return end;
}

// Folds the constants of a MIN, MAX or norm list, in the order met. A NaN
// stays NaN from the moment it is met.
double foldConstant(LpTokenKind form, double normType, double folded, double value) {
  // The caller chooses the starting value, which is also the result for a list without constants:
  // +inf for MIN, -inf for MAX and 0 for the norms.
  if (std::isnan(folded)) return folded;
  switch (form) {
    case LpTokenKind::Min:
      return std::isnan(value) ? value : std::min(folded, value);
    case LpTokenKind::Max:
      return std::isnan(value) ? value : std::max(folded, value);
    default:
      break;
  }
  // For the constants 3, 0 and 4, norm 0 folds to 2, norm 1 to 7, norm 2 to 25 and norm infinity
  // to 4. Norm 2 keeps the sum of squares and takes no root, because the creator has yet to add
  // the squares of the variables.
  if (normType == 0.0) return folded + (value != 0.0 ? 1.0 : 0.0);
  if (normType == 1.0) return folded + std::fabs(value);
  if (normType == 2.0) return folded + value * value;
  const double magnitude = std::fabs(value);
  return std::isnan(magnitude) || magnitude > folded ? magnitude : folded;
}

bool isRelation(LpTokenKind kind) noexcept {
  return kind == LpTokenKind::Equal || kind == LpTokenKind::GreaterEqual || kind == LpTokenKind::LessEqual;
}

// The -1 for any other token is what readRowSide tests to refuse a row without a relation.
std::int32_t senseOf(LpTokenKind kind) noexcept {
  switch (kind) {
    case LpTokenKind::Equal:
      return lpsense::kEqual;
    case LpTokenKind::GreaterEqual:
      return lpsense::kGreaterEqual;
    case LpTokenKind::LessEqual:
      return lpsense::kLessEqual;
    default:
      return -1;
  }
}

// A relation may open a row: "= 5" is read as a row without terms. A ']' cannot, but it is let
// through so that readConstraint reports the missing relation, where read() would ask for a
// section name.
bool startsConstraint(LpTokenKind kind) noexcept {
  switch (kind) {
    case LpTokenKind::Number:
    case LpTokenKind::Name:
    case LpTokenKind::Label:
    case LpTokenKind::Plus:
    case LpTokenKind::Minus:
    case LpTokenKind::LeftBracket:
    case LpTokenKind::RightBracket:
    case LpTokenKind::Equal:
    case LpTokenKind::GreaterEqual:
    case LpTokenKind::LessEqual:
      return true;
    default:
      return false;
  }
}

}  // namespace lpread

// ---------------------------------------------------------------------------
// Tokenizer

LpTokenizer::LpTokenizer(std::istream& in, const LpBufferLimits& limits)
    : in_(in), limits_(limits), capacity_(std::max<std::uint32_t>(limits.initialCapacity, 1)) {
  // One byte more than the capacity is allocated for the zero that fill() writes behind the data.
  // The capacity is at least 1 because readLine() grows it by doubling, which would leave 0 at 0.
  buffer_ = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(capacity_) + 1);
  buffer_[0] = '\0';
}

LpTokenizer::~LpTokenizer() = default;

void LpTokenizer::fail(const std::string& what) const {
  throw FileError("At line " + std::to_string(lineNumber_) + ": " + what);
}

void LpTokenizer::start() { readLine(); }

// Appends stream bytes behind the data already held. readLine() first moves the unread bytes to
// the front or grows the buffer when it is full, so there is room each time this is called.
void LpTokenizer::fill() {
  const std::size_t room = capacity_ - dataEnd_;
  std::size_t got = 0;
  if (room > 0 && in_) {
    in_.read(buffer_.get() + dataEnd_, static_cast<std::streamsize>(room));
    got = static_cast<std::size_t>(in_.gcount());
  }
  // A short read means the input is exhausted. When the input ends exactly at the end of the room,
  // the next call reads nothing and sets the flag then.
  if (got < room || !in_) streamEnded_ = true;
  dataEnd_ += static_cast<std::uint32_t>(got);
  // The scanning loops have no length test of their own; they stop at this zero, which is neither
  // a blank nor a name character. It must be rewritten whenever dataEnd_ moves.
  buffer_[dataEnd_] = '\0';
}

// Makes the line behind the current one current. The bytes may move within the buffer or into a
// new one, so positions are kept as offsets, and a pointer into the buffer must not be kept across
// this call.
void LpTokenizer::readLine() {
  std::uint32_t begin = lineEnd_;
  std::uint32_t scanFrom = begin;
  // Counted before the line is fetched, so that a "Line is too long." error names the long line
  // itself.
  ++lineNumber_;
  std::uint32_t end = 0;
  for (;;) {
    const void* found = std::memchr(buffer_.get() + scanFrom, '\n', dataEnd_ - scanFrom);
    if (found != nullptr) {
      const auto feed = static_cast<std::uint32_t>(static_cast<const char*>(found) - buffer_.get());
      // The line feed is not counted: a line of exactly maxLineLength bytes passes.
      if (feed - begin > limits_.maxLineLength) fail("Line is too long.");
      end = feed + 1;
      break;
    }
    // Checked without a line feed in sight, so an overlong line is refused before more of it is
    // buffered.
    if (dataEnd_ - begin > limits_.maxLineLength) fail("Line is too long.");
    // The last line may lack a line feed. Once all input is used up the line is empty and
    // position_ rests on the zero byte, which nextToken() reports as the end of input.
    if (streamEnded_) {
      end = dataEnd_;
      break;
    }
    if (begin > 0) {
      // Move the unread bytes to the front and fill the rest.
      std::memmove(buffer_.get(), buffer_.get() + begin, dataEnd_ - begin);
      dataEnd_ -= begin;
      begin = 0;
    } else if (dataEnd_ == capacity_) {
      // The line fills the whole buffer: double it, up to what the longest
      // accepted line needs with its line feed; the capacity stays a 32-bit
      // count with room for the zero byte behind the data.
      const std::uint64_t wanted = std::min<std::uint64_t>(
          {2 * static_cast<std::uint64_t>(capacity_), static_cast<std::uint64_t>(limits_.maxLineLength) + 1,
           std::numeric_limits<std::uint32_t>::max() - 1});
      // With a capacity of 4 and a maxLineLength of 10 the buffer grows to 8 and then to 11,
      // enough for 10 bytes and the line feed. The sizes are compared in 64 bits so that neither
      // the doubling nor the + 1 can wrap. When the cap allows no growth the line is refused,
      // since the loop could make no progress.
      if (wanted <= capacity_) fail("Line is too long.");
      const auto grown = static_cast<std::uint32_t>(wanted);
      auto larger = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(grown) + 1);
      std::memcpy(larger.get(), buffer_.get(), dataEnd_);
      buffer_ = std::move(larger);
      capacity_ = grown;
    }
    // The bytes before this point hold no line feed, so the next search covers just the new ones.
    // It has to be set after the move, which changes dataEnd_, and before fill() advances it.
    scanFrom = dataEnd_;
    fill();
  }
  lineEnd_ = end;
  std::uint32_t start = begin;
  while (start < end && lpread::isBlank(static_cast<unsigned char>(buffer_[start]))) ++start;
  // Section keywords are recognized only at this offset, the first byte of the line that is not
  // blank, so indentation does not hide them.
  lineStart_ = start;
  position_ = start;
}

// The keyword rule: `word` (upper case) stands at the position when it fits
// in the line, its bytes match without regard to case, the byte behind is a
// period or no name character, and no colon follows after blanks (a word
// followed by a colon is a label). On success the position moves behind the
// word and the blanks; otherwise it stays.
bool LpTokenizer::keyword(const char* word, bool atLineStart) {
  if (atLineStart && position_ != lineStart_) return false;
  const std::size_t length = std::strlen(word);
  if (position_ + length > lineEnd_) return false;
  const char* at = buffer_.get() + position_;
  for (std::size_t i = 0; i < length; ++i) {
    if (lpread::upperAscii(static_cast<unsigned char>(at[i])) != static_cast<unsigned char>(word[i])) return false;
  }
  // This byte exists even when the word ends the data, because of the zero byte behind it.
  const auto behind = static_cast<unsigned char>(at[length]);
  if (behind != '.' && lpread::isNameCharacter(behind)) return false;
  std::uint32_t after = position_ + static_cast<std::uint32_t>(length);
  while (lpread::isBlank(static_cast<unsigned char>(buffer_[after]))) ++after;
  if (buffer_[after] == ':') return false;
  position_ = after;
  return true;
}

// END at the start of its line, with nothing but blanks behind it up to the
// line feed or the end of the input.
bool LpTokenizer::endKeyword() {
  // keyword() has already moved past the word when the rest of the line is examined, so the
  // position is put back on failure. In "end + x" at the start of a line, end is therefore read as
  // a variable.
  const std::uint32_t before = position_;
  if (!keyword("END", true)) return false;
  const char c = buffer_[position_];
  if (c == '\n' || c == '\0') return true;
  position_ = before;
  return false;
}

// Expects a name character at the position; otherwise the name would be empty and the position
// would not move.
LpTokenKind LpTokenizer::nameToken() {
  const std::uint32_t start = position_;
  while (lpread::isNameCharacter(static_cast<unsigned char>(buffer_[position_]))) ++position_;
  // Copied out of the buffer, because the reader may still need the text after a later readLine()
  // has moved the bytes.
  text_.assign(buffer_.get() + start, position_ - start);
  while (lpread::isBlank(static_cast<unsigned char>(buffer_[position_]))) ++position_;
  // Blanks may stand between the name and its colon, so "c1 : x" and "c1: x" both give the label
  // c1. A line feed is not a blank, so the colon must be on the same line.
  if (buffer_[position_] == ':') {
    ++position_;
    return LpTokenKind::Label;
  }
  return LpTokenKind::Name;
}

LpTokenKind LpTokenizer::numberToken() {
  const char* start = buffer_.get() + position_;
  const char* end = lpread::readNumber(start, number_);
  if (end == start) {
    // The message quotes the rest of the line without its line feed. The line may have none if it
    // is the last one.
    std::uint32_t stop = lineEnd_;
    if (stop > position_ && buffer_[stop - 1] == '\n') --stop;
    fail("'" + std::string(start, stop - position_) + "' is not a valid number");
  }
  position_ = static_cast<std::uint32_t>(end - buffer_.get());
  return LpTokenKind::Number;
}

// Words that open a section are tested with atLineStart true, so "x + bounds" keeps bounds as a
// variable. A word that matches no keyword, or one that a colon follows, ends up in nameToken().
LpTokenKind LpTokenizer::letterToken() {
  using K = LpTokenKind;
  switch (lpread::upperAscii(static_cast<unsigned char>(buffer_[position_]))) {
    case 'A':
      if (keyword("AND", false)) return K::And;
      if (keyword("ABS", false)) return K::Abs;
      break;
    case 'B':
      if (keyword("BINARIES", true) || keyword("BINARY", true) || keyword("BIN", true)) return K::Binary;
      if (keyword("BOUNDS", true) || keyword("BOUND", true)) return K::Bounds;
      break;
    case 'C':
      if (keyword("COS", false)) return K::Cos;
      break;
    case 'E':
      if (endKeyword()) return K::End;
      if (keyword("EXP", false)) return K::Exp;
      if (keyword("EXPA", false)) return K::Expa;
      break;
    case 'F':
      if (keyword("FREE", false)) return K::Free;
      break;
    case 'G':
      // The two-word forms come first: keyword("GENERAL") would match in front of the blank and
      // leave CONSTRAINTS behind as a variable name. They match with exactly one space between the
      // words.
      if (keyword("GENERAL CONSTRAINTS", true) || keyword("GENERAL CONSTRAINT", true) ||
          keyword("GENCONS", true) || keyword("G.C.", true))
        return K::GeneralConstraints;
      if (keyword("GENERALS", true) || keyword("GENERAL", true) || keyword("GEN", true)) return K::General;
      break;
    case 'I':
      // Infinity is delivered as an ordinary number. Its sign, if there is one, is a token of its
      // own, as for other numbers.
      if (keyword("INFINITY", false) || keyword("INF", false)) {
        number_ = lpread::kInfinity;
        return K::Number;
      }
      break;
    case 'L':
      if (keyword("LOGISTIC", false)) return K::Logistic;
      // keyword() cannot recognize this form, because the digit of the base follows directly and
      // is a name character. Only the four bytes "LOG_" are consumed, so "LOG_10 ( x )" gives
      // Loga, then the number 10, then the parenthesis.
      if (position_ + 4 <= lineEnd_) {
        const char* at = buffer_.get() + position_;
        if (lpread::upperAscii(static_cast<unsigned char>(at[0])) == 'L' &&
            lpread::upperAscii(static_cast<unsigned char>(at[1])) == 'O' &&
            lpread::upperAscii(static_cast<unsigned char>(at[2])) == 'G' && at[3] == '_') {
          position_ += 4;
          return K::Loga;
        }
      }
      if (keyword("LOG", false)) return K::Log;
      break;
    case 'M':
      // The same word opens the objective at the start of a line and is a general constraint form
      // elsewhere, so the line-start test must come first. In "r = MIN ( x , 3 )" the word is the
      // form; moved to the start of the next line it would be taken as MINIMIZE.
      if (keyword("MINIMIZE", true) || keyword("MINIMUM", true) || keyword("MIN", true)) return K::Minimize;
      if (keyword("MAXIMIZE", true) || keyword("MAXIMUM", true) || keyword("MAX", true)) return K::Maximize;
      if (keyword("MIN", false)) return K::Min;
      if (keyword("MAX", false)) return K::Max;
      break;
    case 'N':
      if (keyword("NORM", false)) return K::Norm;
      break;
    case 'O':
      if (keyword("OR", false)) return K::Or;
      break;
    case 'P':
      if (keyword("POLY", false)) return K::Poly;
      if (keyword("POW", false)) return K::Pow;
      if (keyword("PWL", false)) return K::Pwl;
      break;
    case 'S':
      // The spellings with a final period are tried before those without: keyword() accepts a
      // period behind a word, so "S.T" would match inside "S.T." and leave a lone period, which
      // numberToken() refuses.
      if (keyword("SUBJECT TO", true) || keyword("SUCH THAT", true) || keyword("S.T.", true) ||
          keyword("S.T", true) || keyword("ST.", true) || keyword("ST", true))
        return K::SubjectTo;
      if (keyword("SOS", true)) return K::Sos;
      // SEMI-CONTINUOUS must precede SEMI. The hyphen is no name character, so SEMI would match on
      // its own and leave "-CONTINUOUS" to be read as a minus and a name.
      if (keyword("SEMI-CONTINUOUS", true) || keyword("SEMIS", true) || keyword("SEMI", true) ||
          keyword("SEC", true))
        return K::SemiContinuous;
      if (keyword("SIN", false)) return K::Sin;
      break;
    case 'T':
      if (keyword("TAN", false)) return K::Tan;
      break;
    default:
      break;
  }
  return nameToken();
}

LpTokenKind LpTokenizer::nextToken() {
  using K = LpTokenKind;
  for (;;) {
    const auto c = static_cast<unsigned char>(buffer_[position_]);
    switch (c) {
      case '\0':
        // The position does not move, so every further call reports the end again.
        return K::EndOfInput;
      case '\t':
      case '\v':
      case '\f':
      case '\r':
      case ' ':
        ++position_;
        continue;
      case '\n':
      // A backslash starts a comment: the rest of the line is dropped by going straight to the
      // next one, just as at a line feed. Line ends are not reported to the parser, so a statement
      // may run over several lines.
      case '\\':
        readLine();
        continue;
      case '+':
        ++position_;
        return K::Plus;
      case '*':
        ++position_;
        return K::Star;
      case '/':
        ++position_;
        return K::Slash;
      case '^':
        ++position_;
        return K::Caret;
      case '=':
        ++position_;
        return K::Equal;
      // Brackets, parentheses and commas are name characters too, but at the start of a token they
      // are tokens of their own.
      case '[':
        ++position_;
        return K::LeftBracket;
      case ']':
        ++position_;
        return K::RightBracket;
      case '(':
        ++position_;
        return K::LeftParen;
      case ')':
        ++position_;
        return K::RightParen;
      case ',':
        ++position_;
        return K::Comma;
      case ':':
        ++position_;
        return K::Colon;
      case '-':
        // Looking one byte ahead is within the buffer: the current byte is not the zero byte, so
        // at worst the next one is.
        if (buffer_[position_ + 1] == '>') {
          position_ += 2;
          return K::Arrow;
        }
        ++position_;
        return K::Minus;
      case '>':
        if (keyword(">=", false) || keyword(">", false)) return K::GreaterEqual;
        break;
      case '<':
        if (keyword("<=", false) || keyword("<", false)) return K::LessEqual;
        break;
      default:
        // A name cannot begin with a digit or a period, so "3x" gives the number 3 and then the
        // name x.
        if (c == '.' || (c >= '0' && c <= '9')) return numberToken();
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return letterToken();
        if (lpread::isNameCharacter(c)) return nameToken();
        break;
    }
    // The whole line is buffered, so a character is named with all its bytes.
    const std::string_view rest(buffer_.get() + position_, lineEnd_ - position_);
    fail("Illegal character '" + utf8CharacterText(rest) + "'.");
  }
}

// ---------------------------------------------------------------------------
// Parser

void readLp(std::istream& in, LpCreator& creator) { readLp(in, creator, LpBufferLimits{}); }

void readLp(std::istream& in, LpCreator& creator, const LpBufferLimits& limits) {
  LpReader reader(creator, in, limits);
  reader.read();
}

LpReader::LpReader(LpCreator& creator, std::istream& in, const LpBufferLimits& limits)
    : creator_(creator), tokenizer_(in, limits) {
  // The first line is read here, so the constructor itself can throw when that line is too long.
  tokenizer_.start();
}

// The tokenizer holds the value of one token only: a name or number that is still needed must be
// taken before this call.
void LpReader::next() { token_ = tokenizer_.nextToken(); }

void LpReader::fail(const std::string& what) const {
  throw FileError("At line " + std::to_string(line()) + ": " + what);
}

// This call always ends in an exception. The parsing code relies on that and goes on behind it
// without a return, as if the token had been accepted.
void LpReader::expected(const char* phrase) const {
  fail(std::string("expected ") + phrase + ", but " + describeToken() + " was found.");
}

std::string LpReader::describeToken() const {
  using K = LpTokenKind;
  switch (token_) {
    case K::EndOfInput:
      return "END-OF-FILE";
    case K::SubjectTo:
      return "'SUBJECT TO' keyword";
    case K::GeneralConstraints:
    case K::Arrow:
      return "Unknown token";
    case K::Minimize:
      return "MINIMIZE keyword";
    case K::Maximize:
      return "MAXIMIZE keyword";
    case K::Binary:
      return "BINARY keyword";
    case K::General:
      return "GENERAL keyword";
    case K::SemiContinuous:
      return "SEMI-CONTINUOUS keyword";
    case K::Sos:
      return "SOS keyword";
    case K::Bounds:
      return "BOUND keyword";
    case K::Number:
      // 17 significant digits identify the double exactly, but they can differ from what was
      // typed: 0.1 is shown as 0.10000000000000001.
      return "number '" + lpread::formatDouble(tokenizer_.number(), 17) + "'";
    case K::Name:
      return "variable '" + tokenizer_.text() + "'";
    case K::Label:
      return "identifier '" + tokenizer_.text() + "'";
    case K::Plus:
      return "'+'";
    case K::Minus:
      return "'-'";
    case K::End:
      return "END keyword";
    case K::Free:
      return "FREE keyword";
    case K::LeftBracket:
      return "'['";
    case K::RightBracket:
      return "']'";
    case K::Caret:
      return "'^'";
    case K::Star:
      return "'*'";
    case K::Slash:
      return "'/'";
    case K::Equal:
      return "'='";
    case K::GreaterEqual:
      return "'>='";
    case K::LessEqual:
      return "'<='";
    case K::Min:
      return "'MIN'";
    case K::Max:
      return "'MAX'";
    case K::Or:
      return "'OR'";
    case K::And:
      return "'AND'";
    case K::Norm:
      return "'NORM'";
    case K::Abs:
      return "'ABS'";
    case K::Pwl:
      return "'PWL'";
    case K::Poly:
      return "'POLY'";
    case K::Pow:
      return "'POW'";
    case K::Exp:
      return "'EXP'";
    case K::Expa:
      return "'EXPA'";
    case K::Log:
      return "'LOG'";
    case K::Loga:
      return "'LOGA'";
    case K::Logistic:
      return "'LOGISTIC'";
    case K::Sin:
      return "'SIN'";
    case K::Cos:
      return "'COS'";
    case K::Tan:
      return "'TAN'";
    case K::LeftParen:
      return "'('";
    case K::RightParen:
      return "')'";
    case K::Comma:
      return "','";
    case K::Colon:
      return "':'";
  }
  return "Unknown token";
}

// readExpression() appends, so terms left uncleared would leak into the next row or objective.
// Clearing keeps the vectors' capacity for the following rows.
void LpReader::clearTerms() {
  linearCoefficients_.clear();
  linearVariables_.clear();
  quadraticCoefficients_.clear();
  quadraticFirst_.clear();
  quadraticSecond_.clear();
  constant_ = 0.0;
  constantRead_ = false;
}

void LpReader::read() {
  using K = LpTokenKind;
  next();
  for (;;) {
    switch (token_) {
      case K::End:
      case K::EndOfInput:
        // Text behind END is not looked at. An exception earlier leaves read() before this point,
        // with the creator filled in part but not built.
        creator_.build();
        return;
      case K::Minimize:
      case K::Maximize:
        readObjective(token_ == K::Maximize);
        break;
      case K::SubjectTo:
        next();
        while (lpread::startsConstraint(token_)) readConstraint();
        break;
      case K::GeneralConstraints:
        next();
        while (token_ == K::Name || token_ == K::Label) readGeneralConstraint();
        break;
      case K::Binary:
      case K::General:
      case K::SemiContinuous: {
        const std::int32_t type = token_ == K::Binary    ? lpvar::kBinary
                                  : token_ == K::General ? lpvar::kInteger
                                                         : lpvar::kSemiContinuous;
        next();
        while (token_ == K::Name) {
          // The creator keeps the larger type code, so a variable listed under both GENERAL and
          // BINARY becomes binary in either order. A name not met before creates the variable.
          creator_.setVariableType(creator_.getOrAddVariable(tokenizer_.text()), type);
          next();
        }
        break;
      }
      case K::Bounds:
        next();
        while (token_ == K::Name || token_ == K::Number || token_ == K::Plus || token_ == K::Minus) {
          if (token_ == K::Name) {
            readBoundFromName();
          } else {
            readBoundFromValue();
          }
        }
        break;
      case K::Sos:
        fail("Special Ordered Sets are not supported.");
      default:
        expected("a section name (such as MINIMIZE, MAXIMIZE, SUBJECT TO)");
    }
  }
}

void LpReader::readObjective(bool maximize) {
  next();
  const bool labelled = token_ == LpTokenKind::Label;
  if (labelled) {
    // Copied because the names in the expression overwrite the tokenizer's text.
    label_ = tokenizer_.text();
    next();
  }
  readExpression();
  creator_.addObjectiveTerms(linearCoefficients_, linearVariables_);
  creator_.addObjectiveQuadraticTerms(quadraticCoefficients_, quadraticFirst_, quadraticSecond_);
  creator_.setObjectiveSense(maximize ? lpobjective::kMaximize : lpobjective::kMinimize);
  creator_.addObjectiveConstant(constant_);
  if (labelled) creator_.setObjectiveName(label_);
  clearTerms();
}

// Only the first term may come without a sign; after it a term is recognized by its plus or minus,
// and any other token ends the expression. An expression may be empty, as for an objective with no
// terms. Results are appended to the member vectors and added to constant_.
void LpReader::readExpression() {
  using K = LpTokenKind;
  if (token_ == K::LeftBracket) {
    next();
    readQuadraticBracket(1.0);
  } else if (token_ == K::Number || token_ == K::Name) {
    readTerm(false);
  }
  while (token_ == K::Plus || token_ == K::Minus) {
    const bool minus = takeSigns();
    if (token_ == K::LeftBracket) {
      next();
      readQuadraticBracket(minus ? -1.0 : 1.0);
    } else {
      readTerm(minus);
    }
  }
}

// The signs in front of a term: the operator, then at most the sign of the
// coefficient, which the tokenizer cuts off the number ("+ -9 x" and
// "+ - 9 x" are -9 x, "- -9 x" is +9 x). A third sign has no reading that
// the LP writers agree on: the line is refused rather than read as some
// other model.
bool LpReader::takeSigns() {
  using K = LpTokenKind;
  bool minus = token_ == K::Minus;
  next();
  if (token_ != K::Plus && token_ != K::Minus) return minus;
  // Comparing with != acts as an exclusive or: two minus signs cancel, and one alone negates.
  minus = minus != (token_ == K::Minus);
  next();
  if (token_ == K::Plus || token_ == K::Minus) {
    fail("More than two signs stand in front of a term, which has no agreed reading: write an operator and at most "
         "one sign of the coefficient.");
  }
  return minus;
}

// An optional number (1 when absent) and an optional name: a linear term
// with the name, a constant without it.
void LpReader::readTerm(bool negate) {
  double coefficient = 1.0;
  if (token_ == LpTokenKind::Number) {
    coefficient = tokenizer_.number();
    next();
  }
  if (negate) coefficient = -coefficient;
  if (token_ == LpTokenKind::Name) {
    linearCoefficients_.push_back(coefficient);
    // The index is fetched before next(), which may overwrite the name.
    linearVariables_.push_back(creator_.getOrAddVariable(tokenizer_.text()));
    next();
  } else {
    constant_ += coefficient;
    // constant_ alone cannot tell "no constant" from a constant of 0, yet "0 <= x + y <= 8" must
    // be seen as having one on its left.
    constantRead_ = true;
  }
}

// Starts behind the '['. The sign in front of the bracket and the optional divisor behind it are
// combined into one factor: in "- [ 6 x ^ 2 + 4 x * y ] / 2" it is -0.5, giving the coefficients
// -3 and -2. Without a divisor the coefficients keep their size.
void LpReader::readQuadraticBracket(double sign) {
  using K = LpTokenKind;
  static constexpr const char* kSignPhrase = "a sign ('+', '-') in the quadratic expression";
  // The terms of this bracket start here. An expression may hold several brackets, and those
  // before it already have their final coefficients.
  const std::size_t first = quadraticCoefficients_.size();
  // The first term may carry a sign of its own ("[ -8 x * y ]"), as the
  // first term of a row does: the signed terms follow whether or not an
  // unsigned one came first.
  if (token_ == K::Number || token_ == K::Name) readQuadraticTerm(false);
  while (token_ == K::Plus || token_ == K::Minus) readQuadraticTerm(takeSigns());
  if (token_ != K::RightBracket) expected(kSignPhrase);
  next();
  if (token_ == K::Slash) {
    next();
    if (token_ != K::Number) expected(kSignPhrase);
    const double divisor = tokenizer_.number();
    if (divisor == 0.0) fail("Cannot divide the quadratric expression by 0.");
    sign /= divisor;
    next();
  }
  for (std::size_t i = first; i < quadraticCoefficients_.size(); ++i) quadraticCoefficients_[i] *= sign;
}

void LpReader::readQuadraticTerm(bool negate) {
  using K = LpTokenKind;
  double coefficient = 1.0;
  if (token_ == K::Number) {
    coefficient = tokenizer_.number();
    next();
  }
  if (negate) coefficient = -coefficient;
  if (token_ != K::Name) expected("a variable name in quadratic expression");
  const std::int32_t x = creator_.getOrAddVariable(tokenizer_.text());
  next();
  // A square is stored as the product of the variable with itself, so "3 x ^ 2" becomes the
  // coefficient 3 with the pair (x, x).
  std::int32_t y = x;
  if (token_ == K::Caret) {
    next();
    if (token_ != K::Number) expected("a number after ^ in quadratic expression");
    if (tokenizer_.number() != 2.0)
      expected("'2' (only squared terms are supported in quadratic expressions)");
    next();
  } else if (token_ == K::Star) {
    next();
    if (token_ != K::Name) expected("a variable name after '*' in quadratic expression");
    y = creator_.getOrAddVariable(tokenizer_.text());
    next();
  } else {
    expected("a second variable");
  }
  // Nothing is stored until the term is complete, so the three vectors keep equal lengths.
  quadraticCoefficients_.push_back(coefficient);
  quadraticFirst_.push_back(x);
  quadraticSecond_.push_back(y);
}

// The text up to a possible arrow is first read as an ordinary row. If an arrow follows, that row
// was the condition of an indicator and the real row is read next. The creator gets no constraint
// before the whole statement has been accepted, although variables are added as their names are
// met.
void LpReader::readConstraint() {
  using K = LpTokenKind;
  const bool labelled = token_ == K::Label;
  if (labelled) {
    label_ = tokenizer_.text();
    next();
  }
  readExpression();
  RowSide side = readRowSide(false);

  std::optional<LpIndicator> indicator;
  if (token_ == K::Arrow) {
    // The condition must be one variable with coefficient 1, compared by '=' with 0 or 1. The
    // constant is tested separately because it is already folded into the right side: "b + 1 = 1"
    // has a right side of 0 and would otherwise pass.
    const bool wellFormed = !side.ranged && linearCoefficients_.size() == 1 && linearCoefficients_[0] == 1.0 &&
                            quadraticCoefficients_.empty() && constant_ == 0.0 &&
                            side.sense == lpsense::kEqual && (side.rhs == 0.0 || side.rhs == 1.0);
    if (!wellFormed) {
      throw FileError("At line " + std::to_string(line()) +
                      " indicator constraint conditional is badly formated, expected 'var = 0|1 -> constraint'");
    }
    // Both values are taken before clearTerms() empties the vector that holds the variable, and
    // side is replaced by the row behind the arrow.
    indicator = LpIndicator{linearVariables_[0], side.rhs == 1.0};
    clearTerms();
    next();
    readExpression();
    side = readRowSide(true);
  }

  const std::int32_t row = creator_.addConstraint(side.sense);
  creator_.addLinearTerms(row, linearCoefficients_, linearVariables_);
  creator_.addQuadraticTerms(row, quadraticCoefficients_, quadraticFirst_, quadraticSecond_);
  // A ranged side carries its limits in lower and upper, and its rhs is not set here; a one-sided
  // row uses rhs alone.
  if (side.ranged) {
    creator_.setRowBounds(row, side.lower, side.upper);
  } else {
    creator_.setRhs(row, side.rhs);
  }
  if (labelled) creator_.setConstraintName(row, label_);
  if (indicator) creator_.setIndicator(row, *indicator);
  clearTerms();
}

// Reads the relation and what follows it, for "terms relation number", "number relation terms
// relation number" and "number relation number". The constant among the terms is moved into the
// returned sides. afterArrow changes only the wording of an error.
LpReader::RowSide LpReader::readRowSide(bool afterArrow) {
  using K = LpTokenKind;
  static constexpr const char* kRelationPhrase = "a relational operator ('=', '>=', '<=', '>', '<')";
  static constexpr const char* kRightSidePhrase = "a number on the right side of the constraint";
  const auto readRightNumber = [&] {
    const bool negative = token_ == K::Minus;
    if (negative) next();
    if (token_ != K::Number) {
      if (afterArrow) {
        fail("A number is expected on the right side of the constraint but " + describeToken() + " was found.");
      }
      expected(kRightSidePhrase);
    }
    const double value = negative ? -tokenizer_.number() : tokenizer_.number();
    next();
    return value;
  };

  RowSide side;
  const K relation = token_;
  side.sense = lpread::senseOf(relation);
  if (side.sense < 0) expected(kRelationPhrase);
  next();
  // Tells the ranged form from the plain one: the left side must consist of constants alone, and
  // the token behind the relation must be able to start an expression.
  const bool constantLeft = constantRead_ && linearCoefficients_.empty() && quadraticCoefficients_.empty();
  const bool termFollows = token_ == K::Number || token_ == K::Name || token_ == K::Plus || token_ == K::Minus ||
                           token_ == K::LeftBracket;
  if (!constantLeft || !termFollows) {
    // The constant of the left side moves to the right: "x + 3 <= 10" gives the side 7.
    side.rhs = readRightNumber() - constant_;
    return side;
  }

  // A constant on the left: the terms may follow, as in 2 <= x + y <= 8.
  const double left = constant_;
  // Both constant fields are reset so that the expression in the middle gathers a constant of its
  // own.
  constant_ = 0.0;
  constantRead_ = false;
  readExpression();
  // Both sides are constants, so the row has no terms and its side is their difference: "2 <= 3"
  // becomes 0 <= 1, which holds, and "2 >= 3" becomes 0 >= 1, which does not.
  if (linearCoefficients_.empty() && quadraticCoefficients_.empty()) {
    // A constant row such as 2 <= 3; what follows starts the next constraint.
    side.rhs = constant_ - left;
    constant_ = 0.0;
    return side;
  }
  if (!lpread::isRelation(token_)) {
    expected("a second relational operator ('<=', '>=') and the other bound of the ranged constraint");
  }
  // Both relations must point the same way, so that one number is the lower and the other the
  // upper bound.
  if (relation == K::Equal || token_ != relation) {
    fail("The syntax 'a <= expression >= b', 'a >= expression <= b' or one with '=' is not allowed for a ranged "
         "constraint.");
  }
  next();
  const double right = readRightNumber();
  // A constant in the middle is taken off both bounds. "10 >= x + 1 >= 4" gives first = 9 and
  // second = 3, and since the relation is '>=' the lower bound is 3 and the upper one 9.
  const double first = left - constant_;
  const double second = right - constant_;
  const double lower = relation == K::LessEqual ? first : second;
  const double upper = relation == K::LessEqual ? second : first;
  constant_ = 0.0;
  // An infinite outer bound limits nothing, so the row becomes one-sided: "-inf <= x + y <= 8" is
  // passed on as x + y <= 8.
  if (lower == -lpread::kInfinity) {
    side.sense = lpsense::kLessEqual;
    side.rhs = upper;
  } else if (upper == lpread::kInfinity) {
    side.sense = lpsense::kGreaterEqual;
    side.rhs = lower;
  } else {
    // The bounds go to setRowBounds() as they are. With lower above upper the row stays ranged and
    // cannot be met, rather than being refused here.
    side.sense = lower == upper ? lpsense::kEqual : lpsense::kGreaterEqual;
    side.ranged = true;
    side.lower = lower;
    side.upper = upper;
  }
  return side;
}

// Takes an optional plus, then an optional minus, then the number, so "+ -3" is -3 while "- +3" is
// refused.
double LpReader::readSignedNumber(const char* phrase) {
  if (token_ == LpTokenKind::Plus) next();
  const bool negative = token_ == LpTokenKind::Minus;
  if (negative) next();
  if (token_ != LpTokenKind::Number) expected(phrase);
  const double value = tokenizer_.number();
  next();
  return negative ? -value : value;
}

// Reads a bound that starts with the variable: "x free", "x = 5", "x >= 2" or "x <= 8". The
// one-sided forms set one bound and leave the other as it was.
void LpReader::readBoundFromName() {
  using K = LpTokenKind;
  const std::int32_t v = creator_.getOrAddVariable(tokenizer_.text());
  next();
  switch (token_) {
    case K::Free:
      // Both sides have to be set, because a new variable starts with a lower bound of 0.
      creator_.setLowerBound(v, -lpread::kInfinity);
      creator_.setUpperBound(v, lpread::kInfinity);
      next();
      return;
    case K::Equal: {
      next();
      bool negative = false;
      if (token_ == K::Plus) {
        next();
      } else if (token_ == K::Minus) {
        negative = true;
        next();
      }
      if (token_ != K::Number) expected("a number or a sign symbol for the bound");
      const double value = negative ? -tokenizer_.number() : tokenizer_.number();
      next();
      creator_.setLowerBound(v, value);
      creator_.setUpperBound(v, value);
      return;
    }
    case K::GreaterEqual:
      next();
      creator_.setLowerBound(v, readSignedNumber("a number for the bound"));
      return;
    case K::LessEqual:
      next();
      creator_.setUpperBound(v, readSignedNumber("a number for the bound"));
      return;
    default:
      expected("FREE keyword, '<=', '>', '>=' or '<' for the bound");
  }
}

// Reads a bound that starts with a number. The relation is seen from the number's side, so "2 <=
// x" sets the lower bound and "8 >= x" the upper one.
void LpReader::readBoundFromValue() {
  using K = LpTokenKind;
  const double a = readSignedNumber("a number for the bound");
  const K relation = token_;
  if (!lpread::isRelation(relation)) expected("'>=', '<=', or '=' for the bound");
  next();
  if (token_ != K::Name) expected("a variable name for the bound");
  const std::int32_t v = creator_.getOrAddVariable(tokenizer_.text());
  next();
  // One token decides whether a second bound follows: no bound statement begins with a relation,
  // so one standing here belongs to this variable.
  if (lpread::isRelation(token_)) {
    if (relation == K::Equal || token_ != relation)
      fail("The syntax 'a <= x >= b' or 'a >= x <= b' is not allowed for the bounds.");
    next();
    const double b = readSignedNumber("a number for the bound");
    // "2 <= x <= 8" and "8 >= x >= 2" both set the bounds 2 and 8; with '>=' the first number is
    // the upper one.
    if (relation == K::LessEqual) {
      creator_.setLowerBound(v, a);
      creator_.setUpperBound(v, b);
    } else {
      creator_.setLowerBound(v, b);
      creator_.setUpperBound(v, a);
    }
    return;
  }
  if (relation == K::LessEqual) {
    creator_.setLowerBound(v, a);
  } else if (relation == K::GreaterEqual) {
    creator_.setUpperBound(v, a);
  } else {
    creator_.setLowerBound(v, a);
    creator_.setUpperBound(v, a);
  }
}

// ---------------------------------------------------------------------------
// General constraints

std::int32_t LpReader::expectVariable(const char* phrase) {
  // A name not met before creates a new variable, so an operand need not have appeared in an
  // earlier section.
  if (token_ != LpTokenKind::Name) expected(phrase);
  const std::int32_t v = creator_.getOrAddVariable(tokenizer_.text());
  next();
  return v;
}

void LpReader::expectToken(LpTokenKind kind, const char* phrase) {
  if (token_ != kind) expected(phrase);
  next();
}

double LpReader::expectNumber(const char* phrase) {
  if (token_ != LpTokenKind::Number) expected(phrase);
  const double value = tokenizer_.number();
  next();
  return value;
}

// The type of a norm in its own parentheses: 0, 1, 2 or infinity.
double LpReader::readNormType() {
  using K = LpTokenKind;
  expectToken(K::LeftParen, "'('");
  // Stays -1 for empty parentheses, which the test of the permitted types then refuses.
  double type = -1.0;
  bool seen = false;
  while (token_ != K::RightParen) {
    if (token_ == K::Number) {
      if (seen) fail("expected only one argument for norm type.");
      type = tokenizer_.number();
      seen = true;
      next();
    } else if (token_ == K::Comma) {
      next();
    } else {
      expected("a number");
    }
  }
  if (type != 0.0 && type != 1.0 && type != 2.0 && type != lpread::kInfinity)
    fail("norm type can only be 0, 1, 2 or inf. Found " + lpread::formatDouble(type, 6));
  next();
  return type;
}

// ( list ) of the MIN, MAX, OR, AND and NORM forms: names are operands,
// numbers constants (refused by OR and AND), commas optional.
void LpReader::readConstantList(LpTokenKind form, std::vector<std::int32_t>& variables,
                                std::vector<double>& constants) {
  using K = LpTokenKind;
  // OR and AND take variables only, so their constants vector stays empty and the caller does not
  // use it.
  const bool logical = form == K::Or || form == K::And;
  expectToken(K::LeftParen, "'('");
  while (token_ != K::RightParen) {
    if (token_ == K::Number) {
      if (logical) expected("a variable name");
      constants.push_back(tokenizer_.number());
      next();
    } else if (token_ == K::Name) {
      variables.push_back(creator_.getOrAddVariable(tokenizer_.text()));
      next();
    } else if (token_ == K::Comma) {
      next();
    } else {
      expected("variable name, number or ','");
    }
  }
  next();
}

// ( terms ) of a POLY form; every term names the same variable or none.
void LpReader::readPolynomial(std::int32_t& argument, std::vector<double>& coefficients,
                              std::vector<std::uint32_t>& powers) {
  using K = LpTokenKind;
  expectToken(K::LeftParen, "'('");
  // -1 stands for "no variable yet". "( 3 x ^ 2 - x + 5 )" yields the coefficients 3, -1 and 5
  // with the powers 2, 1 and 0.
  argument = -1;
  bool negate = false;
  if (token_ == K::Plus || token_ == K::Minus) {
    negate = token_ == K::Minus;
    next();
  }
  for (;;) {
    double coefficient = 1.0;
    if (token_ == K::Number) {
      coefficient = tokenizer_.number();
      next();
    }
    std::uint32_t power = 0;
    if (token_ == K::Name) {
      const std::int32_t v = creator_.getOrAddVariable(tokenizer_.text());
      if (argument >= 0 && v != argument) fail("expected all polynomial to have the same variable");
      argument = v;
      next();
      power = 1;
      if (token_ == K::Caret) {
        next();
        if (token_ != K::Number) expected("a number after ^ in polynom expression");
        const double written = tokenizer_.number();
        // Powers are stored as unsigned 32-bit integers: cut toward zero,
        // and refuse what does not fit.
        const double whole = std::trunc(written);
        // Written as a negated range test so that a NaN would be refused too. The test must
        // precede the cast, because converting a double outside the 32-bit range is undefined in
        // C++; "x ^ inf" stops here.
        if (!(whole >= 0.0 && whole <= 4294967295.0))
          fail("expected integer power, got " + lpread::formatDouble(written, 6));
        power = static_cast<std::uint32_t>(whole);
        next();
      }
    }
    coefficients.push_back(negate ? -coefficient : coefficient);
    powers.push_back(power);
    if (token_ != K::Plus && token_ != K::Minus) break;
    negate = token_ == K::Minus;
    next();
  }
  if (token_ != K::RightParen) expected("a sign ('+', '-') in the polynom expression");
  next();
  // Without a variable all powers are 0, so the choice of argument does not change the value.
  // Index 0 exists, because readGeneralConstraint() has already obtained the result variable from
  // the creator.
  if (argument < 0) argument = 0;
}

// Reads "label: result = FORM ...", where the label is optional. The result variable is read
// before the form, so it gets its index before any operand that is new.
void LpReader::readGeneralConstraint() {
  using K = LpTokenKind;
  LpName name;
  if (token_ == K::Label) {
    name = tokenizer_.text();
    next();
    if (token_ == K::LeftParen) {
      // A parenthesized part directly behind the label is skipped up to the first ')' token. The
      // line of the opening is remembered because the missing parenthesis is noticed only at the
      // end of the input.
      const std::uint32_t openLine = line();
      do {
        next();
        if (token_ == K::EndOfInput)
          throw FileError("At line " + std::to_string(openLine) + ": unclosed parenthesis");
      } while (token_ != K::RightParen);
      next();
    }
  }
  const std::int32_t result = expectVariable("a variable name");
  expectToken(K::Equal, "'='");
  const K form = token_;
  // Relies on the forms standing together in LpTokenKind, from Min to Tan. A form declared outside
  // that range would be refused here, and a new one inside it without a case of its own would end
  // up in the last switch as TAN.
  if (static_cast<int>(form) < static_cast<int>(K::Min) || static_cast<int>(form) > static_cast<int>(K::Tan))
    expected("a general constraint identifier such as 'MIN'");
  next();

  // The forms with a syntax of their own are handled here and return; the others share the reading
  // of one parenthesized argument below.
  switch (form) {
    case K::Min:
    case K::Max:
    case K::Or:
    case K::And: {
      std::vector<std::int32_t> variables;
      std::vector<double> constants;
      readConstantList(form, variables, constants);
      if (form == K::Or) {
        creator_.addOrConstraint(variables, result, name);
      } else if (form == K::And) {
        creator_.addAndConstraint(variables, result, name);
      } else {
        // The creator takes these infinities as "no constant". "MIN ( x , 5 , 3 )" passes the
        // operand x with the constant 3, and "MIN ( x , y )" passes +inf.
        double folded = form == K::Min ? lpread::kInfinity : -lpread::kInfinity;
        for (double c : constants) folded = lpread::foldConstant(form, 0.0, folded, c);
        if (form == K::Min) {
          creator_.addMinConstraint(variables, result, folded, name);
        } else {
          creator_.addMaxConstraint(variables, result, folded, name);
        }
      }
      return;
    }
    case K::Norm: {
      const double type = readNormType();
      std::vector<std::int32_t> variables;
      std::vector<double> constants;
      readConstantList(form, variables, constants);
      // "NORM ( 2 ) ( x , 3 , 4 )" passes x with the constant part 25, the sum of the squares. For
      // every norm type 0 is the value for a list without numbers.
      double folded = 0.0;
      for (double c : constants) folded = lpread::foldConstant(form, type, folded, c);
      if (type == 0.0) {
        creator_.addNorm0Constraint(variables, result, folded, name);
      } else if (type == 1.0) {
        creator_.addNorm1Constraint(variables, result, folded, name);
      } else if (type == 2.0) {
        creator_.addNorm2Constraint(variables, result, folded, name);
      } else {
        creator_.addNormInfConstraint(variables, result, folded, name);
      }
      return;
    }
    case K::Pow: {
      expectToken(K::LeftParen, "'('");
      const std::int32_t x = expectVariable("a variable name");
      expectToken(K::Caret, "'^'");
      const double exponent = expectNumber("a number");
      expectToken(K::RightParen, "')'");
      creator_.addPowConstraint(x, result, exponent, name);
      return;
    }
    case K::Expa: {
      expectToken(K::LeftParen, "'('");
      // The number comes first here, "EXPA ( 2 ^ x )", the reverse of "POW ( x ^ 2 )"; the creator
      // is given the variable first in both cases.
      const double base = expectNumber("a number");
      expectToken(K::Caret, "'^'");
      const std::int32_t x = expectVariable("a variable name");
      expectToken(K::RightParen, "')'");
      creator_.addExpaConstraint(x, result, base, name);
      return;
    }
    case K::Loga: {
      // The base stands in front of the parenthesis, directly behind the "LOG_" that the tokenizer
      // consumed.
      const double base = expectNumber("a number");
      expectToken(K::LeftParen, "'('");
      const std::int32_t x = expectVariable("a variable name");
      expectToken(K::RightParen, "')'");
      creator_.addLogaConstraint(x, result, base, name);
      return;
    }
    case K::Pwl: {
      expectToken(K::LeftParen, "'('");
      const std::int32_t x = expectVariable("a variable name");
      expectToken(K::RightParen, "')'");
      expectToken(K::Colon, "':'");
      std::vector<double> xPoints;
      std::vector<double> yPoints;
      // "( 0 , 1 ) ( 2 , 5 )" gives the x points 0 and 2 and the y points 1 and 5. The list ends
      // at the first token that is no '('. Each pass adds one value to both vectors or throws, so
      // their lengths agree.
      while (token_ == K::LeftParen) {
        next();
        xPoints.push_back(expectNumber("a number"));
        expectToken(K::Comma, "','");
        yPoints.push_back(expectNumber("a number"));
        expectToken(K::RightParen, "')'");
      }
      creator_.addPwlConstraint(x, result, xPoints, yPoints, name);
      return;
    }
    case K::Poly: {
      std::int32_t x = -1;
      std::vector<double> coefficients;
      std::vector<std::uint32_t> powers;
      readPolynomial(x, coefficients, powers);
      creator_.addPolyConstraint(x, result, coefficients, powers, name);
      return;
    }
    default:
      break;
  }

  // The forms of one argument in parentheses.
  expectToken(K::LeftParen, "'('");
  const std::int32_t x = expectVariable("a variable name");
  expectToken(K::RightParen, "')'");
  switch (form) {
    case K::Abs:
      creator_.addAbsConstraint(x, result, name);
      break;
    case K::Exp:
      creator_.addExpConstraint(x, result, name);
      break;
    case K::Log:
      creator_.addLogConstraint(x, result, name);
      break;
    case K::Logistic:
      creator_.addLogisticConstraint(x, result, name);
      break;
    case K::Sin:
      creator_.addSinConstraint(x, result, name);
      break;
    case K::Cos:
      creator_.addCosConstraint(x, result, name);
      break;
    // TAN is the one form left at this point: the range test and the first switch have dealt with
    // the others.
    default:
      creator_.addTanConstraint(x, result, name);
      break;
  }
}

}  // namespace vorlan
