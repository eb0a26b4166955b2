// The parameter record of the nonlinear engines against the registry:
// every parameter field read from a parameter set with non-default values,
// the registry defaults when nothing is set, the verbosities, the fixed
// values and the run counters that no read touches.
#include "nonlinear/NlpParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "nonlinear/ipm/IpmParams.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace nlp_parameters_test {

// Each test registers a fresh parameter set, optionally changes it, reads it into an NlpParameters
// record and compares the fields with what was set. One table drives most of this: a row pairs a
// parameter name with a lambda that reads the field of the same name, so the tests loop over rows
// instead of spelling out the fields. setValue writes a row's parameter through the setter of its
// type, nonDefault supplies the value, and the row's lambda reads the result back as a double.
// State the table does not cover, such as verbosities, dump folder, fixed tolerances and run
// counters, has tests of its own.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One parameter field: its name (that of its parameter), the value type of
// the parameter, its registry default, and the field read as a double.
struct Row {
  // Serves as the lookup key in the parameter set as well as the label in failure messages. The
  // macro below produces it from the field's own token, so the two spellings cannot drift apart.
  const char* name;
  // Selects both the setter used in setValue and the kind of marker built in nonDefault. It has to
  // match the registered type, which the first test checks against getType.
  AttributeType kind;
  // Held as a double for every kind, so one comparison serves all rows: switches become 0 or 1,
  // and the integer defaults in the table are small enough to be exact.
  double registryDefault;
  std::function<double(const NlpParameters&)> field;
};

// The token `field` is used twice, once as text for the parameter name and once as the member to
// read. A field renamed in the record therefore stops this file from compiling, while a renamed
// parameter fails the isDefined check.
#define NLP_ROW(kind, field, registryDefault)                   \
  Row {                                                          \
    #field, AttributeType::kind, static_cast<double>(registryDefault), \
        [](const NlpParameters& r) { return static_cast<double>(r.field); } \
  }

