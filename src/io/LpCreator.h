// The builder the MPS and LP readers drive while they parse.
//
// A reader never touches the optimizer model itself: it declares variables
// and constraints by index, hands over coefficients, right-hand sides,
// ranges, bounds, types, indicators, objective terms and general
// constraints, and finally asks the builder to build. LpLsCreator records
// everything in flat vectors and touches the model only in build(), which
// turns the records into expressions in one pass (decisions, constraints,
// general constraints, objective, names) and ends by closing the model
// through the solver that owns it.
//
// Indices are signed 32-bit, 0-based, in creation order; variables and
// constraints have separate index spaces and -1 means "none". Index
// arguments are not checked: a reader passes only indices it obtained from
// the same builder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlan {

class BModel;
class BSolver;

// Variable types shared with the readers. Any other value builds a
// continuous decision.
namespace lpvar {
inline constexpr std::int32_t kContinuous = 0;
inline constexpr std::int32_t kSemiContinuous = 1;
inline constexpr std::int32_t kSemiInteger = 2;
inline constexpr std::int32_t kInteger = 3;
inline constexpr std::int32_t kBinary = 4;
}  // namespace lpvar

// Constraint senses shared with the readers.
namespace lpsense {
inline constexpr std::int32_t kEqual = 0;
inline constexpr std::int32_t kGreaterEqual = 1;
inline constexpr std::int32_t kLessEqual = 2;
inline constexpr std::int32_t kFree = 3;  // dropped by build
}  // namespace lpsense

// Objective senses.
namespace lpobjective {
inline constexpr std::int32_t kMinimize = 0;
inline constexpr std::int32_t kMaximize = 1;
}  // namespace lpobjective

// A constraint that holds only when the binary `variable` takes `value`.
struct LpIndicator {
  std::int32_t variable = -1;
  bool value = true;
};

// The optional name of a general constraint.
using LpName = std::optional<std::string>;

class LpCreator {
public:
  virtual ~LpCreator();

  // --- variables and constraints ---
  // The variable of that name; if none, a new one (addVariable) bound to it.
  virtual std::int32_t getOrAddVariable(const std::string& name) = 0;
  // A new unnamed continuous variable with bounds [0, +inf), none given.
  virtual std::int32_t addVariable() = 0;
  virtual std::int32_t findVariable(const std::string& name) = 0;
  // A new constraint of that sense: right-hand side 0, no range, no terms.
  virtual std::int32_t addConstraint(std::int32_t sense) = 0;
  // The constraint of that name; if none, a new one (addConstraint) bound to it.
  virtual std::int32_t getOrAddConstraint(const std::string& name, std::int32_t sense) = 0;
  virtual std::int32_t findConstraint(const std::string& name) = 0;
  virtual void setConstraintName(std::int32_t constraint, const std::string& name) = 0;
  virtual void setRhs(std::int32_t constraint, double value) = 0;
  virtual void setRange(std::int32_t constraint, double value) = 0;
  // Makes the constraint the ranged row lower <= terms <= upper, whatever
  // right-hand side and range it was given: both bounds are kept exactly
  // (lower == upper is an equality, lower > upper a row no point meets).
  // The sense is still checked by build, and a free row stays dropped.
  virtual void setRowBounds(std::int32_t constraint, double lower, double upper) = 0;
  virtual void addLinearTerm(std::int32_t constraint, double coefficient, std::int32_t variable) = 0;
  virtual void addLinearTerms(std::int32_t constraint, const std::vector<double>& coefficients,
                              const std::vector<std::int32_t>& variables) = 0;
  virtual void addQuadraticTerm(std::int32_t constraint, double coefficient, std::int32_t variable1,
                                std::int32_t variable2) = 0;
  virtual void addQuadraticTerms(std::int32_t constraint, const std::vector<double>& coefficients,
                                 const std::vector<std::int32_t>& variables1,
                                 const std::vector<std::int32_t>& variables2) = 0;
  // Records, or replaces, the constraint's indicator.
  virtual void setIndicator(std::int32_t constraint, const LpIndicator& indicator) = 0;
  virtual void setVariableName(std::int32_t variable, const std::string& name) = 0;
  // The stored type becomes the larger of the stored and the given one;
  // returns the stored type.
  virtual std::int32_t setVariableType(std::int32_t variable, std::int32_t type) = 0;
  virtual std::int32_t getVariableType(std::int32_t variable) = 0;
  virtual void setUpperBound(std::int32_t variable, double value) = 0;
  virtual void setLowerBound(std::int32_t variable, double value) = 0;

