// Evaluators score decisions for the selectors: lower is better, and a NaN
// score ranks after every number. They are small shared objects: searches
// build them with the makers below, combine them and hand them to
// selectors by shared pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {
class RandomGenerator;
class SIntegerVar;
class SModel;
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

// The uniform draw of the evaluators: advances rng and maps its state to
// [0, 1], rounded to single precision.
double drawUnitFloat(RandomGenerator& rng);

// The integer variable of an integer decision whose variable is a time point
// of the precedence network, else null.
SIntegerVar* decisionTimePoint(const SDec& decision);

class SEvaluatorDecisionId final : public SEvaluator {
 public:
  SEvaluatorDecisionId() noexcept : SEvaluator(kStatic) {}
  double evaluate(const SDec& decision) override;
  std::string toString() const override { return "did"; }
};

class SEvaluatorDecisionDepth final : public SEvaluator {
 public:
  SEvaluatorDecisionDepth() noexcept : SEvaluator(kStatic) {}
  double evaluate(const SDec& decision) override;
  std::string toString() const override { return "ddpth"; }
};

class SEvaluatorIsValue final : public SEvaluator {
 public:
  SEvaluatorIsValue() noexcept : SEvaluator(kStatic | kNormalized) {}
  double evaluate(const SDec& decision) override;
  std::string toString() const override { return "isValue"; }
};

// The chance that the decided interval ends up present, estimated once from
// the state of the first evaluation and kept for the evaluator's life.
class SEvaluatorRigidity final : public SEvaluator {
 public:
  SEvaluatorRigidity() noexcept : SEvaluator(kStatic) {}
  double evaluate(const SDec& decision) override;
  void init(SDecGraph& graph) override;
  std::string toString() const override { return "rigidity"; }

  SModel* model = nullptr;
  std::vector<double> presenceEstimates;

 private:
  void computeEstimates(const SDecGraph& graph);
};

class SEvaluatorPresenceSlack final : public SEvaluator {
 public:
  SEvaluatorPresenceSlack() noexcept : SEvaluator(kNonIncreasing | kNormalized) {}
  double evaluate(const SDec& decision) override;
  std::string toString() const override { return "pslk"; }
};

class SEvaluatorStartMin final : public SEvaluator {
 public:
  SEvaluatorStartMin() noexcept : SEvaluator(kNonDecreasing) {}
  double evaluate(const SDec& decision) override;
  std::string toString() const override { return "smin"; }
};

class SEvaluatorStartMax final : public SEvaluator {
 public:
  SEvaluatorStartMax() noexcept : SEvaluator(kNonIncreasing) {}
  double evaluate(const SDec& decision) override;
  std::string toString() const override { return "smax"; }
};

class SEvaluatorStartSlack final : public SEvaluator {
 public:
  SEvaluatorStartSlack() noexcept : SEvaluator(kNonIncreasing) {}
  double evaluate(const SDec& decision) override;
  std::string toString() const override { return "sslk"; }
};

class SEvaluatorEndMin final : public SEvaluator {
 public:
  SEvaluatorEndMin() noexcept : SEvaluator(kNonDecreasing) {}
  double evaluate(const SDec& decision) override;
  std::string toString() const override { return "emin"; }
};

class SEvaluatorEndMax final : public SEvaluator {
 public:
  SEvaluatorEndMax() noexcept : SEvaluator(kNonIncreasing) {}
  double evaluate(const SDec& decision) override;
  std::string toString() const override { return "emax"; }
};

class SEvaluatorLengthMin final : public SEvaluator {
 public:
  SEvaluatorLengthMin() noexcept : SEvaluator(kNonDecreasing) {}
  double evaluate(const SDec& decision) override;
  std::string toString() const override { return "lmin"; }
};

class SEvaluatorLengthMax final : public SEvaluator {
 public:
  SEvaluatorLengthMax() noexcept : SEvaluator(kNonIncreasing) {}
  double evaluate(const SDec& decision) override;
  std::string toString() const override { return "lmax"; }
};

