// Reader of models written in the LP text form.
//
// An LP file holds an objective section (MINIMIZE or MAXIMIZE), constraints
// (SUBJECT TO), bounds (BOUNDS), variable-type sections (BINARY, GENERAL,
// SEMI-CONTINUOUS) and general constraints (GENERAL CONSTRAINTS), written as
// algebra. LpTokenizer cuts the text into tokens in place, in one line
// buffer; LpReader parses them by recursive descent and drives an LpCreator,
// ending with its build. Every variable is reached by name through
// getOrAddVariable, so a name's first use anywhere creates it.
//
// Numbers are the texts the C library's strtod accepts in the C locale,
// whatever locale the host has set, with strtod's correctly rounded value, so
// that a double printed with 17 significant digits reads back to its own
// bits. Blanks are the bytes tab, vertical tab, form feed, carriage return
// and space. A POLY power is cut to a whole number and
// must fit an unsigned 32-bit integer ("At line <n>: expected integer power,
// got <p>").
// A term may carry two signs, the operator's and its coefficient's: "+ -9 x"
// and "+ - 9 x" are -9 x, "- -9 x" is 9 x; three signs are refused.
// A constraint whose left side is only a constant may go on with terms, a
// second relation of the same direction and a number: the ranged row
// "r: 2 <= x + 2 y <= 8" (or "r: 8 >= x + 2 y >= 2") is one row with both
// bounds and its name; an infinite bound leaves a one-sided row. Mixed
// directions or an '=' in a ranged row are refused.
// Every error throws FileError with a message that begins "At line " and the
// number of the line of the token being examined; nothing is repaired, the
// creator keeps what it received.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace vorlan {

class LpCreator;

// Reads the LP model of `in` into `creator` and calls its build, at the END
// keyword or at the end of the input. Throws FileError.
void readLp(std::istream& in, LpCreator& creator);

// The kinds of token; the numbering is fixed.
enum class LpTokenKind : std::uint8_t {
  EndOfInput = 0,
  SubjectTo = 1,
  GeneralConstraints = 2,
  Minimize = 3,
  Maximize = 4,
  Binary = 5,
  General = 6,
  SemiContinuous = 7,
  Sos = 8,
  Bounds = 9,
  Number = 10,
  Name = 11,
  Label = 12,  // a name followed by a colon
  Plus = 13,
  Minus = 14,
  End = 15,
  Free = 16,
  LeftBracket = 17,
  RightBracket = 18,
  Caret = 19,
  Star = 20,
  Slash = 21,
  Equal = 22,
  GreaterEqual = 23,  // >= or >
  LessEqual = 24,     // <= or <
  Min = 25,
  Max = 26,
  Or = 27,
  And = 28,
  Norm = 29,
  Abs = 30,
  Pwl = 31,
  Poly = 32,
  Pow = 33,
  Exp = 34,
  Expa = 35,
  Log = 36,
  Loga = 37,  // the four bytes LOG_
  Logistic = 38,
  Sin = 39,
  Cos = 40,
  Tan = 41,
  Arrow = 42,  // ->
  LeftParen = 43,
  RightParen = 44,
  Comma = 45,
  Colon = 46,
};

// Sizes of the tokenizer's line buffer. The buffer starts at
// initialCapacity bytes and doubles while a line does not fit; a line longer
// than maxLineLength bytes (its line feed not counted) raises "At line <n>:
// Line is too long." instead of growing the buffer further.
struct LpBufferLimits {
  std::uint32_t initialCapacity = 4193280;
  std::uint32_t maxLineLength = 2147483648U;  // 2^31
};

// readLp with other buffer sizes; readLp uses the defaults.
void readLp(std::istream& in, LpCreator& creator, const LpBufferLimits& limits);

// Cuts the text of a stream into tokens, one line at a time.
class LpTokenizer {
public:
  LpTokenizer(std::istream& in, const LpBufferLimits& limits);
  ~LpTokenizer();
  LpTokenizer(const LpTokenizer&) = delete;
  LpTokenizer& operator=(const LpTokenizer&) = delete;

