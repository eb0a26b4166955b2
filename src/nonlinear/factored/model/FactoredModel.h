// The factored model of the mixed-integer nonlinear presolve and search:
// variables with their domain, one quadratic objective to minimise and the
// rows behind the FactoredConstraint interface, kept by value in one vector
// per kind.
//
// A constraint is identified by its kind and its index in that kind's
// vector; appending may move the others, so callers keep indices, never
// addresses across additions. Operations over all constraints visit the
// kinds in one fixed order (visitConstraintKinds): linear equalities,
// linear inequalities, min, max, piecewise, comparison, abs, unary,
// trigonometric, odd-power, product and bilinear relations, quadratic
// equalities, quadratic inequalities; within a kind by increasing index.
//
// Invariants: the per-variable vectors (impliedInteger, originNodes and
// the domain's) hold nbVariables entries; the occurrence lists, the
// integrality flags, objectiveTermIndex, the variable-kind counts and the
// two owned indexes are valid after rebuildIndices / finalize and until the
// model changes. Absent entries of objectiveTermIndex and originNodes hold
// kAbsentIndex (4294967295, not -1).
//
// Inconsistency is never an exception: it clears domain.consistent, which
// stays cleared; callers test it after each operation. A model is used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/hooks/Traceable.h"

namespace vorlan {

class AbsRelation;
class BilinearRelation;
class BinaryRowIndex;
class ComparisonRelation;
class DirectionTracker;
class FactoredModelListener;
class FBBTStructure;
class MaxRelation;
class MinRelation;
class OddPowerRelation;
class PiecewiseRelation;
class ProbingStructure;
class ProductRelation;
class SearchWorkspace;
class SparseLinearEq;
class SparseLinearFunction;
class SparseLinearIneq;
class SparseQuadraticEq;
class SparseQuadraticIneq;
class TrigoRelation;
class UnaryRelation;
enum class UnaryKind : std::int16_t;
struct CoefficientRanges;
struct MinlpStatistics;
struct NlpParameters;
struct SparseTripletMatrix;
struct ViolationStatistics;

// The code of a relation kind in relationOccurrences.
enum class RelationKind : std::int16_t {
  Unary = 0,
  Trigo = 1,
  OddPower = 2,
  Bilinear = 3,
  Min = 4,
  Max = 5,
  Piecewise = 6,
  Abs = 7,
  Product = 8,
  Comparison = 9,
};

// The bounds a binary variable's value implies on another variable.
struct Implication {
  std::uint64_t binary = 0;
  std::uint64_t other = 0;
  double lower = 0.0;
  double upper = 0.0;
};

// Bounds implied by the value of each binary variable, grouped by variable:
// the entries of v for the value 1 are oneEntries[oneOffsets[v]] up to
// oneEntries[oneOffsets[v + 1]] (exclusive), likewise for 0. Both offset
// vectors start with 0 and hold nbVariables + 1 entries once built.
struct ImplicationTable {
  std::vector<Implication> oneEntries;
  std::vector<std::int32_t> oneOffsets{0};
  std::vector<Implication> zeroEntries;
  std::vector<std::int32_t> zeroOffsets{0};
};

class FactoredModel : public Stoppable, public Traceable {
public:
  // The marker of absent per-variable index entries.
  static constexpr std::int64_t kAbsentIndex = 4294967295;

  // Asked for the value of the best primal solution its owner knows.
  class PrimalCallback {
  public:
    PrimalCallback() = default;
    PrimalCallback(const PrimalCallback&) = delete;
    PrimalCallback& operator=(const PrimalCallback&) = delete;
    virtual ~PrimalCallback() = default;
    // +inf when none.
    virtual double bestPrimalValue() = 0;
  };

  // Gives the model's users an objective cutoff and receives new objective
  // lower bounds.
  class DualCallback {
  public:
    DualCallback() = default;
    DualCallback(const DualCallback&) = delete;
    DualCallback& operator=(const DualCallback&) = delete;
    virtual ~DualCallback() = default;
    virtual double objectiveCutoff() = 0;
    virtual void onObjectiveLowerBound(double bound) = 0;
  };

  // (row index, position in the row) of one occurrence of a variable.
  using RowOccurrence = std::pair<std::uint64_t, std::uint64_t>;
  // (relation kind code, relation index).
  using RelationOccurrence = std::pair<std::int16_t, std::uint64_t>;
  // (downLocks, upLocks), one entry per variable each.
  using LockCounts = std::pair<std::vector<std::int32_t>, std::vector<std::int32_t>>;

