// A small whole environment (model, phases, parameters, solution) saved in
// each binary version and in the text form, checked in byte for byte: a
// mistake made the same way in the writer and the reader of any section
// changes the written bytes and fails here, and the reader must still load
// the checked-in files field by field. Compressed chunks are compared by
// their content, decoded by the compression libraries alone, so that a new
// library release that encodes the same bytes differently does not fail.
// The same files serve every truncation and flipped-byte case.
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "io/DocumentTestSolver.h"
#include "io/EnvironmentDocument.h"
#include "io/ModelDocumentTestSupport.h"
#include "model/BSolution.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/BPhase.h"

// After the support above: it names ::testing as testing.
#include "io/BinaryTestSupport.h"

namespace vorlan {
namespace environment_golden_files_test {

using binary_testing::decodeDocument;
using binary_testing::readFileBytes;
using binary_testing::toHex;

const EnvironmentInfo kFixedInfo{"15.0.20261008-Linux64", 0x000906EA, ""};

std::string goldenPath(const Encoding& encoding) {
  const std::string folder = std::string(VORLAN_IO_DATA_DIR) + "/";
  if (encoding.version == 0) return folder + "environment.cvm";
  return folder + "environment-v" + std::to_string(encoding.version) + ".cvb";
}

// Indices of the golden environment's expressions.
struct GoldenModel {
  std::uint32_t negativeZero, notANumber, flag, count, level, total, limit, product;
};

// Constants (among them -0.0 and NaN), a boolean, an integer and a float
// decision, a named sum under a constraint, one objective of each
// direction; the model closed with a value for each decision, two phases
// (the second disabled) and two parameters set.
GoldenModel buildGoldenEnvironment(DocumentTestSolver& solver) {
  BModel& m = solver.model();
  GoldenModel g{};
  const std::uint32_t zero = m.newIntConstant(0);
  const std::uint32_t ten = m.newIntConstant(10);
  const std::uint32_t half = m.newDoubleConstant(0.5);
  const std::uint32_t big = m.newDoubleConstant(1e300);
  g.negativeZero = m.newDoubleConstant(-0.0);
  g.notANumber = m.newDoubleConstant(std::numeric_limits<double>::quiet_NaN());

  g.flag = m.createExpression(op::kBool);
  g.count = m.createExpression(op::kInt);
  m.addOperand(g.count, zero);
  m.addOperand(g.count, ten);
  g.level = m.createExpression(op::kFloat);
  m.addOperand(g.level, half);
  m.addOperand(g.level, big);

  g.total = m.createExpression(op::kSum);
  m.addOperand(g.total, g.flag);
  m.addOperand(g.total, g.count);
  g.limit = m.createExpression(op::kLeq);
  m.addOperand(g.limit, g.total);
  m.addOperand(g.limit, ten);
  m.addConstraint(g.limit);
  g.product = m.createExpression(op::kProd);
  m.addOperand(g.product, g.level);
  m.addOperand(g.product, g.count);
  m.addObjective(g.total, ObjectiveDirection::Maximize);
  m.addObjective(g.product, ObjectiveDirection::Minimize);
  m.setName(g.total, "total");
  m.setName(g.count, "count");

  solver.close();
  BSolution& solution = *solver.solution();
  solution.setIntChecked(g.flag, 1);
  solution.setIntChecked(g.count, 3);
  solution.setDoubleChecked(g.level, 0.75);
  BPhaseParameters& first = solver.addPhase().params();
  first.setInt("timeLimit", 12);
  first.setInt("optimizedObjective", 1);
  solver.addPhase().params().setBool("enabled", false);
  solver.parameters().setInt("timeLimit", 30);
  solver.parameters().setInt("seed", 5);
  return g;
}

std::string savedGolden(const Encoding& encoding) {
  DocumentTestSolver solver;
  buildGoldenEnvironment(solver);
  return writeDocument(encoding, [&](CVMWriter& w) { writeEnvironmentDocument(w, solver, kFixedInfo); });
}

void load(const Encoding& encoding, const std::string& bytes, BSolver& solver) {
  readDocument(encoding, bytes, [&](CVMReader& r) { readEnvironmentDocument(r, solver); });
}

class EnvironmentGoldenFilesTest : public ::testing::TestWithParam<Encoding> {};

INSTANTIATE_TEST_SUITE_P(Encodings, EnvironmentGoldenFilesTest, ::testing::ValuesIn(allEncodings()), encodingName);

TEST_P(EnvironmentGoldenFilesTest, WriterReproducesTheGoldenFile) {
  const std::string golden = readFileBytes(goldenPath(GetParam()));
  const std::string written = savedGolden(GetParam());
  if (GetParam().blobs()) {
    EXPECT_EQ(decodeDocument(written), decodeDocument(golden))
        << "written: " << toHex(written) << "\ngolden:  " << toHex(golden);
  } else {
    EXPECT_EQ(written, golden) << "written: " << toHex(written) << "\ngolden:  " << toHex(golden);
  }
}

TEST_P(EnvironmentGoldenFilesTest, GoldenFileLoadsIntoAFreshSolver) {
  DocumentTestSolver expected;
  const GoldenModel g = buildGoldenEnvironment(expected);
  DocumentTestSolver loaded;
  load(GetParam(), readFileBytes(goldenPath(GetParam())), loaded);

  const BModel& model = loaded.model();
  ASSERT_TRUE(model.closed());
  expectSameModel(expected.model(), model);
  EXPECT_EQ(bitsOf(model.doubleValue(g.negativeZero)), bitsOf(-0.0));
  EXPECT_TRUE(std::isnan(model.doubleValue(g.notANumber)));
  EXPECT_EQ(model.decisions(), (std::vector<std::uint32_t>{g.flag, g.count, g.level}));
  EXPECT_EQ(model.constraints(), std::vector<std::uint32_t>{g.limit});
  ASSERT_EQ(model.objectives(), (std::vector<std::uint32_t>{g.total, g.product}));
  EXPECT_EQ(model.objectiveDirection(0), ObjectiveDirection::Maximize);
  EXPECT_EQ(model.objectiveDirection(1), ObjectiveDirection::Minimize);
  EXPECT_EQ(model.name(g.total), "total");
  EXPECT_EQ(model.name(g.count), "count");
  EXPECT_FALSE(model.hasName(g.flag));

  ASSERT_EQ(loaded.nbPhases(), 2);
  EXPECT_TRUE(loaded.phase(0).params().enabled());
  EXPECT_EQ(loaded.phase(0).params().timeLimit(), 12);
  EXPECT_EQ(loaded.phase(0).params().optimizedObjective(), 1);
  EXPECT_FALSE(loaded.phase(1).params().enabled());

  const BParameters& parameters = loaded.parameters();
  EXPECT_EQ(parameters.getInt("timeLimit"), 30);
  EXPECT_EQ(parameters.getInt("seed"), 5);
  EXPECT_TRUE(parameters.isSet("timeLimit"));
  EXPECT_TRUE(parameters.isSet("seed"));
  EXPECT_FALSE(parameters.isSet("gapLimit"));

  BSolution* solution = loaded.solution();
  ASSERT_NE(solution, nullptr);
  EXPECT_EQ(solution->intValue(g.flag), 1);
  EXPECT_EQ(solution->intValue(g.count), 3);
  EXPECT_EQ(bitsOf(solution->doubleValue(g.level)), bitsOf(0.75));
  EXPECT_TRUE(solution->isAssigned(g.flag));
  EXPECT_TRUE(solution->isAssigned(g.count));
  EXPECT_TRUE(solution->isAssigned(g.level));
}

// Every proper prefix is refused with a FileError (the text form may lose
// its last line ends unnoticed).
TEST_P(EnvironmentGoldenFilesTest, EveryTruncationEndsInAFileError) {
  const std::string golden = readFileBytes(goldenPath(GetParam()));
  std::size_t end = golden.size();
  if (GetParam().version == 0) {
    while (end > 0 && golden[end - 1] == '\n') --end;
  }
  for (std::size_t size = 0; size < end; ++size) {
    DocumentTestSolver loaded;
    const std::string failure = failureOf([&] { load(GetParam(), golden.substr(0, size), loaded); });
    ASSERT_EQ(failure.rfind("FileError: ", 0), 0u) << "cut at " << size << ": " << failure;
  }
}

// A flipped byte anywhere ends in a FileError, a BuilderError from the
// model, or an environment that loads: never another exception or a crash
// (the sanitizer build runs this too).
TEST_P(EnvironmentGoldenFilesTest, FlippedBytesEndInADocumentErrorOrALoadedEnvironment) {
  const std::string golden = readFileBytes(goldenPath(GetParam()));
  std::size_t refused = 0;
  for (std::size_t at = 0; at < golden.size(); ++at) {
    for (unsigned mask : {0x01u, 0x10u, 0x80u, 0xFFu}) {
      std::string flipped = golden;
      flipped[at] = static_cast<char>(static_cast<unsigned char>(flipped[at]) ^ mask);
      DocumentTestSolver loaded;
      const std::string failure = failureOf([&] { load(GetParam(), flipped, loaded); });
      if (failure == "no exception") continue;
      ++refused;
      EXPECT_TRUE(failure.rfind("FileError: ", 0) == 0 || failure.rfind("BuilderError: ", 0) == 0)
          << "byte " << at << " ^ " << mask << ": " << failure;
    }
  }
  EXPECT_GE(refused, 7u * 4u);  // at least every header byte
}

}  // namespace
}  // namespace vorlan
