// The LP reader against a recording creator: what each construct hands to
// the builder, the exact messages of every refusal, the line buffer's growth
// and its limit, and numbers read the same way whatever the host's locale.
#include "io/LpReader.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <filesystem>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "io/GzipStream.h"
#include "io/LpReaderTestSupport.h"
#include "io/RecordingLpCreator.h"

namespace vorlan {
namespace lp_reader_test {

using lprecord::RecordingLpCreator;
using lpreadersupport::readText;
using lpreadersupport::summary;

// The FileError message of reading `text`; empty when it reads.
std::string errorOf(const std::string& text, const LpBufferLimits& limits = LpBufferLimits{}) {
  // The creator is local and dropped on return, so a caller learns from this helper only the
  // message. Tests that need the model as it stood at the failure call readLp with a creator of
  // their own.
  RecordingLpCreator creator;
  std::istringstream in(text);
  try {
    // Only FileError is turned into a result. Any other exception type leaves this function and
    // fails the calling test, so a refusal of the wrong type cannot pass for a matching message.
    readLp(in, creator, limits);
  } catch (const FileError& e) {
    // The returned std::string copies the text out of the exception, which is destroyed when the
    // handler ends.
    return e.what();
  }
  // The empty string stands for success. A table of refusals therefore needs a non-empty message
  // in every row, or it would accept an input that reads without error.
  return "";
}

// One row of the table of readable inputs. Both members point to string literals, so the table
// owns nothing, and an input given this way ends at its first NUL byte.
struct ReadCase {
  const char* text;
  // The text must match in full. It holds the objective, then the rows in the order received, then
  // a "var" line for a variable that a bounds or type section touched. A variable used only in
  // rows gets no line, while "y <= INFINITY" lists y although its range stays [0, inf].
  const char* model;  // summary() of what the builder received
};

// The fixture has no state of its own. It exists to give the suite a name and a parameter type,
// and the creator is made afresh inside the test body.
class LpReaderReads : public ::testing::TestWithParam<ReadCase> {};

// Runs once for each row of kReadCases. The checks go from "it reads at all" to "the model is
// right" to "the build was finished", so the first failure printed is the most basic one.
TEST_P(LpReaderReads, HandsTheModelToTheBuilder) {
  const ReadCase& c = GetParam();
  RecordingLpCreator creator;
  // The creator is declared before the macro because the assignment runs in a block of its own.
  // The streamed operands are evaluated only when the assertion fails, so errorOf reads the input
  // a second time just to report the message that ASSERT_NO_THROW would not show in this form.
  ASSERT_NO_THROW(creator = readText(c.text)) << "input:\n" << c.text << "\n(error: " << errorOf(c.text) << ")";
  EXPECT_EQ(summary(creator), c.model) << "input:\n" << c.text << "\ncalls:\n" << creator.describe();
  // Exactly one build() per reading, also for the inputs that yield an empty model. A reader that
  // built after each section would still give the right summary and fail here.
  EXPECT_EQ(creator.buildCalls, 1);
}

// The digit after "t" is the variable's type: 0 by default, 1 from semi-continuous, 3 from
// general, 4 from binary. With x in general and then binary it ends at 4, and y in general and
// then semi-continuous stays at 3. A type section leaves the bounds alone, so a binary still shows
// [0, inf]. Constants on the left are subtracted from the right side: "2 + x - 1 >= - 4" gives -4
// - (2 - 1) = -5. A ranged row does so at both ends: "1 + 1 <= 3 - x <= 4" becomes -1 x in [2 - 3,
// 4 - 3] = [-1, 1].
const ReadCase kReadCases[] = {
    // Empty inputs build an empty model.
    {"", ""},
    {"\\ only a comment\n   \\ and another\n", ""},
    {"\n\n  \t\n", ""},
    // Sections, lower and upper case, END or not.
    {"Minimize\n obj: 3 x + 2 y\nSubject To\n c1: x + y >= 3\nEnd\n",
     "minimize obj: +3 x +2 y\nc1: +1 x +1 y >= 3"},
    {"minimize\n x\nsubject to\n x + y >= 3\nbounds\n x free\nend",
     "minimize: +1 x\n+1 x +1 y >= 3\nvar x t0 [-inf, inf]"},
    {"MAXIMIZE\n 2x + 3 y - 4\nST\n x - 3 >= 0\n 3 - x >= 0\n",
     "maximize: +2 x +3 y -4\n+1 x >= 3\n-1 x >= -3"},
    // The spelled-out forms of every section keyword.
    {"maximum\n x\nsuch that\n x <= 1\ns.t.\n x <= 2\nS.T\n x <= 3\nst.\n x <= 4\n",
     "maximize: +1 x\n+1 x <= 1\n+1 x <= 2\n+1 x <= 3\n+1 x <= 4"},
    {"minimum\n x\nmin\n y\n", "minimize: +1 x +1 y"},
    {"max\n x\nmin\n y\n", "minimize: +1 x +1 y"},
    {"binaries\n a\nbin\n b\ngenerals\n c\ngen\n d\nsemis\n e1\nsec\n f\nsemi-continuous\n g\nbound\n h <= 1\n",
     "var a t4 [0, inf]\nvar b t4 [0, inf]\nvar c t3 [0, inf]\nvar d t3 [0, inf]\nvar e1 t1 [0, inf]\n"
     "var f t1 [0, inf]\nvar g t1 [0, inf]\nvar h t0 [0, 1]"},
    // A keyword followed by a colon is a label.
    {"subject to\n min: x + y <= 4\n st: x >= 1\n end: y <= 2\n",
     "min: +1 x +1 y <= 4\nst: +1 x >= 1\nend: +1 y <= 2"},
    {"minimize\n min: x\n", "minimize min: +1 x"},
    // Relations: the strict forms mean the same.
    {"st\n x > 1\n y < 2\n z = 3\n w >= 4\n v <= 5\n",
     "+1 x >= 1\n+1 y <= 2\n+1 z = 3\n+1 w >= 4\n+1 v <= 5"},
    {"st\n x + y >= 3\n", "+1 x +1 y >= 3"},
    // Constants on the left move to the right side; a right side may be negative.
    {"st\n x + 3 <= 5\n 2 + x - 1 >= - 4\n", "+1 x <= 2\n+1 x >= -5"},
    // A row with no term.
    {"st\n = 5\n", "= 5"},
    {"st\n 0 x >= 1\n", "+0 x >= 1"},
    // Numbers: coefficients glued to names, exponents, leading periods, INF.
    {"st\n 1.5e3x + 2y + .5 z - 4. w >= 1e1\n", "+1500 x +2 y +0.5 z -4 w >= 10"},
    {"st\n 2e + x >= 1\n", "+2 e +1 x >= 1"},
    {"st\n 0x10 x >= 1\n", "+16 x >= 1"},
    // Indicators.
    {"st\n b = 1 -> x + y <= 3\n c2: b = 0 -> x >= 1\n", "+1 x +1 y <= 3 if b=1\nc2: +1 x >= 1 if b=0"},
    {"st\n b = 1 -> x - 2 <= - 3\n", "+1 x <= -1 if b=1"},
    // Two signs before a term: the operator's and the coefficient's.
    {"minimize\n x + -9 y\n", "minimize: +1 x -9 y"},
    {"minimize\n x - -9 y\n", "minimize: +1 x +9 y"},
    {"minimize\n x + - 9 y\n", "minimize: +1 x -9 y"},
    {"minimize\n x - + 9 y\n", "minimize: +1 x -9 y"},
    {"minimize\n - -9 y + x\n", "minimize: +9 y +1 x"},
    {"minimize\n x + - y\n", "minimize: +1 x -1 y"},
    {"st\n x + -9 y <= 4\n", "+1 x -9 y <= 4"},
    {"st\n x - -9 y <= 4\n", "+1 x +9 y <= 4"},
    {"st\n x + - 9 y <= 4\n", "+1 x -9 y <= 4"},
    {"st\n x + -3 <= 4\n", "+1 x <= 7"},
    {"minimize\n + - [ x ^ 2 + - 2 x * y ]\n", "minimize: -1 x*x +2 x*y"},
    // Quadratic brackets.
    {"minimize\n [ x ^ 2 + 2 x * y ] / 2\n", "minimize: +0.5 x*x +1 x*y"},
    // A sign on the first term of a bracket, as LP writers put it.
    {"minimize\n [ - x * y ]\n", "minimize: -1 x*y"},
    {"minimize\n obj: x + [ -8 x * y + 2 x ^ 2 ] / 2\n", "minimize obj: +1 x -4 x*y +1 x*x"},
    {"st\n - [ + - 2 x ^ 2 - y ^ 2 ] >= -1\n", "+2 x*x +1 y*y >= -1"},
    {"minimize\n obj: x + [ 3 x * y - y ^ 2 ]\n", "minimize obj: +1 x +3 x*y -1 y*y"},
    {"st\n x - [ 2 x * y ] / 4 >= 1\n", "+1 x -0.5 x*y >= 1"},
    {"st\n [ x ^ 2 ] + [ y ^ 2 ] <= 1\n", "+1 x*x +1 y*y <= 1"},
    {"st\n [ ] <= 1\n", "<= 1"},
    // Bounds of every form.
    {"bounds\n -5 <= x <= 5\n 5 >= y >= -5\n", "var x t0 [-5, 5]\nvar y t0 [-5, 5]"},
    {"bounds\n x = -2\n y = + 3\n z = 4\n w free\n v FREE\n",
     "var x t0 [-2, -2]\nvar y t0 [3, 3]\nvar z t0 [4, 4]\nvar w t0 [-inf, inf]\nvar v t0 [-inf, inf]"},
    {"bounds\n x >= -inf\n y <= INFINITY\n z > + - 1\n w < 7\n",
     "var x t0 [-inf, inf]\nvar y t0 [0, inf]\nvar z t0 [-1, inf]\nvar w t0 [0, 7]"},
    {"bounds\n 3 <= t\n 4 >= s\n 6 = q\n + 2 < p\n - 1 > o\n",
     "var t t0 [3, inf]\nvar s t0 [0, 4]\nvar q t0 [6, 6]\nvar p t0 [2, inf]\nvar o t0 [0, -1]"},
    {"bounds\n 1 <= x <= 2 y <= 3\n", "var x t0 [1, 2]\nvar y t0 [0, 3]"},
    // Types only raise a variable's type; names there become variables.
    {"general\n x y\nbinary\n x\nsemi-continuous\n z y\n",
     "var x t4 [0, inf]\nvar y t3 [0, inf]\nvar z t1 [0, inf]"},
    // Comments anywhere, also inside a constraint.
    {"st\n x + \\ a comment here\n y >= 2 \\ and there\n", "+1 x +1 y >= 2"},
    {"\\* a block comment in the other style *\\\nst\n x >= 1\n", "+1 x >= 1"},
    // Names with the characters that may stand in them.
    {"st\n x,y + a(1) + b[2] + c.d + _e! + #f$ >= 0\n", "+1 x,y +1 a(1) +1 b[2] +1 c.d +1 _e! +1 #f$ >= 0"},
    {"st\n X + x >= 0\n", "+1 X +1 x >= 0"},
    // END stops the reading; END with other words behind it is a name.
    {"st\n x >= 1\nend\n y >= 2\n", "+1 x >= 1"},
    {"st\n x >= 1\n END  \t\r\n y >= 2\n", "+1 x >= 1"},
    // Carriage returns are blanks.
    {"st\r\n x + y >= 3\r\nbounds\r\n x <= 4\r\n", "+1 x +1 y >= 3\nvar x t0 [0, 4]"},
    // General constraints.
    {"general constraints\n r = MIN ( x , y , 3 , 1 )\n", "Min r <- [x, y] 1"},
    {"gencons\n r = MIN ( x y )\n", "Min r <- [x, y] inf"},
    {"general constraint\n r = min ( x , , y )\n", "Min r <- [x, y] inf"},
    {"G.C.\n r = MAX ( x , 2 , 5 , y )\n s = MAX ( x )\n", "Max r <- [x, y] 5\nMax s <- [x] -inf"},
    {"gencons\n r = MIN ( 2 , INF , x )\n", "Min r <- [x] 2"},
    {"gencons\n r = OR ( a , b )\n s = AND ( a b c )\n", "Or r <- [a, b]\nAnd s <- [a, b, c]"},
    {"gencons\n r = NORM ( 2 ) ( x , 3 , 4 )\n", "Norm2 r <- [x] 25"},
    {"gencons\n r = NORM (0) ( x , 0 , 5 , 0 )\n", "Norm0 r <- [x] 1"},
    {"gencons\n r = NORM ( 1 ) ( x , 3 , y , 4 )\n", "Norm1 r <- [x, y] 7"},
    {"gencons\n r = NORM ( inf ) ( x , 3 , 4 )\n s = NORM ( , INFINITY , ) ( y )\n",
     "NormInf r <- [x] 4\nNormInf s <- [y] 0"},
    {"gencons\n c1: r = ABS ( x )\n r2 = ABS ( x )\n", "Abs r <- x @c1\nAbs r2 <- x"},
    {"gencons\n g1: ( anything , here 3 ) r = EXP ( x )\n", "Exp r <- x @g1"},
    {"gencons\n r = POLY ( 3 x ^ 2 - x + 1 )\n", "Poly r <- x 3^2 -1^1 1^0"},
    {"gencons\n r = POLY ( - 2 x ^ 3 + x ^ 2.7 )\n", "Poly r <- x -2^3 1^2"},
    {"gencons\n r = POLY ( x ^ 4294967295 )\n", "Poly r <- x 1^4294967295"},
    {"gencons\n r = POLY ( 5 )\n", "Poly r <- r 5^0"},
    {"gencons\n r = LOG_10 ( x )\n s = log_2 ( x )\n", "Loga r <- x 10\nLoga s <- x 2"},
    {"gencons\n r = EXPA ( 2 ^ x )\n s = POW ( x ^ 3 )\n", "Expa r <- x 2\nPow s <- x 3"},
    {"gencons\n a = EXP ( x )\n b = LOG ( x )\n c = LOGISTIC ( x )\n d = SIN ( x )\n e = COS ( x )\n"
     " f = TAN ( x )\n",
     "Exp a <- x\nLog b <- x\nLogistic c <- x\nSin d <- x\nCos e <- x\nTan f <- x"},
    {"gencons\n r = PWL ( x ) : ( 0 , 0 ) ( 1 , 2 ) (2,3)\n", "Pwl r <- x (0,0) (1,2) (2,3)"},
    {"gencons\n r = PWL ( x ) :\n", "Pwl r <- x"},
    // Ranged rows: a constant, the terms, a second relation of the same
    // direction and a number make one row with both bounds and its name.
    {"st\n r1: 2 <= 1 x + 2 y <= 8\n", "r1: +1 x +2 y in [2, 8]"},
    {"st\n r1: 2 <= x + 2 y <= 8\n", "r1: +1 x +2 y in [2, 8]"},
    {"st\n r1: 8 >= x + 2 y >= 2\n", "r1: +1 x +2 y in [2, 8]"},
    {"st\n 2 < x < 8\n 8 > y > 2\n", "+1 x in [2, 8]\n+1 y in [2, 8]"},
    {"st\n r: 2 <= x + 2 y + 1 <= 8\n s: 1 + 1 <= 3 - x <= 4\n", "r: +1 x +2 y in [1, 7]\ns: -1 x in [-1, 1]"},
    {"st\n -8 <= - x + y <= - 2\n", "-1 x +1 y in [-8, -2]"},
    {"st\n 0.1 <= 0.1 x <= 0.3\n", "+0.1 x in [0.1, 0.3]"},
    {"st\n 3 <= x <= 3\n 8 <= y <= 2\n", "+1 x in [3, 3]\n+1 y in [8, 2]"},
    {"st\n -inf <= x + y <= 8\n 2 <= x + y <= inf\n - inf <= x <= inf\n",
     "+1 x +1 y <= 8\n+1 x +1 y >= 2\n+1 x <= inf"},
    {"st\n 1 <= [ x ^ 2 ] + y <= 4\n", "+1 y +1 x*x in [1, 4]"},
    {"st\n r1: 2 <=\n x + 2 y\n <= 8 r2: x >= 1\n", "r1: +1 x +2 y in [2, 8]\nr2: +1 x >= 1"},
    {"st\n b = 1 -> 2 <= x + y <= 8\n c: b = 0 -> 8 >= x >= 2\n",
     "+1 x +1 y in [2, 8] if b=1\nc: +1 x in [2, 8] if b=0"},
    // A constant row is still a row of its own.
    {"st\n c1: 2 <= 3\n c2: 2 >= - 3\n c3: x <= 1\n", "c1: <= 1\nc2: >= -5\nc3: +1 x <= 1"},
    {"st\n 1 <= 2 <= 3\n", "<= 1\n<= 3"},
    // Sections in any order and any number of times.
    {"st\n x <= 1\nmax\n y\nst\n y <= 2\nbounds\n y <= 3\nst\n x + y <= 4\n",
     "maximize: +1 y\n+1 x <= 1\n+1 y <= 2\n+1 x +1 y <= 4\nvar y t0 [0, 3]"},
};

// Numbers among the arguments of a general constraint fold into one constant. MIN keeps the
// smallest and starts from inf, MAX the largest and starts from -inf. NORM ( 2 ) sums the squares
// without a root, 9 + 16 = 25, NORM ( 1 ) adds 3 + 4 = 7, and NORM ( 0 ) counts the nonzero ones,
// so 0, 5, 0 gives 1. The instances are named by their index in the table, so a row inserted in
// the middle renumbers those after it, which matters to anyone who filters by name.
INSTANTIATE_TEST_SUITE_P(Table, LpReaderReads, ::testing::ValuesIn(kReadCases));

// One row of the table of refused inputs: the text and the whole message, with its line number,
// that the FileError must carry.
struct ErrorCase {
  const char* text;
  const char* message;
};

// Kept apart from LpReaderReads because its parameter type differs. A parameterised suite has one
// parameter type for all its instances.
class LpReaderRefuses : public ::testing::TestWithParam<ErrorCase> {};

// Goes through errorOf, so a text that reads yields "" and fails the comparison. The test
// therefore checks both that the input is refused and how.
TEST_P(LpReaderRefuses, WithTheExactMessage) {
  const ErrorCase& c = GetParam();
  // Whole strings are compared, so any change of wording, quoting or punctuation in the reader's
  // messages has to be made in the table too.
  EXPECT_EQ(errorOf(c.text), c.message) << "input:\n" << c.text;
}

const ErrorCase kErrorCases[] = {
    // Three signs in a row have no agreed reading.
    {"minimize\n x\nst\n\n x - - -9 y <= 4\n",
     "At line 5: More than two signs stand in front of a term, which has no agreed reading: write an operator and "
     "at most one sign of the coefficient."},
    {"minimize\n x + - + y\n",
     "At line 2: More than two signs stand in front of a term, which has no agreed reading: write an operator and "
     "at most one sign of the coefficient."},
    // The operator followed directly by a digit: '>' alone, then '='.
    {"st\n x + y >=3\n", "At line 2: expected a number on the right side of the constraint, but '=' was found."},
    {"minimize x\nsubject to\n x + y >= z\n",
     "At line 3: expected a number on the right side of the constraint, but variable 'z' was found."},
    {"st\n x >= + 3\n", "At line 2: expected a number on the right side of the constraint, but '+' was found."},
    {"st\n x >y 1\n", "At line 2: Illegal character '>'."},
    {"st\n x <y 1\n", "At line 2: Illegal character '<'."},
    {"st\n x + \x80 >= 1\n", "At line 2: Illegal character '0x80'."},
    {"st\n x \x7f >= 1\n", "At line 2: Illegal character '\x7f'."},
    {"st\n x + . >= 1\n", "At line 2: '. >= 1' is not a valid number"},
    {"st\n x + .e5 y >= 1\r\n", "At line 2: '.e5 y >= 1\r' is not a valid number"},
    {"st\n 2 * x >= 1\n",
     "At line 2: expected a relational operator ('=', '>=', '<=', '>', '<'), but '*' was found."},
    {"st\n end of it\n",
     "At line 2: expected a relational operator ('=', '>=', '<=', '>', '<'), but variable 'of' was found."},
    // Sections.
    {"x + y\n", "At line 1: expected a section name (such as MINIMIZE, MAXIMIZE, SUBJECT TO), but variable 'x' was found."},
    {"st\n LOG_2x >= 1\n",
     "At line 2: expected a section name (such as MINIMIZE, MAXIMIZE, SUBJECT TO), but 'LOGA' was found."},
    {"SUBJECT  TO\n x >= 1\n",
     "At line 1: expected a section name (such as MINIMIZE, MAXIMIZE, SUBJECT TO), but variable 'SUBJECT' was found."},
    // END needs nothing but blanks behind it; with a comment it is a name.
    {"st\n x >= 1\nend \\ done\n",
     "At line 4: expected a relational operator ('=', '>=', '<=', '>', '<'), but END-OF-FILE was found."},
    {"sos\n s1: x:1\n", "At line 1: Special Ordered Sets are not supported."},
    {"st\n x >= 1\n\nSOS\n", "At line 4: Special Ordered Sets are not supported."},
    // Indicators.
    {"st\n b = 2 -> x + y <= 3\n",
     "At line 2 indicator constraint conditional is badly formated, expected 'var = 0|1 -> constraint'"},
    {"st\n 2 b = 1 -> x <= 3\n",
     "At line 2 indicator constraint conditional is badly formated, expected 'var = 0|1 -> constraint'"},
    {"st\n b >= 1 -> x <= 3\n",
     "At line 2 indicator constraint conditional is badly formated, expected 'var = 0|1 -> constraint'"},
    {"st\n b + c = 1 -> x <= 3\n",
     "At line 2 indicator constraint conditional is badly formated, expected 'var = 0|1 -> constraint'"},
    {"st\n b + 1 = 1 -> x <= 3\n",
     "At line 2 indicator constraint conditional is badly formated, expected 'var = 0|1 -> constraint'"},
    {"st\n [ b ^ 2 ] + b = 1 -> x <= 3\n",
     "At line 2 indicator constraint conditional is badly formated, expected 'var = 0|1 -> constraint'"},
    {"st\n b = - 1 -> x <= 3\n",
     "At line 2 indicator constraint conditional is badly formated, expected 'var = 0|1 -> constraint'"},
    {"st\n b = 1 -> x <= y\n",
     "At line 2: A number is expected on the right side of the constraint but variable 'y' was found."},
    {"st\n b = 1 -> x y\n",
     "At line 2: expected a relational operator ('=', '>=', '<=', '>', '<'), but variable 'y' was found."},
    // Quadratic brackets.
    {"minimize\n [ x ^ 2 ] / 0\n", "At line 2: Cannot divide the quadratric expression by 0."},
    {"minimize\n [ x ^ 3 ]\n",
     "At line 2: expected '2' (only squared terms are supported in quadratic expressions), but number '3' was found."},
    {"minimize\n [ x ^ y ]\n",
     "At line 2: expected a number after ^ in quadratic expression, but variable 'y' was found."},
    {"minimize\n [ x * 2 ]\n",
     "At line 2: expected a variable name after '*' in quadratic expression, but number '2' was found."},
    {"minimize\n [ x y ]\n", "At line 2: expected a second variable, but variable 'y' was found."},
    {"minimize\n [ 2 ]\n", "At line 2: expected a variable name in quadratic expression, but ']' was found."},
    {"minimize\n [ x * y + ]\n", "At line 2: expected a variable name in quadratic expression, but ']' was found."},
    {"minimize\n [ x * y",
     "At line 2: expected a sign ('+', '-') in the quadratic expression, but END-OF-FILE was found."},
    {"minimize\n [ x * y ] / y\n",
     "At line 2: expected a sign ('+', '-') in the quadratic expression, but variable 'y' was found."},
    // Bounds.
    {"bounds\n 1 <= x >= 0\n",
     "At line 2: The syntax 'a <= x >= b' or 'a >= x <= b' is not allowed for the bounds."},
    {"bounds\n 1 >= x <= 0\n",
     "At line 2: The syntax 'a <= x >= b' or 'a >= x <= b' is not allowed for the bounds."},
    {"bounds\n 1 = x <= 2\n",
     "At line 2: The syntax 'a <= x >= b' or 'a >= x <= b' is not allowed for the bounds."},
    {"bounds\n x >= y\n", "At line 2: expected a number for the bound, but variable 'y' was found."},
    {"bounds\n x <= - + 1\n", "At line 2: expected a number for the bound, but '+' was found."},
    {"bounds\n 1 <= x <= y\n", "At line 2: expected a number for the bound, but variable 'y' was found."},
    {"bounds\n x = y\n", "At line 2: expected a number or a sign symbol for the bound, but variable 'y' was found."},
    {"bounds\n x = - - 1\n", "At line 2: expected a number or a sign symbol for the bound, but '-' was found."},
    {"bounds\n x 3\n",
     "At line 2: expected FREE keyword, '<=', '>', '>=' or '<' for the bound, but number '3' was found."},
    {"bounds\n 3 x\n", "At line 2: expected '>=', '<=', or '=' for the bound, but variable 'x' was found."},
    {"bounds\n 3 free\n", "At line 2: expected '>=', '<=', or '=' for the bound, but FREE keyword was found."},
    {"bounds\n 3 <= 4\n", "At line 2: expected a variable name for the bound, but number '4' was found."},
    // General constraints.
    {"gencons\n r = MIN ( x , -1 )\n",
     "At line 2: expected variable name, number or ',', but '-' was found."},
    {"gencons\n r = MIN ( x",
     "At line 2: expected variable name, number or ',', but END-OF-FILE was found."},
    {"gencons\n r = MAX x\n", "At line 2: expected '(', but variable 'x' was found."},
    {"gencons\n r = OR ( x , 1 )\n", "At line 2: expected a variable name, but number '1' was found."},
    {"gencons\n r = AND ( x , 0 )\n", "At line 2: expected a variable name, but number '0' was found."},
    {"gencons\n r = POLY ( x ^ 2 + y )\n", "At line 2: expected all polynomial to have the same variable"},
    {"gencons\n r = POLY ( x ^ 1e10 )\n", "At line 2: expected integer power, got 1e+10"},
    {"gencons\n r = POLY ( x ^ 4294967296 )\n", "At line 2: expected integer power, got 4.29497e+09"},
    {"gencons\n r = POLY ( x ^ inf )\n", "At line 2: expected integer power, got inf"},
    {"gencons\n r = POLY ( x ^ y )\n",
     "At line 2: expected a number after ^ in polynom expression, but variable 'y' was found."},
    {"gencons\n r = POLY ( x 2 )\n",
     "At line 2: expected a sign ('+', '-') in the polynom expression, but number '2' was found."},
    {"gencons\n r = POLY x\n", "At line 2: expected '(', but variable 'x' was found."},
    {"gencons\n c1: ( never\n closed\n", "At line 2: unclosed parenthesis"},
    {"gencons\n r = NORM ( 2 , 3 ) ( x )\n", "At line 2: expected only one argument for norm type."},
    {"gencons\n r = NORM ( 3 ) ( x )\n", "At line 2: norm type can only be 0, 1, 2 or inf. Found 3"},
    {"gencons\n r = NORM ( ) ( x )\n", "At line 2: norm type can only be 0, 1, 2 or inf. Found -1"},
    {"gencons\n r = NORM ( 0.5 ) ( x )\n", "At line 2: norm type can only be 0, 1, 2 or inf. Found 0.5"},
    {"gencons\n r = NORM ( x ) ( x )\n", "At line 2: expected a number, but variable 'x' was found."},
    {"gencons\n r = NORM ( 2 ) x\n", "At line 2: expected '(', but variable 'x' was found."},
    {"gencons\n r = NORM x\n", "At line 2: expected '(', but variable 'x' was found."},
    {"gencons\n r = x\n",
     "At line 2: expected a general constraint identifier such as 'MIN', but variable 'x' was found."},
    {"gencons\n r MIN ( x )\n", "At line 2: expected '=', but 'MIN' was found."},
    {"gencons\n c1: = MIN ( x )\n", "At line 2: expected a variable name, but '=' was found."},
    {"gencons\n r = ABS x\n", "At line 2: expected '(', but variable 'x' was found."},
    {"gencons\n r = SIN ( 2 )\n", "At line 2: expected a variable name, but number '2' was found."},
    {"gencons\n r = COS ( x", "At line 2: expected ')', but END-OF-FILE was found."},
    {"gencons\n r = POW ( x , 2 )\n", "At line 2: expected '^', but ',' was found."},
    {"gencons\n r = POW ( x ^ y )\n", "At line 2: expected a number, but variable 'y' was found."},
    {"gencons\n r = POW ( x ^ 2 ]\n", "At line 2: expected ')', but ']' was found."},
    {"gencons\n r = EXPA ( x ^ 2 )\n", "At line 2: expected a number, but variable 'x' was found."},
    {"gencons\n r = EXPA ( 2 x )\n", "At line 2: expected '^', but variable 'x' was found."},
    {"gencons\n r = EXPA ( 2 ^ 3 )\n", "At line 2: expected a variable name, but number '3' was found."},
    {"gencons\n r = LOG_ ( x )\n", "At line 2: expected a number, but '(' was found."},
    {"gencons\n r = PWL ( x ) ( 0 , 0 )\n", "At line 2: expected ':', but '(' was found."},
    {"gencons\n r = PWL ( x ) : ( 0 0 )\n", "At line 2: expected ',', but number '0' was found."},
    {"gencons\n r = PWL ( x ) : ( 0 , y )\n", "At line 2: expected a number, but variable 'y' was found."},
    {"gencons\n r = PWL ( x ) : ( 0 , -1 )\n", "At line 2: expected a number, but '-' was found."},
    {"gencons\n r = PWL ( x ) : ( 0 , 1 , 2 )\n", "At line 2: expected ')', but ',' was found."},
    {"gencons\n r = PWL ( 2 ) : ( 0 , 1 )\n", "At line 2: expected a variable name, but number '2' was found."},
    // Ranged rows: one direction, terms, a second relation and a number.
    {"st\n r1: 2 <= x + y >= 8\n",
     "At line 2: The syntax 'a <= expression >= b', 'a >= expression <= b' or one with '=' is not allowed for a "
     "ranged constraint."},
    {"st\n r1: 8 >= x + y <= 2\n",
     "At line 2: The syntax 'a <= expression >= b', 'a >= expression <= b' or one with '=' is not allowed for a "
     "ranged constraint."},
    {"st\n r1: 2 = x + y <= 8\n",
     "At line 2: The syntax 'a <= expression >= b', 'a >= expression <= b' or one with '=' is not allowed for a "
     "ranged constraint."},
    {"st\n r1: 2 <= x + y = 8\n",
     "At line 2: The syntax 'a <= expression >= b', 'a >= expression <= b' or one with '=' is not allowed for a "
     "ranged constraint."},
    {"st\n r1: 2 <= x + y\n r2: x >= 1\n",
     "At line 3: expected a second relational operator ('<=', '>=') and the other bound of the ranged constraint, "
     "but identifier 'r2' was found."},
    {"st\n r1: 2 <= x + y <= z\n",
     "At line 2: expected a number on the right side of the constraint, but variable 'z' was found."},
    {"st\n r1: 2 <= x + y <= + 8\n",
     "At line 2: expected a number on the right side of the constraint, but '+' was found."},
    {"st\n b = 1 -> 2 <= x + y <= z\n",
     "At line 2: A number is expected on the right side of the constraint but variable 'z' was found."},
    {"st\n 2 <= x <= 8 -> y >= 1\n",
     "At line 2 indicator constraint conditional is badly formated, expected 'var = 0|1 -> constraint'"},
    // The line of the token examined: the error at a line's start is on the new line.
    {"st\n x + y\n\n \\ comment\n", "At line 5: expected a relational operator ('=', '>=', '<=', '>', '<'), but END-OF-FILE was found."},
    {"st\n x + y\n z >= 1\n",
     "At line 3: expected a relational operator ('=', '>=', '<=', '>', '<'), but variable 'z' was found."},
};

// The condition of an indicator must be a lone variable with coefficient 1, set equal to 0 or 1.
// "b + 1 = 1" is refused even though moving the constant would leave b = 0. The powers of POLY are
// checked at the edge: 4294967295, the largest 32-bit unsigned value, reads, and 4294967296 is
// refused and printed with six digits as 4.29497e+09. A fraction is no refusal, as the table of
// readable inputs takes 2.7 as 2.
INSTANTIATE_TEST_SUITE_P(Table, LpReaderRefuses, ::testing::ValuesIn(kErrorCases));

// An illegal character is named as the text holds it when its bytes are one
// well-formed UTF-8 character, else by its first byte in hex: the message is
// valid UTF-8 whatever the input.
TEST(LpReader, NamesAnIllegalCharacterInValidUtf8) {
  // The members are std::string, unlike those of the other tables, because the loop below calls
  // starts_with on the text and joins the name into the expected message.
  struct Case {
    std::string text;
    // What must stand between the quotes: the character's own bytes when they form one whole UTF-8
    // character, otherwise "0x" and the first byte in two upper-case hex digits.
    std::string named;
  };
  // A hex escape in a C++ literal takes every hex digit that follows it. The character after each
  // escape here is a blank, a backslash, a parenthesis, an 's' or the closing quote, none of which
  // extends it. A new row whose escape is followed by a digit or by a letter from a to f needs the
  // literal split in two.
  const Case cases[] = {
      {"st\n x >y 1\n", ">"},                                    // letters are names, so ASCII punctuation
      {"st\n x + \xC3\xA9 >= 1\n", "\xC3\xA9"},                 // U+00E9
      {"st\n x + \xF0\x9F\x98\x80 >= 1\n", "\xF0\x9F\x98\x80"},  // U+1F600, four bytes
      {"\xEF\xBB\xBFst\n x >= 1\n", "\xEF\xBB\xBF"},            // U+FEFF, a byte-order mark
      {"st\n x + \xFF >= 1\n", "0xFF"},                          // never in UTF-8
      {"st\n x + \xC3( >= 1\n", "0xC3"},                         // a lead byte without its follower
      {"st\n x >= 1 + \xC3", "0xC3"},                             // cut short by the end of the input
      {"st\n x + \xC3\n\xA9 >= 1\n", "0xC3"},                     // the line feed ends the character
  };
  // A plain loop with EXPECT_EQ rather than a parameterised suite: a failing case is reported with
  // its text and the remaining cases still run.
  for (const Case& c : cases) {
    const std::string line = c.text.starts_with("st") ? "2" : "1";
    // For the character split by a line feed the line must still be 2: the lead byte is refused
    // where it stands, before the line feed is counted.
    EXPECT_EQ(errorOf(c.text), "At line " + line + ": Illegal character '" + c.named + "'.") << c.text;
  }
}

// How a token found is described: through the bound phrase, with the token
// on the bound's line or at the start of the next line.
struct TokenCase {
  // The token as it is spelled in the input. It must not be FREE or a relation, since these may
  // follow the variable name in a bound and the fixed message would not appear.
  const char* token;
  // Section keywords count only at the start of a line. With false the same word is read as part
  // of the bound: "st" becomes a variable and "max" the function MAX. The lone ':' needs true for
  // another reason: on the same line it would join the name before it into a label, as "min :"
  // shows.
  bool atLineStart;
  // The words the message uses for the token, put between "but " and " was found." by the test.
  const char* description;
};

// The third parameterised suite of this kind, separate because its rows also say where the token
// is placed.
class LpReaderDescribes : public ::testing::TestWithParam<TokenCase> {};

// Uses one fixed context, a bound that has its variable name and lacks what follows. Everything
// before the token is the same in each case, so a difference in the message comes from the token's
// description or its line.
TEST_P(LpReaderDescribes, TheTokenFound) {
  const TokenCase& c = GetParam();
  // The explicit std::string makes the first "+" a string concatenation. Without it two character
  // pointers would be added, which does not compile.
  const std::string text = std::string("bounds\n x") + (c.atLineStart ? "\n" : " ") + c.token + "\n";
  const std::string line = c.atLineStart ? "3" : "2";
  // The reader must name the token it met and not the variable before it. The line must be the
  // token's own as well.
  EXPECT_EQ(errorOf(text), "At line " + line + ": expected FREE keyword, '<=', '>', '>=' or '<' for the bound, but " +
                               c.description + " was found.")
      << "input:\n" << text;
}

// Numbers are described by value and not by spelling, with up to 17 significant digits: 0.1 shows
// as 0.10000000000000001, 0x1p-2 as 0.25, and both 1e400 and INFINITY as inf. Functions are shown
// in upper case however they were written. "general constraints" and "->" have no wording of their
// own and come out as "Unknown token", which these rows hold fixed.
const TokenCase kTokenCases[] = {
    {"subject to", true, "'SUBJECT TO' keyword"},
    {"general constraints", true, "Unknown token"},
    {"minimize", true, "MINIMIZE keyword"},
    {"maximize", true, "MAXIMIZE keyword"},
    {"binary", true, "BINARY keyword"},
    {"general", true, "GENERAL keyword"},
    {"semi-continuous", true, "SEMI-CONTINUOUS keyword"},
    {"sos", true, "SOS keyword"},
    {"bounds", true, "BOUND keyword"},
    {"3", false, "number '3'"},
    {"0.1", false, "number '0.10000000000000001'"},
    {"1e400", false, "number 'inf'"},
    {"inf", false, "number 'inf'"},
    {"INFINITY", false, "number 'inf'"},
    {"0x1p-2", false, "number '0.25'"},
    {"y", false, "variable 'y'"},
    {"st", false, "variable 'st'"},
    {"lbl:", false, "identifier 'lbl'"},
    {"min :", false, "identifier 'min'"},
    {"+", false, "'+'"},
    {"end", true, "END keyword"},
    {"[", false, "'['"},
    {"]", false, "']'"},
    {"^", false, "'^'"},
    {"*", false, "'*'"},
    {"/", false, "'/'"},
    {"MIN", false, "'MIN'"},
    {"max", false, "'MAX'"},
    {"OR", false, "'OR'"},
    {"and", false, "'AND'"},
    {"NORM", false, "'NORM'"},
    {"ABS", false, "'ABS'"},
    {"PWL", false, "'PWL'"},
    {"POLY", false, "'POLY'"},
    {"POW", false, "'POW'"},
    {"EXP", false, "'EXP'"},
    {"EXPA", false, "'EXPA'"},
    {"LOG", false, "'LOG'"},
    {"LOG_", false, "'LOGA'"},
    {"LOGISTIC", false, "'LOGISTIC'"},
    {"SIN", false, "'SIN'"},
    {"COS", false, "'COS'"},
    {"TAN", false, "'TAN'"},
    {"->", false, "Unknown token"},
    {"(", false, "'('"},
    {")", false, "')'"},
    {",", false, "','"},
    {":", true, "':'"},
};

// As with the other tables, the instances are numbered by position, so the token of a failing case
// is best found from the input printed with the failure.
INSTANTIATE_TEST_SUITE_P(Table, LpReaderDescribes, ::testing::ValuesIn(kTokenCases));

// Pins the order of the calls, which a comparison of finished models cannot see. Variables reach
// the builder as their names are parsed, while the row is handed over only after its right side is
// known.
TEST(LpReader, CallsTheBuilderInOrderForAConstraint) {
  const RecordingLpCreator creator = readText("st\n c1: b = 1 -> x + [ x * y ] + 2 <= 3\n");
  // The names b, x and y get the indices 0, 1 and 2 in order of appearance. addVariable() follows
  // a lookup only when the name is new, so the second x has none. The right side is passed as 3 -
  // 2 = 1, with the constant already moved. The name and the indicator come after the row they
  // refer to exists, and build() is last.
  const std::vector<std::string> expected = {
      "getOrAddVariable(b)", "addVariable()",     "getOrAddVariable(x)",    "addVariable()",
      "getOrAddVariable(x)", "getOrAddVariable(y)", "addVariable()",        "addConstraint(2)",
      "addLinearTerms(0, 1)", "addQuadraticTerms(0, 1)", "addQuadraticTerm(0, 1, 1, 2)", "setRhs(0, 1)",
      "setConstraintName(0, c1)", "setIndicator(0, 0, 1)", "build()"};
  // The whole list is compared, so an extra, missing or swapped call fails the test even where the
  // resulting model would be the same.
  EXPECT_EQ(creator.calls, expected) << creator.describe();
}

// Two objective sections in one input show what is repeated and what is not: each section hands
// over its terms, sense and constant, and the builder is built once at the end.
TEST(LpReader, CallsTheBuilderInOrderForAnObjective) {
  const RecordingLpCreator creator = readText("max\n o: 2 x + 3\nmin\n x\n");
  // Sense 1 stands for maximize and 0 for minimize, and the later section decides. The second
  // section has no label, so there is no second setObjectiveName and the name from the first is
  // not overwritten. Empty parts are still passed on: the quadratic list with 0 terms and the
  // constant 0 both appear as calls.
  const std::vector<std::string> expected = {
      "getOrAddVariable(x)", "addVariable()", "addObjectiveTerms(1)", "addObjectiveQuadraticTerms(0)",
      "setObjectiveSense(1)", "addObjectiveConstant(3)", "setObjectiveName(o)", "getOrAddVariable(x)",
      "addObjectiveTerms(1)", "addObjectiveQuadraticTerms(0)", "setObjectiveSense(0)",
      "addObjectiveConstant(0)", "build()"};
  EXPECT_EQ(creator.calls, expected) << creator.describe();
}

TEST(LpReader, AnUnlabelledConstraintGetsNoName) {
  const RecordingLpCreator creator = readText("st\n x >= 1\n");
  // ASSERT and not EXPECT: with no row recorded, the index below would be out of range, so the
  // test has to stop here.
  ASSERT_EQ(creator.constraints.size(), 1U);
  EXPECT_EQ(creator.constraints[0].name, "");
  // Checks the creator's collection of names besides the row's own name, so that no entry was left
  // there for the unlabelled row.
  EXPECT_TRUE(creator.constraintNames.empty());
  EXPECT_FALSE(creator.constraints[0].indicator.has_value());
}

// Here the name is an optional, so "no label" is an absent value and not an empty string. The
// second constraint shows that a label is attached to its own constraint and not to the one before
// it.
TEST(LpReader, AnUnlabelledGeneralConstraintHasNoName) {
  const RecordingLpCreator creator = readText("gencons\n r = ABS ( x )\n c1: s = ABS ( x )\n");
  ASSERT_EQ(creator.generals.size(), 2U);
  EXPECT_FALSE(creator.generals[0].name.has_value());
  // Stops the test before the next line dereferences an optional that might hold nothing.
  ASSERT_TRUE(creator.generals[1].name.has_value());
  EXPECT_EQ(*creator.generals[1].name, "c1");
}

// Variables are created while the polynomial is parsed, and a later refusal does not take them
// back. Code that goes on using a creator after a FileError has to expect such leftovers.
TEST(LpReader, VariablesOfAFailedGeneralConstraintExist) {
  RecordingLpCreator creator;
  // The stream and the creator are set up by hand because the creator must outlive the exception
  // for its content to be examined.
  std::istringstream in("gencons\n r = POLY ( x ^ 2 + y )\n");
  EXPECT_THROW(readLp(in, creator), FileError);
  EXPECT_EQ(creator.buildCalls, 0);
  // The refusal is about y differing from x, yet y is counted: its name had been looked up before
  // the mismatch was reported. The indices below follow the order of appearance, with the result r
  // first.
  ASSERT_EQ(creator.variables.size(), 3U);
  EXPECT_EQ(creator.variableIndex("r"), 0);
  EXPECT_EQ(creator.variableIndex("x"), 1);
  EXPECT_EQ(creator.variableIndex("y"), 2);
}

// Rows are handed over one at a time as each is completed, so the good row before a bad one stays
// in the creator. What marks the model as incomplete is that build() was not called.
TEST(LpReader, FailureLeavesTheBuilderUnbuiltWithWhatItReceived) {
  RecordingLpCreator creator;
  std::istringstream in("st\n x >= 1\n y >= z\n");
  EXPECT_THROW(readLp(in, creator), FileError);
  // build() is the sign of a complete reading. It must not be called on the way out of a failure.
  EXPECT_EQ(creator.buildCalls, 0);
  // The first row was complete when the reader met y. The second failed at its right side and was
  // not handed over, although its variable y was already added.
  EXPECT_EQ(creator.constraints.size(), 1U);
  // z was cut as a token but never reached the builder.
  EXPECT_EQ(creator.variables.size(), 2U);
}

// ---------------------------------------------------------------------------
// Numbers

TEST(LpReader, DecimalNumbersTakeStrtodsValueToTheBit) {
  // strtod_l with a C locale object gives the reference value whatever the process locale is. The
  // object is static, so it is created once and kept until the process ends.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // The values sit where rounding or range is delicate. 9007199254740993 is 2^53 + 1, halfway
  // between two doubles, and rounds to the even one, 9007199254740992. 4.9e-324 is the smallest
  // subnormal, 2.2250738585072014e-308 the smallest normal and 1.7976931348623157e308 the largest
  // finite double, while 1e400 overflows to infinity. ".125e+2" and "7." cover a missing digit on
  // either side of the period.
  const std::vector<std::string> texts = {"0.1", "123456789012345678901234567890", "1.7976931348623157e308",
                                          "2.2250738585072014e-308", "0.30000000000000004", "9007199254740993",
                                          "4.9e-324", "1e400", ".125e+2", "7.", "12345.678901234567890123",
                                          "123457.13900000001", "8.9884656743115795e307", "123456789.12345679"};
  for (const std::string& text : texts) {
    // The number is read as the right side of a row with no constant on the left, so the recorded
    // value is the parsed number itself.
    const RecordingLpCreator creator = readText("st\n x >= " + text + "\n");
    ASSERT_EQ(creator.constraints.size(), 1U) << text;
    const double expected = strtod_l(text.c_str(), nullptr, c);
    // The bit patterns must be equal, so a result off by one unit in the last place fails.
    // EXPECT_DOUBLE_EQ would let a few such units pass.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(creator.constraints[0].rhs), std::bit_cast<std::uint64_t>(expected))
        << text;
  }
}

// The three forms are an exponent of two, 1 * 2^-2 = 0.25, an upper-case prefix with letters, 16 +
// 10 = 26, and a leading period, 8 / 16 = 0.5. Each is exact in binary, so plain equality is
// enough.
TEST(LpReader, HexadecimalNumbersAreStrtodsForms) {
  const RecordingLpCreator creator = readText("st\n x >= 0x1p-2\n y <= 0X1A\n z = 0x.8\n");
  ASSERT_EQ(creator.constraints.size(), 3U);
  EXPECT_EQ(creator.constraints[0].rhs, 0.25);
  EXPECT_EQ(creator.constraints[1].rhs, 26.0);
  EXPECT_EQ(creator.constraints[2].rhs, 0.5);
}

// Sets the process locale for the scope of a test and restores it.
class ScopedLocale {
public:
  // Remembers the present locale first and then switches. When the named locale is not installed,
  // setlocale changes nothing and the object stays inactive, which the caller has to ask about
  // with active().
  explicit ScopedLocale(const char* name) {
    // A null name asks for the current locale without changing it.
    const char* current = setlocale(LC_ALL, nullptr);
    // The name is copied at once, because the string setlocale returns may be overwritten by the
    // next call, which comes on the following line.
    saved_ = current != nullptr ? current : "C";
    active_ = setlocale(LC_ALL, name) != nullptr;
  }
  // Restores the locale on every way out of the scope, including the early return of a failed
  // ASSERT or of GTEST_SKIP. The locale belongs to the whole process, so without this the tests
  // that run later would inherit it.
  ~ScopedLocale() { setlocale(LC_ALL, saved_.c_str()); }
  // A copy would restore the locale a second time, at the end of its own scope, so copying is
  // ruled out.
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  // False means the process still runs in its former locale, and a test of the requested one would
  // prove nothing.
  bool active() const { return active_; }

private:
  std::string saved_;
  // Starts as false and is set by the constructor's result, so it is defined from the outset.
  bool active_ = false;
};

// Covers both directions: numbers read from the text and numbers printed into messages must use a
// period, even though the process locale uses a comma.
TEST(LpReader, ReadsNumbersInTheCLocaleUnderACommaLocale) {
  ScopedLocale locale("de_DE.UTF-8");
  // Whether the locale exists depends on the machine, so its absence skips the test instead of
  // failing it. The skip returns from the body, and the destructor still runs.
  if (!locale.active()) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  // The host's strtod now stops at a period: the reader must not.
  ASSERT_EQ(strtod("1.5", nullptr), 1.0);
  // Uses a period in a coefficient, with an exponent (2.25e1 = 22.5), at the start of a number and
  // in a bound, so each of these places is read under the comma locale.
  const RecordingLpCreator creator = readText("st\n 1.5 x + 2.25e1 y >= .5\nbounds\n x <= 1.75\n");
  EXPECT_EQ(summary(creator), "+1.5 x +22.5 y >= 0.5\nvar x t0 [0, 1.75]")
      << creator.describe();
  // The value in the message is formatted by the reader. A formatter that follows the process
  // locale would print a comma here.
  EXPECT_EQ(errorOf("bounds\n x 0.1\n"),
            "At line 2: expected FREE keyword, '<=', '>', '>=' or '<' for the bound, but number "
            "'0.10000000000000001' was found.");
  // The norm message prints its number in the short form, 0.5 and not 17 digits, so it is checked
  // apart from the token message above.
  EXPECT_EQ(errorOf("gencons\n r = NORM ( 0.5 ) ( x )\n"),
            "At line 2: norm type can only be 0, 1, 2 or inf. Found 0.5");
  // Bytes above 127 are no blanks or letters in any locale.
  EXPECT_EQ(errorOf("st\n x\xa0>= 1\n"), "At line 2: Illegal character '0xA0'.");
}

// ---------------------------------------------------------------------------
// The line buffer

TEST(LpReader, ALineLongerThanTheLimitIsRefused) {
  // A first capacity of 16 bytes and a limit of 100 bytes for a line. The small start makes the
  // buffer grow before the limit is reached.
  const LpBufferLimits limits{16, 100};
  const std::string tooLong = " x" + std::string(97, 'a') + " >= 1";  // 104 bytes
  // 94 blanks and the six characters of "x >= 1" make 100 bytes. The line feed is not counted, so
  // this is the longest line the limit allows.
  const std::string name100 = "st\n" + std::string(94, ' ') + "x >= 1\n";  // second line: 100 bytes
  EXPECT_EQ(errorOf(name100, limits), "");
  // One blank more gives 101 bytes, the shortest line that is refused.
  EXPECT_EQ(errorOf("st\n" + std::string(95, ' ') + "x >= 1\n", limits), "At line 2: Line is too long.");
  // The long line comes third, after a complete row, so the message must carry the line's own
  // number and not that of the first line read.
  EXPECT_EQ(errorOf("st\n x >= 1\n" + tooLong + "\n", limits), "At line 3: Line is too long.");
  // Without a final line feed too, and the limit counts the bytes of the line only.
  EXPECT_EQ(errorOf("st\n" + std::string(95, ' ') + "x >= 1", limits), "At line 2: Line is too long.");
  // Exactly 100 bytes again, this time ended by the end of the input instead of a line feed.
  EXPECT_EQ(errorOf("st\n" + std::string(94, ' ') + "x >= 1", limits), "");
  // A line of the limit reads in full after the buffer grew from 16 bytes.
  const RecordingLpCreator creator = readText("st\n" + std::string(88, ' ') + "x + y >= 1\n", limits);
  EXPECT_EQ(summary(creator), "+1 x +1 y >= 1");
}

TEST(LpReader, OnlyTheLongLineIsRefusedNotTheData) {
  // Many short lines fill the buffer many times over without any limit hit.
  std::string text = "st\n";
  // The rows are 8 to 12 bytes long without their line feeds, and the text comes to 2383 bytes,
  // more than a hundred times the limit set below. A limit applied to the total read, instead of
  // to one line, would refuse it.
  for (int i = 0; i < 200; ++i) text += " x" + std::to_string(i) + " >= " + std::to_string(i) + "\n";
  // The start of 8 bytes is shorter than most rows, while the limit of 20 is longer than all of
  // them.
  const LpBufferLimits limits{8, 20};
  const RecordingLpCreator creator = readText(text, limits);
  // All rows must arrive. A token lost or cut where the buffer is refilled would change the count,
  // the last right side or the last name.
  ASSERT_EQ(creator.constraints.size(), 200U);
  EXPECT_EQ(creator.constraints[199].rhs, 199.0);
  EXPECT_EQ(creator.variables[199].name, "x199");
}

// The process id in the file name keeps test runs that go on at the same time from writing to the
// same file.
TEST(LpReader, ACompressedLongLineStopsTheReadingThere) {
  // 20 MB of one line, a few kilobytes compressed: the reader must refuse it
  // once it holds more than the limit, leaving the rest of the file unread.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("vorlan-lp-long-line-" + std::to_string(::getpid()) + ".lp.gz"))
                               .string();
  // 20 * 2^20 bytes, twenty times the line limit passed to the reader below.
  constexpr std::size_t kLineBytes = 20U << 20;
  {
    // The block ends the output stream's life before the file is opened for reading, so the reader
    // sees a finished gzip file.
    OutputGzipStream out;
    out.open(path);
    out << "st\n x >= 1\n x <= 5\n";
    const std::string chunk(1U << 16, ' ');
    // Writes 320 chunks of 65536 blanks with no line feed among them, which is exactly kLineBytes.
    for (std::size_t written = 0; written < kLineBytes; written += chunk.size()) out << chunk;
    out << "y >= 2\n";
    // Closing writes out what is still buffered, so its result is checked. A truncated file would
    // fail later for a reason that has nothing to do with the line length.
    ASSERT_TRUE(out.buffer().close());
  }
  InputGzipStream in;
  in.open(path);
  RecordingLpCreator creator;
  std::string message;
  try {
    // Caught by hand and not through errorOf, because both the creator and the position of the
    // stream are examined afterwards.
    readLp(in, creator, LpBufferLimits{4096, 1U << 20});
  } catch (const FileError& e) {
    message = e.what();
  }
  // The message is the same as for an uncompressed stream: the limit applies to the bytes after
  // decompression.
  EXPECT_EQ(message, "At line 4: Line is too long.");
  // The second row waits for the token after its right side, on the long line.
  EXPECT_EQ(creator.constraints.size(), 1U);
  // What the reader left in the stream: nearly all of the long line.
  std::size_t rest = 0;
  // Counts the rest in blocks of 64 KiB. The last read usually comes up short and sets the fail
  // state, so the loop also looks at gcount(). The partial block is counted, and the next read,
  // which delivers 0 bytes, ends the loop.
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) rest += static_cast<std::size_t>(in.gcount());
  // More than 18 MiB must be left over. The reader may hold 1 MiB of the line before it refuses,
  // and the second MiB leaves room for what it fetched ahead, so the check does not depend on
  // exact block sizes.
  EXPECT_GT(rest, kLineBytes - (2U << 20));
  std::filesystem::remove(path);
}

// These are the values readLp uses when the caller passes no limits. A change to either one has to
// be made here on purpose.
TEST(LpReader, TheDefaultLimitIsTwoToTheThirtyOne) {
  const LpBufferLimits limits;
  EXPECT_EQ(limits.initialCapacity, 4193280U);
  // 2^31 is one more than the largest 32-bit signed integer, so neither the limit nor a length
  // compared with it can be kept in one. The suffix keeps the literal unsigned.
  EXPECT_EQ(limits.maxLineLength, 2147483648U);
}

}  // namespace lp_reader_test
}  // namespace vorlan