  // An empty model bound to the parameter record (not owned; it must
  // outlive the model and its clones).
  explicit FactoredModel(NlpParameters& parameters);
  ~FactoredModel() override;

  // Construction and copies.
  // An owned copy, finalized; nothing when shouldStop answers true after
  // the copy was built.
  std::unique_ptr<FactoredModel> clone(const std::function<bool()>& shouldStop) const;
  // rebuildIndices, then the binary row index and the implication table.
  void finalize();
  void rebuildIndices();
  void resetSearchStructures();

  // Variables. Both return the new index and leave the variable-kind
  // counts alone.
  std::uint64_t addIntVariable(double lo, double hi);
  std::uint64_t addFloatVariable(double lo, double hi);
  // Appends [max(lo, -M), min(hi, M)], M = factoredMaxBound squared.
  void appendBounds(double lo, double hi);

  // Rows. The expression forms drop negligible terms and trivial rows. A
  // dropped term's smallest value stays in the row's constant; an
  // inequality so written holds every point the full row holds. An
  // equality keeps the dropped terms' varying part as a new variable of
  // that range where rangeVariablesForDroppedTerms allows it; where it
  // does not, the range is handed to restrictOverLeftOutRange.
  void addLinearEq(LinearExpression expression);
  void addLinearIneq(LinearExpression expression);
  void addLinearIneq(const SparseLinearFunction& function);
  void addQuadraticEq(QuadraticExpression expression);
  void addQuadraticIneq(QuadraticExpression expression, bool objectiveBound);
  void addQuadraticIneq(const SparseQuadraticFunction& function);
  void addLinearEq2(double a1, std::uint64_t x1, double a2, std::uint64_t x2, double c);
  void addLinearIneq2(double a1, std::uint64_t x1, double a2, std::uint64_t x2, double c);
  void addLinearEq3(double a1, std::uint64_t x1, double a2, std::uint64_t x2, double a3, std::uint64_t x3,
                    double c);
  void addLinearIneq3(double a1, std::uint64_t x1, double a2, std::uint64_t x2, double a3, std::uint64_t x3,
                      double c);
  void addLinearEq(double c, std::vector<double> coefficients, std::vector<std::uint64_t> variables);

  // The rule by which the presolve's rewrites leave small terms out of a
  // row or of the objective: coefficients below `threshold` whose terms
  // stay below the feasibility tolerance over the domain's current bounds.
  NegligibleTermRule negligibleTermRule(double threshold) const;
  // An equality c + sum = 0 whose left-out terms varied by `range` may now
  // exclude points of the row it came from. A range within the rounding
  // of the row's constant (4 u max(1, |c|), as a coefficient cancelled to
  // noise leaves) changes nothing the doubles decide; a wider one marks
  // the model restricted, so that no bound or infeasibility of it is
  // claimed.
  void restrictOverLeftOutRange(double range, double constant);
  // Lowers the objective's lower bound by `range`, rounded down: the most
  // by which terms left out of the objective lowered it (a bound of the
  // full objective is then one of the rewritten one).
  void widenObjectiveLowerBound(double range);

  // Relations. Each appends to its kind's vector and adds its size
  // measure; the abs, unary, product, bilinear, comparison and
  // trigonometric additions then notify every listener.
  // y = |x|.
  void addAbsRelation(std::uint64_t y, std::uint64_t x);
  // y = f(x) for exp, log, sqrt, square or power (exponent 0), not inverted.
  void addUnaryRelation(std::uint64_t y, std::uint64_t x, UnaryKind kind);
  // y = x^p (p = 2 gives a square).
  void addPowerRelation(std::uint64_t y, std::uint64_t x, double p);
  // y = x^(2m + 1); not notified.
  void addOddPowerRelation(std::uint64_t y, std::uint64_t x, std::uint64_t m);
  // x_min(a, b) * x_max(a, b) = c.
  void addProductRelation(std::uint64_t a, std::uint64_t b, double c);
  // z = a * b with the factors in increasing order; a == b gives the square
  // z = a^2 (a unary relation, notified as such).
  void addBilinearRelation(std::uint64_t z, std::uint64_t a, std::uint64_t b);
  // b = (x op c) for a comparison kind code.
  void addComparisonRelation(std::uint64_t b, std::uint64_t x, std::uint16_t kind, double c);
  // y = cos, sin or tan of x for a trigonometric kind code.
  void addTrigoRelation(std::uint64_t y, std::uint64_t x, std::int16_t kind);
  // The relation with its operands sorted and made unique, moved in; the
  // argument is left empty. Not notified.
  void addMinRelation(MinRelation& relation);
  void addMaxRelation(MaxRelation& relation);
  // y = x^p for p > 0 by the relation that suits p: a square root, an odd
  // power, an even or real power, or the inverse of one (x = y^(1/p),
  // marked inverted).
  void addPowerOf(std::uint64_t x, std::uint64_t y, double p);

