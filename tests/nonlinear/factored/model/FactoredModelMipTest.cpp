/*
 * Checks which models count as representable in a mixed-integer linear program, and how the model
 * creates its two lazily built indexes. The shared Model has two binaries, a general integer and a
 * float, with a linear objective and row, so it is representable until a case adds something. The
 * table test applies one change per case to a fresh model and compares two answers, one for the
 * constraints and one for the whole model. The other test follows pointers and sizes through
 * repeated ensure calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/BinaryRowIndex.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/factored/relations/UnaryRelation.h"

namespace vorlan::FactoredModelMipTest {

// x0, x1 binary; x2 integer in [-3, 5]; x3 float in [-2, 2]; a linear
// objective and one linear row.
struct Model {
  NlpParameters parameters;
  FactoredModel model{parameters};
  Model() {
    model.addIntVariable(0.0, 1.0);
    model.addIntVariable(0.0, 1.0);
    model.addIntVariable(-3.0, 5.0);
    model.addFloatVariable(-2.0, 2.0);
    QuadraticExpression objective;
    objective.linearTerms = {{0, 1.0}, {3, -1.0}};
    model.objective = SparseQuadraticFunction(objective);
    model.addLinearIneq(LinearExpression{{{0, 1.0}, {2, 2.0}}, -4.0});
  }
};

// The two answers differ where the objective is quadratic: relationsAreMipRepresentable ignores
// the objective, while isMipRepresentable also requires it to be linear. Quadratic rows make both
// false.
struct MipCase {
  const char* name;
  std::function<void(FactoredModel&)> add;
  bool relations;  // relationsAreMipRepresentable
  bool model;      // isMipRepresentable
};

TEST(FactoredModelMipTest, MipRepresentableTable) {
  const auto minOf = [](FactoredModel& m) {
    MinRelation r(3, {2, 0});
    m.addMinRelation(r);
  };
  const auto maxOf = [](FactoredModel& m) {
    MaxRelation r(3, {2, 1}, 0.5);
    m.addMaxRelation(r);
  };
  // Replaces the linear objective of the shared model by x0 + x3^2, which leaves the constraints
  // as they were.
  const auto squareObjective = [](FactoredModel& m) {
    QuadraticExpression objective;
    objective.linearTerms = {{0, 1.0}};
    objective.quadraticTerms = {{3, 3, 1.0}};
    m.objective = SparseQuadraticFunction(objective);
  };
  const MipCase cases[] = {
      {"linear rows only", [](FactoredModel&) {}, true, true},
      {"linear equality", [](FactoredModel& m) { m.addLinearEq2(1.0, 2, -1.0, 3, 0.0); }, true, true},
      {"min, max, abs and comparison",
       [&](FactoredModel& m) {
         minOf(m);
         maxOf(m);
         m.addAbsRelation(3, 2);
         m.addComparisonRelation(1, 2, ComparisonRelation::kGreaterEqual, 2.0);
       },
       true, true},
      {"binary times integer", [](FactoredModel& m) { m.addBilinearRelation(3, 0, 2); }, true, true},
      {"float times binary", [](FactoredModel& m) { m.addBilinearRelation(2, 3, 1); }, true, true},
      {"integer times float", [](FactoredModel& m) { m.addBilinearRelation(0, 2, 3); }, false, false},
      {"a fixed factor is not binary",
       [](FactoredModel& m) {
         // With both bounds at 0, x1 no longer counts as a binary, and the other factor x2 is a
         // general integer, so the product has no binary factor left.
         m.domain.upperBounds[1] = 0.0;
         m.addBilinearRelation(3, 1, 2);
       },
       false, false},
      {"quadratic objective term", squareObjective, true, false},
      {"quadratic objective term and relations",
       [&](FactoredModel& m) {
         minOf(m);
         m.addAbsRelation(3, 2);
         squareObjective(m);
       },
       true, false},
      {"exp relation", [](FactoredModel& m) { m.addUnaryRelation(3, 2, UnaryKind::Exp); }, false, false},
      {"square relation", [](FactoredModel& m) { m.addUnaryRelation(3, 2, UnaryKind::Square); }, false, false},
      {"product relation", [](FactoredModel& m) { m.addProductRelation(2, 3, 1.0); }, false, false},
      {"odd power relation", [](FactoredModel& m) { m.addOddPowerRelation(3, 2, 1); }, false, false},
      {"trigonometric relation", [](FactoredModel& m) { m.addTrigoRelation(3, 2, 0); }, false, false},
      {"quadratic equality",
       [](FactoredModel& m) {
         QuadraticExpression q;
         q.quadraticTerms = {{2, 3, 1.0}};
         q.constant = -1.0;
         m.addQuadraticEq(q);
       },
       false, false},
      {"quadratic inequality",
       [](FactoredModel& m) {
         QuadraticExpression q;
         // Both factors are binary, yet the row is rejected: a product with a binary factor is
         // accepted as a bilinear relation, not as a term of a quadratic row.
         q.quadraticTerms = {{0, 1, 1.0}};
         q.constant = -1.0;
         m.addQuadraticIneq(q, false);
       },
       false, false},
  };
  for (const MipCase& c : cases) {
    Model m;
    c.add(m.model);
    EXPECT_EQ(m.model.relationsAreMipRepresentable(), c.relations) << c.name;
    EXPECT_EQ(m.model.isMipRepresentable(), c.model) << c.name;
  }
}

// Both indexes are built on the first call only, and an existing one is
// kept even after the rows changed.
TEST(FactoredModelMipTest, EnsureBuildsEachIndexOnce) {
  Model m;
  // x0 + x1 <= 1: a clique; x0 - x2 <= 0 links a binary to x2.
  m.model.addLinearIneq2(1.0, 0, 1.0, 1, -1.0);
  m.model.addLinearIneq2(1.0, 0, -1.0, 2, 0.0);
  // Rebuilding the other indices leaves these two unset; they appear when an ensure method asks
  // for them.
  m.model.rebuildIndices();
  EXPECT_EQ(m.model.binaryRowIndex, nullptr);
  EXPECT_EQ(m.model.implicationTable, nullptr);

  m.model.ensureLinearIndex();
  ASSERT_NE(m.model.binaryRowIndex, nullptr);
  const BinaryRowIndex* index = m.model.binaryRowIndex.get();
  // The size is kept as well as the address, because an index refilled in place would still have
  // the same address.
  const std::size_t cliques = index->rows.size();
  EXPECT_EQ(cliques, 1u);
  m.model.addLinearIneq2(1.0, 1, 1.0, 0, -1.0);
  m.model.ensureLinearIndex();
  EXPECT_EQ(m.model.binaryRowIndex.get(), index);
  EXPECT_EQ(m.model.binaryRowIndex->rows.size(), cliques);

  m.model.ensureImpliedBoundIndex();
  ASSERT_NE(m.model.implicationTable, nullptr);
  const ImplicationTable* table = m.model.implicationTable.get();
  // x0 + 2 x2 <= 4 gives x2 <= 1.5 for x0 = 1 and x2 <= 2 for x0 = 0;
  // x0 - x2 <= 0 gives x2 >= 1, resp. x2 >= 0.
  ASSERT_EQ(table->oneEntries.size(), 2u);
  // One entry for each value of the binary and each row linking it to x2, in row order, so the
  // constructor's row comes first. The rows over x0 and x1 alone add none. The bound 1.5 stays
  // unrounded although x2 is an integer.
  ASSERT_EQ(table->zeroEntries.size(), 2u);
  EXPECT_EQ(table->oneEntries[0].other, 2u);
  EXPECT_EQ(table->oneEntries[0].upper, 1.5);
  EXPECT_EQ(table->zeroEntries[0].upper, 2.0);
  EXPECT_EQ(table->oneEntries[1].lower, 1.0);
  EXPECT_EQ(table->zeroEntries[1].lower, 0.0);
  m.model.ensureImpliedBoundIndex();
  EXPECT_EQ(m.model.implicationTable.get(), table);

  // Dropped, the next call builds afresh and sees the third row.
  m.model.binaryRowIndex.reset();
  // Two rows now, because the repeated clique over x0 and x1 is kept as a row of its own. The test
  // compares sizes and not addresses here, since a new index may be allocated where the old one
  // was.
  m.model.ensureLinearIndex();
  ASSERT_NE(m.model.binaryRowIndex, nullptr);
  EXPECT_EQ(m.model.binaryRowIndex->rows.size(), 2u);
}

}  // namespace vorlan::FactoredModelMipTest
