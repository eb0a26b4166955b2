// Seeded random LP texts against a second method: the generator writes each
// construct as text and, at the same time, makes on its own recording
// creator the calls a reader must make for it. The reader's call log must
// equal the generator's, whatever size the line buffer starts at, and a line
// limit just below the longest line must stop the reading at that line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "io/LpReader.h"
#include "io/LpReaderTestSupport.h"
#include "io/RecordingLpCreator.h"

namespace vorlan {
namespace lp_reader_random_test {

using lprecord::RecordingLpCreator;

// Grows a random LP text in `text` and, side by side, drives `expected` with the calls that text
// stands for. generate() picks the sections; each section method writes its pieces through token()
// and reports a construct once its parts are known. Names go through use() in the order they are
// written, so that a reader going left to right meets the variables in the same order. All draws
// share rng_, so moving, adding or removing one changes the text that a seed gives. One object
// makes one text: a second generate() would append to the first.
class Generator {
public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::string text;
  RecordingLpCreator expected;

  void generate() {
    // A kind of section may come up several times or not at all, in any order, so one input can
    // hold two objectives and another none. Constraints own two of the six cases and are thus
    // twice as likely as each other kind.
    const int sections = pick(1, 6);
    for (int s = 0; s < sections; ++s) {
      switch (pick(0, 5)) {
        case 0:
          objective();
          break;
        case 1:
        case 2:
          constraints();
          break;
        case 3:
          bounds();
          break;
        case 4:
          types();
          break;
        default:
          generalConstraints();
          break;
      }
    }
    // Without the keyword the text just stops after its last section, often with no final line
    // feed, so the end of input right behind a token is covered too.
    if (chance(0.3)) text += "\nEnd\n";
    expected.build();
  }

private:
  // Both ends are included: a table of n entries is indexed with pick(0, n - 1), and changing the
  // length of a table means changing its pick as well.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  // Blanks between tokens, sometimes a comment and a line break.
  void gap(bool breakable = true) {
    static const char* const kBlanks[] = {" ", "  ", "\t", " \t ", "\f ", " \v"};
    text += kBlanks[pick(0, 5)];
    if (breakable && chance(0.12)) {
      // The note is written only where a line break follows at once; on a line that went on, it
      // would swallow the next token.
      if (chance(0.4)) text += "\\ note " + std::to_string(pick(0, 99));
      text += chance(0.2) ? "\r\n" : "\n";
      text += kBlanks[pick(0, 5)];
    }
  }
  // The blank goes in front of the token and nothing is put behind it. Names such as b[2] and a(1)
  // hold the characters brackets and lists are made of, so this blank is what separates "b[2]"
  // from a closing "]". A caller that wants two pieces glued appends to `text` directly.
  void token(const std::string& t, bool breakable = true) {
    gap(breakable);
    text += t;
  }
  void sectionHeader(const std::string& keyword) {
    text += "\n";
    if (chance(0.5)) text += " ";
    text += keyword;
    text += "\n";
  }

  std::string name() {
    static const char* const kNames[] = {"v0", "v1", "v2", "w3", "x_1.0", "a(1)", "#k", "b[2]", "y!", "z.z", "v10",
                                         "Q"};
    return kNames[pick(0, 11)];
  }
  std::int32_t use(const std::string& n) { return expected.getOrAddVariable(n); }

  // A number token and its value: whole numbers and quarters in several
  // spellings, all exact.
  double number(std::string& spelled) {
    // The value runs from 0 to 20 in steps of 0.25, which a double holds exactly. With quarters =
    // 51 the four spellings are 12.75, 12.75, 1275e-2 and 1.275e+01; two decimals or four
    // significant digits are enough for each value in this range, so no spelling rounds. The sign
    // is left to the callers.
    const int quarters = pick(0, 80);
    const double value = quarters / 4.0;
    char out[64];
    switch (pick(0, 3)) {
      case 0:
        std::snprintf(out, sizeof out, "%g", value);
        break;
      case 1:
        std::snprintf(out, sizeof out, "%.2f", value);
        break;
      case 2:
        std::snprintf(out, sizeof out, "%de-2", quarters * 25);
        break;
      default:
        std::snprintf(out, sizeof out, "%.3e", value);
        break;
    }
    spelled = out;
    return value;
  }
  double numberToken(bool breakable = true) {
    std::string spelled;
    const double value = number(spelled);
    token(spelled, breakable);
    return value;
  }