  // Objective bounds and callbacks.
  void setObjectiveUpperBound(double x);
  // Smallest cutoff of the dual callbacks; +inf without any.
  double minTrackedValue() const;
  void notifyObjectiveLowerBound(double x);
  void removePrimalCallback(const PrimalCallback* callback);
  void removeDualCallback(const DualCallback* callback);

  // Counts and statistics.
  void countVariableKinds();
  // Adds the size of every constraint to `size` (the caller resets it).
  void addConstraintSizes();
  // Adds the number of constraints of every kind, rows and relations.
  void countConstraints(std::uint64_t& accumulator) const;
  // The number of relations of every kind.
  std::uint64_t countRelations() const;
  // Measures (FactoredModelMeasures.cpp); each adds into the caller's
  // accumulator, so that several can be summed.
  // The relations of the ten kinds; returns the number of bilinear ones.
  std::uint64_t countConstraintsByKind(std::uint64_t& accumulator) const;
  // Linear equalities, relations of every kind and quadratic equalities.
  void countEqualityRows(std::uint64_t& accumulator) const;
  // The number of variables of every row and relation.
  void countConstraintTerms(std::uint64_t& accumulator) const;
  // The square of the size of every row and relation.
  void propagationWorkEstimate(std::uint64_t& accumulator) const;
  // No relation, no quadratic row and no quadratic objective term.
  bool isLinear() const;
  // The parts a nonlinear relaxation captures better than a linear one:
  // the objective and every quadratic inequality whose quadratic part is a
  // single square with a positive coefficient, or has two terms or more
  // and is convex (known smallest eigenvalue of at least -1.5e-8) or holds
  // at least two terms per quadratic variable; every quadratic equality
  // with two terms or more or a single square; every unary, odd-power and
  // product relation.
  std::uint64_t countQuadraticStructures() const;
  // The linear and quadratic rows that hold v, resp. those and the
  // relations that hold v, read from the occurrence lists (current after
  // rebuildIndices); 0 for a variable the lists do not cover.
  std::uint64_t constraintDegree(std::uint64_t v) const;
  std::uint64_t degree(std::uint64_t v) const;
  // Raises the accumulator to the largest nbVariables of any constraint.
  void maxConstraintSupport(std::uint64_t& accumulator) const;
  // Product relations whose first or second variable must stay away from 0.
  std::uint64_t countDivisionProducts() const;
  // Bilinear relations with a factor that must stay away from 0.
  std::uint64_t countDivisionBilinears() const;
  // v is integer in the domain with bounds exactly 0 and 1.
  bool isBinary(std::uint64_t v) const;
  void recordStatistics(MinlpStatistics& statistics) const;

  // Report (FactoredModelReport.cpp). logReport writes, each as one trace
  // text ending in a newline: the summary when the trace level is above 3,
  // the coefficients above 5, the detailed report and the relations above 9.
  void logReport();
  std::string summaryReport() const;
  std::string coefficientsReport() const;
  std::string detailedReport() const;
  // Empty when the model has no relations.
  std::string relationsReport() const;
  // "x" v (width 5), type letter, bounds and span in scientific notation
  // with three significant digits, then the occurrence counts and flags.
  std::string describeVariable(std::uint64_t v) const;
  // A newline and toString for every relation, in the fixed kind order.
  void writeRelations(std::ostream& out) const;
  // Widens `ranges` over the linear equalities and inequalities, then the
  // quadratic equalities and inequalities.
  void computeCoefficientRanges(CoefficientRanges& ranges) const;
  // Writes one row "[tag] " and the domain figures as one trace text: from
  // trace level 6 when fromModule, from 9 otherwise.
  void traceDomainSummary(std::string tag, bool fromModule);

