// The MPS reader against a recording builder: what every section hands
// over, the order of the sections, the line reader's limits, the number
// rule, the general constraints of GENCONS, and every refusal with its
// exact message.
#include "io/MpsReader.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "io/RecordingLpCreator.h"

namespace vorlan {
namespace mps_reader_test {

using lprecord::RecordedGeneral;
using lprecord::RecordingLpCreator;

// Stands for an absent bound in the expected values, and for the starting value of a MIN list that
// holds no constant; MAX starts from its negative.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Reads `text` into a fresh recording builder.
void readInto(const std::string& text, RecordingLpCreator& creator) {
  // Nothing is caught here, so a FileError reaches the caller while the builder keeps whatever was
  // recorded before the throw. VariablesOfAFailedGeneralConstraintStayCreated depends on that.
  std::istringstream in(text);
  readMps(in, creator);
}

// The FileError message `text` raises, or "<no error>".
std::string errorOf(const std::string& text) {
  // The builder is thrown away with the call: the refusal tests compare the message and nothing
  // else.
  RecordingLpCreator creator;
  try {
    // The catch below takes FileError alone. Another exception type leaves the function and fails
    // the calling test instead of being compared as text.
    readInto(text, creator);
  } catch (const FileError& e) {
    return e.what();
  }
  // No expected message equals this text, so an input that is accepted by mistake shows up as an
  // ordinary mismatch in the table tests.
  return "<no error>";
}

// A small model's head: an objective row obj, rows c1 (L), c2 (G), c3 (E),
// and columns x, y and z.
const std::string kHead =
    "NAME test\n"
    "ROWS\n"
    " N obj\n"
    " L c1\n"
    " G c2\n"
    " E c3\n"
    "COLUMNS\n"
    " x obj 1 c1 2\n"
    " y c1 3\n"
    " z c2 1\n";
// kHead has 10 lines; the first line after it is line 11.

struct ErrorCase {
  // Printed on failure to tell the rows of a table apart; it plays no part in the comparison.
  const char* label;
  // The whole input, from its first byte. Line numbers in the expected message count from 1 at its
  // start, so adding a line to a shared prefix such as kHead shifts the numbers of each case built
  // on it.
  std::string text;
  // Compared with what() for equality, so blanks, quotes and a missing full stop all count.
  std::string message;
};

TEST(MpsReaderTest, RefusalsCarryTheirExactMessage) {
  // 1 blank, 1,022 letters and the feed make 1,024 bytes, one more than the longest line that
  // LineOf1023BytesIsRead expects to pass. The case without a feed needs 1,024 letters to be
  // refused in the same way.
  const std::string longLine = " " + std::string(1022, 'a') + "\n";  // 1,024 bytes with the feed
  const std::vector<ErrorCase> cases = {
      {"unknown section", "NAME x\nFOO\n",
       "At line 2: A section name (such as NAME, ROWS, COLUMNS, ...) is expected  but 'FOO' was found."},
      {"data line in column 1", "ROWS\nN obj\n",
       "At line 2: A section name (such as NAME, ROWS, COLUMNS, ...) is expected  but 'N' was found."},
      {"lower-case section", "rows\n",
       "At line 1: A section name (such as NAME, ROWS, COLUMNS, ...) is expected  but 'rows' was found."},
      {"sos", "NAME\nSOS\n", "At line 2: Special Ordered Sets are not supported."},
      {"line of 1024 bytes", "NAME\n" + longLine, "At line 2: Line is too long. Length is limited to 1024"},
      {"last line of 1024 bytes", "NAME\n" + std::string(1024, 'b'),
       "At line 2: Line is too long. Length is limited to 1024"},
      {"ranges before rhs", kHead + "RANGES\n", "At line 11: Wrong order for section 'RANGES'."},
      {"bounds before rhs", kHead + "BOUNDS\n", "At line 11: Wrong order for section 'BOUNDS'."},
      {"name twice", "NAME a\nNAME b\n", "At line 2: Wrong order for section 'NAME'."},
      {"rows after columns", kHead + "ROWS\n", "At line 11: Wrong order for section 'ROWS'."},
      {"objsense after rows", "ROWS\nOBJSENSE\n", "At line 2: Wrong order for section 'OBJSENSE'."},
      {"objname after rows", "ROWS\nOBJNAME\n", "At line 2: Wrong order for section 'OBJNAME'."},
      {"columns after rhs", kHead + "RHS\nCOLUMNS\n", "At line 12: Wrong order for section 'COLUMNS'."},
      {"rhs after bounds", kHead + "RHS\nBOUNDS\nRHS\n", "At line 13: Wrong order for section 'RHS'."},
      {"rhs after quadobj", kHead + "QUADOBJ\nRHS\n", "At line 12: Wrong order for section 'RHS'."},
      {"columns after gencons", "ROWS\nGENCONS\nCOLUMNS\n", "At line 3: Wrong order for section 'COLUMNS'."},
      {"quadobj before columns", "ROWS\nQUADOBJ\n", "At line 2: Wrong order for section 'QUADOBJ'."},
      {"qmatrix before columns", "ROWS\nQMATRIX\n", "At line 2: Wrong order for section 'QMATRIX'."},
      {"qcmatrix order before its name", "ROWS\nQCMATRIX\n", "At line 2: Wrong order for section 'QCMATRIX'."},
      {"objsense missing at a header", "OBJSENSE\nROWS\n", "At line 2: The sense of the objective is missing."},
      {"objsense missing at the end", "OBJSENSE\n* note\n", "At line 3: The sense of the objective is missing."},
      {"objsense maximize", "OBJSENSE\n    MAXIMIZE\n",
       "At line 2: Objective sense is not recognized. Only 'MIN' and 'MAX' are supported."},
      {"objsense lower case", "OBJSENSE max\n",
       "At line 1: Objective sense is not recognized. Only 'MIN' and 'MAX' are supported."},
      {"objname with two fields", "OBJNAME\n cost other\n", "At line 2: The name of the objective is missing."},
      {"objname at a header", "OBJNAME cost\nROWS\n", "At line 2: The name of the objective is missing."},
      {"objname at the end", "OBJNAME\n", "At line 2: The name of the objective is missing."},
      {"rows with three fields", "ROWS\n N obj extra\n", "At line 2: 2 fields are required in the 'ROWS' section."},
      {"rows with one field", "ROWS\n N\n", "At line 2: 2 fields are required in the 'ROWS' section."},
      {"rows sense of two bytes", "ROWS\n LE c\n", "At line 2: The sense of the row must be N, G, L or E"},
      {"rows sense X", "ROWS\n X c\n", "At line 2: The sense 'X' for the row is not supported."},
      {"rows sense lower case", "ROWS\n e c\n", "At line 2: The sense 'e' for the row is not supported."},
      {"rows sense of a byte never in UTF-8", "ROWS\n \xFF c\n", "At line 2: The sense '0xFF' for the row is not supported."},
      {"rows sense of a lone lead byte", "ROWS\n \xC3 c\n", "At line 2: The sense '0xC3' for the row is not supported."},
      {"rows sense of two-byte letter", "ROWS\n \xC3\xA9 c\n", "At line 2: The sense of the row must be N, G, L or E"},
      {"columns with four fields", "ROWS\n N obj\nCOLUMNS\n x obj 1 2\n",
       "At line 4: 3 or 5 fields are required in the 'COLUMNS' section."},
      {"columns with two fields", "ROWS\n N obj\nCOLUMNS\n x obj\n",
       "At line 4: 3 or 5 fields are required in the 'COLUMNS' section."},
      {"marker sosorg", "ROWS\n N obj\nCOLUMNS\n m 'MARKER' 'SOSORG'\n",
       "At line 4: marker 'SOSORG' is not supported or is not recognized."},
      {"columns undeclared row", "ROWS\n N obj\nCOLUMNS\n x r9 1\n",
       "At line 4: The constraint 'r9' was not declared in the ROWS section."},
      {"columns bad number", "ROWS\n N obj\nCOLUMNS\n x obj 1,5\n", "At line 4: '1,5' is not a valid number"},
      {"columns number before the row", "ROWS\n N obj\nCOLUMNS\n x r9 abc\n",
       "At line 4: 'abc' is not a valid number"},
      {"columns second pair", "ROWS\n N obj\n L c\nCOLUMNS\n x c 1 r9 2\n",
       "At line 5: The constraint 'r9' was not declared in the ROWS section."},
      {"rhs with one field", kHead + "RHS\n c1\n", "At line 12: 3 or 5 fields are required in the 'RHS' section."},
      {"rhs with six fields", kHead + "RHS\n s c1 1 c2 2 c3\n",
       "At line 12: 3 or 5 fields are required in the 'RHS' section."},
      {"rhs undeclared row", kHead + "RHS\n s r9 1\n",
       "At line 12: The constraint 'r9' was not declared in the ROWS section."},
      {"rhs bad number before the row", kHead + "RHS\n s r9 x\n", "At line 12: 'x' is not a valid number"},
      {"ranges with four fields", kHead + "RHS\nRANGES\n s c1 1 c2\n",
       "At line 13: 3 or 5 fields are required in the 'RANGES' section."},
      {"ranges with two fields", kHead + "RHS\nRANGES\n c1 1\n",
       "At line 13: 3 or 5 fields are required in the 'RANGES' section."},
      {"ranges row before number", kHead + "RHS\nRANGES\n s r9 x\n",
       "At line 13: The constraint 'r9' was not declared in the ROWS section."},
      {"ranges on the objective", kHead + "RHS\nRANGES\n s obj 1\n",
       "At line 13: The constraint 'obj' was not declared in the ROWS section."},
      {"bounds with two fields", kHead + "RHS\nBOUNDS\n UP x\n",
       "At line 13: At least 3 fields are required in the 'BOUNDS' section."},
      {"bounds unknown type", kHead + "RHS\nBOUNDS\n XX b x 1\n",
       "At line 13: A valid bound type is expected in the BOUNDS section."},
      {"bounds lower-case type", kHead + "RHS\nBOUNDS\n up b x 1\n",
       "At line 13: A valid bound type is expected in the BOUNDS section."},
      {"bounds bad number", kHead + "RHS\nBOUNDS\n UP b x 1.2.3\n", "At line 13: '1.2.3' is not a valid number"},
      {"quadobj with two fields", kHead + "QUADOBJ\n x y\n",
       "At line 12: At least 3 fields are required in the 'QUADOBJ' section."},
      {"qmatrix with two fields", kHead + "QMATRIX\n x y\n",
       "At line 12: At least 3 fields are required in the 'QMATRIX' section."},
      {"quadobj undeclared column", kHead + "QUADOBJ\n x w 1\n",
       "At line 12: The variable 'w' was not declared in the COLUMNS section."},
      {"quadobj bad number", kHead + "QUADOBJ\n x y one\n", "At line 12: 'one' is not a valid number"},
      {"qcmatrix without a name", kHead + "QCMATRIX\n",
       "At line 11: The constraint name must be defined in the 'QCMATRIX' section."},
      {"qcmatrix undeclared row", kHead + "QCMATRIX r9\n",
       "At line 11: The constraint 'r9' was not declared in the ROWS section."},
      {"qcmatrix with two fields", kHead + "QCMATRIX c1\n x y\n",
       "At line 12: At least 3 fields are required in the 'QCMATRIX' section."},
      {"indicators with three fields", kHead + "INDICATORS\n IF c1 x\n",
       "At line 12: 4 fields are required in the 'INDICATORS' section."},
      {"indicators without IF", kHead + "INDICATORS\n WHEN c1 x 1\n",
       "At line 12: expected 'IF' before indicator"},
      {"indicators lower-case if", kHead + "INDICATORS\n if c1 x 1\n", "At line 12: expected 'IF' before indicator"},
      {"indicators undeclared row", kHead + "INDICATORS\n IF r9 x 1\n",
       "At line 12: The constraint 'r9' was not declared in the ROWS section."},
      {"indicators undeclared variable", kHead + "INDICATORS\n IF c1 w 1\n",
       "At line 12: The variable 'w' was not declared in the COLUMNS section."},
      {"indicators value 2", kHead + "INDICATORS\n IF c1 x 2\n", "RHS of indicator must be 0 or 1."},
      {"indicators value 0.5", kHead + "INDICATORS\n IF c1 x 0.5\n", "RHS of indicator must be 0 or 1."},
  };
  // EXPECT rather than ASSERT lets the loop run through the whole table, so one wrong message does
  // not hide the others.
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(errorOf(c.text), c.message) << c.label << "\n--- input ---\n" << c.text;
  }
}

TEST(MpsReaderTest, GeneralConstraintRefusalsCarryTheirExactMessage) {
  const std::string poly = "GENCONS\n POLY p\n skipped\n x y\n    1 0\n    2 ";
  // The power is shown with six significant digits, so 4294967296, one above the largest 32-bit
  // value, appears as 4.29497e+09. A comment or header in the place of a required line counts as a
  // malformed line, and the end of input is reported one line past the last. OR and AND refuse any
  // constant, even the 0 and 1 that MIN or MAX would fold. NORM types are matched as text, which
  // is why 2.0 and INF are refused.
  const std::vector<ErrorCase> cases = {
      {"poly power 2.5", poly + "2.5\n", "At line 6: expected integer power, got 2.5"},
      {"poly power -1", poly + "-1\n", "At line 6: expected integer power, got -1"},
      {"poly power 1e300", poly + "1e300\n", "At line 6: expected integer power, got 1e+300"},
      {"poly power 2^32", poly + "4294967296\n", "At line 6: expected integer power, got 4.29497e+09"},
      {"poly power infinity", poly + "inf\n", "At line 6: expected integer power, got inf"},
      {"poly power nan", poly + "nan\n", "At line 6: expected integer power, got nan"},
      {"poly power not a number", poly + "two\n", "At line 6: 'two' is not a valid number"},
      {"poly coefficient not a number", "GENCONS\n POLY\n -\n x y\n    c 1\n", "At line 5: 'c' is not a valid number"},
      {"poly without x y", "GENCONS\n POLY\n -\n x\n", "At line 4: unexpected POLY format"},
      {"norm without type", "GENCONS\n NORM\n", "At line 2: missing NORM type (0,1,2,inf)"},
      {"norm type 3", "GENCONS\n NORM 3 n\n", "At line 2: unknown NORM type '3', expected (0,1,2,inf)"},
      {"norm type INF", "GENCONS\n NORM INF\n", "At line 2: unknown NORM type 'INF', expected (0,1,2,inf)"},
      {"norm type 2.0", "GENCONS\n NORM 2.0\n", "At line 2: unknown NORM type '2.0', expected (0,1,2,inf)"},
      {"or constant", "GENCONS\n OR o\n r\n    x\n    1\n", "At line 5: unexpected constant in OR relation"},
      {"and constant", "GENCONS\n AND\n r\n    0\n", "At line 4: unexpected constant in AND relation"},
      {"min result of two fields", "GENCONS\n MIN m\n r s\n", "At line 3: unexpected MIN format"},
      {"min result at a header", "GENCONS\n MIN m\nENDATA\n", "At line 3: unexpected MIN format"},
      {"min result at the end", "GENCONS\n MIN m\n", "At line 3: unexpected MIN format"},
      {"max result on a comment", "GENCONS\n MAX\n* result\n r\n", "At line 3: unexpected MAX format"},
      {"norm result missing", "GENCONS\n NORM 1 n\n", "At line 3: unexpected NORM format"},
      {"abs argument missing", "GENCONS\n ABS a\n r\n", "At line 4: unexpected ABS format"},
      {"abs argument of two fields", "GENCONS\n ABS a\n r\n x y\n", "At line 4: unexpected ABS format"},
      {"pwl one field", "GENCONS\n PWL p\n x\n", "At line 3: unexpected PWL format"},
      {"pwl bad coordinate", "GENCONS\n PWL p\n x y\n    0 zero\n", "At line 4: 'zero' is not a valid number"},
      {"pow number missing", "GENCONS\n POW p\n -\n x y\n", "At line 5: unexpected POW format"},
      {"expa number of two fields", "GENCONS\n EXPA\n -\n x y\n 2 3\n", "At line 5: unexpected EXPA format"},
      {"loga bad number", "GENCONS\n LOGA\n -\n x y\n ten\n", "At line 5: 'ten' is not a valid number"},
      {"exp one field", "GENCONS\n EXP\n -\n x\n", "At line 4: unexpected EXP format"},
      {"tan at a header", "GENCONS\n TAN\n -\nENDATA\n", "At line 4: unexpected TAN format"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(errorOf(c.text), c.message) << c.label << "\n--- input ---\n" << c.text;
  }
}

// A model without content is still built, and exactly once. The last text gets there through
// ENDATA, the others by running out of input.
TEST(MpsReaderTest, EmptyInputBuildsAnEmptyModel) {
  // The list holds C strings; each pass makes its own std::string from one of them.
  for (const std::string text : {"", "\n", "* only a comment\n", "   \n\t\n", "NAME\n", "NAME x\nENDATA\n"}) {
    RecordingLpCreator creator;
    readInto(text, creator);
    EXPECT_EQ(creator.buildCalls, 1) << text;
    EXPECT_TRUE(creator.variables.empty()) << text;
    EXPECT_TRUE(creator.constraints.empty()) << text;
  }
}

// One text passes through the common sections in their required order, and the checks below follow
// each value to the place in the builder where it must arrive.
TEST(MpsReaderTest, ReadsASmallModelSectionBySection) {
  RecordingLpCreator creator;
  // Besides plain values, the text covers a data line before any header, a NAME of two words, a
  // marker pair around y, two pairs on one COLUMNS line, an RHS line without a set name, and text
  // after ENDATA that would be refused if it were read.
  readInto(
      "* a comment before the first header\n"
      " data before the first header is passed over\n"
      "NAME small model\n"
      "OBJSENSE\n"
      "    MAX\n"
      "ROWS\n"
      " N  obj\n"
      " L  c1\n"
      " G  c2\n"
      " E  c3\n"
      " N  spare\n"
      "COLUMNS\n"
      "    x  obj  1.5  c1  2\n"
      "    x  c2   -1\n"
      "    m1 'MARKER' 'INTORG'\n"
      "    y  c1   3    spare 9\n"
      "    m2 'MARKER' 'INTEND'\n"
      "    z  c3   1e1\n"
      "RHS\n"
      "    rhs  obj  5  c1  4\n"
      "    c2   -2\n"
      "RANGES\n"
      "    rng  c3   2.5\n"
      "BOUNDS\n"
      " UP bnd x 8\n"
      " LO bnd y -3\n"
      "ENDATA\n"
      "garbage after the end that is never read\n",
      creator);
  // Stops the test if the model was not finished, since the lookups below would then say little.
  ASSERT_EQ(creator.buildCalls, 1);
  EXPECT_EQ(creator.objective.name, "obj");
  // MAX is recorded as 1; ObjectiveSenseOnTheHeaderOrOnTheNextLine shows MIN as 0.
  EXPECT_EQ(creator.objective.sense, 1);
  // An RHS entry on the objective row is the negated constant: "obj 5" gives -5.
  EXPECT_DOUBLE_EQ(creator.objective.constant, -5.0);
  // The size is asserted before the first element is indexed, here and in the checks below, so a
  // missing term ends the test instead of reading past the vector.
  ASSERT_EQ(creator.objective.linear.size(), 1u);
  EXPECT_EQ(creator.objective.linear[0].coefficient, 1.5);
  EXPECT_EQ(creator.objective.linear[0].variable, creator.variableIndex("x"));

  ASSERT_EQ(creator.variables.size(), 3u);
  EXPECT_EQ(creator.variable("x").type, 0);
  // y stands between INTORG and INTEND and so becomes integer, type 3; x before the pair and z
  // after it stay continuous, type 0.
  EXPECT_EQ(creator.variable("y").type, 3);
  EXPECT_EQ(creator.variable("z").type, 0);
  EXPECT_EQ(creator.variable("x").upper, 8.0);
  EXPECT_TRUE(creator.variable("x").upperGiven);
  // The given flags tell a bound written in the input from a default. x has an UP line but no LO
  // line, so its lower bound counts as not given.
  EXPECT_FALSE(creator.variable("x").lowerGiven);
  EXPECT_EQ(creator.variable("y").lower, -3.0);

  // c1, c2, c3 and spare; the first N row became the objective and is not among them.
  ASSERT_EQ(creator.constraints.size(), 4u);
  const auto& c1 = creator.constraint("c1");
  // Senses are recorded as 0 for E, 1 for G, 2 for L and 3 for a free row.
  EXPECT_EQ(c1.sense, 2);
  EXPECT_EQ(c1.rhs, 4.0);
  ASSERT_EQ(c1.linear.size(), 2u);
  // Terms keep the order of the COLUMNS lines: x's 2 comes before y's 3.
  EXPECT_EQ(c1.linear[0].coefficient, 2.0);
  EXPECT_EQ(c1.linear[0].variable, creator.variableIndex("x"));
  EXPECT_EQ(c1.linear[1].coefficient, 3.0);
  EXPECT_EQ(c1.linear[1].variable, creator.variableIndex("y"));
  EXPECT_EQ(creator.constraint("c2").sense, 1);
  // This value comes from "c2 -2", a line of two fields with no set name in front.
  EXPECT_EQ(creator.constraint("c2").rhs, -2.0);
  ASSERT_EQ(creator.constraint("c2").linear.size(), 1u);
  EXPECT_EQ(creator.constraint("c2").linear[0].coefficient, -1.0);
  const auto& c3 = creator.constraint("c3");
  EXPECT_EQ(c3.sense, 0);
  EXPECT_TRUE(c3.rangeGiven);
  // The range is handed over as written, 2.5, separate from the right-hand side.
  EXPECT_EQ(c3.range, 2.5);
  ASSERT_EQ(c3.linear.size(), 1u);
  // The input has 1e1, so this also checks the exponent form inside a whole read.
  EXPECT_EQ(c3.linear[0].coefficient, 10.0);
  // A second N row is a free constraint that still receives its entries.
  const auto& spare = creator.constraint("spare");
  EXPECT_EQ(spare.sense, 3);
  ASSERT_EQ(spare.linear.size(), 1u);
  // The 9 is the second pair on y's line, after c1's 3.
  EXPECT_EQ(spare.linear[0].coefficient, 9.0);
}

// The final line has no feed and no ENDATA follows, yet its entry must be stored before the model
// is built.
TEST(MpsReaderTest, InputWithoutEndataIsBuiltAtItsEnd) {
  RecordingLpCreator creator;
  readInto("ROWS\n N obj\n L c\nCOLUMNS\n x c 1", creator);
  EXPECT_EQ(creator.buildCalls, 1);
  ASSERT_EQ(creator.constraint("c").linear.size(), 1u);
  EXPECT_EQ(creator.constraint("c").linear[0].coefficient, 1.0);
}

// The last field here is the right-hand side itself. If the final byte were lost at the end of
// input, the 4 would vanish and the line would have too few fields.
TEST(MpsReaderTest, LastLineWithoutLineFeedKeepsAllItsFields) {
  RecordingLpCreator creator;
  readInto("ROWS\n N obj\n L c\nCOLUMNS\n x c 7\nRHS\n rhs c 4", creator);
  EXPECT_EQ(creator.constraint("c").rhs, 4.0);
  EXPECT_EQ(creator.buildCalls, 1);
}

// The other side of the limit tested in RefusalsCarryTheirExactMessage: 1,023 bytes with the feed
// pass, 1,024 do not.
TEST(MpsReaderTest, LineOf1023BytesIsRead) {
  // " x c 1" padded with blanks to 1,022 bytes, then the line feed.
  std::string line = " x c 1";
  // The 6 bytes of text get 1,016 blanks, and the feed brings the line to 1,023.
  line += std::string(1022 - line.size(), ' ') + "\n";
  ASSERT_EQ(line.size(), 1023u);
  RecordingLpCreator creator;
  // The RHS section after the long line shows that reading resumes at the right byte.
  readInto("ROWS\n L c\nCOLUMNS\n" + line + "RHS\n c 2\n", creator);
  ASSERT_EQ(creator.constraint("c").linear.size(), 1u);
  EXPECT_EQ(creator.constraint("c").rhs, 2.0);

  // " L ", a name of 1,019 bytes and the line feed.
  const std::string name(1019, 'n');
  RecordingLpCreator named;
  // Here the bytes belong to one field instead of blanks: 3 + 1,019 + 1 = 1,023. The name must
  // come back uncut.
  readInto("ROWS\n L " + name + "\n", named);
  EXPECT_EQ(named.constraints.at(0).name, name);
}

// The first comment would be refused as an unknown section if it were taken for a header, and the
// last one would add a second entry if it were taken for data.
TEST(MpsReaderTest, AsteriskStartsACommentOnlyInColumnOne) {
  RecordingLpCreator creator;
  readInto(
      "ROWS\n"
      " L c\n"
      "*COLUMNS this is not a header\n"
      "COLUMNS\n"
      " x*y c 1\n"
      "* x c 5\n",
      creator);
  // A single variable proves that the line "* x c 5" was dropped.
  ASSERT_EQ(creator.variables.size(), 1u);
  EXPECT_EQ(creator.variables[0].name, "x*y");
}

// A carriage return before the feed is an ordinary trailing blank, so files with CRLF endings need
// no special handling. Vertical tab and form feed around the 2 are blanks too; glued to the number
// they would make it invalid.
TEST(MpsReaderTest, CarriageReturnsAndTabsAreBlanks) {
  RecordingLpCreator creator;
  readInto("ROWS\r\n\tL\tc\r\nCOLUMNS\r\n\tx\tc\t\v2\f\r\n", creator);
  ASSERT_EQ(creator.constraint("c").linear.size(), 1u);
  EXPECT_EQ(creator.constraint("c").linear[0].coefficient, 2.0);
  // The name must be free of the tabs on both sides of it.
  EXPECT_EQ(creator.variables.at(0).name, "x");
}

TEST(MpsReaderTest, ObjectiveSenseOnTheHeaderOrOnTheNextLine) {
  struct Case {
    // The OBJSENSE part alone; the loop appends the ROWS section.
    std::string text;
    int sense;
  };
  // The third case puts a comment and an empty line between the header and its value, and both are
  // passed over. In the sixth a repeated section is allowed and the later sense wins. Fields after
  // the sense are ignored.
  const std::vector<Case> cases = {
      {"OBJSENSE MAX\n", 1},           {"OBJSENSE\n    MAX\n", 1},   {"OBJSENSE\n* c\n\n MAX\n", 1},
      {"OBJSENSE MIN\n", 0},           {"OBJSENSE\n MIN extra\n", 0}, {"OBJSENSE MAX\nOBJSENSE MIN\n", 0},
      {"OBJSENSE MAX ignored\n", 1},
  };
  for (const Case& c : cases) {
    RecordingLpCreator creator;
    // ROWS has to come after OBJSENSE. Its header is also the point where a sense that is still
    // missing would be refused.
    readInto(c.text + "ROWS\n N obj\n", creator);
    EXPECT_EQ(creator.objective.sense, c.sense) << c.text;
    EXPECT_EQ(creator.objective.name, "obj") << c.text;
  }
}

// With OBJNAME given, the objective is found by name and not by being the first N row. Every N
// row, the named one included, is then recorded as a free constraint.
TEST(MpsReaderTest, ObjectiveNamedByObjnameMakesLaterNRowsFree) {
  RecordingLpCreator creator;
  // The word on the OBJNAME header is not the name; the name is read from the next data line.
  // "OBJNAME cost" followed directly by ROWS is refused in the table above.
  readInto(
      "OBJNAME ignored\n"
      "  cost\n"
      "OBJSENSE MAX\n"
      "ROWS\n"
      " N cost\n"
      " N other\n"
      " L c\n"
      "COLUMNS\n"
      " x cost 2 c 1\n"
      " x other 3\n"
      "RHS\n"
      " cost 4\n",
      creator);
  EXPECT_EQ(creator.objective.name, "cost");
  EXPECT_EQ(creator.objective.sense, 1);
  ASSERT_EQ(creator.objective.linear.size(), 1u);
  EXPECT_EQ(creator.objective.linear[0].coefficient, 2.0);
  // The RHS entry for cost goes to the objective with its sign turned, 4 to -4.
  EXPECT_EQ(creator.objective.constant, -4.0);
  // Three rows: cost, other and c.
  ASSERT_EQ(creator.constraints.size(), 3u);
  EXPECT_EQ(creator.constraints[0].name, "cost");
  EXPECT_EQ(creator.constraints[0].sense, 3);
  // cost exists as a row, but its entry of 2 went to the objective, so the row stays empty.
  EXPECT_TRUE(creator.constraints[0].linear.empty());
  EXPECT_EQ(creator.constraints[1].name, "other");
  EXPECT_EQ(creator.constraints[1].sense, 3);
  ASSERT_EQ(creator.constraints[1].linear.size(), 1u);
}

// The number of fields decides whether a set name is present: 2 or 4 fields are pairs alone, 3 or
// 5 have a set name in front.
TEST(MpsReaderTest, RhsLinesWithAndWithoutSetName) {
  struct Case {
    std::string line;
    // Expected right-hand sides of c1 and c2 and the objective constant. A value the line does not
    // mention stays at its default of 0.
    double c1, c2, constant;
  };
  // "set obj 5" has three fields and gives the constant -5; "obj -2.5 c2 1" has four, so obj is a
  // row here and not a set name, and the constant becomes 2.5.
  const std::vector<Case> cases = {
      {" c1 4\n", 4, 0, 0},          {" set c1 4\n", 4, 0, 0},        {" c1 4 c2 5\n", 4, 5, 0},
      {" set c1 4 c2 5\n", 4, 5, 0}, {" set obj 5\n", 0, 0, -5},      {" obj -2.5 c2 1\n", 0, 1, 2.5},
  };
  for (const Case& c : cases) {
    RecordingLpCreator creator;
    readInto(kHead + "RHS\n" + c.line, creator);
    EXPECT_EQ(creator.constraint("c1").rhs, c.c1) << c.line;
    EXPECT_EQ(creator.constraint("c2").rhs, c.c2) << c.line;
    EXPECT_EQ(creator.objective.constant, c.constant) << c.line;
  }
}

// RANGES may come back after BOUNDS, although RHS may not.
TEST(MpsReaderTest, RangesAndBoundsMayAlternateAndRepeat) {
  RecordingLpCreator creator;
  // The negative range on c2 must arrive with its sign. The second BOUNDS section sets x's lower
  // bound and must leave the upper bound from the first one in place.
  readInto(kHead + "RHS\nRANGES\n r c1 1\nBOUNDS\n UP b x 2\nRANGES\n r c2 -3 c3 4\nBOUNDS\n LO b x 1\n", creator);
  EXPECT_EQ(creator.constraint("c1").range, 1.0);
  EXPECT_EQ(creator.constraint("c2").range, -3.0);
  EXPECT_EQ(creator.constraint("c3").range, 4.0);
  EXPECT_EQ(creator.variable("x").lower, 1.0);
  EXPECT_EQ(creator.variable("x").upper, 2.0);
}

// kHead ends inside COLUMNS, so this text opens the section a second time, which is allowed until
// another section follows.
TEST(MpsReaderTest, ColumnsMaySplitBeforeRhs) {
  RecordingLpCreator creator;
  // The variables come out as x, y, z, w, x with indices 0 to 4.
  readInto(kHead + "COLUMNS\n w c3 2\n x c3 5\nRHS\n", creator);
  // x's lines are not consecutive: a second variable named x is made.
  ASSERT_EQ(creator.variables.size(), 5u);
  EXPECT_EQ(creator.variables[0].name, "x");
  EXPECT_EQ(creator.variables[4].name, "x");
  // Looking a name up yields the newest variable of that name, here index 4 and not 0.
  EXPECT_EQ(creator.variableIndex("x"), 4);
  ASSERT_EQ(creator.constraint("c3").linear.size(), 2u);
  // The entry of 5 belongs to the second x; term 0 is w's 2.
  EXPECT_EQ(creator.constraint("c3").linear[1].variable, 4);
}

// Each case runs one or two bound lines on a lone continuous column x, whose defaults are 0 and
// infinity with neither bound given.
TEST(MpsReaderTest, BoundTypes) {
  struct Case {
    // May contain a line feed, in which case it holds two bound lines applied in order.
    std::string line;
    // The recorded type: 0 continuous, 1 from SC, 2 from SI, 3 integer, 4 binary.
    int type;
    double lower, upper;
    // Whether the input set the bound. FR and PL set infinity explicitly, so the flag can be true
    // while the value equals the default.
    bool lowerGiven, upperGiven;
  };
  // The cases that start with BV show that a later bound can undo the binary type. FX 5 moves the
  // bounds to 5 and 5 and the type falls back to 3; LI 0 leaves 0 and 1, so the type stays 4. A BV
  // after FX resets both bounds to 0 and 1.
  const std::vector<Case> cases = {
      {" LO b x 2", 0, 2, kInf, true, false},
      {" LO x 2", 0, 2, kInf, true, false},  // three fields: no set name
      {" LI b x 2", 3, 2, kInf, true, false},
      {" UP b x 7", 0, 0, 7, false, true},
      {" UP b x -5", 0, 0, -5, false, true},  // the lower bound stays the default
      {" UI b x 7", 3, 0, 7, false, true},
      {" FX b x 4", 0, 4, 4, true, true},
      {" FR b x", 0, -kInf, kInf, true, true},
      {" MI b x", 0, -kInf, kInf, true, false},
      {" PL b x", 0, 0, kInf, false, true},
      {" BV b x", 4, 0, 1, true, true},
      {" SC b x 9", 1, 0, 9, false, true},
      {" SI b x 9", 2, 0, 9, false, true},
      {" BV b x\n FX b x 5", 3, 5, 5, true, true},
      {" BV b x\n FR b x", 3, -kInf, kInf, true, true},
      {" BV b x\n LI b x 0", 4, 0, 1, true, true},
      {" FX b x 5\n BV b x", 4, 0, 1, true, true},
      {" BV b x\n FX b x 1\n BV b x", 4, 0, 1, true, true},
      {" SC b x 9\n UI b x 4", 3, 0, 4, false, true},
      {" LO b x 1 extra fields", 0, 1, kInf, true, false},
  };
  for (const Case& c : cases) {
    RecordingLpCreator creator;
    // The empty RHS section is needed: BOUNDS straight after COLUMNS is refused as a wrong order.
    readInto("ROWS\n L c\nCOLUMNS\n x c 1\nRHS\nBOUNDS\n" + c.line + "\n", creator);
    ASSERT_EQ(creator.variables.size(), 1u) << c.line;
    const auto& v = creator.variables[0];
    EXPECT_EQ(v.type, c.type) << c.line;
    EXPECT_EQ(v.lower, c.lower) << c.line;
    EXPECT_EQ(v.upper, c.upper) << c.line;
    EXPECT_EQ(v.lowerGiven, c.lowerGiven) << c.line;
    EXPECT_EQ(v.upperGiven, c.upperGiven) << c.line;
  }
}

// BOUNDS creates a column it does not know, whereas QUADOBJ and INDICATORS refuse one.
TEST(MpsReaderTest, BoundOnAnUndeclaredColumnCreatesAContinuousVariable) {
  RecordingLpCreator creator;
  readInto(kHead + "RHS\nBOUNDS\n UP b fresh 3\n MI b other\n", creator);
  // The three columns of kHead plus fresh and other.
  ASSERT_EQ(creator.variables.size(), 5u);
  EXPECT_EQ(creator.variable("fresh").type, 0);
  EXPECT_EQ(creator.variable("fresh").upper, 3.0);
  EXPECT_EQ(creator.variable("other").lower, -kInf);
}

// Both sections describe Q in an objective of one half x'Qx, but QUADOBJ lists one triangle and
// QMATRIX the full matrix. The recorded coefficients are those of the finished products, with the
// half already applied.
TEST(MpsReaderTest, QuadraticObjectiveHalvesAsItsSectionSays) {
  struct Case {
    std::string section;
    std::vector<double> coefficients;
  };
  // In QUADOBJ the entry "x x 4" becomes 2, while "x y 4" stays 4 because it also stands for its
  // mirror entry: half of 4 + 4. QMATRIX writes both mirror entries, so each is halved, and 2 + 2
  // gives the same 4.
  const std::vector<Case> cases = {
      {"QUADOBJ\n x x 4\n", {2}},
      {"QUADOBJ\n x y 4\n", {4}},
      {"QMATRIX\n x y 4\n y x 4\n", {2, 2}},
      {"QMATRIX\n z z 3 ignored\n", {1.5}},
  };
  for (const Case& c : cases) {
    RecordingLpCreator creator;
    readInto(kHead + c.section, creator);
    // Also shows that the two QMATRIX entries stay separate terms and are not merged.
    ASSERT_EQ(creator.objective.quadratic.size(), c.coefficients.size()) << c.section;
    for (std::size_t i = 0; i < c.coefficients.size(); ++i) {
      EXPECT_EQ(creator.objective.quadratic[i].coefficient, c.coefficients[i]) << c.section;
    }
  }
  RecordingLpCreator creator;
  // A second read checks which variables a term refers to; the loop above looks at coefficients
  // alone.
  readInto(kHead + "QUADOBJ\n x y 4\n", creator);
  EXPECT_EQ(creator.objective.quadratic[0].variable1, creator.variableIndex("x"));
  EXPECT_EQ(creator.objective.quadratic[0].variable2, creator.variableIndex("y"));
}

// Unlike the objective sections, QCMATRIX applies no half: both entries of 4 arrive as 4. Each
// section names its row on the header, where several blanks may precede the name.
TEST(MpsReaderTest, QuadraticConstraintsKeepTheirValues) {
  RecordingLpCreator creator;
  readInto(kHead + "QCMATRIX c1\n x y 4\n y x 4\nQCMATRIX   c2\n z z 3\n", creator);
  const auto& c1 = creator.constraint("c1");
  ASSERT_EQ(c1.quadratic.size(), 2u);
  EXPECT_EQ(c1.quadratic[0].coefficient, 4.0);
  EXPECT_EQ(c1.quadratic[0].variable1, creator.variableIndex("x"));
  EXPECT_EQ(c1.quadratic[0].variable2, creator.variableIndex("y"));
  EXPECT_EQ(c1.quadratic[1].coefficient, 4.0);
  ASSERT_EQ(creator.constraint("c2").quadratic.size(), 1u);
  EXPECT_EQ(creator.constraint("c2").quadratic[0].coefficient, 3.0);
}

TEST(MpsReaderTest, IndicatorsTieARowToABinaryValue) {
  RecordingLpCreator creator;
  // z is made binary before the INDICATORS section refers to it.
  readInto(kHead + "RHS\nBOUNDS\n BV b z\nINDICATORS\n IF c1 z 1\n IF c2 z 0\n", creator);
  ASSERT_TRUE(creator.constraint("c1").indicator.has_value());
  EXPECT_EQ(creator.constraint("c1").indicator->variable, creator.variableIndex("z"));
  // The value 1 in the input is recorded as true and 0 as false; other numbers are refused.
  EXPECT_TRUE(creator.constraint("c1").indicator->value);
  ASSERT_TRUE(creator.constraint("c2").indicator.has_value());
  EXPECT_FALSE(creator.constraint("c2").indicator->value);
  EXPECT_FALSE(creator.constraint("c3").indicator.has_value());
}

// a gets its integer type from the markers alone, without any bound line. b comes after INTEND and
// turns binary through BV.
TEST(MpsReaderTest, IntegerMarkersAndBinaryTypeAtTheEnd) {
  RecordingLpCreator creator;
  // The INTEND line carries two extra fields, which do not stop it from being recognized as a
  // marker.
  readInto(
      "ROWS\n L c\nCOLUMNS\n"
      " M 'MARKER' 'INTORG'\n"
      " a c 1\n"
      " M 'MARKER' 'INTEND' x y\n"
      " b c 1\n"
      "RHS\nBOUNDS\n BV s b\n",
      creator);
  EXPECT_EQ(creator.variable("a").type, 3);
  EXPECT_EQ(creator.variable("b").type, 4);
}

// ---------------------------------------------------------------------------
// General constraints

std::vector<RecordedGeneral> generalsOf(const std::string& section, RecordingLpCreator& creator) {
  readInto("GENCONS\n" + section, creator);
  // A copy of the records. The builder belongs to the caller, who needs it afterwards to turn
  // names into indices.
  return creator.generals;
}

// An operand line is a constant if its field is a number and otherwise a variable. The constants
// are folded into a single number according to the form, so the builder receives the variables
// plus at most one value.
TEST(MpsReaderTest, ListFormsFoldTheirConstants) {
  struct Case {
    std::string section;
    std::string form;
    // Names of the expected operands, in input order and without the constants.
    std::vector<std::string> operands;
    // Empty for OR and AND, which take no constant.
    std::optional<double> number;
    LpName name;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Folding by form: MIN of 7 and 3 gives 3; NORM 0 counts the nonzero constants, so 0, 5, 0 gives
  // 1; NORM 1 adds absolute values, 4 + 3 = 7; NORM 2 adds squares without a root, 9 + 16 = 25;
  // NORM inf takes the largest absolute value, 4. Without constants the result is infinity for
  // MIN, minus infinity for MAX and 0 for NORM inf. A NaN stays, whether it comes first or later.
  // In the last case both lines are numbers, 16 and infinity, so no variable remains.
  const std::vector<Case> cases = {
      {" MIN m\n r\n    x1\n    7\n    x2\n    3\n", "Min", {"x1", "x2"}, 3.0, "m"},
      {" MIN\n r\n    x1\n    x2\n", "Min", {"x1", "x2"}, kInf, std::nullopt},
      {" MIN\n r\n", "Min", {}, kInf, std::nullopt},
      {" MAX mx\n r\n    -2\n    x\n    -7\n", "Max", {"x"}, -2.0, "mx"},
      {" MAX\n r\n    x\n", "Max", {"x"}, -kInf, std::nullopt},
      {" MIN\n r\n    1\n    nan\n    0\n", "Min", {}, nan, std::nullopt},
      {" MAX\n r\n    nan\n    5\n", "Max", {}, nan, std::nullopt},
      {" OR o\n r\n    a\n    b\n", "Or", {"a", "b"}, std::nullopt, "o"},
      {" AND\n r\n    a ignored fields\n", "And", {"a"}, std::nullopt, std::nullopt},
      {" NORM 0 n\n r\n    0\n    x\n    5\n    0\n", "Norm0", {"x"}, 1.0, "n"},
      {" NORM 1\n r\n    -4\n    x\n    3\n", "Norm1", {"x"}, 7.0, std::nullopt},
      {" NORM 2\n r\n    x\n    3\n    4\n", "Norm2", {"x"}, 25.0, std::nullopt},
      {" NORM inf\n r\n    -4\n    3\n    x\n", "NormInf", {"x"}, 4.0, std::nullopt},
      {" NORM infinity named\n r\n    x\n", "NormInf", {"x"}, 0.0, "named"},
      {" MIN\n r\n    0x10\n    1e400\n", "Min", {}, 16.0, std::nullopt},
  };
  for (const Case& c : cases) {
    RecordingLpCreator creator;
    const auto generals = generalsOf(c.section, creator);
    ASSERT_EQ(generals.size(), 1u) << c.section;
    const RecordedGeneral& g = generals[0];
    EXPECT_EQ(g.form, c.form) << c.section;
    EXPECT_EQ(g.result, creator.variableIndex("r")) << c.section;
    std::vector<std::int32_t> expected;
    // The names are resolved after the read, when the variables exist.
    for (const std::string& name : c.operands) expected.push_back(creator.variableIndex(name));
    EXPECT_EQ(g.variables, expected) << c.section;
    // Asserted so that both optionals are known to hold a value before they are dereferenced
    // below.
    ASSERT_EQ(g.number.has_value(), c.number.has_value()) << c.section;
    if (c.number) {
      // A NaN is unequal to itself, so EXPECT_EQ would fail even on the right result.
      if (std::isnan(*c.number)) {
        EXPECT_TRUE(std::isnan(*g.number)) << c.section;
      } else {
        EXPECT_EQ(*g.number, *c.number) << c.section;
      }
    }
    EXPECT_EQ(g.name, c.name) << c.section;
  }
}

TEST(MpsReaderTest, OperandLinesStartAfterExactlyFourBytes) {
  // Three or five blanks end the list; the line is then examined as a form
  // header. A tab counts as one byte.
  RecordingLpCreator creator;
  // The three blanks before MAX close the first list and the line starts the second form. The tab
  // and three blanks before w count as four bytes, so w is an operand. z has five blanks, which
  // closes the list, and z is not a form keyword. v does have four bytes in front, but no list is
  // open any more, so it is passed over as well.
  const auto generals = generalsOf(
      " MIN first\n r\n    x\n   MAX second\n s\n    y\n\t   w\n     z\n  \t v\n", creator);
  ASSERT_EQ(generals.size(), 2u);
  EXPECT_EQ(generals[0].form, "Min");
  EXPECT_EQ(generals[0].variables, std::vector<std::int32_t>{creator.variableIndex("x")});
  EXPECT_EQ(generals[1].form, "Max");
  EXPECT_EQ(generals[1].name, LpName("second"));
  EXPECT_EQ(generals[1].variables,
            (std::vector<std::int32_t>{creator.variableIndex("y"), creator.variableIndex("w")}));
  // -1 means that no such variable was created: a line passed over leaves no trace in the builder.
  EXPECT_EQ(creator.findVariable("z"), -1);
  EXPECT_EQ(creator.findVariable("v"), -1);

  // A tab counts as one byte: four tabs are four bytes.
  RecordingLpCreator tabs;
  // Four tabs, and two blanks with two tabs, both make four bytes.
  const auto tabbed = generalsOf(" MIN\n r\n\t\t\t\tx\n  \t\ty\n", tabs);
  ASSERT_EQ(tabbed.size(), 1u);
  EXPECT_EQ(tabbed[0].variables, (std::vector<std::int32_t>{tabs.variableIndex("x"), tabs.variableIndex("y")}));
}

TEST(MpsReaderTest, CommentInsideGenconsEndsItsWork) {
  RecordingLpCreator creator;
  // The lines of ABS b are well formed, so the comment before them is the one reason they are
  // missing from the result. GENCONS may be opened again afterwards.
  readInto(
      "GENCONS\n"
      " ABS a\n r\n x\n"
      "* from here on nothing is read\n"
      " ABS b\n s\n y\n"
      "GENCONS\n"
      " ABS c\n t\n u\n",
      creator);
  // The next header is read again.
  ASSERT_EQ(creator.generals.size(), 2u);
  EXPECT_EQ(creator.generals[0].name, LpName("a"));
  EXPECT_EQ(creator.generals[1].name, LpName("c"));
  // The skipped form did not create its variables either.
  EXPECT_EQ(creator.findVariable("s"), -1);
  EXPECT_EQ(creator.findVariable("y"), -1);
}

TEST(MpsReaderTest, UnknownFormKeywordsArePassedOver) {
  RecordingLpCreator creator;
  // An unknown keyword does not swallow the lines after it: "r" and "x" are each tried as a header
  // and passed over in turn. The keywords are matched in upper case, so "min" is unknown too.
  const auto generals = generalsOf(" INDICATOR i\n r\n x\n min lower case\n ABS\n r\n x\n", creator);
  ASSERT_EQ(generals.size(), 1u);
  EXPECT_EQ(generals[0].form, "Abs");
  EXPECT_EQ(generals[0].name, std::nullopt);
  EXPECT_EQ(generals[0].argument, creator.variableIndex("x"));
  EXPECT_EQ(generals[0].result, creator.variableIndex("r"));
}

// There are two layouts. ABS gives the result on one line and the argument on the next. The others
// pass over one line, then take the argument and the result from a single line, with POW, EXPA and
// LOGA reading a number after that.
TEST(MpsReaderTest, ArgumentForms) {
  struct Case {
    std::string section;
    std::string form;
    std::optional<double> number;
    LpName name;
  };
  // In the SIN case the line to be passed over starts in column 1 and would be refused as a
  // section name anywhere else; it is dropped without being examined.
  const std::vector<Case> cases = {
      {" ABS a\n r\n x\n", "Abs", std::nullopt, "a"},
      {" POW p\n -\n x r\n 2.5\n", "Pow", 2.5, "p"},
      {" EXPA\n -\n x r\n 2\n", "Expa", 2.0, std::nullopt},
      {" LOGA l\n -\n x r\n 10\n", "Loga", 10.0, "l"},
      {" EXP e\n -\n x r\n", "Exp", std::nullopt, "e"},
      {" LOG\n -\n x r\n", "Log", std::nullopt, std::nullopt},
      {" LOGISTIC g\n -\n x r\n", "Logistic", std::nullopt, "g"},
      {" SIN\nNOT A HEADER HERE\n x r\n", "Sin", std::nullopt, std::nullopt},
      {" COS c\n -\n x r\n", "Cos", std::nullopt, "c"},
      {" TAN t\n -\n x r\n", "Tan", std::nullopt, "t"},
  };
  for (const Case& c : cases) {
    RecordingLpCreator creator;
    const auto generals = generalsOf(c.section, creator);
    ASSERT_EQ(generals.size(), 1u) << c.section;
    EXPECT_EQ(generals[0].form, c.form) << c.section;
    EXPECT_EQ(generals[0].argument, creator.variableIndex("x")) << c.section;
    EXPECT_EQ(generals[0].result, creator.variableIndex("r")) << c.section;
    // Compares the optionals themselves, so a number on a form that has none would fail as well.
    EXPECT_EQ(generals[0].number, c.number) << c.section;
    EXPECT_EQ(generals[0].name, c.name) << c.section;
  }
}

// PWL has no passed-over line: the argument and the result follow the header directly. The last
// point has three blanks in front, so it ends the list and is not taken.
TEST(MpsReaderTest, PiecewiseLinearBreakpoints) {
  RecordingLpCreator creator;
  const auto generals = generalsOf(" PWL p\n x y\n    0 0\n    1 2 ignored\n    2 -3\n   3 3\n", creator);
  ASSERT_EQ(generals.size(), 1u);
  EXPECT_EQ(generals[0].form, "Pwl");
  EXPECT_EQ(generals[0].argument, creator.variableIndex("x"));
  EXPECT_EQ(generals[0].result, creator.variableIndex("y"));
  // The two vectors run in parallel: point i is values1[i], values2[i].
  EXPECT_EQ(generals[0].values1, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(generals[0].values2, (std::vector<double>{0, 2, -3}));
  EXPECT_EQ(generals[0].name, LpName("p"));
}

// A term is a coefficient followed by its power. 4294967295 is the largest power accepted, and
// "-0" counts as 0 although "-1" is refused.
TEST(MpsReaderTest, PolynomialTerms) {
  RecordingLpCreator creator;
  const auto generals =
      generalsOf(" POLY q\n passed over\n x y\n    3 2\n    -1 1\n    1 0\n    2 4294967295\n    5 -0\n", creator);
  ASSERT_EQ(generals.size(), 1u);
  EXPECT_EQ(generals[0].form, "Poly");
  EXPECT_EQ(generals[0].values1, (std::vector<double>{3, -1, 1, 2, 5}));
  // Index i belongs to the coefficient values1[i]; the order of the input is kept and nothing is
  // sorted.
  EXPECT_EQ(generals[0].exponents, (std::vector<std::uint32_t>{2, 1, 0, 4294967295u, 0}));
  EXPECT_EQ(generals[0].name, LpName("q"));
}

TEST(MpsReaderTest, SeveralGeneralConstraintsInOneSection) {
  RecordingLpCreator creator;
  // One blank before ABS closes the operand list of MAX and opens the next form in the same
  // section.
  readInto(kHead + "RHS\nGENCONS\n MAX m\n r\n    x\n    y\n ABS\n s\n z\nINDICATORS\n IF c1 z 1\n", creator);
  ASSERT_EQ(creator.generals.size(), 2u);
  EXPECT_EQ(creator.generals[0].form, "Max");
  EXPECT_EQ(creator.generals[1].form, "Abs");
  // GENCONS may be followed by any section that accepts state 11.
  EXPECT_TRUE(creator.constraint("c1").indicator.has_value());
}

TEST(MpsReaderTest, VariablesOfAFailedGeneralConstraintStayCreated) {
  RecordingLpCreator creator;
  EXPECT_THROW(readInto("GENCONS\n OR\n r\n    a\n    1\n", creator), FileError);
  EXPECT_NE(creator.findVariable("r"), -1);
  EXPECT_NE(creator.findVariable("a"), -1);
  // The throw comes before the build, so a caller can tell an unfinished model by this count.
  EXPECT_EQ(creator.buildCalls, 0);
}

// ---------------------------------------------------------------------------
// Buffer refills

TEST(MpsReaderTest, LinesAcrossBufferRefillsAreReadWhole) {
  // About 6 MB: the 4 MB buffer refills in the middle of a line at least
  // once. Every coefficient is the column's index, so a cut line shows.
  std::string text = "ROWS\n L c\nCOLUMNS\n";
  // Columns 100000 to 199999 take 30 bytes each, which alone makes 3 MB.
  const int columns = 200000;
  for (int i = 0; i < columns; ++i) text += "    column" + std::to_string(i) + "   c   " + std::to_string(i) + "\n";
  // Guards the premise of the test: if the text fitted into the buffer, no refill would take place
  // and the test would prove nothing.
  ASSERT_GT(text.size(), 4193280u);
  RecordingLpCreator creator;
  readInto(text, creator);
  ASSERT_EQ(creator.variables.size(), static_cast<std::size_t>(columns));
  const auto& terms = creator.constraint("c").linear;
  ASSERT_EQ(terms.size(), static_cast<std::size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    // ASSERT stops at the first wrong column; a slip early in the text could otherwise report many
    // thousands of failures.
    ASSERT_EQ(creator.variables[static_cast<std::size_t>(i)].name, "column" + std::to_string(i));
    ASSERT_EQ(terms[static_cast<std::size_t>(i)].coefficient, static_cast<double>(i));
  }
}

// The neighbours of the boundary matter most. A start at bufferEnd - 1023 puts the feed in the
// last byte of the buffer, bufferEnd - 1022 puts it just beyond, and bufferEnd - 1 leaves a single
// byte of the line before the end.
TEST(MpsReaderTest, LongestLineIsReadWholeAtEveryPlaceAroundTheBufferEnd) {
  // A 1,023-byte COLUMNS line starting at offsets around the end of the
  // first 4,193,280 bytes: it is never cut by a refill.
  const std::size_t bufferEnd = 4193280;
  const std::string head = "ROWS\n L c\nCOLUMNS\n";
  std::string line = " x c 5";
  // 1,022 bytes and the feed, the longest line the reader accepts.
  line += std::string(1022 - line.size(), ' ') + "\n";
  for (const std::size_t start : {bufferEnd - 2047, bufferEnd - 1024, bufferEnd - 1023, bufferEnd - 1022,
                                  bufferEnd - 512, bufferEnd - 1, bufferEnd, bufferEnd + 1}) {
    // The filling is made of comments, which move the offset without changing the model.
    std::string text = head;
    // Comment lines of 100 bytes, then one shorter comment to reach `start`.
    while (text.size() + 100 <= start) text += "*" + std::string(98, '-') + "\n";
    if (text.size() < start) {
      // Between 1 and 99. For a start of bufferEnd the 18 bytes of head and 41,932 full comments
      // reach 4,193,218, which leaves 62: an asterisk, 60 dashes and the feed.
      const std::size_t rest = start - text.size();
      // A rest of 1 has no room for both an asterisk and a feed, and rest - 2 would wrap around as
      // an unsigned value, so an empty line fills it.
      text += rest == 1 ? std::string("\n") : "*" + std::string(rest - 2, '-') + "\n";
    }
    // Checks the filling itself, since a start that is off by one would miss the boundary under
    // test.
    ASSERT_EQ(text.size(), start);
    // The RHS section shows that the line after the long one is found at its right start.
    text += line + "RHS\n c 7\n";
    RecordingLpCreator creator;
    readInto(text, creator);
    ASSERT_EQ(creator.constraint("c").linear.size(), 1u) << "line at " << start;
    EXPECT_EQ(creator.constraint("c").linear[0].coefficient, 5.0) << "line at " << start;
    EXPECT_EQ(creator.constraint("c").rhs, 7.0) << "line at " << start;
  }
}

// A stream buffer that hands out at most `chunk` bytes per refill.
class TrickleBuffer final : public std::streambuf {
public:
  // The chunk must be at least 1, because underflow has to offer a byte whenever it does not
  // report the end.
  TrickleBuffer(std::string text, std::size_t chunk) : text_(std::move(text)), chunk_(chunk) {}

protected:
  // Called by the stream when the current piece is used up. It exposes the next piece in place and
  // returns its first byte without consuming it, as the streambuf contract asks.
  int_type underflow() override {
    if (position_ >= text_.size()) return traits_type::eof();
    const std::size_t n = std::min(chunk_, text_.size() - position_);
    char* begin = text_.data() + position_;
    // The get area points straight into text_, so the string must not change while the buffer is
    // in use.
    setg(begin, begin, begin + n);
    position_ += n;
    // to_int_type keeps a byte of 0xFF distinct from the end-of-file value.
    return traits_type::to_int_type(*begin);
  }

private:
  std::string text_;
  std::size_t chunk_;
  // Offset of the first byte not yet handed out; it moves on by whole pieces.
  std::size_t position_ = 0;
};

// A short piece from the source must not be taken for the end of the input or of a line. Pieces of
// 1, 3 and 7 bytes cut names and numbers in the middle; 4,096 holds the whole text at once.
TEST(MpsReaderTest, StreamsThatDeliverFewBytesAtATimeAreReadWhole) {
  const std::string text = kHead + "RHS\n rhs c1 4 c2 5\nBOUNDS\n UP b x 9\nENDATA\n";
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
    // Declared before the stream, which keeps a pointer to it and must be destroyed first.
    TrickleBuffer buffer(text, chunk);
    std::istream in(&buffer);
    RecordingLpCreator creator;
    readMps(in, creator);
    EXPECT_EQ(creator.buildCalls, 1) << chunk;
    EXPECT_EQ(creator.constraint("c1").rhs, 4.0) << chunk;
    EXPECT_EQ(creator.constraint("c2").rhs, 5.0) << chunk;
    EXPECT_EQ(creator.variable("x").upper, 9.0) << chunk;
    EXPECT_EQ(creator.variables.size(), 3u) << chunk;
  }
}

TEST(MpsReaderTest, LongLineAfterABufferRefillIsRefusedWithItsLineNumber) {
  std::string text = "ROWS\n L c\nCOLUMNS\n";
  // The three lines of the head; the loop counts each filler it adds.
  int lines = 3;
  // 5,000,000 bytes lie well past the 4,193,280 of the first buffer, so the faulty line is met
  // after a refill and the line count has to carry over.
  while (text.size() < 5000000) {
    text += "* filler\n";
    ++lines;
  }
  text += " " + std::string(2000, 'y') + " c 1\n";
  EXPECT_EQ(errorOf(text), "At line " + std::to_string(lines + 1) + ": Line is too long. Length is limited to 1024");
}

// ---------------------------------------------------------------------------
// Numbers

TEST(MpsReaderTest, NumberFieldsAcceptWhatTheCLibraryAccepts) {
  struct Case {
    const char* text;
    double value;
  };
  // The hex forms use a binary exponent: 0x1p-2 is 1/4 and 0X1.8P1 is 1.5 times 2. Overflow and
  // underflow are not refused: 1e400 becomes infinity and 1e-400 becomes 0.
  const std::vector<Case> accepted = {
      {"1", 1},         {"-2", -2},         {"+3", 3},           {"1.5", 1.5},          {".5", 0.5},
      {"5.", 5},        {"1e3", 1000},      {"1E-2", 0.01},      {"-1.25e+2", -125},    {"0x10", 16},
      {"0x1p-2", 0.25}, {"0X1.8P1", 3},     {"inf", kInf},       {"INF", kInf},         {"-Infinity", -kInf},
      {"1e400", kInf},  {"-1e400", -kInf},  {"1e30", 1e30},      {"1e-400", 0},         {"00012", 12},
  };
  for (const Case& c : accepted) {
    // A value no case expects, so a parse that reports success without storing anything is
    // noticed.
    double value = -99;
    ASSERT_TRUE(parseMpsNumber(c.text, value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  for (const char* text : {"nan", "NaN", "-nan", "NAN(123)"}) {
    double value = 0;
    ASSERT_TRUE(parseMpsNumber(text, value)) << text;
    EXPECT_TRUE(std::isnan(value)) << text;
  }
  // In many of these a valid number stands in front, as in "1e", "0x", "1.2.3" or "infinit", and
  // the rest makes the field invalid. The whole text has to be a number.
  for (const char* text : {"", "1,5", "1e", "e5", "+", "-", ".", "1.2.3", "0x", "in", "infinit", "1 ", "1d3", "--1",
                           "abc", "1_000"}) {
    double value = 42;
    EXPECT_FALSE(parseMpsNumber(text, value)) << text;
    // On refusal the output keeps its former value.
    EXPECT_EQ(value, 42) << text;
  }
}

// A C-locale strtod that must consume the whole text.
bool cStrtod(const std::string& text, double& value) {
  // Created once and kept for the life of the process, so the many calls of the oracle test share
  // it and do not depend on the host's locale.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // Without this line an empty text would pass: strtod would stop where it began, which is also
  // the end.
  if (text.empty()) return false;
  char* stop = nullptr;
  value = strtod_l(text.c_str(), &stop, c);
  // Leading blanks are skipped by strtod, so " 1" counts as a number here, while "1 " does not.
  // The value is written even when the result is false, so it must be ignored then.
  return stop == text.c_str() + text.size();
}

TEST(MpsReaderTest, NumberRuleOracleAgainstStrtod) {
  // Random texts over the bytes numbers are made of: the reader accepts
  // exactly what the C-locale strtod accepts whole, with strtod's value to
  // the bit (any NaN for a NaN).
  std::mt19937_64 random(86121);
  const std::string alphabet = "0123456789.eE+-xXpPaAfFinINtyY ,";
  int compared = 0;
  for (int round = 0; round < 100000; ++round) {
    // Lengths 1 to 12; the empty text is covered by the hand-written cases.
    const std::size_t length = 1 + random() % 12;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      // Digits twice as often, so that many texts are numbers.
      const std::size_t pick = random() % (alphabet.size() + 10);
      text += pick < alphabet.size() ? alphabet[pick] : static_cast<char>('0' + (pick - alphabet.size()));
    }
    double ours = 0, theirs = 0;
    const bool accepted = parseMpsNumber(text, ours);
    ASSERT_EQ(accepted, cStrtod(text, theirs)) << "text '" << text << "' (seed 86121, round " << round << ")";
    if (!accepted) continue;
    if (std::isnan(theirs)) {
      ASSERT_TRUE(std::isnan(ours)) << "text '" << text << "'";
    } else {
      // Comparing bits tells -0 from 0, which an ordinary comparison treats as equal.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(ours), std::bit_cast<std::uint64_t>(theirs)) << "text '" << text << "'";
      ++compared;
    }
  }
  // Makes sure that enough of the random texts really were numbers; otherwise the test could pass
  // by having both sides refuse nearly everything. NaNs are not counted.
  EXPECT_GT(compared, 1000);
}

// Sets the process's C and C++ locales to a comma locale for one test.
class CommaLocale {
public:
  CommaLocale() {
    // A null name asks for the current locale and changes nothing.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the next setlocale call may overwrite the string it returned.
    previous_ = previous ? previous : "C";
    // Systems spell the same locale differently; the first name that is accepted stays set. If
    // none is, the locale remains as it was and active() is false.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        active_ = true;
        break;
      }
    }
  }
  // Runs on each way out of the test, including a skip or a failed ASSERT, so the comma locale
  // does not leak into later tests.
  ~CommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  bool active() const { return active_; }

private:
  std::string previous_;
  bool active_ = false;
};

TEST(MpsReaderTest, NumbersAndBlanksIgnoreTheHostLocale) {
  CommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "the de_DE locale is not installed (scripts/install-deps.sh installs it)";
  // The host's strtod now reads a comma; ours still reads the point.
  char* stop = nullptr;
  // Proves that the comma locale is really in force. If it were not, the checks below would pass
  // for the wrong reason.
  ASSERT_EQ(std::strtod("1,5", &stop), 1.5);
  RecordingLpCreator creator;
  // Covers a plain decimal, a hex number with a point, 1.5 times 2 = 3, and an exponent, 2.25e1 =
  // 22.5.
  readInto("ROWS\n L c\nCOLUMNS\n x c 1.5\n y c 0x1.8p1\nRHS\n c 2.25e1\n", creator);
  EXPECT_EQ(creator.constraint("c").linear.at(0).coefficient, 1.5);
  EXPECT_EQ(creator.constraint("c").linear.at(1).coefficient, 3.0);
  EXPECT_EQ(creator.constraint("c").rhs, 22.5);
  // The very text the host's strtod has just accepted must still be refused.
  EXPECT_EQ(errorOf("ROWS\n L c\nCOLUMNS\n x c 1,5\n"), "At line 4: '1,5' is not a valid number");
  // No byte of 0x80 and above is a blank, whatever the host's character class.
  RecordingLpCreator names;
  // In Latin-1 these two bytes are the no-break space and the next-line control, which a
  // locale-aware test may class as space. The real blank after them ends the name.
  readInto("ROWS\n L c\xa0\x85 \n", names);
  EXPECT_EQ(names.constraints.at(0).name, "c\xa0\x85");
  // POLY's message prints the power with a point.
  EXPECT_EQ(errorOf("GENCONS\n POLY\n -\n x y\n    1 2.5\n"), "At line 5: expected integer power, got 2.5");
}

}  // namespace mps_reader_test
}  // namespace vorlan
