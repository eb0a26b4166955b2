/*
 * Checks which vectors a SolverSolution allocates for given flags, what it holds before any result
 * exists, and that assignment carries every compared field. The sizes are tested for both ways of
 * passing the flags, because the two constructors lay out the record differently. One helper
 * builds a record with no field left at its default and another compares two records field by
 * field, so a field forgotten by the assignment shows up as a mismatch.
 */
#include "nonlinear/solvers/SolverSolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan::SolverSolutionTest {

struct Sizes {
  std::size_t values, variableStatus, rowValues, rowStatus, equalityDuals, inequalityDuals;
};

Sizes sizesOf(const SolverSolution& s) {
  // The values are matched to the members of Sizes by position, and all have the same type, so
  // swapping two of them would still compile.
  return {s.values.size(),    s.variableStatus.size(), s.rowValues.size(),
          s.rowStatus.size(), s.equalityDuals.size(),  s.inequalityDuals.size()};
}

TEST(SolverSolutionTest, ConstructionSizesByTheTwoFlags) {
  // withStatus has an effect only together with withDuals. With both set, the row vectors have 2 +
  // 3 = 5 entries; with withDuals alone, only the two dual vectors are filled.
  struct Row {
    bool withDuals, withStatus;
    Sizes expected;
  };
  // 4 variables, 2 equality rows, 3 inequality rows.
  const Row rows[] = {
      {false, false, {4, 0, 0, 0, 0, 0}},
      {false, true, {4, 0, 0, 0, 0, 0}},
      {true, false, {4, 0, 0, 0, 2, 3}},
      {true, true, {4, 4, 5, 5, 2, 3}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "withDuals " << r.withDuals << " withStatus " << r.withStatus);
    const SolverSolution s(4, 2, 3, r.withDuals, r.withStatus);
    const Sizes got = sizesOf(s);
    EXPECT_EQ(got.values, r.expected.values);
    EXPECT_EQ(got.variableStatus, r.expected.variableStatus);
    EXPECT_EQ(got.rowValues, r.expected.rowValues);
    EXPECT_EQ(got.rowStatus, r.expected.rowStatus);
    EXPECT_EQ(got.equalityDuals, r.expected.equalityDuals);
    EXPECT_EQ(got.inequalityDuals, r.expected.inequalityDuals);
    EXPECT_EQ(s.values, std::vector<double>(4, 0.0));
    // Fresh status entries hold 5, not 0. Where the vector is empty the loop checks nothing, so
    // the size checks above are needed too.
    for (std::uint8_t code : s.variableStatus) EXPECT_EQ(code, 5);
    for (std::uint8_t code : s.rowStatus) EXPECT_EQ(code, 5);
    EXPECT_TRUE(s.rowAuxiliary.empty());
    EXPECT_TRUE(s.rowFlags.empty());
    EXPECT_TRUE(s.extraValues.empty());
  }
}

TEST(SolverSolutionTest, FreshRecordHasNoResult) {
  const SolverSolution built(3, 1, 1, true, true);
  const SolverSolution empty;
  for (const SolverSolution* s : {&built, &empty}) {
    EXPECT_EQ(s->objective, INFINITY);
    EXPECT_EQ(s->primalBound, INFINITY);
    // The bounds start as the widest interval, from minus to plus infinity, which claims nothing
    // about the optimum.
    EXPECT_EQ(s->dualBound, -INFINITY);
    EXPECT_EQ(s->status, 0);
    EXPECT_STREQ(solverStatusName(s->status), "FAIL");
    EXPECT_EQ(s->iterations, 0);
    for (std::int64_t word : s->counters) EXPECT_EQ(word, 0);
  }
  EXPECT_TRUE(empty.values.empty());
  EXPECT_TRUE(empty.rowValues.empty());
  EXPECT_EQ(sizeof(built.counters) / sizeof(built.counters[0]), 14u);
}

SolverSolution filled() {
  SolverSolution s(2, 1, 1, true, true);
  s.values = {1.5, -2.0};
  s.variableStatus = {1, 2};
  s.rowValues = {3.0, 4.0};
  s.rowAuxiliary = {0.25};
  s.rowStatus = {0, 1};
  s.rowFlags = {9};
  s.objective = 7.0;
  s.primalBound = 7.5;
  s.dualBound = 6.0;
  s.equalityDuals = {0.5};
  s.inequalityDuals = {-0.5};
  s.extraValues = {42.0};
  s.status = 2;
  s.iterations = 17;
  // A different value in each word exposes words that are dropped or swapped by a copy.
  for (std::size_t w = 0; w < kSolverCounterWords; ++w) s.counters[w] = static_cast<std::int64_t>(100 + w);
  return s;
}

void expectEqual(const SolverSolution& a, const SolverSolution& b) {
  EXPECT_EQ(a.values, b.values);
  EXPECT_EQ(a.variableStatus, b.variableStatus);
  EXPECT_EQ(a.rowValues, b.rowValues);
  EXPECT_EQ(a.rowAuxiliary, b.rowAuxiliary);
  EXPECT_EQ(a.rowStatus, b.rowStatus);
  EXPECT_EQ(a.rowFlags, b.rowFlags);
  EXPECT_EQ(a.objective, b.objective);
  EXPECT_EQ(a.primalBound, b.primalBound);
  EXPECT_EQ(a.dualBound, b.dualBound);
  EXPECT_EQ(a.equalityDuals, b.equalityDuals);
  EXPECT_EQ(a.inequalityDuals, b.inequalityDuals);
  EXPECT_EQ(a.extraValues, b.extraValues);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.iterations, b.iterations);
  for (std::size_t w = 0; w < kSolverCounterWords; ++w) EXPECT_EQ(a.counters[w], b.counters[w]) << "word " << w;
}

TEST(SolverSolutionTest, AssignmentCopiesEveryFieldAndSelfAssignmentChangesNothing) {
  const SolverSolution source = filled();
  // The target starts with other sizes, so the assignment must shrink values from 5 to 2 and grow
  // equalityDuals from 0 to 1.
  SolverSolution target(5, 3, 3, false, false);
  target = source;
  expectEqual(target, source);
  SolverSolution self = filled();
  SolverSolution& alias = self;
  self = alias;
  expectEqual(self, source);
}

TEST(SolverSolutionTest, InteriorPointLayoutKeepsBoundMultipliersAfterTheRowDuals) {
  // With SolverSolutionFlags the row values are present even when both flags are off, unlike with
  // the two plain booleans.
  const SolverSolution s(3, 1, 2, SolverSolutionFlags{true, true});
  EXPECT_EQ(s.values.size(), 3u);
  EXPECT_EQ(s.rowValues.size(), 3u);
  EXPECT_EQ(s.variableStatus.size(), 3u);
  EXPECT_EQ(s.rowStatus.size(), 3u);
  EXPECT_EQ(s.equalityDuals.size(), 1u);
  // Two row duals, then two multipliers for each of the three variables: 8 entries.
  EXPECT_EQ(s.inequalityDuals.size(), 2u + 2u * 3u);
  const SolverSolution bare(3, 1, 2, SolverSolutionFlags{});
  EXPECT_EQ(bare.rowValues.size(), 3u);
  EXPECT_TRUE(bare.variableStatus.empty());
  EXPECT_TRUE(bare.inequalityDuals.empty());
}

}  // namespace vorlan::SolverSolutionTest