  // Violation statistics of a point (ViolationStatistics.cpp). `point`
  // holds one value per variable. A cleared record with tolerance =
  // epsilonFeas, the constraint part, then bounds and integrality variable
  // by variable; nbViolations and the final maxViolation last.
  ViolationStatistics computeViolationStats(const std::vector<double>& point);
  // The per-constraint part, in the fixed kind order: linear equalities
  // |evaluate|, linear inequalities max(0, evaluate), every relation
  // |evaluate| (filling its evaluation caches), quadratic equalities and
  // inequalities as the linear rows.
  void addConstraintViolations(const std::vector<double>& point, ViolationStatistics& statistics);

  // Calls visit(vector) for the vector of every constraint kind, in the
  // fixed kind order; visitRelationKinds for the relation kinds only (min
  // through bilinear). The element types must be complete where these are
  // used.
  template <class Visit>
  void visitConstraintKinds(Visit&& visit) {
    visit(linearEqs);
    visit(linearIneqs);
    visitRelationKinds(visit);
    visit(quadraticEqs);
    visit(quadraticIneqs);
  }
  template <class Visit>
  void visitConstraintKinds(Visit&& visit) const {
    visit(linearEqs);
    visit(linearIneqs);
    visitRelationKinds(visit);
    visit(quadraticEqs);
    visit(quadraticIneqs);
  }
  template <class Visit>
  void visitRelationKinds(Visit&& visit) {
    visit(minRelations);
    visit(maxRelations);
    visit(piecewiseRelations);
    visit(comparisonRelations);
    visit(absRelations);
    visit(unaryRelations);
    visit(trigoRelations);
    visit(oddPowerRelations);
    visit(productRelations);
    visit(bilinearRelations);
  }
  template <class Visit>
  void visitRelationKinds(Visit&& visit) const {
    visit(minRelations);
    visit(maxRelations);
    visit(piecewiseRelations);
    visit(comparisonRelations);
    visit(absRelations);
    visit(unaryRelations);
    visit(trigoRelations);
    visit(oddPowerRelations);
    visit(productRelations);
    visit(bilinearRelations);
  }

  // Relation rewriting passes.
  // Calls visitor.visit(context, relation) for every relation of the kinds
  // min, max, comparison, abs, unary, trigonometric, odd-power, product and
  // bilinear, in this order, within a kind by increasing index; piecewise
  // relations are not visited. A visit may append rows, variables and
  // relations of a kind other than its own; what it appends to a kind is
  // visited only when that kind comes later in the order.
  template <class Visitor, class Context>
  void visitRelations(Visitor& visitor, Context& context) {
    const auto visitAll = [&visitor, &context](auto& relations) {
      const std::size_t count = relations.size();
      for (std::size_t i = 0; i < count; ++i) visitor.visit(context, relations[i]);
    };
    visitAll(minRelations);
    visitAll(maxRelations);
    visitAll(comparisonRelations);
    visitAll(absRelations);
    visitAll(unaryRelations);
    visitAll(trigoRelations);
    visitAll(oddPowerRelations);
    visitAll(productRelations);
    visitAll(bilinearRelations);
  }

  // Passes over the constraints, in the fixed kind order.
  void normalizeRelations();
  // Writes point[v] through the one relation that defines v, for every
  // variable v in increasing order that occurs in exactly one relation and
  // in no row and not in the objective; the value is clamped into v's
  // bounds (NaN becomes the lower bound). Reads the occurrence lists and
  // objectiveTermIndex, so the indexes must be current.
  void completeDefinedValues(std::vector<double>& point);
  void inferIntegralityPass();
  void propagateSignsPass();

  // Indexes.
  void prepareQuadraticFunctions();
  void computeCurvatures();
  void indexObjectiveTerms();
  void indexRelations();
  void computeIntegralLinearEqs();
  void computeIntegralLinearIneqs();
  void computeIntegralQuadraticEqs();
  void computeIntegralQuadraticIneqs();
  void buildLinearOccurrences();
  void buildQuadraticOccurrences();
  std::unique_ptr<BinaryRowIndex> buildLinearIndex() const;
  std::unique_ptr<ImplicationTable> buildImplicationTable() const;
  LockCounts countLocks() const;