  // What one expression adds up to. coefficients and variables run in parallel, as do quadratic,
  // first and second; repeated variables stay separate entries, in the order written.
  struct Terms {
    std::vector<double> coefficients;
    std::vector<std::int32_t> variables;
    std::vector<double> quadratic;
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> second;
    double constant = 0.0;
    // Tells a written constant, even a 0 or several that cancel out, from none at all, which the
    // value of `constant` alone cannot.
    bool constantRead = false;
    bool onlyConstant() const { return constantRead && coefficients.empty() && quadratic.empty(); }
  };

  // A linear term, a constant or a bracket, with its sign already written
  // (or none for the first one).
  void term(Terms& terms, bool negative) {
    // One draw in ten gives a constant, one a bracket and the other eight a linear term.
    const int kind = pick(0, 9);
    if (kind == 0) {
      const double c = numberToken();
      terms.constant += negative ? -c : c;
      terms.constantRead = true;
      return;
    }
    if (kind == 1) {
      bracket(terms, negative ? -1.0 : 1.0);
      return;
    }
    linearTerm(terms, negative);
  }

  void linearTerm(Terms& terms, bool negative) {
    double c = 1.0;
    if (chance(0.7)) c = numberToken();
    const std::string n = name();
    // Gluing gives "2.5v0". The test on c keeps a name without a written coefficient from sticking
    // to whatever came before it, such as a sign or a label's colon; a coefficient written as 1 is
    // left unglued along with it.
    if (c != 1.0 && chance(0.3) && n[0] == 'v') {
      text += n;  // glued to its coefficient
    } else {
      token(n);
    }
    terms.coefficients.push_back(negative ? -c : c);
    terms.variables.push_back(use(n));
  }

  void bracket(Terms& terms, double sign) {
    token("[");
    // Marks where this bracket's entries begin, because its sign and divisor are known in full
    // only after "]" and must not rescale the entries of earlier brackets in the same expression.
    const std::size_t first = terms.quadratic.size();
    // A count of 0 writes an empty "[ ]", which adds no entry.
    const int count = pick(0, 3);
    for (int i = 0; i < count; ++i) {
      bool negative = false;
      if (i > 0) {
        negative = chance(0.5);
        token(negative ? "-" : "+");
      }
      double c = 1.0;
      if (chance(0.6)) c = numberToken();
      const std::string x = name();
      token(x);
      const std::int32_t xi = use(x);
      // A square is recorded as a product of the variable with itself, so yi keeps xi unless a
      // second name is written.
      std::int32_t yi = xi;
      if (chance(0.5)) {
        token("^");
        token("2");
      } else {
        token("*");
        const std::string y = name();
        token(y);
        yi = use(y);
      }
      terms.quadratic.push_back(negative ? -c : c);
      terms.first.push_back(xi);
      terms.second.push_back(yi);
    }
    token("]");
    if (chance(0.4)) {
      token("/");
      const double divisor = pick(0, 1) ? 2.0 : 4.0;
      token(divisor == 2.0 ? "2" : "4");
      sign /= divisor;
    }
    // For - [ 3 v0 * v1 ] / 2 the entry is pushed as 3, sign is -1 / 2 = -0.5, and the stored
    // coefficient becomes -1.5.
    for (std::size_t i = first; i < terms.quadratic.size(); ++i) terms.quadratic[i] *= sign;
  }

  void expression(Terms& terms) {
    const int count = pick(0, 5);
    for (int i = 0; i < count; ++i) {
      bool negative = false;
      // From the second term on a sign is required: "3 + v0" is a constant and a variable, while
      // "3 v0" would be one term with coefficient 3. No terms at all is a valid outcome.
      if (i > 0 || chance(0.3)) {
        negative = chance(0.5);
        token(negative ? "-" : "+");
      }
      term(terms, negative);
    }
  }

  void objective() {
    const bool maximize = chance(0.5);
    static const char* const kMin[] = {"minimize", "MINIMIZE", "Minimum", "min"};
    static const char* const kMax[] = {"maximize", "Maximize", "MAXIMUM", "max"};
    sectionHeader(maximize ? kMax[pick(0, 3)] : kMin[pick(0, 3)]);
    std::string label;
    if (chance(0.5)) {
      label = "obj" + std::to_string(pick(0, 9));
      token(label + ":");
    }
    Terms terms;
    expression(terms);
    // The log is compared as a whole, so the order of these calls counts as much as their values.
    // The term and constant calls are made even for an empty expression.
    expected.addObjectiveTerms(terms.coefficients, terms.variables);
    expected.addObjectiveQuadraticTerms(terms.quadratic, terms.first, terms.second);
    expected.setObjectiveSense(maximize ? lpobjective::kMaximize : lpobjective::kMinimize);
    expected.addObjectiveConstant(terms.constant);
    if (!label.empty()) expected.setObjectiveName(label);
  }

