/*
 * Checks the lookup structures that a FactoredModel derives from its rows and relations:
 * integrality flags, occurrence lists, lock counts, the binary row index, the implication table
 * and the prepared form and curvature of quadratic functions. Random tests build a model, run the
 * build steps and compare the result with a slow recount or with row values at sample points,
 * while small hand-made models pin exact results and edge cases. The recounts read the rows as
 * they stand after building, because building sorts relations and fills in the variable lists of
 * quadratic functions. Random instances also carry a text form, which is printed when a check
 * fails.
 */
#include "nonlinear/factored/model/FactoredModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/BinaryRowIndex.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/hooks/StopCallback.h"

namespace vorlan {
namespace factored_model_indexes_test {

using Occurrences = std::vector<FactoredModel::RowOccurrence>;

// The pair binds a quadratic row to its function part by reference, without a copy. The const
// overload serves the recounts; the other lets a test write fields such as eigenvaluesKnown
// straight into the model. Adding rows can move the vector's storage, so the reference should not
// be kept across an add.
const SparseQuadraticFunction& functionOf(const SparseQuadraticConstraint& row) { return row; }
SparseQuadraticFunction& functionOf(SparseQuadraticConstraint& row) { return row; }

// A model with its parameter record.
struct Fixture {
  // Must stay above model: members are initialised in declaration order, and model's initialiser
  // takes parameters.
  NlpParameters parameters;
  FactoredModel model{parameters};
};

// ---------------------------------------------------------------------------
// Random models and a recount of every index from the rows' own term lists.

struct RandomModel {
  // Held through a pointer so that the model keeps its address when the RandomModel is returned or
  // moved.
  std::unique_ptr<Fixture> fixture = std::make_unique<Fixture>();
  std::string text;  // the instance, printed on failure
};

// Draws a small instance from rng and writes its text along the way. Every choice comes from rng,
// so adding, removing or reordering a draw changes all later instances of the same seed. The
// standard does not fix the algorithm of uniform_int_distribution, so one seed may also give other
// instances with another standard library; go by the printed text rather than by the round number.
RandomModel randomModel(std::mt19937_64& rng) {
  RandomModel r;
  FactoredModel& m = r.fixture->model;
  std::ostringstream out;
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // At least one variable, otherwise variable() below would ask for a number in the empty range 0
  // to -1.
  const std::uint64_t n = static_cast<std::uint64_t>(pick(1, 7));
  for (std::uint64_t v = 0; v < n; ++v) {
    switch (pick(0, 2)) {
      case 0:
        m.addIntVariable(0, 1);
        out << "x" << v << " binary\n";
        break;
      case 1:
        m.addIntVariable(-3, 5);
        out << "x" << v << " integer [-3, 5]\n";
        break;
      default:
        m.addFloatVariable(-2.5, 4);
        out << "x" << v << " float [-2.5, 4]\n";
        break;
    }
  }
  const double coefficients[] = {1, -1, 2, -3, 0.5, -1.25, 4};
  // The upper limit 6 is the last position of the seven-element array above, so both have to
  // change together.
  auto coefficient = [&] { return coefficients[pick(0, 6)]; };
  auto variable = [&] { return static_cast<std::uint64_t>(pick(0, static_cast<int>(n) - 1)); };
  // Terms are drawn independently, so one variable may come up several times in an expression, as
  // in 2*x0 - 1*x0. Nothing is merged here.
  auto linear = [&](const char* kind) {
    LinearExpression e;
    const int terms = pick(1, 4);
    for (int t = 0; t < terms; ++t) e.terms.push_back({variable(), coefficient()});
    // Half of the rows get the constant 0.75. It makes the right-hand side fractional, which must
    // not influence the integrality flags.
    e.constant = pick(0, 1) == 0 ? pick(-4, 4) : 0.75;
    out << kind;
    for (const auto& t : e.terms) out << " " << t.coefficient << "*x" << t.variable;
    out << " + " << e.constant << "\n";
    return e;
  };
  auto quadratic = [&](const char* kind) {
    QuadraticExpression e;
    const int linearTerms = pick(0, 3);
    for (int t = 0; t < linearTerms; ++t) e.addTerm(variable(), coefficient());
    const int quadraticTerms = pick(1, 3);
    for (int t = 0; t < quadraticTerms; ++t) e.addQuadraticTerm(coefficient(), variable(), variable());
    e.constant = pick(-3, 3);
    // Normalising comes before the printing loops, so the text shows the terms as they enter the
    // model and not as they were drawn.
    e.normalize();
    out << kind;
    for (const auto& t : e.linearTerms) out << " " << t.coefficient << "*x" << t.variable;
    for (const auto& t : e.quadraticTerms) out << " " << t.coefficient << "*x" << t.i << "*x" << t.j;
    out << " + " << e.constant << "\n";
    return e;
  };
  // The number of rows is drawn once, in the loop's initialiser, and then counted down. A draw of
  // 0 leaves the list empty, which the index builders have to cope with too.
  for (int k = pick(0, 4); k > 0; --k) m.addLinearEq(linear("eq"));
  for (int k = pick(0, 4); k > 0; --k) m.addLinearIneq(linear("ineq"));
  for (int k = pick(0, 2); k > 0; --k) m.addQuadraticEq(quadratic("quadratic eq"));
  for (int k = pick(0, 2); k > 0; --k) m.addQuadraticIneq(quadratic("quadratic ineq"), false);
  // In about half of the instances the objective stays as constructed, so objectiveTermIndex is
  // also tested on a function into which no terms were put.
  if (pick(0, 1) == 1) m.objective = SparseQuadraticFunction(quadratic("objective"));
  // Relations of every kind, a variable possibly twice in one of them.
  for (int k = pick(0, 10); k > 0; --k) {
    const std::uint64_t x = variable(), y = variable(), z = variable();
    // One of -1, -0.5, 0, 0.5 and 1, all exact in binary, so equal draws give equal sort keys.
    const double c = pick(-2, 2) * 0.5;
    switch (pick(0, 9)) {
      case 0: {
        MinRelation lowest(z, {x, y});
        m.addMinRelation(lowest);
        break;
      }
      case 1: {
        // The result z is passed as an operand as well, so one relation names the same variable
        // more than once.
        MaxRelation highest(z, {y, x, z}, c);
        m.addMaxRelation(highest);
        break;
      }
      case 2:
        m.piecewiseRelations.emplace_back(y, x, std::vector<double>{0, 1}, std::vector<double>{c, 1});
        break;
      case 3:
        m.addComparisonRelation(y, x, static_cast<std::uint16_t>(pick(0, 2)), c);
        break;
      case 4:
        m.addAbsRelation(y, x);
        break;
      case 5:
        if (pick(0, 1) == 0) {
          m.addUnaryRelation(y, x, static_cast<UnaryKind>(pick(0, 3)));
        } else {
          m.addPowerRelation(y, x, pick(0, 1) == 0 ? 2.5 : -1.0);
        }
        break;
      case 6:
        m.addTrigoRelation(y, x, static_cast<std::int16_t>(pick(0, 2)));
        break;
      case 7:
        m.addOddPowerRelation(y, x, static_cast<std::uint64_t>(pick(0, 2)));
        break;
      case 8:
        m.addProductRelation(x, y, c);
        break;
      default:
        m.addBilinearRelation(z, x, y);
    }
  }
  // The relations are printed in the order they were added. Since indexRelations sorts several of
  // the lists later, a relation position reported by a failing check need not match the position
  // in this text.
  m.visitRelationKinds([&out](const auto& kind) {
    for (const auto& relation : kind) out << relation.toString() << "\n";
  });
  r.text = out.str();
  return r;
}

// NaN is not integral, as it differs from itself, while an infinity is. A value such as 0.5 rounds
// to 0 and is rejected.
bool integral(double a) { return a == std::nearbyint(a); }

// Gives the (row, position) pairs of v, by row and then by position. A variable that a row lists
// twice gets two entries: with row 1 holding indices {2, 0, 2}, x2 yields (1, 0) and (1, 2).
template <class Row>
Occurrences recountLinear(const std::vector<Row>& rows, std::uint64_t v) {
  Occurrences list;
  for (std::uint64_t i = 0; i < rows.size(); ++i) {
    for (std::uint64_t j = 0; j < rows[i].indices.size(); ++j) {
      if (rows[i].indices[j] == v) list.emplace_back(i, j);
    }
  }
  return list;
}

// Looks at both factors, so x0*x1 counts for x0 and for x1. A square is found through its first
// factor.
bool inQuadraticTerm(const SparseQuadraticFunction& f, std::uint64_t v) {
  for (std::uint64_t t = 0; t < f.quadFirst.size(); ++t) {
    if (f.quadFirst[t] == v || f.quadSecond[t] == v) return true;
  }
  return false;
}

// Works from the term lists and not from f.variables, since f.variables is itself one of the
// results under test.
bool readsVariable(const SparseQuadraticFunction& f, std::uint64_t v) {
  return inQuadraticTerm(f, v) ||
         std::find(f.linearVariables.begin(), f.linearVariables.end(), v) != f.linearVariables.end();
}

// The quadratic lists hold, in row order, one entry per row that reads v,
// naming a position of v in that row's variable list.
template <class Row>
void checkQuadraticOccurrences(const std::vector<Row>& rows, const std::vector<Occurrences>& lists,
                               const std::vector<bool>& linearOnly, std::uint64_t v, const std::string& text) {
  // The positions come from f.variables, so the functions must have been prepared before this
  // check. On an unprepared function that reads v, no position would be found and the expected
  // list would miss the row.
  Occurrences expected;
  bool quadratic = false;
  for (std::uint64_t i = 0; i < rows.size(); ++i) {
    const SparseQuadraticFunction& f = functionOf(rows[i]);
    if (!readsVariable(f, v)) continue;
    // Gathered over all rows: one quadratic term anywhere is enough to clear linearOnly[v]. A
    // variable that none of the rows reads keeps the flag true.
    quadratic = quadratic || inQuadraticTerm(f, v);
    for (std::uint64_t j = 0; j < f.variables.size(); ++j) {
      if (f.variables[j] == v) expected.emplace_back(i, j);
    }
  }
  EXPECT_EQ(lists[v], expected) << "x" << v << "\n" << text;
  EXPECT_EQ(linearOnly[v], !quadratic) << "x" << v << "\n" << text;
  for (const auto& [i, j] : lists[v]) {
    // A prepared function lists the variables of its quadratic terms first, then those that are
    // only linear. With variables {1, 3, 0} and nbQuadraticVariables 2, positions 0 and 1 are
    // quadratic and position 2 is linear.
    EXPECT_EQ(j < functionOf(rows[i]).nbQuadraticVariables, inQuadraticTerm(functionOf(rows[i]), v))
        << "x" << v << " row " << i << "\n" << text;
  }
}

// True when the terms can only sum to an integer at integer points: integer variables with
// integral coefficients throughout. The constant is left out on purpose, and a row without terms
// counts as integral.
template <class Row>
bool linearIntegral(const Row& row, const FactoredDomain& domain) {
  for (std::uint64_t t = 0; t < row.indices.size(); ++t) {
    if (!domain.integer[row.indices[t]] || !integral(row.coefficients[t])) return false;
  }
  return true;
}

// The same rule with products added: a quadratic term needs two integer factors and an integral
// coefficient. One float factor is enough to fail the whole function.
bool quadraticIntegral(const SparseQuadraticFunction& f, const FactoredDomain& domain) {
  for (std::uint64_t t = 0; t < f.linearVariables.size(); ++t) {
    if (!domain.integer[f.linearVariables[t]] || !integral(f.linearCoefficients[t])) return false;
  }
  for (std::uint64_t t = 0; t < f.quadFirst.size(); ++t) {
    if (!domain.integer[f.quadFirst[t]] || !domain.integer[f.quadSecond[t]] || !integral(f.quadCoefficients[t])) {
      return false;
    }
  }
  return true;
}

// The relation index recounted kind by kind in the visiting order, each
// relation's variables in their listing order.
std::vector<FactoredModel::RelationOccurrence> recountRelations(const FactoredModel& m, std::uint64_t v) {
  // Call this only after indexRelations, because i is a position in the sorted lists. The blocks
  // below run in the order of the expected entries, 4, 5, 6, 9, 7, 0, 1, 2, 8, 3, which is not
  // numeric; moving a block changes the expected list of a variable that occurs in both kinds.
  std::vector<FactoredModel::RelationOccurrence> list;
  // Adds one entry per mention of v, so a relation that names v twice gives two equal entries.
  // Entries of one relation are equal, so the order of variables within a relation does not show
  // in the result; only the number of mentions does.
  auto scan = [&](std::int16_t code, std::uint64_t i, std::vector<std::uint64_t> variables) {
    for (const std::uint64_t w : variables) {
      if (w == v) list.emplace_back(code, i);
    }
  };
  // Min and max relations have a variable number of operands, so their variables are collected in
  // a list first. The result counts as a mention like the operands do.
  for (std::uint64_t i = 0; i < m.minRelations.size(); ++i) {
    std::vector<std::uint64_t> variables{m.minRelations[i].result};
    for (const std::uint64_t w : m.minRelations[i].operands) variables.push_back(w);
    scan(4, i, variables);
  }
  for (std::uint64_t i = 0; i < m.maxRelations.size(); ++i) {
    std::vector<std::uint64_t> variables{m.maxRelations[i].result};
    for (const std::uint64_t w : m.maxRelations[i].operands) variables.push_back(w);
    scan(5, i, variables);
  }
  for (std::uint64_t i = 0; i < m.piecewiseRelations.size(); ++i) {
    scan(6, i, {m.piecewiseRelations[i].argument, m.piecewiseRelations[i].result});
  }
  for (std::uint64_t i = 0; i < m.comparisonRelations.size(); ++i) {
    scan(9, i, {m.comparisonRelations[i].argument, m.comparisonRelations[i].result});
  }
  for (std::uint64_t i = 0; i < m.absRelations.size(); ++i) {
    scan(7, i, {m.absRelations[i].argument, m.absRelations[i].result});
  }
  for (std::uint64_t i = 0; i < m.unaryRelations.size(); ++i) {
    scan(0, i, {m.unaryRelations[i].argument, m.unaryRelations[i].result});
  }
  for (std::uint64_t i = 0; i < m.trigoRelations.size(); ++i) {
    scan(1, i, {m.trigoRelations[i].argument, m.trigoRelations[i].result});
  }
  for (std::uint64_t i = 0; i < m.oddPowerRelations.size(); ++i) {
    scan(2, i, {m.oddPowerRelations[i].argument, m.oddPowerRelations[i].result});
  }
  for (std::uint64_t i = 0; i < m.productRelations.size(); ++i) {
    scan(8, i, {m.productRelations[i].argument, m.productRelations[i].result});
  }
  for (std::uint64_t i = 0; i < m.bilinearRelations.size(); ++i) {
    scan(3, i, {m.bilinearRelations[i].factor1, m.bilinearRelations[i].factor2, m.bilinearRelations[i].result});
  }
  return list;
}

// Whether consecutive relations are in ascending key order.
template <class Relation, class Key>
bool sortedBy(const std::vector<Relation>& relations, Key key) {
  // Starts at 1 so that i - 1 stays in range; lists with no or one relation are sorted. Only a
  // strictly smaller successor fails, so equal keys may stand next to each other.
  for (std::size_t i = 1; i < relations.size(); ++i) {
    if (key(relations[i]) < key(relations[i - 1])) return false;
  }
  return true;
}

// Keys compare lexicographically: the argument (or first factor) decides, and the later parts
// break ties. Min, max and piecewise relations are not checked for order here.
void checkRelationOrder(const FactoredModel& m, const std::string& text) {
  EXPECT_TRUE(sortedBy(m.unaryRelations, [](const UnaryRelation& r) {
    return std::tuple(r.argument, r.kind, r.exponent);
  })) << text;
  EXPECT_TRUE(sortedBy(m.trigoRelations, [](const TrigoRelation& r) { return std::pair(r.argument, r.kind); }))
      << text;
  EXPECT_TRUE(sortedBy(m.productRelations, [](const ProductRelation& r) { return r.argument; })) << text;
  EXPECT_TRUE(sortedBy(m.oddPowerRelations, [](const OddPowerRelation& r) {
    return std::pair(r.argument, r.halfExponent);
  })) << text;
  EXPECT_TRUE(sortedBy(m.bilinearRelations, [](const BilinearRelation& r) {
    return std::pair(r.factor1, r.factor2);
  })) << text;
  EXPECT_TRUE(sortedBy(m.comparisonRelations, [](const ComparisonRelation& r) {
    return std::tuple(r.argument, r.kind, r.threshold);
  })) << text;
  EXPECT_TRUE(sortedBy(m.absRelations, [](const AbsRelation& r) { return r.argument; })) << text;
}

// Runs the build steps one by one, without the two binary indexes and the curvatures. Preparing
// comes first because the quadratic occurrence lists and objectiveTermIndex hold positions in each
// function's variables, which preparation lays out.
void buildIndexes(FactoredModel& m) {
  m.prepareQuadraticFunctions();
  m.computeIntegralLinearEqs();
  m.computeIntegralLinearIneqs();
  m.computeIntegralQuadraticEqs();
  m.computeIntegralQuadraticIneqs();
  m.buildLinearOccurrences();
  m.buildQuadraticOccurrences();
  m.indexObjectiveTerms();
  m.indexRelations();
}

// Rounds rotate through three ways of building: once by separate steps, twice by separate steps,
// and through finalize(). All three must give indexes that agree with the same recounts. Size
// checks are ASSERTs, which end the test before a loop could index past the end of a short list.
TEST(FactoredModelIndexesTest, IndexesMatchRecountOnRandomModels) {
  std::mt19937_64 rng(6304);
  for (int round = 0; round < 400; ++round) {
    RandomModel r = randomModel(rng);
    FactoredModel& m = r.fixture->model;
    const std::string& text = r.text;
    if (round % 3 == 2) {
      // Through the model's own rebuild, which adds the two binary indexes.
      m.finalize();
      // Checked with ASSERT because the table pointer is dereferenced right below.
      ASSERT_NE(m.binaryRowIndex, nullptr) << text;
      ASSERT_NE(m.implicationTable, nullptr) << text;
      EXPECT_EQ(m.implicationTable->oneOffsets.size(), m.nbVariables + 1) << text;
      // Has to hold for instances without a drawn objective as well.
      EXPECT_TRUE(m.objective.eigenvaluesKnown) << text;
    } else {
      buildIndexes(m);
      // Twice: a rebuild starts from scratch.
      if (round % 3 == 1) buildIndexes(m);
    }
    // A vector of the wrong length would make the element checks below read out of range, so the
    // length is settled first. The same pattern repeats for the other three row kinds.
    ASSERT_EQ(m.integralLinearEqs.size(), m.linearEqs.size()) << text;
    for (std::uint64_t i = 0; i < m.linearEqs.size(); ++i) {
      EXPECT_EQ(m.integralLinearEqs[i], linearIntegral(m.linearEqs[i], m.domain)) << "eq " << i << "\n" << text;
    }
    ASSERT_EQ(m.integralLinearIneqs.size(), m.linearIneqs.size()) << text;
    for (std::uint64_t i = 0; i < m.linearIneqs.size(); ++i) {
      EXPECT_EQ(m.integralLinearIneqs[i], linearIntegral(m.linearIneqs[i], m.domain)) << "ineq " << i << "\n" << text;
    }
    ASSERT_EQ(m.integralQuadraticEqs.size(), m.quadraticEqs.size()) << text;
    for (std::uint64_t i = 0; i < m.quadraticEqs.size(); ++i) {
      EXPECT_EQ(m.integralQuadraticEqs[i], quadraticIntegral(functionOf(m.quadraticEqs[i]), m.domain)) << text;
    }
    ASSERT_EQ(m.integralQuadraticIneqs.size(), m.quadraticIneqs.size()) << text;
    for (std::uint64_t i = 0; i < m.quadraticIneqs.size(); ++i) {
      EXPECT_EQ(m.integralQuadraticIneqs[i], quadraticIntegral(functionOf(m.quadraticIneqs[i]), m.domain)) << text;
    }
    ASSERT_EQ(m.linearEqOccurrences.size(), m.nbVariables) << text;
    ASSERT_EQ(m.linearIneqOccurrences.size(), m.nbVariables) << text;
    ASSERT_EQ(m.quadraticEqOccurrences.size(), m.nbVariables) << text;
    ASSERT_EQ(m.quadraticIneqOccurrences.size(), m.nbVariables) << text;
    ASSERT_EQ(m.objectiveTermIndex.size(), m.nbVariables) << text;
    ASSERT_EQ(m.relationOccurrences.size(), m.nbVariables) << text;
    checkRelationOrder(m, text);
    // Counted once per model, since the result covers all variables: first holds the down locks
    // and second the up locks.
    const FactoredModel::LockCounts locks = m.countLocks();
    for (std::uint64_t v = 0; v < m.nbVariables; ++v) {
      EXPECT_EQ(m.linearEqOccurrences[v], recountLinear(m.linearEqs, v)) << "x" << v << "\n" << text;
      EXPECT_EQ(m.linearIneqOccurrences[v], recountLinear(m.linearIneqs, v)) << "x" << v << "\n" << text;
      checkQuadraticOccurrences(m.quadraticEqs, m.quadraticEqOccurrences, m.linearInQuadraticEqs, v, text);
      checkQuadraticOccurrences(m.quadraticIneqs, m.quadraticIneqOccurrences, m.linearInQuadraticIneqs, v, text);
      EXPECT_EQ(m.relationOccurrences[v], recountRelations(m, v)) << "x" << v << "\n" << text;
      if (readsVariable(m.objective, v)) {
        // The marker for an absent variable is far beyond the end of objective.variables, so it
        // has to be ruled out before the stored position is used as an index.
        ASSERT_NE(m.objectiveTermIndex[v], FactoredModel::kAbsentIndex) << "x" << v << "\n" << text;
        EXPECT_EQ(m.objective.variables[static_cast<std::uint64_t>(m.objectiveTermIndex[v])], v) << text;
      } else {
        // The marker is written as a number here, so a change of its value fails this check, which
        // a comparison with the named constant would not notice.
        EXPECT_EQ(m.objectiveTermIndex[v], 4294967295) << "x" << v << "\n" << text;
      }
      std::int32_t down = 0;
      std::int32_t up = 0;
      for (const auto& row : m.linearEqs) {
        // An equality blocks a move in either direction, so each mention of v adds one down lock
        // and one up lock, whatever its coefficient.
        down += static_cast<std::int32_t>(std::count(row.indices.begin(), row.indices.end(), v));
      }
      // Copied between the two loops: up takes over the equality locks, and from here on the
      // inequalities change the two counts separately.
      up = down;
      for (const auto& row : m.linearIneqs) {
        for (std::uint64_t t = 0; t < row.indices.size(); ++t) {
          if (row.indices[t] != v) continue;
          // In a row "activity <= 0", raising a variable with a positive coefficient works against
          // the row, which is an up lock; with a negative coefficient, lowering it does. A zero or
          // NaN coefficient fails both comparisons and adds nothing.
          up += row.coefficients[t] > 0 ? 1 : 0;
          down += row.coefficients[t] < 0 ? 1 : 0;
        }
      }
      EXPECT_EQ(locks.first[v], down) << "x" << v << "\n" << text;
      EXPECT_EQ(locks.second[v], up) << "x" << v << "\n" << text;
    }
  }
}

TEST(FactoredModelIndexesTest, IntegralityIgnoresTheConstant) {
  Fixture f;
  FactoredModel& m = f.model;
  const std::uint64_t x = m.addIntVariable(-5, 5);
  const std::uint64_t y = m.addIntVariable(-5, 5);
  const std::uint64_t z = m.addFloatVariable(-5, 5);
  m.addLinearEq2(2, x, -3, y, 0.5);   // integral activity, fractional right-hand side
  m.addLinearEq2(2, x, 1, z, 0);      // a continuous variable
  m.addLinearIneq2(0.5, x, 1, y, 0);  // a fractional coefficient
  QuadraticExpression q;
  q.addQuadraticTerm(2, x, y);
  q.addTerm(y, -1);
  q.constant = 0.25;
  m.addQuadraticIneq(q, false);
  m.computeIntegralLinearEqs();
  m.computeIntegralLinearIneqs();
  m.computeIntegralQuadraticEqs();
  m.computeIntegralQuadraticIneqs();
  EXPECT_EQ(m.integralLinearEqs, (std::vector<bool>{true, false}));
  EXPECT_EQ(m.integralLinearIneqs, (std::vector<bool>{false}));
  // No quadratic equality was added, so the flag vector must be empty too.
  EXPECT_TRUE(m.integralQuadraticEqs.empty());
  EXPECT_EQ(m.integralQuadraticIneqs, (std::vector<bool>{true}));
}

// ---------------------------------------------------------------------------
// Binary row index.

struct BinaryRowCase {
  const char* name;
  // Chooses both the list the row goes to and its sense: true builds "<= 0", false builds "= 0".
  bool inequality;
  std::vector<double> coefficients;  // on x1, x2, ... (x0 is a float)
  double constant;
  // When false, no binary row may come out of the case, and the two fields below are not looked
  // at.
  bool expectRow;
  // True means that at most one literal may hold, false that exactly one must.
  bool atMostOne;
  // Each literal is a variable and a complement flag. {2, true} holds when x2 is 0.
  std::vector<BinaryLiteral> literals;
};

TEST(FactoredModelIndexesTest, BinaryRowsFromRowsOfBinaryLiterals) {
  // A row qualifies when it can be rewritten as a sum of literals that is at most 1 or exactly 1.
  // x1 - x2 <= 0 becomes x1 + (1 - x2) <= 1, so x2 is complemented. x1 + x2 + x3 = 2 becomes (1 -
  // x1) + (1 - x2) + (1 - x3) = 1, so all three are. With x1 + x2 + x3 <= 0 or = 3 neither form
  // fits, and the row is left out.
  const std::vector<BinaryRowCase> cases = {
      {"x1 + x2 + x3 - 1 <= 0", true, {1, 1, 1}, -1, true, true, {{1, false}, {2, false}, {3, false}}},
      {"x1 - x2 <= 0", true, {1, -1}, 0, true, true, {{1, false}, {2, true}}},
      {"x1 + x2 + x3 <= 0", true, {1, 1, 1}, 0, false, false, {}},
      {"x1 + x2 + x3 - 1 = 0", false, {1, 1, 1}, -1, true, false, {{1, false}, {2, false}, {3, false}}},
      {"x1 + x2 + x3 - 2 = 0", false, {1, 1, 1}, -2, true, false, {{1, true}, {2, true}, {3, true}}},
      {"x1 - x2 = 0", false, {1, -1}, 0, true, false, {{1, false}, {2, true}}},
      {"x1 + x2 + x3 - 3 = 0, all true", false, {1, 1, 1}, -3, false, false, {}},
      {"2 x1 + x2 - 1 <= 0", true, {2, 1}, -1, false, false, {}},
      {"x1 + x4 - 1 <= 0, x4 integer [0, 2]", true, {1, 0, 0, 1}, -1, false, false, {}},
      {"x1 - 1 <= 0, one term", true, {1}, -1, false, false, {}},
  };
  for (const BinaryRowCase& c : cases) {
    Fixture f;
    FactoredModel& m = f.model;
    // The variable numbers are fixed by the order of these calls: x0 a float, x1 to x3 binary, x4
    // an integer in [0, 2]. The case table relies on them.
    m.addFloatVariable(0, 1);
    for (int v = 1; v <= 3; ++v) m.addIntVariable(0, 1);
    m.addIntVariable(0, 2);
    // A row of the same kind that never qualifies comes first, so that the
    // source index differs from the index's own row position.
    LinearExpression blocker{{{0, 1.0}, {1, 1.0}}, -1.0};
    LinearExpression e;
    for (std::uint64_t t = 0; t < c.coefficients.size(); ++t) {
      // Entry t belongs to variable t + 1, and zeros are placeholders that produce no term: {1, 0,
      // 0, 1} gives x1 + x4.
      if (c.coefficients[t] != 0) e.terms.push_back({t + 1, c.coefficients[t]});
    }
    e.constant = c.constant;
    if (c.inequality) {
      m.addLinearIneq(blocker);
      m.addLinearIneq(e);
    } else {
      m.addLinearEq(blocker);
      m.addLinearEq(e);
    }
    const std::unique_ptr<BinaryRowIndex> index = m.buildLinearIndex();
    if (!c.expectRow) {
      // Being empty also shows that the blocker row, which contains the float x0, was turned down.
      EXPECT_TRUE(index->rows.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(index->rows.size(), 1u) << c.name;
    const BinaryRow& row = *index->rows[0];
    EXPECT_EQ(row.atMostOne, c.atMostOne) << c.name;
    EXPECT_EQ(row.literals, c.literals) << c.name;
    // The blocker took position 0 of its list, so the tested row is number 1 there, although it is
    // number 0 in the index. The second part tells which list: true for linearIneqs, false for
    // linearEqs.
    EXPECT_EQ(row.source, (std::pair<std::uint64_t, bool>{1, c.inequality})) << c.name;
  }
}

// The inequality is added first, yet the row from the equality must come out as number 0. Both
// sources name row 0, each in its own list, so only the flag tells them apart.
TEST(FactoredModelIndexesTest, BinaryRowsTakeEqualitiesFirst) {
  Fixture f;
  FactoredModel& m = f.model;
  for (int v = 0; v < 3; ++v) m.addIntVariable(0, 1);
  m.addLinearIneq2(1, 0, 1, 1, -1);
  m.addLinearEq3(1, 0, 1, 1, 1, 2, -1);
  const std::unique_ptr<BinaryRowIndex> index = m.buildLinearIndex();
  ASSERT_EQ(index->rows.size(), 2u);
  EXPECT_EQ(index->rows[0]->source, (std::pair<std::uint64_t, bool>{0, false}));
  EXPECT_EQ(index->rows[1]->source, (std::pair<std::uint64_t, bool>{0, true}));
  // x0 stands uncomplemented in both binary rows, hence two entries.
  EXPECT_EQ(index->plainRows.at(0).size(), 2u);
}

// ---------------------------------------------------------------------------
// Implication table.

struct ImplicationCase {
  const char* name;
  bool binaryFirst;  // c is x0 and y is x1, or the other way round
  double l, v, g;    // l*c + v*y + g <= 0
  double yLower, yUpper;
  bool yInteger;
  bool expectEntries;
  // The range of y implied by c = 0 and by c = 1. Used only when expectEntries is true.
  double zeroLower, zeroUpper, oneLower, oneUpper;
};

// Solving l*c + v*y + g <= 0 for y bounds it from above when v > 0 and from below when v < 0; the
// other side keeps y's own bound. For 5c + y - 10 <= 0 with y in [0, 20], c = 0 gives y <= 10 and
// c = 1 gives y <= 5. For -4c - y + 2 <= 0, y >= 2 - 4c gives 2 and -2. The 0.5 expected for an
// integer y shows that implied bounds are not rounded.
TEST(FactoredModelIndexesTest, ImplicationsOfTwoVariableInequalities) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<ImplicationCase> cases = {
      {"5c + y - 10 <= 0", true, 5, 1, -10, 0, 20, false, true, 0, 10, 0, 5},
      {"5c + y - 10 <= 0, c second", false, 5, 1, -10, 0, 20, false, true, 0, 10, 0, 5},
      {"-4c - y + 2 <= 0", true, -4, -1, 2, -10, 10, false, true, 2, 10, -2, 10},
      {"c + y - 100 <= 0 implies nothing new", true, 1, 1, -100, 0, 20, false, true, 0, 20, 0, 20},
      // An expected +inf stands for y's upper bound as stored (clamped).
      {"c - 2y <= 0, y integer with infinite bounds", true, 1, -2, 0, -inf, inf, true, true, 0, inf, 0.5, inf},
      {"y binary", true, 5, 1, -10, 0, 1, true, false, 0, 0, 0, 0},
      {"y fixed", true, 5, 1, -10, 3, 3, false, false, 0, 0, 0, 0},
      {"zero coefficient on y", true, 5, 0, -10, 0, 20, false, false, 0, 0, 0, 0},
      {"infinite coefficient on c", true, inf, 1, -10, 0, 20, false, false, 0, 0, 0, 0},
      {"NaN coefficient on y", true, 5, std::nan(""), -10, 0, 20, false, false, 0, 0, 0, 0},
  };
  for (const ImplicationCase& c : cases) {
    Fixture f;
    FactoredModel& m = f.model;
    auto addY = [&] {
      return c.yInteger ? m.addIntVariable(c.yLower, c.yUpper) : m.addFloatVariable(c.yLower, c.yUpper);
    };
    std::uint64_t cv = 0;
    std::uint64_t yv = 0;
    // Only the variable numbers change with the order of creation; the row lists c first either
    // way.
    if (c.binaryFirst) {
      cv = m.addIntVariable(0, 1);
      yv = addY();
    } else {
      yv = addY();
      cv = m.addIntVariable(0, 1);
    }
    m.addLinearIneq2(c.l, cv, c.v, yv, c.g);
    // The entries of a binary variable follow the order of its occurrences, so each test here
    // builds the occurrence lists before the table.
    m.buildLinearOccurrences();
    const std::unique_ptr<ImplicationTable> table = m.buildImplicationTable();
    ASSERT_EQ(table->zeroOffsets.size(), 3u) << c.name;
    ASSERT_EQ(table->oneOffsets.size(), 3u) << c.name;
    if (!c.expectEntries) {
      EXPECT_TRUE(table->zeroEntries.empty()) << c.name;
      EXPECT_TRUE(table->oneEntries.empty()) << c.name;
      EXPECT_EQ(table->zeroOffsets, (std::vector<std::int32_t>{0, 0, 0})) << c.name;
      continue;
    }
    // The entries of variable k are those from offsets[k] up to, but not including, offsets[k +
    // 1]. With c as x0 its single entry gives {0, 1, 1}; with c as x1 it gives {0, 0, 1}.
    const std::vector<std::int32_t> offsets = c.binaryFirst ? std::vector<std::int32_t>{0, 1, 1}
                                                            : std::vector<std::int32_t>{0, 0, 1};
    EXPECT_EQ(table->zeroOffsets, offsets) << c.name;
    EXPECT_EQ(table->oneOffsets, offsets) << c.name;
    ASSERT_EQ(table->zeroEntries.size(), 1u) << c.name;
    ASSERT_EQ(table->oneEntries.size(), 1u) << c.name;
    const Implication& zero = table->zeroEntries[0];
    const Implication& one = table->oneEntries[0];
    EXPECT_EQ(zero.binary, cv) << c.name;
    EXPECT_EQ(zero.other, yv) << c.name;
    EXPECT_EQ(one.binary, cv) << c.name;
    EXPECT_EQ(one.other, yv) << c.name;
    EXPECT_EQ(zero.lower, c.zeroLower) << c.name;
    // An infinite upper bound is not stored as such in the domain, so the expected value is read
    // back from there. Finite expectations pass through unchanged.
    auto stored = [&](double e) { return std::isinf(e) ? m.domain.upperBounds[yv] : e; };
    EXPECT_EQ(zero.upper, stored(c.zeroUpper)) << c.name;
    EXPECT_EQ(one.lower, c.oneLower) << c.name;
    EXPECT_EQ(one.upper, stored(c.oneUpper)) << c.name;
  }
}

// Rows are added with c2 first, but the table goes by variable number. x0 (c0) has two entries, x1
// (y) none, x2 (c2) one and x3 (z) none, so the running offsets are 0, 2, 2, 3, 3.
TEST(FactoredModelIndexesTest, ImplicationTableGroupsEntriesByBinaryVariable) {
  Fixture f;
  FactoredModel& m = f.model;
  const std::uint64_t c0 = m.addIntVariable(0, 1);
  const std::uint64_t y = m.addFloatVariable(0, 10);
  const std::uint64_t c2 = m.addIntVariable(0, 1);
  const std::uint64_t z = m.addIntVariable(-5, 5);
  m.addLinearIneq2(4, c2, 1, y, -8);   // c2 = 1: y <= 4
  m.addLinearIneq2(2, c0, 1, y, -6);   // c0 = 1: y <= 4
  m.addLinearIneq2(-3, c0, -1, z, 1);  // c0 = 1: z >= -2
  m.addLinearIneq3(1, c0, 1, y, 1, z, -1);  // three terms: nothing
  m.buildLinearOccurrences();
  const std::unique_ptr<ImplicationTable> table = m.buildImplicationTable();
  EXPECT_EQ(table->oneOffsets, (std::vector<std::int32_t>{0, 2, 2, 3, 3}));
  EXPECT_EQ(table->zeroOffsets, (std::vector<std::int32_t>{0, 2, 2, 3, 3}));
  ASSERT_EQ(table->oneEntries.size(), 3u);
  // c0's entries in the order of its occurrences (rows 1 and 2), then c2's.
  EXPECT_EQ(table->oneEntries[0].other, y);
  EXPECT_EQ(table->oneEntries[0].upper, 4);
  EXPECT_EQ(table->oneEntries[1].other, z);
  EXPECT_EQ(table->oneEntries[1].lower, -2);
  // The row bounds z from below only, so the upper end is z's own bound.
  EXPECT_EQ(table->oneEntries[1].upper, 5);
  EXPECT_EQ(table->oneEntries[2].binary, c2);
  EXPECT_EQ(table->oneEntries[2].upper, 4);
  // With the binary at 0 only the constant remains: y <= 6 from 2*c0 + y - 6, z >= 1 from -3*c0 -
  // z + 1, and y <= 8 from 4*c2 + y - 8.
  EXPECT_EQ(table->zeroEntries[0].upper, 6);
  EXPECT_EQ(table->zeroEntries[1].lower, 1);
  EXPECT_EQ(table->zeroEntries[2].upper, 8);
}

// Oracle for both binary indexes on random models of binaries and a few
// other variables: every binary row says of its literals exactly what its
// source row says of their 0/1 values, and every implication entry is the
// set of y values its row allows when the binary variable takes its value.
TEST(FactoredModelIndexesTest, BinaryIndexesAgreeWithTheirRowsOnRandomModels) {
  std::mt19937_64 rng(6305);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Both counters guard against a test that passes because it compared nothing; their totals are
  // checked after the last round.
  std::uint64_t binaryRows = 0;
  std::uint64_t implications = 0;
  for (int round = 0; round < 300; ++round) {
    Fixture f;
    FactoredModel& m = f.model;
    std::ostringstream text;
    // The binaries are created first, so below a variable number under nbBinaries means binary.
    // Five at most keeps the full enumeration to 32 points per binary row.
    const int nbBinaries = pick(2, 5);
    for (int v = 0; v < nbBinaries; ++v) m.addIntVariable(0, 1);
    const int nbOthers = pick(1, 2);
    for (int v = 0; v < nbOthers; ++v) {
      if (pick(0, 1) == 0) {
        m.addFloatVariable(-4, 6);
      } else {
        m.addIntVariable(-5, 3);
      }
    }
    const int n = nbBinaries + nbOthers;
    text << nbBinaries << " binaries, then " << nbOthers << " others\n";
    // 1 and -1 stand here twice, which makes them twice as likely as the other values.
    const double coefficients[] = {1, -1, 1, -1, 2, -0.5, 3};
    for (int r = pick(1, 6); r > 0; --r) {
      LinearExpression e;
      if (pick(0, 1) == 0) {
        // Literals only: +-1 on binaries, a small constant.
        const int terms = pick(2, 4);
        for (int t = 0; t < terms; ++t) {
          // The same binary may be drawn more than once, possibly with opposite signs. No special
          // handling is needed, as the expected truth value comes from evaluating the row itself.
          e.terms.push_back({static_cast<std::uint64_t>(pick(0, nbBinaries - 1)), pick(0, 1) == 0 ? 1.0 : -1.0});
        }
        e.constant = pick(-3, 2);
      } else {
        const int terms = pick(1, 3);
        for (int t = 0; t < terms; ++t) {
          // The first term is always a binary, and each later one is with a chance of one in
          // three. Two-term rows that pair a binary with another variable, the ones that give
          // implications, therefore come up often.
          const bool binary = t == 0 || pick(0, 2) == 0;
          const int v = binary ? pick(0, nbBinaries - 1) : pick(nbBinaries, n - 1);
          e.terms.push_back({static_cast<std::uint64_t>(v), coefficients[pick(0, 6)]});
        }
        e.constant = pick(-3, 3) + (pick(0, 5) == 0 ? 0.5 : 0.0);
      }
      const bool inequality = pick(0, 2) > 0;
      text << (inequality ? "ineq" : "eq");
      for (const auto& t : e.terms) text << " " << t.coefficient << "*x" << t.variable;
      text << " + " << e.constant << "\n";
      if (inequality) {
        m.addLinearIneq(e);
      } else {
        m.addLinearEq(e);
      }
    }
    m.buildLinearOccurrences();
    const std::unique_ptr<BinaryRowIndex> index = m.buildLinearIndex();
    for (const auto& row : index->rows) {
      ++binaryRows;
      const auto [i, inequality] = row->source;
      // The two row types have to be cast to their common base, so that the conditional yields a
      // reference to the row in the model.
      const SparseLinearFunction& source = inequality ? static_cast<const SparseLinearFunction&>(m.linearIneqs[i])
                                                      : static_cast<const SparseLinearFunction&>(m.linearEqs[i]);
      std::vector<double> point(static_cast<std::size_t>(n), 0.0);
      for (std::uint64_t mask = 0; mask < (1u << nbBinaries); ++mask) {
        // Bit v of the mask is the value of xv: mask 5 sets x0 and x2 to 1 and the other binaries
        // to 0. Non-binary variables stay at 0.
        for (int v = 0; v < nbBinaries; ++v) point[v] = static_cast<double>((mask >> v) & 1u);
        const double value = source.evaluate(point);
        // Comparing with 0 exactly is sound because coefficients and constants are small multiples
        // of 0.5, whose sums are exact in double.
        const bool holds = inequality ? value <= 0 : value == 0;
        int trueLiterals = 0;
        for (const auto& [v, complemented] : row->literals) {
          // A literal is true when its variable is 1 and it is plain, or when the variable is 0
          // and it is complemented.
          trueLiterals += (point[v] == 1.0) != complemented ? 1 : 0;
        }
        const bool says = row->atMostOne ? trueLiterals <= 1 : trueLiterals == 1;
        EXPECT_EQ(holds, says) << "row " << i << " at mask " << mask << "\n" << text.str();
      }
    }
    const std::unique_ptr<ImplicationTable> table = m.buildImplicationTable();
    ASSERT_EQ(table->oneOffsets.size(), static_cast<std::size_t>(n) + 1) << text.str();
    // Runs over the non-binary variables too. Their row list stays empty, which requires that the
    // table holds no entries for them.
    for (int c = 0; c < n; ++c) {
      // The two-term rows of c over a non-binary, unfixed y, in c's
      // occurrence order, give one entry per value.
      std::vector<std::uint64_t> rows;
      for (const auto& [i, p] : m.linearIneqOccurrences[c]) {
        const SparseLinearIneq& row = m.linearIneqs[i];
        if (c >= nbBinaries || row.indices.size() != 2) continue;
        // p is 0 or 1 in a two-term row, so 1 - p is the position of the other term. Should both
        // terms be c itself, y is binary and the next line skips the row.
        const std::uint64_t y = row.indices[1 - p];
        if (m.domain.isBinary(y) || m.domain.isFixed(y)) continue;
        if (row.coefficients[0] == 0 || row.coefficients[1] == 0) continue;
        rows.push_back(i);
      }
      for (int b = 0; b < 2; ++b) {
        const auto& entries = b == 1 ? table->oneEntries : table->zeroEntries;
        const auto& offsets = b == 1 ? table->oneOffsets : table->zeroOffsets;
        // Entries are indexed by position below, so a differing count ends the test here.
        ASSERT_EQ(static_cast<std::size_t>(offsets[c + 1] - offsets[c]), rows.size())
            << "x" << c << "\n" << text.str();
        for (std::size_t k = 0; k < rows.size(); ++k) {
          ++implications;
          // The k-th entry of c has to belong to the k-th collected row; an entry out of order
          // shows up as a mismatch at the sampled points.
          const Implication& entry = entries[static_cast<std::size_t>(offsets[c]) + k];
          const SparseLinearFunction& row = m.linearIneqs[rows[k]];
          EXPECT_EQ(entry.binary, static_cast<std::uint64_t>(c)) << text.str();
          const std::uint64_t y = entry.other;
          // Sample y over its range: the row holds exactly inside the entry.
          std::vector<double> point(static_cast<std::size_t>(n), 0.0);
          point[c] = b;
          // Takes 41 evenly spaced points including both ends, a step of 0.25 on [-4, 6]. An
          // integer y is sampled at fractional values too, which fits since implied bounds are not
          // rounded.
          for (int s = 0; s <= 40; ++s) {
            const double lo = m.domain.lowerBounds[y];
            const double hi = m.domain.upperBounds[y];
            point[y] = lo + (hi - lo) * s / 40.0;
            // The division by 40 leaves rounding errors in y, so the row and the entry get the
            // same small slack; otherwise a sample lying on the bound could fall on different
            // sides.
            const bool holds = row.evaluate(point) <= 1e-12;
            const bool inside = point[y] >= entry.lower - 1e-12 && point[y] <= entry.upper + 1e-12;
            EXPECT_EQ(holds, inside) << "x" << c << " = " << b << ", x" << y << " = " << point[y] << ", row "
                                     << rows[k] << "\n" << text.str();
          }
        }
      }
    }
  }
  // The instances are rich enough to reach both kinds of entries.
  EXPECT_GT(binaryRows, 50u);
  // Counted per entry, so one two-term row adds two, one for each value of its binary.
  EXPECT_GT(implications, 100u);
}

// ---------------------------------------------------------------------------
// Locks.

TEST(FactoredModelIndexesTest, RelationIndexListsKindCodesAfterSorting) {
  Fixture f;
  FactoredModel& m = f.model;
  for (int v = 0; v < 5; ++v) m.addFloatVariable(-2, 2);
  MinRelation lowest(4, {2, 3});
  m.addMinRelation(lowest);
  // Unary relations out of key order, two with equal keys.
  m.addUnaryRelation(3, 2, UnaryKind::Exp);
  // Arguments are result, argument, kind. This relation and the one two lines below share argument
  // x0 and kind Square, so x4 has to stay ahead of x2 after sorting.
  m.addUnaryRelation(4, 0, UnaryKind::Square);
  m.addUnaryRelation(1, 0, UnaryKind::Exp);
  m.addUnaryRelation(2, 0, UnaryKind::Square);
  // x0 is the result, x3 and x1 are the factors.
  m.addBilinearRelation(0, 3, 1);
  m.addAbsRelation(1, 1);  // one variable twice
  m.indexRelations();
  std::vector<std::string> order;
  for (const UnaryRelation& r : m.unaryRelations) order.push_back(r.toString());
  // Sorted by argument, then kind; equal keys keep their order.
  EXPECT_EQ(order, (std::vector<std::string>{"x1 = exp(x0)", "x4 = x0^2", "x2 = x0^2", "x3 = exp(x2)"}));
  using Entries = std::vector<FactoredModel::RelationOccurrence>;
  EXPECT_EQ(m.relationOccurrences[0], (Entries{{0, 0}, {0, 1}, {0, 2}, {3, 0}}));
  // The abs relation names x1 as argument and as result, hence two equal entries with code 7. They
  // precede x1 = exp(x0), code 0, and the bilinear relation, code 3, so the order of kinds is the
  // visiting order and not that of the codes.
  EXPECT_EQ(m.relationOccurrences[1], (Entries{{7, 0}, {7, 0}, {0, 0}, {3, 0}}));
  EXPECT_EQ(m.relationOccurrences[2], (Entries{{4, 0}, {0, 2}, {0, 3}}));
  EXPECT_EQ(m.relationOccurrences[3], (Entries{{4, 0}, {0, 3}, {3, 0}}));
  EXPECT_EQ(m.relationOccurrences[4], (Entries{{4, 0}, {0, 1}}));
}

// For x, the two equalities give 2 down and 2 up, and its coefficient 1 in the first inequality
// adds an up lock: 2 and 3. For y, one equality gives 1 and 1, and the coefficient -1 adds a down
// lock: 2 and 1. For w only the equality counts, since its inequality coefficient is 0.
TEST(FactoredModelIndexesTest, LockCounts) {
  Fixture f;
  FactoredModel& m = f.model;
  const std::uint64_t x = m.addFloatVariable(0, 5);
  const std::uint64_t y = m.addFloatVariable(0, 5);
  const std::uint64_t w = m.addFloatVariable(0, 5);
  m.addLinearIneq2(1, x, -1, y, 1);
  m.addLinearEq2(1, x, 1, y, -3);
  m.addLinearIneq2(0, w, std::nan(""), x, 0);  // adds nothing
  m.addLinearEq2(0, w, 1, x, 0);               // an equality locks both ways whatever the coefficient
  const FactoredModel::LockCounts locks = m.countLocks();
  EXPECT_EQ(locks.first, (std::vector<std::int32_t>{2, 2, 1}));   // down
  EXPECT_EQ(locks.second, (std::vector<std::int32_t>{3, 1, 1}));  // up
}

// ---------------------------------------------------------------------------
// Quadratic functions: prepared form and curvature.

QuadraticExpression form(std::vector<QuadraticExpression::QuadraticTerm> terms) {
  QuadraticExpression e;
  // The term initialisers in the tests read i, j, coefficient, so {0, 1, 3} is 3*x0*x1, while
  // addQuadraticTerm wants the coefficient first.
  for (const auto& t : terms) e.addQuadraticTerm(t.coefficient, t.i, t.j);
  // Gives each form a linear term on x0. It has no effect on curvature but does appear in the
  // variable list of a prepared function.
  e.addTerm(0, 1.0);
  e.normalize();
  return e;
}

// The coefficient 3 of x0*x1 is split over two symmetric entries of 1.5, so the eigenvalues are 1
// - 1.5 and 1 + 1.5. The objective and the equality need both ends of the range, whereas the
// inequality gets only the smallest eigenvalue.
TEST(FactoredModelIndexesTest, CurvatureRanges) {
  Fixture f;
  FactoredModel& m = f.model;
  for (int v = 0; v < 3; ++v) m.addFloatVariable(-1, 1);
  // x0^2 + 3 x0 x1 + x1^2: Q = [[1, 1.5], [1.5, 1]], eigenvalues -0.5 and 2.5.
  const QuadraticExpression indefinite = form({{0, 0, 1}, {0, 1, 3}, {1, 1, 1}});
  m.objective = SparseQuadraticFunction(indefinite);
  m.addQuadraticEq(indefinite);
  m.addQuadraticIneq(indefinite, false);
  m.addQuadraticIneq(form({{2, 2, 4}}), false);
  // The form 4*x2^2 has the single eigenvalue 4, so 7 and 8 can survive only if the function is
  // skipped.
  functionOf(m.quadraticIneqs[1]).minEigenvalue = 7;  // known already: kept
  functionOf(m.quadraticIneqs[1]).maxEigenvalue = 8;
  functionOf(m.quadraticIneqs[1]).eigenvaluesKnown = true;
  m.computeCurvatures();
  for (const SparseQuadraticFunction* g : {&m.objective, &functionOf(m.quadraticEqs[0])}) {
    EXPECT_TRUE(g->eigenvaluesKnown);
    EXPECT_NEAR(g->minEigenvalue, -0.5, 1e-12);
    EXPECT_NEAR(g->maxEigenvalue, 2.5, 1e-12);
  }
  const SparseQuadraticFunction& ineq = functionOf(m.quadraticIneqs[0]);
  EXPECT_TRUE(ineq.eigenvaluesKnown);
  EXPECT_NEAR(ineq.minEigenvalue, -0.5, 1e-12);
  // eigenvaluesKnown can be true while one end is NaN, so code that uses the maximum has to test
  // for NaN as well.
  EXPECT_TRUE(std::isnan(ineq.maxEigenvalue));
  EXPECT_EQ(functionOf(m.quadraticIneqs[1]).minEigenvalue, 7);
  EXPECT_EQ(functionOf(m.quadraticIneqs[1]).maxEigenvalue, 8);
}

// The first question is answered with "go on", so the objective's minimum, 2, is still computed.
// From the second on the answer is "stop": the objective's maximum and both values of the equality
// become NaN. The functions are marked known all the same, which means handled and not that the
// numbers are usable.
TEST(FactoredModelIndexesTest, StoppedCurvaturesAreNaNAndKnown) {
  Fixture f;
  FactoredModel& m = f.model;
  for (int v = 0; v < 2; ++v) m.addFloatVariable(-1, 1);
  m.objective = SparseQuadraticFunction(form({{0, 0, 2}}));
  m.addQuadraticEq(form({{0, 1, 1}}));
  // Declared before the callback that captures it by reference, so it outlives the callback.
  int asked = 0;
  // The model's stop callback answers "stop" from its second question on.
  StopCallback<void> stop(&m, [&asked] { return ++asked >= 2; });
  m.computeCurvatures();
  EXPECT_TRUE(m.objective.eigenvaluesKnown);
  EXPECT_EQ(m.objective.minEigenvalue, 2);
  EXPECT_TRUE(std::isnan(m.objective.maxEigenvalue));
  EXPECT_TRUE(functionOf(m.quadraticEqs[0]).eigenvaluesKnown);
  EXPECT_TRUE(std::isnan(functionOf(m.quadraticEqs[0]).minEigenvalue));
  EXPECT_TRUE(std::isnan(functionOf(m.quadraticEqs[0]).maxEigenvalue));
}

// Preparation orders the variables as quadratic ones ascending, then linear-only ones. x3^2 +
// 2*x1*x3 + x0 gives {1, 3, 0} with two quadratic variables, and x2^2 + x0 gives {2, 0}.
TEST(FactoredModelIndexesTest, PrepareSkipsPreparedFunctions) {
  Fixture f;
  FactoredModel& m = f.model;
  for (int v = 0; v < 4; ++v) m.addFloatVariable(-1, 1);
  m.objective = SparseQuadraticFunction(form({{3, 3, 1}, {1, 3, 2}}));
  m.addQuadraticEq(form({{2, 2, 1}}));
  m.addQuadraticIneq(form({{1, 2, 1}}), false);
  functionOf(m.quadraticIneqs[0]).prepared = true;  // claims to be prepared: left alone
  // Emptied so that a second preparation would be visible: it would fill the list again.
  functionOf(m.quadraticIneqs[0]).variables.clear();
  m.prepareQuadraticFunctions();
  EXPECT_TRUE(m.objective.prepared);
  EXPECT_EQ(m.objective.variables, (std::vector<std::uint64_t>{1, 3, 0}));
  EXPECT_EQ(m.objective.nbQuadraticVariables, 2u);
  EXPECT_TRUE(functionOf(m.quadraticEqs[0]).prepared);
  EXPECT_EQ(functionOf(m.quadraticEqs[0]).variables, (std::vector<std::uint64_t>{2, 0}));
  EXPECT_TRUE(functionOf(m.quadraticIneqs[0]).variables.empty());
}

}  // namespace factored_model_indexes_test
}  // namespace vorlan