// Every parameter field in record order, with the registry default each
// is documented with.
const std::vector<Row>& rows() {
  // Built once on the first call and shared by the tests. The position of a row matters, since its
  // index goes into the marker value, so setting and checking must walk this same table.
  static const std::vector<Row> table = {
      NLP_ROW(Int, nlp, 1),
      NLP_ROW(Int, minlp, 1),
      NLP_ROW(Int, minlpSeed, 0),
      NLP_ROW(Int, minlpFastBoundsSolver, 0),
      NLP_ROW(Bool, nlpMultistart, 1),
      NLP_ROW(Bool, nlpComputeConvexity, 1),
      NLP_ROW(Double, incumbent, kNaN),
      NLP_ROW(Int, minlpSizeLimit, 10000000),
      NLP_ROW(Int, minlpLPSizeLimit, 1000000000),
      NLP_ROW(Int, minlpMILPSizeLimit, 1000000000),
      NLP_ROW(Int, feasAcceptLevel, 1),
      NLP_ROW(Int, dualSolver, 1),
      NLP_ROW(Int, dualStrategy, 3),
      NLP_ROW(Int, convStrategy, 0),
      NLP_ROW(Int, boxStrategy, 0),
      NLP_ROW(Int, alOuterLimit, 250),
      NLP_ROW(Int, alMinInners, 2),
      NLP_ROW(Int, nodeLimit, 2147483647),
      NLP_ROW(Double, gapLimit, 0.0001),
      NLP_ROW(Double, epsilonKKTAbs, 1e-6),
      NLP_ROW(Double, epsilonKKTRel, 1e-8),
      NLP_ROW(Double, epsilonFeas, 1e-6),
      NLP_ROW(Double, epsilonFeasBnd, 1e-8),
      NLP_ROW(Bool, minlpAssertNotIncons, 0),
      NLP_ROW(Bool, branchingEnabled, 1),
      NLP_ROW(Bool, minlpPresolveEnabled, 1),
      NLP_ROW(Bool, exportDualLP, 0),
      NLP_ROW(Bool, exportFailLP, 0),
      NLP_ROW(Bool, minlpDisableWolfeBound, 0),
      NLP_ROW(Bool, minlpDisableCostManagement, 0),
      NLP_ROW(Bool, abbtFixPoint, 0),
      NLP_ROW(Bool, trustMipsolverInconsistencies, 0),
      NLP_ROW(Int, rootProbing, 0),
      NLP_ROW(Double, factoredMaxBound, 1e32),
      NLP_ROW(Bool, minlpDetectPatterns, 1),
      NLP_ROW(Int, convexityCuts, 10),
      NLP_ROW(Int, relaxationScaling, 4),
      NLP_ROW(Double, epsilonCoef, 1e-10),
      NLP_ROW(Bool, minlpSafeCondNodes, 1),
      NLP_ROW(Bool, minlpMultiobjectiveStabilization, 1),
      NLP_ROW(Int, minlpMaxSepaCuts, 4096),
      NLP_ROW(Int, minlpMaxSepaMissingBilinTerms, 10),
      NLP_ROW(Double, minlpEpsCutSeparation, 1e-6),
      NLP_ROW(Int, minlpSepaRoundsAtRoot, 5),
      NLP_ROW(Int, sepaRoundsBelowRoot, 2),
      NLP_ROW(Int, sepaMaxDepth, 10),
      NLP_ROW(Bool, minlpPresolveActions, 1),
      NLP_ROW(Int, minlpSolverPresolve, 0),
      NLP_ROW(Bool, minlpPresolveDuplicates, 1),
      NLP_ROW(Bool, minlpPresolveImplicitDuplicates, 1),
      NLP_ROW(Bool, minlpPresolveInactiveConstraints, 1),
      NLP_ROW(Bool, minlpPresolveMinMaxAbs, 1),
      NLP_ROW(Bool, minlpPresolvePiecewise, 1),
      NLP_ROW(Bool, minlpPresolveFixedVariables, 1),
      NLP_ROW(Bool, minlpPresolveNonlinearVariableChanges, 1),
      NLP_ROW(Bool, minlpPresolveLinearVariableChanges, 1),
      NLP_ROW(Bool, minlpPresolveLinearizeRelations, 1),
      NLP_ROW(Bool, minlpPresolveImplicitMinMax, 1),
      NLP_ROW(Bool, minlpPresolveSquareTranslations, 1),
      NLP_ROW(Bool, minlpPresolveInversePivots, 1),
      NLP_ROW(Bool, minlpPresolveLinearBlocks, 1),
      NLP_ROW(Bool, minlpPresolveCoefficients, 1),
      NLP_ROW(Bool, minlpPresolveProbingBooleanRelations, 1),
      NLP_ROW(Bool, minlpPresolveSlackVariables, 1),
      NLP_ROW(Bool, minlpPresolveSaturatedLocks, 1),
      NLP_ROW(Bool, minlpPresolveDisaggregateConstraints, 0),
      NLP_ROW(Bool, minlpPresolveQuadratics, 1),
      NLP_ROW(Bool, minlpPresolveObjVar, 1),
      NLP_ROW(Bool, minlpPresolveAggregate, 1),
      NLP_ROW(Bool, minlpPresolveAggregateSubSums, 1),
      NLP_ROW(Int, minlpPresolveConfigurationKnapsackLevel, 1),
      NLP_ROW(Bool, minlpLinearizePiecewise, 0),
      NLP_ROW(Int, minlpMipSolverPresolve, -1),
      NLP_ROW(Bool, minlpMipSolverFeasibilityJump, 1),
      NLP_ROW(Int, minlpMipMaxFillin, -1),
      NLP_ROW(Int, minlpMipPresolveMask, -1),
      NLP_ROW(Int, minlpMipMinReliability, -1),
      NLP_ROW(Bool, minlpComputeAnalyticalCenter, 1),
      NLP_ROW(Int, minlpMaxSeparationRounds, 2147483647),
      NLP_ROW(Int, minlpMipLpSolver, 0),
      NLP_ROW(Bool, minlpMipComputeObjClqPartition, 1),
      NLP_ROW(Bool, bbPrimalSearch, 1),
      NLP_ROW(Int, bbPrimalBranchingFreq, 10),
      NLP_ROW(Int, bbPrimalHeuristicsFreq, 100),
      NLP_ROW(Bool, bbUseSolvers, 1),
      NLP_ROW(Bool, minlpFastMode, 0),
      NLP_ROW(Int, minlpPrimalHeuristics, 1),
      NLP_ROW(Bool, minlpZeroPropagation, 1),
      NLP_ROW(Bool, minlpRoundPropagation, 1),
      NLP_ROW(Bool, minlpBasicDiving, 1),
      NLP_ROW(Bool, minlpUnderCover, 1),
      NLP_ROW(Bool, minlpUnderCoverDff, 1),
      NLP_ROW(Bool, minlpSubDffNlp, 0),
      NLP_ROW(Bool, minlpFactoredNlp, 1),
      NLP_ROW(Llong, minlpFactoredNlpNbMaxTicks, -1),
      NLP_ROW(Bool, minlpPortfolioHeuristic, 0),
      NLP_ROW(Bool, minlpFeasibilityPump, 1),
      NLP_ROW(Int, minlpZeroObjDffLevel, 0),
      NLP_ROW(Int, branchingPriorities, 1),
      NLP_ROW(Bool, branchingSupport, 1),
      NLP_ROW(Bool, branchSpecialPoints, 1),
      NLP_ROW(Double, branchingBissectionWeight, 0.2),
      NLP_ROW(Bool, branchWithZero, 1),
      NLP_ROW(Int, strongBranching, 0),
      NLP_ROW(Int, kSimpleBranching, 1),
      NLP_ROW(Int, reliabilityBranching, 0),
      NLP_ROW(Int, minAbbtTicks, 100),
      NLP_ROW(Int, abbtTicks, 0),
      NLP_ROW(Int, maxAbbtVars, 20000),
      NLP_ROW(Int, maxAbbtCtrSize, 100),
      NLP_ROW(Int, abbtLevel, 3),
      NLP_ROW(Int, obbtLevel, 0),
      NLP_ROW(Int, sbbtLevel, 1),
      NLP_ROW(Int, dbbtLevel, 2),
      NLP_ROW(Int, minlpCliqueProbingMaxVars, 25),
      NLP_ROW(Bool, minlpCliqueProbingEnabled, 1),
      NLP_ROW(Int, minlpMaxCliqueProbingNoImprovement, 25),
      NLP_ROW(Int, smartConvIter, 10),
      NLP_ROW(Bool, objPen, 1),
      NLP_ROW(Bool, convAdaptativeWeights, 1),
      NLP_ROW(Bool, convAdaptativeScaling, 1),
      NLP_ROW(Double, convAdaptativeWeightFactor, 0.5),
      NLP_ROW(Bool, aggressiveConvexification, 0),
      NLP_ROW(Int, minlpLpsolver, 0),
      NLP_ROW(Bool, minlpLpsolverPresolve, 1),
      NLP_ROW(Bool, minlpFarkasRays, 1),
      NLP_ROW(Bool, minlpLimitLpIters, 1),
      NLP_ROW(Int, minlpBatchLpIters, 2147483647),
      NLP_ROW(Int, seed, 0),
      NLP_ROW(Llong, quadratizatorMaxTermsInMem, 50000000),
      NLP_ROW(Llong, quadratizatorMaxDenseProd, 7000),
      NLP_ROW(Bool, nlpRandInit, 0),
      NLP_ROW(Bool, lpDffTrustMipsolverInconsistencies, 1),
      NLP_ROW(Int, alHessianType, 0),
      NLP_ROW(Int, alMaxIter, 0),
      NLP_ROW(Int, nlpAlgorithm, 0),
      NLP_ROW(Double, nlpPenInit, 1.1),
      NLP_ROW(Double, nlpPenUpdate, 3.333),
      NLP_ROW(Double, nlpMinFeasDecr, 0.5),
      NLP_ROW(Double, nlpBalanceFeasOpt, 0),
      NLP_ROW(Int, nlpSGM, 10),
      NLP_ROW(Double, alReg, 0),
      NLP_ROW(Bool, lpInit, 0),
      NLP_ROW(Int, alLinearScaling, 2),
      NLP_ROW(Int, alQuadraticScaling, 2),
      NLP_ROW(Int, alNonlinearScaling, 2),
      NLP_ROW(Int, ipmConvexMethod, 0),
      NLP_ROW(Int, ipmNlpMethod, 2),
      NLP_ROW(Bool, ipmScaleIfPossible, 1),
      NLP_ROW(Bool, ipmInnerBound, 1),
      NLP_ROW(Int, ipmPrimalMaxIter, 3000),
      NLP_ROW(Double, ipmStationarityTol, 1e-6),
      NLP_ROW(Double, ipmFeasibilityTol, 1e-6),
      NLP_ROW(Double, ipmComplementarityTol, 1e-6),
      NLP_ROW(Bool, ipmCheckDerivativesWithFiniteDiff, 0),
      NLP_ROW(Int, ipmQNMemory, 10),
      NLP_ROW(Bool, ipmForceQNPrimal, 0),
  };
  return table;
}