  // --- objective ---
  virtual void setObjectiveName(const std::string& name) = 0;
  virtual void setObjectiveSense(std::int32_t sense) = 0;
  virtual void addObjectiveTerm(double coefficient, std::int32_t variable) = 0;
  virtual void addObjectiveTerms(const std::vector<double>& coefficients,
                                 const std::vector<std::int32_t>& variables) = 0;
  virtual void addObjectiveQuadraticTerm(double coefficient, std::int32_t variable1, std::int32_t variable2) = 0;
  virtual void addObjectiveQuadraticTerms(const std::vector<double>& coefficients,
                                          const std::vector<std::int32_t>& variables1,
                                          const std::vector<std::int32_t>& variables2) = 0;
  virtual void addObjectiveConstant(double value) = 0;

  // --- general constraints: result = f(operands) ---
  // constant +inf stands for no constant.
  virtual void addMinConstraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constant,
                                const LpName& name) = 0;
  // constant -inf stands for no constant.
  virtual void addMaxConstraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constant,
                                const LpName& name) = 0;
  virtual void addOrConstraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                               const LpName& name) = 0;
  virtual void addAndConstraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                                const LpName& name) = 0;
  // The constant part is what the reader folded from the numbers among the
  // operands: their count of non-zero values (norm 0), the sum of their
  // absolute values (norm 1), of their squares (norm 2), or their largest
  // absolute value (norm infinity).
  virtual void addNorm0Constraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                                  double constantPart, const LpName& name) = 0;
  virtual void addNorm1Constraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                                  double constantPart, const LpName& name) = 0;
  virtual void addNorm2Constraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                                  double constantPart, const LpName& name) = 0;
  virtual void addNormInfConstraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                                    double constantPart, const LpName& name) = 0;
  virtual void addAbsConstraint(std::int32_t argument, std::int32_t result, const LpName& name) = 0;
  virtual void addPwlConstraint(std::int32_t argument, std::int32_t result, const std::vector<double>& xPoints,
                                const std::vector<double>& yPoints, const LpName& name) = 0;
  virtual void addPolyConstraint(std::int32_t argument, std::int32_t result, const std::vector<double>& coefficients,
                                 const std::vector<std::uint32_t>& exponents, const LpName& name) = 0;
  // result = argument ^ exponent
  virtual void addPowConstraint(std::int32_t argument, std::int32_t result, double exponent,
                                const LpName& name) = 0;
  virtual void addExpConstraint(std::int32_t argument, std::int32_t result, const LpName& name) = 0;
  // result = base ^ argument
  virtual void addExpaConstraint(std::int32_t argument, std::int32_t result, double base, const LpName& name) = 0;
  virtual void addLogConstraint(std::int32_t argument, std::int32_t result, const LpName& name) = 0;
  // result = logarithm of argument to base
  virtual void addLogaConstraint(std::int32_t argument, std::int32_t result, double base, const LpName& name) = 0;
  virtual void addLogisticConstraint(std::int32_t argument, std::int32_t result, const LpName& name) = 0;
  virtual void addSinConstraint(std::int32_t argument, std::int32_t result, const LpName& name) = 0;
  virtual void addCosConstraint(std::int32_t argument, std::int32_t result, const LpName& name) = 0;
  virtual void addTanConstraint(std::int32_t argument, std::int32_t result, const LpName& name) = 0;

  // Builds the model from the records and closes it through its solver.
  virtual void build() = 0;
};

// The builder over a solver's model. Call any number of the recording
// operations in any order, then build() once.
//
// A linear row over int and bool decisions with integral coefficients and
// sides, whose activity stays below 2^53 over the decisions' bounds, is
// built of int constants and compared exactly, as an integer row of a
// model built through vn_* is; every other row is a float comparison,
// accepted within the model's window.
//
// build() raises FileError "Bounds of binary variable must be in [0, 1] but
// [" lower ", " upper "] was found" for a binary variable whose given lower
// bound is above 1 or given upper bound below 0, "Unknown operator type" for
// a constraint sense outside 0..3, and "The range of constraint '" name "'
// is not a number" for a NaN range on an equality row (the name is the
// constraint's, or "c" followed by its index when it has none). Errors of
// the model and of the close pass through unchanged; nothing is rolled
// back.
class LpLsCreator final : public LpCreator {
public:
  explicit LpLsCreator(BSolver& solver);
  ~LpLsCreator() override;
  LpLsCreator(const LpLsCreator&) = delete;
  LpLsCreator& operator=(const LpLsCreator&) = delete;