  // Strict and non-strict spellings lead to the same sense: ">" is recorded like ">=", "<" like
  // "<=".
  std::int32_t relation() {
    switch (pick(0, 4)) {
      case 0:
        token("=");
        return lpsense::kEqual;
      case 1:
        token(">=");
        return lpsense::kGreaterEqual;
      case 2:
        token(">");
        return lpsense::kGreaterEqual;
      case 3:
        token("<=");
        return lpsense::kLessEqual;
      default:
        token("<");
        return lpsense::kLessEqual;
    }
  }

  double rightSide() {
    const bool negative = chance(0.3);
    if (negative) token("-");
    const double value = numberToken();
    return negative ? -value : value;
  }

  void constraints() {
    static const char* const kHeaders[] = {"subject to", "Subject To", "SUCH THAT", "s.t.", "st", "ST."};
    sectionHeader(kHeaders[pick(0, 5)]);
    const int count = pick(1, 5);
    // After a row of constants only (2 <= 3), terms would continue it as a
    // ranged row: the next row then starts with its label.
    bool labelNeeded = false;
    for (int k = 0; k < count; ++k) {
      text += "\n";
      std::string label;
      if (labelNeeded || chance(0.6)) {
        // Labels are drawn from 31 values with no check for repeats, so two rows can carry the
        // same name.
        label = "c" + std::to_string(pick(0, 30));
        token(label + ":");
      }
      std::optional<LpIndicator> indicator;
      if (chance(0.2)) {
        const std::string b = name();
        token(b);
        // The indicator variable is registered before those of the row's terms since it is written
        // first. The indicator itself is kept until the row exists, as setIndicator needs the
        // row's index.
        const std::int32_t bi = use(b);
        token("=");
        const bool value = chance(0.5);
        token(value ? "1" : "0");
        token("->");
        indicator = LpIndicator{bi, value};
      }
      Terms terms;
      // A ranged row: a bound, a relation, terms (at least one), a relation
      // of the same direction and the other bound.
      const bool ranged = chance(0.25);
      const bool upward = chance(0.5);
      double left = 0.0;
      if (ranged) {
        left = 0.0 + signedNumber();  // summed into a zero as the reader does: -0 becomes 0
        token(upward ? (chance(0.5) ? "<=" : "<") : (chance(0.5) ? ">=" : ">"));
      }
      expression(terms);
      // An expression of constants or empty brackets would leave nothing between the two
      // relations, so a linear term is added. Its sign is needed because a bare number in front of
      // it would otherwise become its coefficient.
      if (ranged && terms.coefficients.empty() && terms.quadratic.empty()) {
        const bool negative = chance(0.5);
        token(negative ? "-" : "+");
        linearTerm(terms, negative);
      }
      labelNeeded = !ranged && terms.onlyConstant();
      std::int32_t row;
      if (ranged) {
        token(upward ? (chance(0.5) ? "<=" : "<") : (chance(0.5) ? ">=" : ">"));
        const double right = rightSide();
        // Constants among the terms move to both sides: 2 <= v0 + 1 <= 5 has left = 2, right = 5
        // and constant = 1, giving bounds 1 and 4. Written downward, as 5 >= v0 + 1 >= 2, the left
        // number gives the upper bound and the result is the same.
        const double first = left - terms.constant;
        const double second = right - terms.constant;
        const double lower = upward ? first : second;
        const double upper = upward ? second : first;
        constexpr double kInf = std::numeric_limits<double>::infinity();
        // Just a bound that is infinite in its own direction counts as missing: -inf <= v0 <= 5
        // becomes a plain "<=" row with right side 5. Other pairs go through setRowBounds
        // unordered, so 7 <= v0 <= 2 passes 7 and 2 as they stand.
        const bool twoBounds = lower != -kInf && upper != kInf;
        row = expected.addConstraint(!twoBounds  ? (lower == -kInf ? lpsense::kLessEqual : lpsense::kGreaterEqual)
                                     : lower == upper ? lpsense::kEqual
                                                      : lpsense::kGreaterEqual);
        expected.addLinearTerms(row, terms.coefficients, terms.variables);
        expected.addQuadraticTerms(row, terms.quadratic, terms.first, terms.second);
        if (twoBounds) {
          expected.setRowBounds(row, lower, upper);
        } else {
          expected.setRhs(row, lower == -kInf ? upper : lower);
        }
      } else {
        const std::int32_t sense = relation();
        const double rhs = rightSide();
        row = expected.addConstraint(sense);
        expected.addLinearTerms(row, terms.coefficients, terms.variables);
        expected.addQuadraticTerms(row, terms.quadratic, terms.first, terms.second);
        // The constant crosses the relation: 3 + v0 <= 5 is recorded with a right side of 2.
        expected.setRhs(row, rhs - terms.constant);
      }
      if (!label.empty()) expected.setConstraintName(row, label);
      if (indicator) expected.setIndicator(row, *indicator);
    }
  }