  // Whether clamping the variables `clamped` at [-limit, limit] cuts values
  // the model's finite data imply. Free variables stand at +-M^2 in the
  // domain (M = factoredMaxBound), and what is propagated from them reaches
  // past M without telling anything of the model; so does what an earlier
  // clamp left at +-M. A copy of the model takes every bound at M or past
  // it (and the objective's bounds there) as infinite and propagates again:
  // a clamped bound that comes back finite and past `limit` stems from
  // finite data alone (a declared bound, an exp, a power, a product, a sum
  // of bounded variables), and the clamp cuts the values between `limit`
  // and it. A copy that ends early (a stop, the work limit) or empty
  // answers true: nothing then shows the clamp harmless.
  bool clampCutsModelValues(const std::vector<std::uint64_t>& clamped, double limit);
  // Judges a clamp of `clamped` to `limit` as clampCutsModelValues does;
  // a copy whose propagation ended at its work limit is swept once more
  // through its linear rows and its min and max relations, which show the
  // clamp harmless where they hold every clamped value within `limit`.
  // Where its copy propagated to the end and the clamp still cuts values
  // the rows alone reach, the clamp is kept pending (pendingClamps) for
  // the best value the search reaches to decide (claimsHold); where the
  // copy ended early or empty, the model is marked restricted. Nothing on
  // a model already restricted. Whether the clamp was shown harmless.
  bool judgeClamp(const std::vector<std::uint64_t>& clamped, double limit);
  // The copy clampCutsModelValues judges, its bounds past factoredMaxBound
  // free, propagated; null when the propagation was stopped or left it
  // empty. `complete` tells whether it ran to its end (not to its work
  // limit); `empty`, when given, whether it left the copy empty (not
  // stopped). With `withoutCutoff` the copy drops the objective's upper
  // bound (a value some solution reached) before it propagates.
  std::unique_ptr<FactoredModel> propagatedUnclampedCopy(bool* complete, bool* empty = nullptr,
                                                         bool withoutCutoff = false);
  // Whether the model's bounds and proofs hold for the model it came from:
  // it is not restricted, and every pending clamp is shown harmless by the
  // cutoff `reached` answers (asked only while a clamp is pending), a value
  // some point of the model reaches. The model's copy
  // from before the clamp, propagated once more with its objective at most
  // `cutoff`, then keeps every clamped variable within its limit: each
  // point at least as good lies inside the clamp, so that the clamped
  // model's bounds and its optimum are those of the whole (the general
  // integers of a covering, unbounded above, are bounded by the costs of
  // any cover). A clamp shown harmless stays so (a better value only
  // tightens the propagation); one not shown is tried again at a better
  // cutoff, a few times at most.
  bool claimsHold(const std::function<double()>& reached);
  // claimsHold's judgement of the pending clamps alone, whether the model
  // is restricted or not: a run on a model the gate restricted asks it of
  // the values it reaches, to end as soon as one bounds the clamps.
  bool clampsHarmless(const std::function<double()>& reached);
  // Brings every integer variable's range within [-1e15, 1e15], where the
  // search's integer steps are exact in doubles; a range lying wholly
  // beyond the limit is left as it is. Where the clamp, or a range left
  // beyond it, cuts or holds values the model's data imply
  // (clampCutsModelValues), the model is marked restricted.
  void clampIntegerBounds();
  static constexpr double kIntegerBoundLimit = 1e15;

  // Closing presolve passes.
  void detectImpliedIntegers();
  void propagateSigns();
  void propagateFixedValues();
  void polishRightHandSides();
  void finishPresolve();

  // Presolve clean-up (FactoredModelCompaction.cpp).
  // The marker a deleted relation carries in its variable fields.
  static constexpr std::uint64_t kDeletedRelationField = 2147483647;
  // Removes, keeping the order of the others, every deleted relation and
  // every min or max relation without operands (whose result is first
  // restricted to the constant, the model made inconsistent when that is
  // not a number within the result's bounds); true when a vector shrank.
  bool removeDeletedRelations();
  // After a compaction: prepares the quadratic functions that are not,
  // recomputes the rows' integrality flags and the missing curvatures,
  // brings the bounds of every integer variable to whole numbers within
  // [-1e15, 1e15] (off 0 for a nonzero one; an empty range clears the
  // consistency flag), recounts the variable kinds and the size.
  void normalize();