  std::int32_t getOrAddVariable(const std::string& name) override;
  std::int32_t addVariable() override;
  std::int32_t findVariable(const std::string& name) override;
  std::int32_t addConstraint(std::int32_t sense) override;
  std::int32_t getOrAddConstraint(const std::string& name, std::int32_t sense) override;
  std::int32_t findConstraint(const std::string& name) override;
  void setConstraintName(std::int32_t constraint, const std::string& name) override;
  void setRhs(std::int32_t constraint, double value) override;
  void setRange(std::int32_t constraint, double value) override;
  void setRowBounds(std::int32_t constraint, double lower, double upper) override;
  void addLinearTerm(std::int32_t constraint, double coefficient, std::int32_t variable) override;
  void addLinearTerms(std::int32_t constraint, const std::vector<double>& coefficients,
                      const std::vector<std::int32_t>& variables) override;
  void addQuadraticTerm(std::int32_t constraint, double coefficient, std::int32_t variable1,
                        std::int32_t variable2) override;
  void addQuadraticTerms(std::int32_t constraint, const std::vector<double>& coefficients,
                         const std::vector<std::int32_t>& variables1,
                         const std::vector<std::int32_t>& variables2) override;
  void setIndicator(std::int32_t constraint, const LpIndicator& indicator) override;
  void setVariableName(std::int32_t variable, const std::string& name) override;
  std::int32_t setVariableType(std::int32_t variable, std::int32_t type) override;
  std::int32_t getVariableType(std::int32_t variable) override;
  void setUpperBound(std::int32_t variable, double value) override;
  void setLowerBound(std::int32_t variable, double value) override;

  void setObjectiveName(const std::string& name) override;
  void setObjectiveSense(std::int32_t sense) override;
  void addObjectiveTerm(double coefficient, std::int32_t variable) override;
  void addObjectiveTerms(const std::vector<double>& coefficients,
                         const std::vector<std::int32_t>& variables) override;
  void addObjectiveQuadraticTerm(double coefficient, std::int32_t variable1, std::int32_t variable2) override;
  void addObjectiveQuadraticTerms(const std::vector<double>& coefficients,
                                  const std::vector<std::int32_t>& variables1,
                                  const std::vector<std::int32_t>& variables2) override;
  void addObjectiveConstant(double value) override;

  void addMinConstraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constant,
                        const LpName& name) override;
  void addMaxConstraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constant,
                        const LpName& name) override;
  void addOrConstraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                       const LpName& name) override;
  void addAndConstraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                        const LpName& name) override;
  void addNorm0Constraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constantPart,
                          const LpName& name) override;
  void addNorm1Constraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constantPart,
                          const LpName& name) override;
  void addNorm2Constraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constantPart,
                          const LpName& name) override;
  void addNormInfConstraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constantPart,
                            const LpName& name) override;
  void addAbsConstraint(std::int32_t argument, std::int32_t result, const LpName& name) override;
  void addPwlConstraint(std::int32_t argument, std::int32_t result, const std::vector<double>& xPoints,
                        const std::vector<double>& yPoints, const LpName& name) override;
  void addPolyConstraint(std::int32_t argument, std::int32_t result, const std::vector<double>& coefficients,
                         const std::vector<std::uint32_t>& exponents, const LpName& name) override;
  void addPowConstraint(std::int32_t argument, std::int32_t result, double exponent, const LpName& name) override;
  void addExpConstraint(std::int32_t argument, std::int32_t result, const LpName& name) override;
  void addExpaConstraint(std::int32_t argument, std::int32_t result, double base, const LpName& name) override;
  void addLogConstraint(std::int32_t argument, std::int32_t result, const LpName& name) override;
  void addLogaConstraint(std::int32_t argument, std::int32_t result, double base, const LpName& name) override;
  void addLogisticConstraint(std::int32_t argument, std::int32_t result, const LpName& name) override;
  void addSinConstraint(std::int32_t argument, std::int32_t result, const LpName& name) override;
  void addCosConstraint(std::int32_t argument, std::int32_t result, const LpName& name) override;
  void addTanConstraint(std::int32_t argument, std::int32_t result, const LpName& name) override;

  void build() override;