#undef NLP_ROW

// A value no row has as its default: the negation for a switch, else a
// number that tells the rows apart (64-bit rows beyond the 32-bit range).
double nonDefault(const Row& row, std::size_t index) {
  // The index makes the numeric markers differ from row to row, so a field linked to the wrong
  // numeric parameter shows a number that belongs to another row.
  const double i = static_cast<double>(index);
  switch (row.kind) {
    // A switch has only two values, so its marker is the opposite of the default: minlpFastMode
    // (0) gets 1 and nlpMultistart (1) gets 0. Switches with the same default share a marker.
    case AttributeType::Bool: return row.registryDefault != 0.0 ? 0.0 : 1.0;
    // Row 2, minlpSeed, gets 1002. With 157 rows the markers end below 1157, clear of the integer
    // defaults in the table, the nearest above being 4096.
    case AttributeType::Int: return 1000.0 + i;
    // A double holds whole numbers of this size exactly, so neither the cast in setValue nor the
    // comparison after the read loses a digit.
    case AttributeType::Llong: return 1e12 + i;
    // The half exposes a value that passed through an integer on its way: row 18, gapLimit, gets
    // 1018.5, which would come back as 1018.
    default: return 1000.5 + i;
  }
}

// The casts are exact for the markers of nonDefault, which are whole numbers within the range of
// the target type. A new marker for an Int row must stay within 32 bits, because converting an
// out-of-range double to an integer is undefined.
void setValue(BParameters& set, const Row& row, double value) {
  switch (row.kind) {
    case AttributeType::Bool: set.setBool(row.name, value != 0.0); break;
    case AttributeType::Int: set.setInt(row.name, static_cast<std::int32_t>(value)); break;
    case AttributeType::Llong: set.setLlong(row.name, static_cast<std::int64_t>(value)); break;
    default: set.setDouble(row.name, value); break;
  }
}