  // Reads the first line; called once before the first nextToken.
  void start();
  // The kind of the next token; a number leaves its value in number(), a
  // name or a label its text in text().
  LpTokenKind nextToken();
  // The number of the line of the last token cut (the first line is 1).
  std::uint32_t lineNumber() const noexcept { return lineNumber_; }
  double number() const noexcept { return number_; }
  const std::string& text() const noexcept { return text_; }

private:
  void readLine();
  void fill();
  bool keyword(const char* word, bool atLineStart);
  bool endKeyword();
  LpTokenKind letterToken();
  LpTokenKind nameToken();
  LpTokenKind numberToken();
  [[noreturn]] void fail(const std::string& what) const;

  std::istream& in_;
  LpBufferLimits limits_;
  std::unique_ptr<char[]> buffer_;
  std::uint32_t capacity_ = 0;   // the buffer holds capacity_ + 1 bytes
  std::uint32_t dataEnd_ = 0;    // end of the buffered data (a zero byte there)
  std::uint32_t lineStart_ = 0;  // first non-blank byte of the current line
  std::uint32_t lineEnd_ = 0;    // just behind the current line's line feed
  std::uint32_t position_ = 0;
  bool streamEnded_ = false;
  std::uint32_t lineNumber_ = 0;
  double number_ = 0.0;
  std::string text_;
};

// Parses one LP text and drives the creator; one reader per file, read once.
class LpReader {
public:
  LpReader(LpCreator& creator, std::istream& in,
           const LpBufferLimits& limits = LpBufferLimits{});

  // Parses the whole input and calls the creator's build. Throws FileError.
  void read();

private:
  void next();
  std::uint32_t line() const noexcept { return tokenizer_.lineNumber(); }
  [[noreturn]] void fail(const std::string& what) const;
  [[noreturn]] void expected(const char* phrase) const;
  std::string describeToken() const;
  void clearTerms();

  void readObjective(bool maximize);
  void readExpression();
  // At a '+' or '-': takes the operator and the coefficient's own sign, if
  // any, and answers whether the term is negated. Throws FileError at a
  // third sign.
  bool takeSigns();
  void readTerm(bool negate);
  void readQuadraticBracket(double sign);
  void readQuadraticTerm(bool negate);
  void readConstraint();
  // What follows the left side of a constraint, from its relation on: the
  // right side, or the terms, second relation and upper or lower bound of a
  // ranged constraint (lo <= terms <= hi, hi >= terms >= lo) when the left
  // side was only a constant. The expression's constants are taken off the
  // bounds; the accumulator then holds the row's terms.
  struct RowSide {
    std::int32_t sense = 0;
    double rhs = 0.0;  // one-sided rows
    bool ranged = false;
    double lower = 0.0;
    double upper = 0.0;
  };
  RowSide readRowSide(bool afterArrow);
  void readBoundFromName();
  void readBoundFromValue();
  double readSignedNumber(const char* phrase);
  void readGeneralConstraint();

  std::int32_t expectVariable(const char* phrase);
  void expectToken(LpTokenKind kind, const char* phrase);
  double expectNumber(const char* phrase);
  void readConstantList(LpTokenKind form, std::vector<std::int32_t>& variables,
                        std::vector<double>& constants);
  double readNormType();
  void readPolynomial(std::int32_t& argument, std::vector<double>& coefficients,
                      std::vector<std::uint32_t>& powers);

  LpCreator& creator_;
  LpTokenizer tokenizer_;
  LpTokenKind token_ = LpTokenKind::EndOfInput;
  std::string label_;

  // The term accumulator of the expression being read.
  std::vector<double> linearCoefficients_;
  std::vector<std::int32_t> linearVariables_;
  std::vector<double> quadraticCoefficients_;
  std::vector<std::int32_t> quadraticFirst_;
  std::vector<std::int32_t> quadraticSecond_;
  double constant_ = 0.0;
  // Whether a constant term was read into the accumulator.
  bool constantRead_ = false;
};

}  // namespace vorlan
