/*
 * Checks that cloning a FactoredModel gives an equal but independent model. Random models are
 * built from a seeded generator, cloned, and compared field by field and then bit by bit at random
 * points. Further tests tighten bounds on either side to show that nothing leaks across, stop a
 * clone midway through its predicate, and rebuild the derived counts after spoiling them. The
 * random builders write a text of the model as they go, which becomes the trace of a failing
 * instance. Models are finalized before they are cloned, because the comparison reads indexes that
 * finalize builds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/BinaryRowIndex.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/model/FactoredModelListener.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/minlp/tightening/ProbingStructure.h"
#include "nonlinear/minlp/search/SearchWorkspace.h"

namespace vorlan::FactoredModelCopyTest {

// Up to eight random relations of every kind over the model's variables;
// `text` receives their description.
void addRandomRelations(FactoredModel& model, std::mt19937_64& rng, std::ostringstream& text) {
  const std::uint64_t n = model.nbVariables;
  std::uniform_int_distribution<std::uint64_t> variable(0, n - 1);
  // Picks a variable different from v: the offset runs from 1 to n - 1, so it cannot wrap back to
  // v. With n = 5 and v = 3 the results are 4, 0, 1 and 2. Needs n >= 2, or the modulus is zero.
  auto other = [&](std::uint64_t v) { return (v + 1 + rng() % (n - 1)) % n; };
  const int relations = static_cast<int>(rng() % 9);
  for (int r = 0; r < relations; ++r) {
    const std::uint64_t x = variable(rng);
    const std::uint64_t y = other(x);
    switch (rng() % 10) {
      case 0:
        model.addAbsRelation(y, x);
        break;
      case 1:
        model.addUnaryRelation(y, x, static_cast<UnaryKind>(rng() % 4));
        break;
      case 2:
        // The exponents mix odd and even powers, roots and other fractions. No case calls
        // addOddPowerRelation by name.
        model.addPowerOf(x, y, std::vector<double>{3, 2, 1.0 / 3.0, 0.25, 2.5, 0.4, 0.5}[rng() % 7]);
        break;
      case 3:
        model.addTrigoRelation(y, x, static_cast<std::int16_t>(rng() % 3));
        break;
      case 4:
        // The first variable is drawn freely, so it may coincide with one of the two factors.
        model.addBilinearRelation(variable(rng), x, y);
        break;
      case 5:
        model.addProductRelation(x, y, static_cast<double>(rng() % 7) - 3.0);
        // The constant is a whole number from -3 to 3, zero included.
        break;
      case 6:
        model.addComparisonRelation(y, x, static_cast<std::uint16_t>(rng() % 3), static_cast<double>(rng() % 5) - 2.0);
        break;
      case 7: {
        // The later operands are drawn independently, so they may repeat or equal the result
        // variable y.
        MinRelation lowest(y, {x, variable(rng), variable(rng)}, rng() % 2 == 0 ? 1.5 : 1e300);
        model.addMinRelation(lowest);
        break;
      }
      case 8: {
        MaxRelation highest(y, {x, variable(rng)});
        model.addMaxRelation(highest);
        break;
      }
      default:
        // Goes straight into the container, with four ascending breakpoints paired with four
        // values, so no add method runs that could adjust the model's size.
        model.piecewiseRelations.emplace_back(y, x, std::vector<double>{-2, 0, 1, 5},
                                              std::vector<double>{3, -1, 0, static_cast<double>(rng() % 4)});
        // Makes up for the direct insertion above. The clone test compares the size of source and
        // copy, so the count must be kept right by hand.
        model.size += 2;
    }
  }
  // The relations' own texts, kind by kind.
  model.visitRelationKinds([&text](const auto& kind) {
    for (const auto& relation : kind) text << relation.toString() << "; ";
  });
}

// A random model over integers, binaries and floats: linear and quadratic
// rows, relations of every kind and a quadratic objective; `text` receives
// its description.
void buildRandomModel(FactoredModel& model, std::mt19937_64& rng, std::ostringstream& text) {
  std::uniform_int_distribution<int> kind(0, 2);
  std::uniform_int_distribution<int> small(-4, 4);
  std::uniform_real_distribution<double> coefficient(-3.0, 3.0);
  // Gives 3 to 7 variables, which also satisfies the need for at least two in addRandomRelations.
  const int n = 3 + static_cast<int>(rng() % 5);
  for (int v = 0; v < n; ++v) {
    switch (kind(rng)) {
      case 0:
        model.addIntVariable(0, 1);
        text << "x" << v << " in {0,1}; ";
        break;
      case 1: {
        const int lo = small(rng);
        // Spans six integers, for example -4 to 1 when lo is -4.
        model.addIntVariable(lo, lo + 5);
        text << "x" << v << " in [" << lo << ", " << lo + 5 << "] int; ";
        break;
      }
      default:
        model.addFloatVariable(-2.5, 7.0);
        text << "x" << v << " in [-2.5, 7]; ";
    }
  }
  std::uniform_int_distribution<std::uint64_t> variable(0, static_cast<std::uint64_t>(n - 1));
  const int rows = 2 + static_cast<int>(rng() % 5);
  for (int r = 0; r < rows; ++r) {
    QuadraticExpression e;
    const int terms = 1 + static_cast<int>(rng() % 3);
    for (int t = 0; t < terms; ++t) e.addTerm(variable(rng), coefficient(rng));
    // About half the rows get no quadratic term, so the quadratic add methods are also fed purely
    // linear expressions. Both variables may be the same, which gives a square.
    if (rng() % 2 == 0) e.addQuadraticTerm(coefficient(rng), variable(rng), variable(rng));
    e.constant = coefficient(rng);
    const bool equality = rng() % 3 == 0;
    // Written before the row is added, so the text shows the expression as drawn.
    text << (equality ? "eq " : "ineq ") << r << ": " << e.constant;
    for (const auto& t : e.linearTerms) text << " + " << t.coefficient << " x" << t.variable;
    for (const auto& q : e.quadraticTerms) text << " + " << q.coefficient << " x" << q.i << " x" << q.j;
    text << "; ";
    if (equality) {
      model.addQuadraticEq(e);
    } else {
      model.addQuadraticIneq(e, false);
    }
  }
  addRandomRelations(model, rng, text);
  QuadraticExpression objective;
  objective.addTerm(variable(rng), coefficient(rng));
  objective.addQuadraticTerm(coefficient(rng), variable(rng), variable(rng));
  objective.normalize();
  model.objective = SparseQuadraticFunction(objective);
  model.domain.objectiveUpperBound = 50.0;
  // Comes last, once rows, relations, objective and its bound are in place, because it builds the
  // indexes over them.
  model.finalize();
}

// Draws a point inside the variable bounds; it need not satisfy any row. The bounds must be finite
// and ordered for the distribution to be defined. Rounding keeps an integer variable in its range
// because its bounds are whole numbers: in [-4, 1] a draw of 0.7 becomes 1.
std::vector<double> randomPoint(const FactoredModel& model, std::mt19937_64& rng) {
  std::vector<double> x(model.nbVariables);
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) {
    std::uniform_real_distribution<double> in(model.domain.lowerBounds[v], model.domain.upperBounds[v]);
    x[v] = model.domain.integer[v] ? std::round(in(rng)) : in(rng);
  }
  return x;
}

// Stricter than ==, which treats 0.0 and -0.0 as equal, and also usable for NaN, which == reports
// as different from itself.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FactoredModelCopyTest, CloneEvaluatesIdenticallyAtRandomPoints) {
  std::mt19937_64 rng(63101);
  // Indexed by the order in which visitRelationKinds visits the kinds. A kind added there needs
  // another slot here.
  std::vector<std::uint64_t> relationsSeen(10, 0);  // per relation kind
  for (int instance = 0; instance < 40; ++instance) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    std::ostringstream text;
    buildRandomModel(model, rng, text);
    SCOPED_TRACE(text.str());
    // These settings vary with the instance, so a copy that kept default values would fail on some
    // of them.
    model.keepQuadratic = instance % 2 == 0;
    model.setTraceLevel(instance % 4);
    // The predicate asks whether to stop. It answers false throughout, so a null result here would
    // be an error and not a stop.
    std::unique_ptr<FactoredModel> copy = model.clone([] { return false; });
    ASSERT_NE(copy, nullptr);
    // Both models point to the same parameters object, which therefore has to outlive the copy as
    // well.
    EXPECT_EQ(copy->parameters, &parameters);
    EXPECT_EQ(copy->keepQuadratic, model.keepQuadratic);
    EXPECT_EQ(copy->traceLevel(), model.traceLevel());
    EXPECT_EQ(copy->nbVariables, model.nbVariables);
    EXPECT_EQ(copy->size, model.size);
    EXPECT_EQ(copy->nbBinaries, model.nbBinaries);
    EXPECT_EQ(copy->nbGeneralIntegers, model.nbGeneralIntegers);
    EXPECT_EQ(copy->nbContinuous, model.nbContinuous);
    EXPECT_EQ(copy->domain.lowerBounds, model.domain.lowerBounds);
    EXPECT_EQ(copy->domain.upperBounds, model.domain.upperBounds);
    EXPECT_EQ(copy->domain.integer, model.domain.integer);
    EXPECT_EQ(copy->objectiveTermIndex, model.objectiveTermIndex);
    EXPECT_EQ(copy->linearEqOccurrences, model.linearEqOccurrences);
    EXPECT_EQ(copy->linearIneqOccurrences, model.linearIneqOccurrences);
    EXPECT_EQ(copy->quadraticIneqOccurrences, model.quadraticIneqOccurrences);
    EXPECT_EQ(copy->integralLinearIneqs, model.integralLinearIneqs);
    EXPECT_EQ(copy->originNodes, model.originNodes);
    // These pointers are asserted because the next check dereferences one of them.
    ASSERT_NE(copy->binaryRowIndex, nullptr);
    ASSERT_NE(copy->implicationTable, nullptr);
    EXPECT_EQ(copy->binaryRowIndex->rows.size(), model.binaryRowIndex->rows.size());
    // Equal sizes are asserted, not just expected: the loops below index the copy with the
    // source's positions.
    ASSERT_EQ(copy->linearEqs.size(), model.linearEqs.size());
    ASSERT_EQ(copy->linearIneqs.size(), model.linearIneqs.size());
    ASSERT_EQ(copy->quadraticEqs.size(), model.quadraticEqs.size());
    ASSERT_EQ(copy->quadraticIneqs.size(), model.quadraticIneqs.size());
    EXPECT_EQ(copy->relationOccurrences, model.relationOccurrences);
    // Every relation kind is copied element by element, in its order.
    std::vector<std::string> sourceRelations, copiedRelations;
    std::size_t k = 0;
    model.visitRelationKinds([&](const auto& kind) {
      // Counts across all instances, so the check at the end can tell that the random models
      // really covered each kind.
      relationsSeen[k++] += kind.size();
      for (const auto& relation : kind) sourceRelations.push_back(relation.toString());
    });
    copy->visitRelationKinds([&](const auto& kind) {
      for (const auto& relation : kind) copiedRelations.push_back(relation.toString());
    });
    EXPECT_EQ(copiedRelations, sourceRelations);
    for (int p = 0; p < 5; ++p) {
      const std::vector<double> x = randomPoint(model, rng);
      const CompensatedPair a = model.objective.evaluate(x);
      const CompensatedPair b = copy->objective.evaluate(x);
      // Both parts of the pair must match. A copy that held the same terms in another order could
      // round differently and fail here.
      EXPECT_TRUE(sameBits(a.sum, b.sum) && sameBits(a.error, b.error)) << "objective at point " << p;
      for (std::size_t i = 0; i < model.linearEqs.size(); ++i) {
        EXPECT_TRUE(sameBits(model.linearEqs[i].evaluate(x), copy->linearEqs[i].evaluate(x))) << "eq " << i;
      }
      for (std::size_t i = 0; i < model.linearIneqs.size(); ++i) {
        EXPECT_TRUE(sameBits(model.linearIneqs[i].evaluate(x), copy->linearIneqs[i].evaluate(x))) << "ineq " << i;
      }
      for (std::size_t i = 0; i < model.quadraticEqs.size(); ++i) {
        EXPECT_TRUE(sameBits(model.quadraticEqs[i].evaluate(x), copy->quadraticEqs[i].evaluate(x))) << "qeq " << i;
      }
      for (std::size_t i = 0; i < model.quadraticIneqs.size(); ++i) {
        EXPECT_TRUE(sameBits(model.quadraticIneqs[i].evaluate(x), copy->quadraticIneqs[i].evaluate(x)))
            << "qineq " << i;
      }
      // Both vectors are filled in the same visiting order as the texts, so index i names the same
      // relation in all of them.
      std::vector<double> sourceValues, copiedValues;
      model.visitRelationKinds([&](auto& kind) {
        for (auto& relation : kind) sourceValues.push_back(relation.evaluate(x));
      });
      copy->visitRelationKinds([&](auto& kind) {
        for (auto& relation : kind) copiedValues.push_back(relation.evaluate(x));
      });
      ASSERT_EQ(copiedValues.size(), sourceValues.size());
      for (std::size_t i = 0; i < sourceValues.size(); ++i) {
        EXPECT_TRUE(sameBits(sourceValues[i], copiedValues[i])) << "relation " << i << ": " << sourceRelations[i];
      }
    }
  }
  // The instances hold relations of every kind.
  for (std::size_t k = 0; k < relationsSeen.size(); ++k) EXPECT_GT(relationsSeen[k], 0u) << "kind " << k;
}

class Observer final : public FactoredDomain::BoundTighteningCallback {
public:
  // The base constructor attaches the observer to the domain; the test does no registration of its
  // own. Being declared after the model, the observer is destroyed before it.
  explicit Observer(FactoredDomain& domain) : FactoredDomain::BoundTighteningCallback(domain) {}
  void onTighten(std::uint64_t, double, double) override { ++calls; }
  int calls = 0;
};

// Counts added linear rows. It is registered by pushing its address onto the model's list, so it
// must outlive that use.
class Listener final : public FactoredModelListener {
public:
  void onLinearEq(const SparseLinearEq&) override { ++calls; }
  void onLinearIneq(const SparseLinearIneq&) override { ++calls; }
  int calls = 0;
};

// Serves as an entry in the source's callback list, so the test can see that the copy's list stays
// empty. No check reads the cutoff value.
class Cutoff final : public FactoredModel::DualCallback {
public:
  double objectiveCutoff() override { return 3.0; }
  void onObjectiveLowerBound(double) override {}
};

TEST(FactoredModelCopyTest, TighteningOnTheCloneDoesNotReachTheOriginal) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t x = model.addIntVariable(0, 10);
  const std::uint64_t y = model.addFloatVariable(-5, 5);
  // The row is x + y - 8 <= 0. It is added before the listener is registered, so it does not count
  // towards listener.calls.
  model.addLinearIneq2(1, x, 1, y, -8);
  model.finalize();
  Observer observer(model.domain);
  Listener listener;
  Cutoff cutoff;
  model.listeners.push_back(&listener);
  model.dualCallbacks.push_back(&cutoff);
  model.domain.useCustomTolerance = true;
  model.domain.customTolerance = 1e-4;
  // Set after finalize, so the copy has to take its probing start bounds from the domain as it
  // stands at the time of cloning.
  model.domain.objectiveLowerBound = -20;
  model.domain.objectiveUpperBound = 40;

  std::unique_ptr<FactoredModel> copy = model.clone([] { return false; });
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->domain.callbacks.size(), 0u);
  EXPECT_TRUE(copy->listeners.empty());
  EXPECT_TRUE(copy->dualCallbacks.empty());
  EXPECT_TRUE(copy->primalCallbacks.empty());
  EXPECT_TRUE(copy->Stoppable::callbacks().empty());
  EXPECT_TRUE(copy->Traceable::callbacks().empty());
  EXPECT_TRUE(copy->domain.useCustomTolerance);
  EXPECT_EQ(copy->domain.customTolerance, 1e-4);
  // The copy's helper structures must refer to the copy. Links back to the source would let work
  // on the clone change the source's bounds.
  EXPECT_EQ(&copy->fbbt->model(), copy.get());
  EXPECT_EQ(&copy->searchWorkspace->fbbt(), copy->fbbt.get());
  EXPECT_EQ(copy->probing->startObjectiveLowerBound, -20);
  EXPECT_EQ(copy->probing->startObjectiveUpperBound, 40);

  // x is an integer, so the bounds are rounded inwards: 2.5 becomes 3 and 6.2 becomes 6.
  copy->domain.tighten(x, 2.5, 6.2);
  copy->domain.tightenUpper(y, 1.0);
  // Adds x - y = 0 to the copy alone. A listener carried over by the clone would be called here
  // and spoil the zero count below.
  copy->addLinearEq2(1, x, -1, y, 0);
  EXPECT_EQ(copy->domain.lowerBounds[x], 3);
  EXPECT_EQ(copy->domain.upperBounds[x], 6);
  EXPECT_EQ(copy->domain.upperBounds[y], 1.0);
  EXPECT_EQ(model.domain.lowerBounds[x], 0);
  EXPECT_EQ(model.domain.upperBounds[x], 10);
  EXPECT_EQ(model.domain.upperBounds[y], 5);
  EXPECT_EQ(observer.calls, 0);
  EXPECT_EQ(listener.calls, 0);
  EXPECT_EQ(model.linearEqs.size(), 0u);
  // The interval [8, 9] does not meet the current [3, 6], so the copy becomes inconsistent. This
  // comes after the other checks on the copy's bounds of x.
  copy->domain.tighten(x, 8, 9);
  EXPECT_FALSE(copy->domain.consistent);
  EXPECT_TRUE(model.domain.consistent);

  // Now the other direction. Both bounds of y change, from [-5, 5] to [2, 3], yet the observer is
  // called once for the whole step.
  model.domain.tighten(y, 2, 3);
  EXPECT_EQ(observer.calls, 1);
  EXPECT_EQ(copy->domain.lowerBounds[y], -5);
}

TEST(FactoredModelCopyTest, StopAfterTheCopyYieldsNothingAndLeavesTheSourceAlone) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addIntVariable(0, 1);
  model.addIntVariable(0, 1);
  model.addLinearIneq2(1, 0, 1, 1, -1);
  model.finalize();
  const std::uint64_t size = model.size;
  int asked = 0;
  // Answering true to the first question makes clone return null, and the counter proves that it
  // was asked.
  EXPECT_EQ(model.clone([&asked] {
    ++asked;
    return true;
  }),
            nullptr);
  EXPECT_GE(asked, 1);
  EXPECT_EQ(model.size, size);
  EXPECT_EQ(model.linearIneqs.size(), 1u);
  // The stop predicate must not stay registered on the source, or the source would count as
  // stopped from then on.
  EXPECT_TRUE(model.Stoppable::callbacks().empty());
  EXPECT_FALSE(model.stopped());
  // A predicate that answers true only from its second question on: the
  // copy's own polls during finalize and the final question decide.
  int calls = 0;
  // Answers false for its first million calls, far more than this two-variable model should need,
  // so the copy completes while the calls are counted.
  std::unique_ptr<FactoredModel> copy = model.clone([&calls] { return ++calls > 1000000; });
  ASSERT_NE(copy, nullptr);
  EXPECT_GE(calls, 1);
  // The predicate refers to a local counter, so a copy that kept it could call it after that
  // counter is gone.
  EXPECT_TRUE(copy->Stoppable::callbacks().empty());
}

TEST(FactoredModelCopyTest, RebuildRecomputesSizeAndKinds) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addIntVariable(0, 1);
  // An integer variable counts as binary when its range is 0 to 1, so this one, from -1 to 4, is a
  // general integer.
  model.addIntVariable(-1, 4);
  model.addFloatVariable(0, 1);
  model.addLinearEq2(1, 0, 2, 1, -1);          // size 3
  model.addLinearIneq3(1, 0, 1, 1, 1, 2, -2);  // size 4
  QuadraticExpression q;
  q.addTerm(2, 1.0);
  q.addQuadraticTerm(1.0, 0, 1);
  model.addQuadraticIneq(q, false);  // size 3
  QuadraticExpression objective;
  objective.addTerm(0, 1.0);
  objective.addTerm(2, -1.0);
  objective.addQuadraticTerm(0.5, 1, 1);
  model.objective = SparseQuadraticFunction(objective);
  // A deliberately wrong size shows that rebuildIndices computes it afresh and does not add to the
  // old value.
  model.size = 12345;
  model.rebuildIndices();
  // A row counts its terms plus one: 2 + 1, 3 + 1, and 1 + 1 + 1 for the quadratic row. The three
  // variables count 3 each, and the objective adds 2 linear terms, 1 quadratic term and 1, for a
  // total of 23.
  EXPECT_EQ(model.size, 3u + 4u + 3u + 3u * 3u + 2u + 1u + 1u);
  EXPECT_EQ(model.nbBinaries, 1u);
  EXPECT_EQ(model.nbGeneralIntegers, 1u);
  EXPECT_EQ(model.nbContinuous, 1);
  EXPECT_EQ(model.binaryRowIndex, nullptr);  // only finalize builds the two indexes
  model.finalize();
  EXPECT_NE(model.binaryRowIndex, nullptr);
  EXPECT_NE(model.implicationTable, nullptr);
  // The work array holds one entry per variable.
  EXPECT_EQ(model.searchWorkspace->lowerWork.size(), 3u);
}

}  // namespace vorlan::FactoredModelCopyTest