  // Cached indexes and the MIP test (FactoredModelMip.cpp).
  // Build binaryRowIndex, resp. implicationTable, when the model holds
  // none; an existing one is kept even when stale (the clean-up pass drops
  // both). The implication table reads the linear-inequality occurrences.
  void ensureLinearIndex();
  void ensureImpliedBoundIndex();
  // False when the objective has a quadratic term, else
  // relationsAreMipRepresentable.
  bool isMipRepresentable() const;
  // True when every constraint is a linear row, a min, max, abs or
  // comparison relation, or a bilinear relation with a binary factor.
  bool relationsAreMipRepresentable() const;

  // Whole-model convexity tests and the row passes of the interior-point
  // model of the model itself (FactoredModelConvexity.cpp).
  // No relation of any kind, no quadratic equality, and the objective and
  // every quadratic inequality either without quadratic terms or with a
  // stored smallest eigenvalue of at least -1.5e-8 (NaN or unknown fails).
  bool isConvexQuadratic() const;
  // isConvex of every row and relation.
  bool allConvex() const;
  // The equality rows are the linear equalities, the relations in the fixed
  // kind order and the quadratic equalities; the inequality rows the linear
  // then the quadratic inequalities. Every pass evaluates each row at x and
  // fills its derivative caches before reading them, so the passes need no
  // earlier call at x.
  // Appends the value of every equality row at x.
  void appendEqualityValues(const std::vector<double>& x, std::vector<double>& out);
  // Appends the gradient of every equality row as Jacobian row `row`,
  // `row` + 1, ...; row ends one past the last.
  void appendEqualityJacobian(const std::vector<double>& x, SparseTripletMatrix& out, std::int64_t& row);
  // The same over the inequality rows; inequality counts them as well.
  void appendInequalityJacobian(const std::vector<double>& x, SparseTripletMatrix& out, std::int64_t& row,
                                std::int64_t& inequality);
  // Appends y[i] times the Hessian triplets of equality row i (one
  // triangle, the diagonal doubled from the form's coefficient), resp.
  // y[mE + k] times those of inequality row k, mE the number of equality
  // rows.
  void appendEqualityHessian(const std::vector<double>& x, const std::vector<double>& y, SparseTripletMatrix& out);
  void appendInequalityHessian(const std::vector<double>& x, const std::vector<double>& y,
                               SparseTripletMatrix& out);