// One random key per decision, drawn at its first evaluation after init.
class SEvaluatorRandom final : public SEvaluator {
 public:
  SEvaluatorRandom() noexcept : SEvaluator(kStatic) {}
  double evaluate(const SDec& decision) override;
  void init(SDecGraph& graph) override;
  std::string toString() const override { return "rand"; }

  // -1.0 marks a key not drawn yet.
  std::vector<double> keys;
  RandomGenerator* rng = nullptr;
};

class SEvaluatorScalarSum final : public SEvaluator {
 public:
  SEvaluatorScalarSum(const std::vector<double>* coefs, std::vector<SEvaluatorPtr> ts) noexcept
      : SEvaluator(0), coefficients(coefs), terms(std::move(ts)) {}
  double evaluate(const SDec& decision) override;
  void init(SDecGraph& graph) override;
  std::string toString() const override;

  // Owned by the creator.
  const std::vector<double>* coefficients;
  std::vector<SEvaluatorPtr> terms;
};

class SEvaluatorOpp final : public SEvaluator {
 public:
  explicit SEvaluatorOpp(SEvaluatorPtr in) noexcept;
  double evaluate(const SDec& decision) override;
  void init(SDecGraph& graph) override;
  std::string toString() const override;

  SEvaluatorPtr inner;
};

// The inner scores of the state in which the dive starts.
class SEvaluatorFreeze final : public SEvaluator {
 public:
  explicit SEvaluatorFreeze(SEvaluatorPtr in) noexcept : SEvaluator(kStatic), inner(std::move(in)) {}
  double evaluate(const SDec& decision) override;
  void init(SDecGraph& graph) override;
  void freeze(SDecGraph& graph) override;
  std::string toString() const override;

  SEvaluatorPtr inner;
  std::vector<double> frozen;
};

// Records the range of the finite inner scores it sees over its whole life,
// to map them to [0, 1].
class SNormalizableEvaluator : public SEvaluator {
 public:
  SNormalizableEvaluator(std::uint8_t f, SEvaluatorPtr in) noexcept : SEvaluator(f), inner(std::move(in)) {}
  void init(SDecGraph& graph) override;

  SEvaluatorPtr inner;
  double seenCount = 0.0;
  double seenMin = 1.0;
  double seenMax = -1.0;

 protected:
  // Widens the recorded range by v unless v is NaN, infinite or too large
  // to be an exact integer-valued double.
  void record(double v) noexcept;
  // v mapped to [0, 1] by the recorded range (NaN before any record, 0.5
  // while the range is a single value); v itself when inner is normalized.
  double normalize(double v) const noexcept;
};

class SEvaluatorRandomize final : public SNormalizableEvaluator {
 public:
  SEvaluatorRandomize(SEvaluatorPtr in, RandomGenerator* r, double amp) noexcept
      : SNormalizableEvaluator(0, std::move(in)), rng(r), amplitude(amp) {}
  double evaluate(const SDec& decision) override;
  std::string toString() const override;

  RandomGenerator* rng;
  double amplitude;
};

class SGuidedEvaluator : public SEvaluator {
 public:
  explicit SGuidedEvaluator(SGuideTable* g) noexcept : SEvaluator(kStatic), guide(g) {}
  // "lpguide", "bdguide", "olguide" by table number, else "unknown".
  std::string guideName() const;

  SGuideTable* guide;
};

class SGuidedEvaluatorPresenceMin final : public SGuidedEvaluator {
 public:
  using SGuidedEvaluator::SGuidedEvaluator;
  double evaluate(const SDec& decision) override;
  std::string toString() const override { return "pmin(" + guideName() + ")"; }
};

class SGuidedEvaluatorStartMax final : public SGuidedEvaluator {
 public:
  using SGuidedEvaluator::SGuidedEvaluator;
  double evaluate(const SDec& decision) override;
  std::string toString() const override { return "smax(" + guideName() + ")"; }
};

class SGuidedEvaluatorEndMax final : public SGuidedEvaluator {
 public:
  using SGuidedEvaluator::SGuidedEvaluator;
  double evaluate(const SDec& decision) override;
  std::string toString() const override { return "emax(" + guideName() + ")"; }
};

}  // namespace vorlan::scheduling