  double signedNumber() {
    // The two signs are drawn independently, so "+ - 3" occurs and means -3.
    if (chance(0.2)) token("+");
    const bool negative = chance(0.4);
    if (negative) token("-");
    double value = 0.0;
    if (chance(0.1)) {
      token(chance(0.5) ? "inf" : "INFINITY");
      value = std::numeric_limits<double>::infinity();
    } else {
      value = numberToken();
    }
    return negative ? -value : value;
  }

  void bounds() {
    sectionHeader(chance(0.5) ? "bounds" : "BOUND");
    const int count = pick(1, 5);
    for (int k = 0; k < count; ++k) {
      text += "\n";
      // Forms 0 to 3 start with the name; 4 to 7, half of the draws, start with a number and may
      // go on to a second bound.
      const int form = pick(0, 7);
      if (form <= 3) {
        const std::string v = name();
        token(v);
        const std::int32_t vi = use(v);
        if (form == 0) {
          token(chance(0.5) ? "free" : "FREE");
          expected.setLowerBound(vi, -std::numeric_limits<double>::infinity());
          expected.setUpperBound(vi, std::numeric_limits<double>::infinity());
        } else if (form == 1) {
          token("=");
          const bool negative = chance(0.4);
          if (negative) token("-");
          const double value = numberToken();
          expected.setLowerBound(vi, negative ? -value : value);
          expected.setUpperBound(vi, negative ? -value : value);
        } else if (form == 2) {
          token(chance(0.5) ? ">=" : ">");
          expected.setLowerBound(vi, signedNumber());
        } else {
          token(chance(0.5) ? "<=" : "<");
          expected.setUpperBound(vi, signedNumber());
        }
        continue;
      }
      const double a = signedNumber();
      const int direction = pick(0, 2);  // <=, >=, =
      token(direction == 0 ? "<=" : direction == 1 ? ">=" : "=");
      const std::string v = name();
      token(v);
      const std::int32_t vi = use(v);
      if (direction != 2 && chance(0.5)) {
        token(direction == 0 ? "<=" : ">=");
        const double b = signedNumber();
        // The lower bound is set first in either direction, whichever number was written first: 5
        // >= v0 >= 2 has a = 5 and b = 2, and sets lower 2, then upper 5.
        expected.setLowerBound(vi, direction == 0 ? a : b);
        expected.setUpperBound(vi, direction == 0 ? b : a);
      } else if (direction == 0) {
        // With the number on the left the relation reads the other way round: 2 <= v0 bounds v0
        // from below.
        expected.setLowerBound(vi, a);
      } else if (direction == 1) {
        expected.setUpperBound(vi, a);
      } else {
        expected.setLowerBound(vi, a);
        expected.setUpperBound(vi, a);
      }
    }
  }

  void types() {
    static const char* const kHeaders[] = {"binary", "BINARIES", "bin", "general", "GENERALS", "gen",
                                           "semi-continuous", "semis", "SEC"};
    const int header = pick(0, 8);
    sectionHeader(kHeaders[header]);
    // The type follows from the position in kHeaders, three spellings each, so a new spelling must
    // go into its group and the limits 3 and 6 must move with it.
    const std::int32_t type = header < 3 ? lpvar::kBinary : header < 6 ? lpvar::kInteger : lpvar::kSemiContinuous;
    const int count = pick(0, 4);
    for (int k = 0; k < count; ++k) {
      const std::string v = name();
      token(v);
      expected.setVariableType(use(v), type);
    }
  }