private:
  static constexpr std::uint32_t kCacheSize = 1024;

  struct QuadraticTerm {
    std::int32_t variable1;
    std::int32_t variable2;
    double coefficient;
  };
  struct AggregateEntry {
    std::vector<std::int32_t> variables;
    std::int32_t result;
    double constant;
    LpName name;
  };
  struct UnaryEntry {
    std::int32_t argument;
    std::int32_t result;
    double parameter;  // exponent or base; unused by the others
    LpName name;
  };
  struct PwlEntry {
    std::int32_t argument;
    std::int32_t result;
    std::vector<double> xPoints;
    std::vector<double> yPoints;
    LpName name;
  };
  struct PolyEntry {
    std::int32_t argument;
    std::int32_t result;
    std::vector<double> coefficients;
    std::vector<std::uint32_t> exponents;
    LpName name;
  };
  // The aggregate and one-argument lists, in the order build creates them.
  enum AggregateKind { kMin, kMax, kOr, kAnd, kNorm0, kNorm1, kNorm2, kNormInf, kAggregateKinds };
  enum UnaryKind { kPow, kExp, kExpa, kLog, kLoga, kLogistic, kSin, kCos, kTan, kUnaryKinds };

  // The constant rule: shared fixed constants for +inf and zero, the caches
  // for multiples of 0.25 below 256 in absolute value, a new constant for
  // anything else.
  std::uint32_t constant(double value);
  // A bound of an int decision, rounded toward the inside by 1e-6.
  std::uint32_t integerBound(double rounded, bool wasNan);
  // The terms: sum(0) for none, the decision itself for a single
  // coefficient 1, else the product or the scalar product of the
  // coefficients, as int constants when `integers` (integerRow holds).
  std::uint32_t linearPart(const std::vector<double>& coefficients, const std::vector<std::int32_t>& variables,
                           bool integers = false);
  std::uint32_t quadraticTerm(const QuadraticTerm& term);
  // Whether the constraint is held exactly, in integers: a linear row of at
  // least one term over int and bool decisions only, whose coefficients and
  // sides (secondSide is 0 for a one-sided row) are integers and whose
  // activity stays below 2^53 in absolute value over the decisions' bounds.
  // A knapsack of weights up to 1e9 under a capacity near 5e8 read as a
  // float row accepted a point 1000 past the capacity, within the window
  // 2e-6 max(1, s, |a|, |b|); as an integer row no point past it holds.
  // Every other row stays a float comparison and keeps the window.
  bool integerRow(std::int32_t constraint, double firstSide, double secondSide) const;
  std::uint32_t rowExpression(const std::vector<double>& coefficients, const std::vector<std::int32_t>& variables,
                              const std::vector<QuadraticTerm>& quadratic);
  std::uint32_t variable(std::int32_t index) const { return variableExpressions_[static_cast<std::size_t>(index)]; }
  std::uint32_t unary(std::uint8_t op, std::uint32_t operand);
  std::uint32_t binary(std::uint8_t op, std::uint32_t left, std::uint32_t right);
  // Adds eq(result, f) as a constraint and names it when a name is given.
  void tieResult(std::int32_t result, std::uint32_t f, const LpName& name);
  std::string constraintLabel(std::int32_t constraint) const;

  void buildDecisions();
  void buildConstraints();
  void buildGeneralConstraints();
  void buildObjective();
  void giveNames();
  // Whether the objective gets its name: one given that no variable or
  // constraint holds.
  bool objectiveNamed() const;

  BSolver& solver_;
  BModel& model_;

  std::uint32_t one_;
  std::uint32_t zero_;
  std::uint32_t doubleZero_;
  std::uint32_t doubleInfinity_;
  std::uint32_t integerMaximum_;

  std::vector<std::uint32_t> positiveCache_;
  std::vector<std::uint32_t> negativeCache_;

  std::uint32_t objective_;
  std::int32_t objectiveSense_ = lpobjective::kMinimize;
  std::string objectiveName_;
  std::vector<double> objectiveCoefficients_;
  std::vector<std::int32_t> objectiveVariables_;
  std::vector<QuadraticTerm> objectiveQuadratic_;
  double objectiveConstant_ = 0.0;

  std::vector<std::uint32_t> variableExpressions_;
  std::vector<std::int32_t> variableTypes_;
  std::vector<double> lowerBounds_;
  std::vector<double> upperBounds_;
  std::vector<bool> lowerBoundGiven_;
  std::vector<bool> upperBoundGiven_;

  std::vector<std::uint32_t> constraintExpressions_;
  std::vector<std::int32_t> senses_;
  std::vector<double> rhs_;
  std::vector<double> ranges_;
  std::vector<bool> rangeGiven_;
  // setRowBounds: the upper bound (the lower one is the right-hand side).
  std::vector<double> rowUppers_;
  std::vector<bool> rowBoundsGiven_;

  std::unordered_map<std::int32_t, LpIndicator> indicators_;

  std::vector<std::vector<double>> linearCoefficients_;
  std::vector<std::vector<std::int32_t>> linearVariables_;
  std::vector<std::vector<QuadraticTerm>> quadraticTerms_;

  // A name's index and the rank of its last assignment: build gives names
  // in that order, so that of two names given to one expression the later
  // one stays.
  struct NameBinding {
    std::int32_t index;
    std::uint64_t rank;
  };
  using NameMap = std::unordered_map<std::string, NameBinding>;
  void bind(NameMap& names, const std::string& name, std::int32_t index);
  static std::vector<const NameMap::value_type*> byRank(const NameMap& names);

  NameMap variableNames_;
  NameMap constraintNames_;
  std::uint64_t nextRank_ = 0;

  std::vector<AggregateEntry> aggregates_[kAggregateKinds];
  std::vector<UnaryEntry> absEntries_;
  std::vector<PwlEntry> pwlEntries_;
  std::vector<PolyEntry> polyEntries_;
  std::vector<UnaryEntry> unaries_[kUnaryKinds];
};

}  // namespace vorlan