// Plain equality is false for two NaNs, and "incumbent" has NaN as its default, so that pair is
// accepted explicitly. Other values must match exactly, with no tolerance, since the read is
// expected to copy and not to compute.
bool sameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// GoogleTest builds a new fixture object for each test, so values set in one test are not seen by
// the next. The member `set` is initialised before the constructor body runs, which is why
// registerParameters may be called there although the member is declared further down.
class NlpParametersTest : public ::testing::Test {
protected:
  NlpParametersTest() { set.registerParameters(); }
  BParameters set{nullptr};
};

TEST_F(NlpParametersTest, TheTableHasEveryParameterFieldOnceAndEachIsRegisteredWithItsType) {
  // A field added to the record needs a row in the table and a new count here. The number also
  // catches a row that was dropped by accident.
  EXPECT_EQ(rows().size(), 157u);
  std::vector<std::string> seen;
  for (const Row& row : rows()) {
    // The name is looked up among those of the earlier rows before it is added itself, so the
    // first occurrence counts 0 and a duplicate counts 1.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), row.name), 0) << row.name;
    seen.emplace_back(row.name);
    // An assertion, not an expectation: the type of an undefined name is not asked for on the
    // following line.
    ASSERT_TRUE(set.isDefined(row.name)) << row.name;
    EXPECT_EQ(set.getType(row.name), row.kind) << row.name;
  }
}