  // ( list ) of operands and constants; returns the constants.
  std::vector<double> list(std::vector<std::int32_t>& variables, bool constants) {
    token("(", false);
    std::vector<double> values;
    const int count = pick(0, 4);
    for (int i = 0; i < count; ++i) {
      // The comma may be left out, and a number is no coefficient here: "( 3 v0 )" holds the
      // constant 3 and the operand v0. Constants and variables are collected apart, so their
      // relative order is lost.
      if (i > 0 && chance(0.8)) token(",", false);
      if (constants && chance(0.3)) {
        values.push_back(numberToken(false));
      } else {
        const std::string v = name();
        token(v, false);
        variables.push_back(use(v));
      }
    }
    token(")", false);
    return values;
  }

  std::int32_t argument() {
    token("(", false);
    const std::string v = name();
    token(v, false);
    const std::int32_t vi = use(v);
    token(")", false);
    return vi;
  }

  void generalConstraints() {
    static const char* const kHeaders[] = {"general constraints", "GENERAL CONSTRAINT", "gencons", "G.C."};
    sectionHeader(kHeaders[pick(0, 3)]);
    const int count = pick(1, 4);
    for (int k = 0; k < count; ++k) {
      text += "\n";
      LpName label;
      if (chance(0.5)) {
        label = "g" + std::to_string(pick(0, 30));
        token(*label + ":");
      }
      const std::string r = name();
      token(r);
      // The result variable stands left of "=", so it is registered before the operands.
      const std::int32_t ri = use(r);
      token("=");
      std::vector<std::int32_t> variables;
      switch (pick(0, 8)) {
        case 0: {
          token("MIN", false);
          // Starting at infinity leaves a list without constants at infinity: MIN ( v0 , 3 , 1.5 )
          // passes 1.5, MIN ( v0 ) passes infinity. MAX mirrors this with minus infinity.
          double folded = std::numeric_limits<double>::infinity();
          for (double c : list(variables, true)) folded = std::min(folded, c);
          expected.addMinConstraint(variables, ri, folded, label);
          break;
        }
        case 1: {
          token("max", false);
          double folded = -std::numeric_limits<double>::infinity();
          for (double c : list(variables, true)) folded = std::max(folded, c);
          expected.addMaxConstraint(variables, ri, folded, label);
          break;
        }
        case 2:
          token("OR", false);
          list(variables, false);
          expected.addOrConstraint(variables, ri, label);
          break;
        case 3: {
          token("NORM", false);
          token("(", false);
          token("1", false);
          token(")", false);
          double folded = 0.0;
          for (double c : list(variables, true)) folded += std::fabs(c);
          expected.addNorm1Constraint(variables, ri, folded, label);
          break;
        }
        case 4:
          token("ABS", false);
          // Arguments are evaluated before the call, so the text is written and the variable
          // registered before the constraint is recorded.
          expected.addAbsConstraint(argument(), ri, label);
          break;
        case 5: {
          token("POW", false);
          token("(", false);
          const std::string v = name();
          token(v, false);
          const std::int32_t vi = use(v);
          token("^", false);
          const double a = numberToken(false);
          token(")", false);
          expected.addPowConstraint(vi, ri, a, label);
          break;
        }
        case 6: {
          token("LOG_", false);
          // Appended directly because token() would put a blank between "LOG_" and its base.
          text += "3";
          expected.addLogaConstraint(argument(), ri, 3.0, label);
          break;
        }
        case 7: {
          token("PWL", false);
          const std::int32_t vi = argument();
          token(":", false);
          std::vector<double> xs;
          std::vector<double> ys;
          const int points = pick(0, 3);
          for (int p = 0; p < points; ++p) {
            token("(", false);
            xs.push_back(numberToken(false));
            token(",", false);
            ys.push_back(numberToken(false));
            token(")", false);
          }
          expected.addPwlConstraint(vi, ri, xs, ys, label);
          break;
        }
        default: {
          token("POLY", false);
          token("(", false);
          // The name is drawn once and shared by all terms, but registered only where it is
          // written. POLY ( 3 + 2 v0 ^ 4 ) gives coefficients 3, 2 and powers 0, 4.
          const std::string v = name();
          std::int32_t vi = -1;
          std::vector<double> coefficients;
          std::vector<std::uint32_t> powers;
          const int terms = pick(1, 3);
          for (int t = 0; t < terms; ++t) {
            bool negative = false;
            if (t > 0) {
              negative = chance(0.5);
              token(negative ? "-" : "+", false);
            }
            const double c = numberToken(false);
            std::uint32_t power = 0;
            if (chance(0.7)) {
              token(v, false);
              vi = use(v);
              power = 1;
              if (chance(0.5)) {
                token("^", false);
                // An exponent of 0 can be written on the variable too; the recorded power then
                // equals that of a constant term, yet the variable has been registered.
                power = static_cast<std::uint32_t>(pick(0, 5));
                token(std::to_string(power), false);
              }
            }
            coefficients.push_back(negative ? -c : c);
            powers.push_back(power);
          }
          token(")", false);
          // If all terms were constants, vi is still -1 and index 0 is passed in its place.
          expected.addPolyConstraint(vi < 0 ? 0 : vi, ri, coefficients, powers, label);
          break;
        }
      }
    }
  }