  FactoredDomain domain;
  std::vector<PrimalCallback*> primalCallbacks;  // not owned
  std::vector<DualCallback*> dualCallbacks;      // not owned
  std::vector<FactoredModelListener*> listeners;  // not owned
  NlpParameters* parameters;                      // not owned
  std::unique_ptr<FBBTStructure> fbbt;
  std::unique_ptr<ProbingStructure> probing;
  std::unique_ptr<DirectionTracker> directionTracker;
  std::unique_ptr<SearchWorkspace> searchWorkspace;
  bool keepQuadratic = true;
  // Whether an equality added from an expression may receive a new
  // variable standing for its dropped terms' varying part (set while the
  // model is extracted, when the variables are still being numbered).
  bool rangeVariablesForDroppedTerms = false;
  std::uint64_t nbVariables = 0;
  std::uint64_t size = 0;
  std::int64_t nbContinuous = 0;
  std::uint64_t nbGeneralIntegers = 0;
  std::uint64_t nbBinaries = 0;
  std::vector<bool> impliedInteger;
  SparseQuadraticFunction objective;
  std::vector<std::int64_t> objectiveTermIndex;
  bool integralObjective = false;
  // Whether a variable's range was clamped where the model's values may lie
  // beyond it (at factoredMaxBound, where the values a relaxation keeps
  // stop, or an integer's at 1e15, where doubles stop holding every
  // integer step exactly): the model then holds only part of the feasible
  // points, or values the search cannot step through exactly, and
  // neither its objective bounds nor its infeasibility prove anything of
  // the model it came from. notifyObjectiveLowerBound is silent then.
  bool restricted = false;
  // The primal tolerance the LP/MIP library's solves of the model take in
  // place of their own where the rows' rounding would reach theirs (0:
  // their own); set by the claims gate, which names the row that asked it.
  double libraryPrimalTolerance = 0.0;
  // The dual tolerance the LP/MIP library's solves of the model take at
  // most (0: their own); set by the claims gate where the model's claims
  // rest on comparison bands that the library's own would let its bounds
  // slip past.
  double libraryDualTolerance = 0.0;
  // The integrality tolerance the LP/MIP library's searches of the model
  // take at most (0: their own); set by the claims gate where a big
  // coefficient within the library's own would move a row by a whole step
  // of its other integer terms (a knapsack weight of 1e9 beside a weight of
  // 1), to the largest under which every row is decided.
  double libraryIntegralityTolerance = 0.0;
  // The primal tolerance the LP/MIP library's MIP searches of the model
  // take at most (0: their own); set by the claims gate where a
  // comparison's binary, fixed at its bound by a branch and left off it by
  // the simplex within the primal tolerance (which the library's
  // integrality test then reads as integral), moves the comparison's value
  // past its band through its big-M (f (load > 0) over loads up to 240
  // asks 4.2e-9).
  double libraryPrimalCeiling = 0.0;
  // The widest reach, in widths of its band, of a continuous value whose
  // comparison the presolve settled into a bound at the band's edge (0:
  // none), and that comparison as it read then. The bound keeps the band's
  // scale: a big-M of that reach within the library's integrality tolerance
  // moves the value past it, as it would move the comparison's own rows.
  double settledBandReach = 0.0;
  std::string settledBandRelation;
  // Whether the extraction wrote rows at the scale of the model's rounding
  // band of a continuous value (floor, ceil and round: x - y <= 1e-6).
  bool windowRows = false;
  // Whether the objective bounds the model derives are held back from its
  // dual callbacks (notifyObjectiveLowerBound), until the claims gate has
  // judged the magnitudes they were derived at. Not copied.
  bool boundsHeld = false;
  // Whether a clamp at factoredMaxBound was found to cut only what free
  // variables' stand-in bounds propagate. What that clamp propagates lies
  // inside the stand-ins' reach too but no longer looks it (its bounds end
  // short of factoredMaxBound), so later clamps are not judged again.
  bool freeBoundsClamped = false;
  // The clamps judgeClamp left for a reached value to decide, shared by
  // the model's copies.
  struct PendingClamp;
  std::vector<std::shared_ptr<PendingClamp>> pendingClamps;
  std::vector<SparseLinearEq> linearEqs;
  std::vector<std::vector<RowOccurrence>> linearEqOccurrences;
  std::vector<bool> integralLinearEqs;
  std::vector<SparseLinearIneq> linearIneqs;
  std::vector<std::vector<RowOccurrence>> linearIneqOccurrences;
  std::vector<bool> integralLinearIneqs;
  std::vector<MinRelation> minRelations;
  std::vector<MaxRelation> maxRelations;
  std::vector<PiecewiseRelation> piecewiseRelations;
  std::vector<AbsRelation> absRelations;
  std::vector<UnaryRelation> unaryRelations;
  std::vector<OddPowerRelation> oddPowerRelations;
  std::vector<TrigoRelation> trigoRelations;
  std::vector<BilinearRelation> bilinearRelations;
  std::vector<ProductRelation> productRelations;
  std::vector<SparseQuadraticEq> quadraticEqs;
  std::vector<std::vector<RowOccurrence>> quadraticEqOccurrences;
  std::vector<bool> integralQuadraticEqs;
  std::vector<bool> linearInQuadraticEqs;
  std::vector<SparseQuadraticIneq> quadraticIneqs;
  std::vector<std::vector<RowOccurrence>> quadraticIneqOccurrences;
  std::vector<bool> integralQuadraticIneqs;
  std::vector<bool> linearInQuadraticIneqs;
  std::vector<ComparisonRelation> comparisonRelations;
  std::vector<std::vector<RelationOccurrence>> relationOccurrences;
  std::unique_ptr<BinaryRowIndex> binaryRowIndex;
  std::unique_ptr<ImplicationTable> implicationTable;
  std::vector<std::int64_t> originNodes;

private:
  std::uint64_t addVariable(double lo, double hi, bool isInteger);
  // Appends a variable in [0, range] to `terms` when
  // rangeVariablesForDroppedTerms allows it, else hands the range to
  // restrictOverLeftOutRange.
  void keepDroppedRange(std::vector<QuadraticExpression::LinearTerm>& terms, double range, double constant);
  void createSearchStructures();
  template <class Row>
  void appendLinearRow(std::vector<Row>& rows, Row&& row);
  template <class Relation>
  void appendRelation(std::vector<Relation>& relations, Relation&& relation, std::uint64_t relationSize);
};

}  // namespace vorlan