TEST_F(NlpParametersTest, RegistryDefaultsGiveTheDocumentedRecord) {
  NlpParameters record;
  // The built-in values are the registry defaults.
  for (const Row& row : rows()) {
    // Runs before any read, so it tests the initialisers of the record alone. The same comparison
    // after readMinlpParameters then tests the registry.
    ASSERT_TRUE(sameValue(row.field(record), row.registryDefault)) << "built-in value of " << row.name;
  }
  // Fields away from their defaults come back to them; fastBoundsMode stays.
  record.fastBoundsMode = true;
  // The values from here on differ from the defaults, so a field that the read skipped would keep
  // them and be noticed. For the incumbent, 5.0 has to turn back into NaN.
  record.nlp = -9;
  record.gapLimit = -9.0;
  record.incumbent = 5.0;
  record.ipmPrimalMaxIter = -9;
  record.quadratizatorMaxDenseProd = 9;
  record.solverVerbosity = 7;
  record.bbVerbosity = 7;
  readMinlpParameters(set, record);
  for (const Row& row : rows()) {
    EXPECT_TRUE(sameValue(row.field(record), row.registryDefault))
        << row.name << " reads " << row.field(record) << ", expected " << row.registryDefault;
  }
  // The flag is no parameter: it was true before the read and must still be true after it.
  EXPECT_TRUE(record.fastBoundsMode);
  // The two verbosities have no row in the table, so the loop above does not see them fall back
  // from 7.
  EXPECT_EQ(record.solverVerbosity, 0);
  EXPECT_EQ(record.bbVerbosity, 0);
  // Unset, "incumbent" stays NaN: no infinity in its place.
  EXPECT_TRUE(std::isnan(record.incumbent));
  // The double nearest to 3.333, not 10/3.
  EXPECT_EQ(record.nlpPenUpdate, 3.333);
  // 10/3 is 3.3333..., which differs from 3.333 in the fourth decimal. The exact comparisons tell
  // the two apart.
  EXPECT_NE(record.nlpPenUpdate, 10.0 / 3.0);
  // This field and the next are compared in their own types here, without the conversion to double
  // that the row lambdas make.
  EXPECT_EQ(record.ipmPrimalMaxIter, 3000);
  EXPECT_EQ(record.quadratizatorMaxDenseProd, 7000u);
}

TEST_F(NlpParametersTest, EveryFieldReadsTheValueSetForItsParameter) {
  const std::vector<Row>& table = rows();
  // The whole table is set before the single read. If a field took its value from a neighbour's
  // parameter, it would find that neighbour's marker there and not a harmless default.
  for (std::size_t i = 0; i < table.size(); ++i) setValue(set, table[i], nonDefault(table[i], i));
  NlpParameters record;
  readMinlpParameters(set, record);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Row& row = table[i];
    const double expected = nonDefault(row, i);
    // Without this guard a marker equal to the default would let the test pass even if the read
    // did nothing. For "incumbent" it holds by itself, as NaN is unequal to every number.
    ASSERT_NE(expected, row.registryDefault) << row.name;
    EXPECT_EQ(row.field(record), expected) << row.name;
  }
  EXPECT_FALSE(record.fastBoundsMode);
}

// The read neither clamps nor rejects: a negative limit, a zero gap and a huge tolerance arrive as
// set. Code that uses the record cannot count on the read to have limited these fields.
TEST_F(NlpParametersTest, ValuesOutsideAnySensibleRangeAreCopiedUnchanged) {
  set.setInt("nodeLimit", -5);
  set.setDouble("gapLimit", 0.0);
  set.setInt("minlpSizeLimit", -1);
  set.setDouble("epsilonFeas", 1e300);
  NlpParameters record;
  readMinlpParameters(set, record);
  EXPECT_EQ(record.nodeLimit, -5);
  EXPECT_EQ(record.gapLimit, 0.0);
  EXPECT_EQ(record.minlpSizeLimit, -1);
  EXPECT_EQ(record.epsilonFeas, 1e300);
}