  std::mt19937 rng_;
};

// The first line longer than `limit` bytes (its line feed not counted),
// numbered from 1; 0 when none is.
std::uint32_t firstLineLongerThan(const std::string& text, std::size_t limit) {
  std::uint32_t line = 1;
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t length = (feed == std::string::npos ? text.size() : feed) - start;
    if (length > limit) return line;
    if (feed == std::string::npos) return 0;
    start = feed + 1;
    ++line;
  }
}

// Measures lines the same way as firstLineLongerThan(), so that any limit below this result is
// sure to find a line there.
std::size_t longestLine(const std::string& text) {
  std::size_t longest = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t length = (feed == std::string::npos ? text.size() : feed) - start;
    longest = std::max(longest, length);
    if (feed == std::string::npos) return longest;
    start = feed + 1;
  }
}

// `error` is written only when readLp() throws a FileError, so callers pass an empty string and
// take "" as success. After an error the result covers the calls made up to that point.
std::string callsOf(const std::string& text, const LpBufferLimits& limits, std::string& error) {
  RecordingLpCreator creator;
  std::istringstream in(text);
  try {
    readLp(in, creator, limits);
  } catch (const FileError& e) {
    error = e.what();
  }
  // The call log names the calls; the summary holds every value they passed.
  return creator.describe() + "--\n" + lpreadersupport::summary(creator);
}

TEST(LpReaderRandom, CallsEqualTheGeneratorsAtEveryBufferSize) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    Generator generator(seed);
    generator.generate();
    const std::string& text = generator.text;
    const std::string expected =
        generator.expected.describe() + "--\n" + lpreadersupport::summary(generator.expected);
    // Each text is read five times, down to a starting capacity of 1, against one expected log:
    // the buffer size must not show in the calls.
    for (std::uint32_t capacity : {4193280U, 1U, 2U, 7U, 64U}) {
      std::string error;
      const std::string calls = callsOf(text, LpBufferLimits{capacity, 2147483648U}, error);
      // Checked before the calls, so that a refused input is reported with its message and not as
      // a log that breaks off.
      ASSERT_EQ(error, "") << "seed " << seed << ", capacity " << capacity << ", input:\n" << text;
      ASSERT_EQ(calls, expected) << "seed " << seed << ", capacity " << capacity << ", input:\n" << text;
    }
  }
}

TEST(LpReaderRandom, ALimitBelowTheLongestLineStopsAtThatLine) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    Generator generator(seed);
    generator.generate();
    const std::string& text = generator.text;
    const std::size_t longest = longestLine(text);
    // Also keeps the remainder by `longest` below from dividing by zero.
    if (longest < 2) continue;
    // Goes 1 to 3 bytes below the longest line: with longest = 40 and seed 5, 5 % 3 = 2 and the
    // limit is 37. The second remainder keeps the unsigned subtraction from wrapping: for longest
    // = 2 and the same seed, 2 % 2 = 0 gives a limit of 1.
    const auto limit = static_cast<std::uint32_t>(longest - 1 - seed % 3 % longest);
    // This need not be the longest line: with a limit of 37, a line of 39 bytes ahead of one with
    // 40 is where reading must stop.
    const std::uint32_t line = firstLineLongerThan(text, limit);
    ASSERT_NE(line, 0U);
    std::string error;
    // The starting capacity varies from 1 to 5 with the seed; just the error matters here, so the
    // returned log is dropped.
    callsOf(text, LpBufferLimits{1U + seed % 5, limit}, error);
    EXPECT_EQ(error, "At line " + std::to_string(line) + ": Line is too long.")
        << "seed " << seed << ", limit " << limit << ", input:\n" << text;
    // At the longest line's length, nothing is refused.
    std::string none;
    callsOf(text, LpBufferLimits{1U + seed % 5, static_cast<std::uint32_t>(longest)}, none);
    EXPECT_EQ(none, "") << "seed " << seed << ", input:\n" << text;
  }
}

}  // namespace lp_reader_random_test
}  // namespace vorlan
