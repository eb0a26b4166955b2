// Evaluators score decisions for the selectors: lower is better, and a NaN
// score ranks after every number. They are small shared objects: searches
// build them with the makers below, combine them and hand them to
// selectors by shared pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorlan {
class RandomGenerator;
}

namespace vorlan::scheduling {

class SDec;
class SDecGraph;
class SGuideTable;

class SEvaluator {
 public:
  // While a dive narrows the domains the score can only grow.
  static constexpr std::uint8_t kNonDecreasing = 0x01;
  // ... can only shrink.
  static constexpr std::uint8_t kNonIncreasing = 0x02;
  // Every score lies in [0, 1].
  static constexpr std::uint8_t kNormalized = 0x04;
  // Both monotonicity bits: the score does not change during a dive.
  static constexpr std::uint8_t kStatic = kNonDecreasing | kNonIncreasing;

  explicit SEvaluator(std::uint8_t f) noexcept : flags(f) {}
  virtual ~SEvaluator() = default;
  SEvaluator(const SEvaluator&) = delete;
  SEvaluator& operator=(const SEvaluator&) = delete;

  virtual double evaluate(const SDec& decision) = 0;
  // Once per dive, before any evaluation.
  virtual void init(SDecGraph&) {}
  virtual void freeze(SDecGraph&) {}
  virtual std::string toString() const = 0;

  bool isStatic() const noexcept { return (flags & kStatic) == kStatic; }

  std::uint8_t flags = 0;
};

using SEvaluatorPtr = std::shared_ptr<SEvaluator>;

// The basic evaluators ("did", "ddpth", "isValue", "rigidity", "pslk",
// "smin", "smax", "sslk", "emin", "emax", "lmin", "lmax", "rand").
SEvaluatorPtr makeEvaluatorDecisionId();
SEvaluatorPtr makeEvaluatorDecisionDepth();
SEvaluatorPtr makeEvaluatorIsValue();
SEvaluatorPtr makeEvaluatorRigidity();
SEvaluatorPtr makeEvaluatorPresenceSlack();
SEvaluatorPtr makeEvaluatorStartMin();
SEvaluatorPtr makeEvaluatorStartMax();
SEvaluatorPtr makeEvaluatorStartSlack();
SEvaluatorPtr makeEvaluatorEndMin();
SEvaluatorPtr makeEvaluatorEndMax();
SEvaluatorPtr makeEvaluatorLengthMin();
SEvaluatorPtr makeEvaluatorLengthMax();
SEvaluatorPtr makeEvaluatorRandom();

// Combinators. The scalar sum reads *coefficients at every evaluation.
SEvaluatorPtr makeEvaluatorScalarSum(const std::vector<double>* coefficients, std::vector<SEvaluatorPtr> terms);
SEvaluatorPtr makeEvaluatorOpp(SEvaluatorPtr inner);
SEvaluatorPtr makeEvaluatorFreeze(SEvaluatorPtr inner);
SEvaluatorPtr makeEvaluatorRandomize(SEvaluatorPtr inner, RandomGenerator* rng, double amplitude);

// Guided evaluators over a guide table of the master ("pmin", "smax",
// "emax", printed with the table's name).
SEvaluatorPtr makeGuidedEvaluatorPresenceMin(SGuideTable* guide);
SEvaluatorPtr makeGuidedEvaluatorStartMax(SGuideTable* guide);
SEvaluatorPtr makeGuidedEvaluatorEndMax(SGuideTable* guide);

}  // namespace vorlan::scheduling