TEST_F(NlpParametersTest, VerbositiesTakeTheLargerSolverLevelAndTheBranchAndBoundLevel) {
  // The first four members are the parameters to set, the last two the levels expected in the
  // record.
  struct Case {
    std::int32_t nlpSolver, minlpSolver, minlpBb, bb;
    std::int32_t solverVerbosity, bbVerbosity;
  };
  // The pairs {2, 1} and {1, 2} both give 2, so the larger level wins whichever parameter holds
  // it. In the last case the solver level is max(0, 1) = 1 and the branch and bound level is 2,
  // with the 5 ignored.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0}, {2, 1, 0, 0, 2, 0}, {1, 2, 0, 0, 2, 0}, {3, 3, 4, 0, 3, 4},
      // The branch and bound's level is "minlpBbVerbosity", not "bbVerbosity".
      {0, 0, 0, 5, 0, 0}, {0, 1, 2, 5, 1, 2},
  };
  for (const Case& c : cases) {
    // All four parameters are written in every case, because the set is shared by the loop and
    // would otherwise carry levels over from the case before.
    set.setInt("nlpSolverVerbosity", c.nlpSolver);
    set.setInt("minlpSolverVerbosity", c.minlpSolver);
    set.setInt("minlpBbVerbosity", c.minlpBb);
    set.setInt("bbVerbosity", c.bb);
    NlpParameters viaRead;
    readMinlpParameters(set, viaRead);
    // A second, untouched record shows that readMinlpVerbosities sets both levels by itself and
    // does not depend on an earlier full read.
    NlpParameters viaVerbosities;
    readMinlpVerbosities(set, viaVerbosities);
    for (const NlpParameters* r : {&viaRead, &viaVerbosities}) {
      EXPECT_EQ(r->solverVerbosity, c.solverVerbosity)
          << "nlp " << c.nlpSolver << " minlp " << c.minlpSolver << " bb " << c.minlpBb;
      EXPECT_EQ(r->bbVerbosity, c.bbVerbosity) << "minlpBb " << c.minlpBb << " bb " << c.bb;
    }
  }
}

TEST_F(NlpParametersTest, DumpsGoToTheFolderOfTheLogFile) {
  // The folder is what stands before the last slash, without the slash itself. A bare file name
  // and an empty log file both give an empty folder.
  const struct {
    const char* logFile;
    const char* directory;
  } cases[] = {{"", ""}, {"run.log", ""}, {"/var/log/vorlan/run.log", "/var/log/vorlan"}, {"out/run.log", "out"}};
  for (const auto& c : cases) {
    set.setString("logFile", c.logFile);
    NlpParameters record;
    readMinlpParameters(set, record);
    EXPECT_EQ(record.dumpDirectory, c.directory) << "logFile \"" << c.logFile << "\"";
  }
}

TEST_F(NlpParametersTest, ASecondReadRestoresTheFastBoundOverrides) {
  NlpParameters record;
  readMinlpParameters(set, record);
  // The flag is raised and three fields are moved off their defaults of true, 1 and 3. Since the
  // second read resets the fields but keeps the flag, fastBoundsMode alone does not tell that the
  // overrides are still in force: they must be applied again after each read.
  record.fastBoundsMode = true;
  record.branchingEnabled = false;
  record.minlpPrimalHeuristics = 0;
  record.abbtLevel = 1;
  readMinlpParameters(set, record);
  EXPECT_TRUE(record.branchingEnabled);
  EXPECT_EQ(record.minlpPrimalHeuristics, 1);
  EXPECT_EQ(record.abbtLevel, 3);
  EXPECT_TRUE(record.fastBoundsMode);
}

TEST_F(NlpParametersTest, FixedValuesAreNotLinkedToAnyParameter) {
  const std::vector<Row>& table = rows();
  // With every parameter of the table moved off its default, a fixed value that was wired to one
  // of them would change and fail below.
  for (std::size_t i = 0; i < table.size(); ++i) setValue(set, table[i], nonDefault(table[i], i));
  NlpParameters record;
  readMinlpParameters(set, record);
  EXPECT_EQ(record.ipmGapTol, 1e-4);
  EXPECT_EQ(record.ipmDualityGapTol, 1e-8);
  EXPECT_EQ(record.ipmMinBarrier, 0.0);
  EXPECT_EQ(record.ipmInfeasibilityFactor, 1e-6);
  EXPECT_EQ(record.ipmDualBoundingMaxIter, 150);
}

TEST_F(NlpParametersTest, CountersStartAtZeroAndAreKeptAcrossReadsAndRuns) {
  NlpParameters record;
  EXPECT_EQ(record.runCount, 0u);
  EXPECT_EQ(record.totalSimplexIterations, 0u);
  EXPECT_EQ(record.matrixEntries, 0u);
  EXPECT_EQ(record.columnCount, 0u);
  EXPECT_EQ(record.rowCount, 0u);
  EXPECT_EQ(record.totalMipNodes, 0u);
  EXPECT_EQ(record.lastPrimalDualIntegral, 0.0);
  EXPECT_EQ(record.mipInconsistencies, 0u);
  EXPECT_EQ(record.mipAcceptedInconsistencies, 0u);
  EXPECT_EQ(record.mipUndetectedInconsistencies, 0u);
  EXPECT_EQ(record.branchAndBoundTicks, 0u);
  EXPECT_FALSE(record.evaluatingCandidates);

  // Two runs of a wrapper that holds the record read-only, with a re-read
  // of the parameters between them (as after every objective solve).
  const auto run = [](const NlpParameters& held, std::uint64_t iterations) {
    // These writes go through a const reference, which compiles only because the counters are
    // mutable members. Code that holds the record read-only can thus still count its runs.
    held.runCount += 1;
    held.totalSimplexIterations += iterations;
    // The sizes are overwritten, not summed: after two runs matrixEntries is still 11, while
    // totalMipNodes has grown to 2 + 2 = 4.
    held.matrixEntries = 11;
    held.columnCount = 4;
    held.rowCount = 3;
    held.totalMipNodes += 2;
    held.lastPrimalDualIntegral = 0.25;
    held.mipInconsistencies += 1;
    held.mipAcceptedInconsistencies += 1;
  };
  run(record, 40);
  record.branchAndBoundTicks = 77;
  record.evaluatingCandidates = true;
  // A changed parameter proves that the reads between the runs do update the record: nodeLimit
  // becomes 12 while the counters keep their values.
  set.setInt("nodeLimit", 12);
  readMinlpParameters(set, record);
  run(record, 60);
  record.mipUndetectedInconsistencies += 1;
  // Nothing is written after this last read, so the totals below, such as 40 + 60 = 100
  // iterations, must have survived it.
  readMinlpParameters(set, record);
  EXPECT_EQ(record.nodeLimit, 12);
  EXPECT_EQ(record.runCount, 2u);
  EXPECT_EQ(record.totalSimplexIterations, 100u);
  EXPECT_EQ(record.matrixEntries, 11u);
  EXPECT_EQ(record.columnCount, 4u);
  EXPECT_EQ(record.rowCount, 3u);
  EXPECT_EQ(record.totalMipNodes, 4u);
  EXPECT_EQ(record.lastPrimalDualIntegral, 0.25);
  EXPECT_EQ(record.mipInconsistencies, 2u);
  EXPECT_EQ(record.mipAcceptedInconsistencies, 2u);
  EXPECT_EQ(record.mipUndetectedInconsistencies, 1u);
  EXPECT_EQ(record.branchAndBoundTicks, 77u);
  EXPECT_TRUE(record.evaluatingCandidates);
}

TEST_F(NlpParametersTest, TheIpmReadAgreesWithTheFullRead) {
  const std::vector<Row>& table = rows();
  for (std::size_t i = 0; i < table.size(); ++i) setValue(set, table[i], nonDefault(table[i], i));
  NlpParameters full;
  readMinlpParameters(set, full);
  // This record starts from the built-in defaults. As the parameters all hold markers, a field
  // that readIpmParameters left out would differ from the full read: ipmPrimalMaxIter, row 150,
  // would stay at 3000 instead of 1150.
  NlpParameters ipmOnly;
  readIpmParameters(set, ipmOnly);
  EXPECT_EQ(ipmOnly.ipmConvexMethod, full.ipmConvexMethod);
  EXPECT_EQ(ipmOnly.ipmNlpMethod, full.ipmNlpMethod);
  EXPECT_EQ(ipmOnly.ipmScaleIfPossible, full.ipmScaleIfPossible);
  EXPECT_EQ(ipmOnly.ipmInnerBound, full.ipmInnerBound);
  EXPECT_EQ(ipmOnly.ipmPrimalMaxIter, full.ipmPrimalMaxIter);
  EXPECT_EQ(ipmOnly.ipmStationarityTol, full.ipmStationarityTol);
  EXPECT_EQ(ipmOnly.ipmFeasibilityTol, full.ipmFeasibilityTol);
  EXPECT_EQ(ipmOnly.ipmComplementarityTol, full.ipmComplementarityTol);
  EXPECT_EQ(ipmOnly.ipmCheckDerivativesWithFiniteDiff, full.ipmCheckDerivativesWithFiniteDiff);
  EXPECT_EQ(ipmOnly.ipmQNMemory, full.ipmQNMemory);
  EXPECT_EQ(ipmOnly.ipmForceQNPrimal, full.ipmForceQNPrimal);
}

}  // namespace nlp_parameters_test
}  // namespace vorlan
