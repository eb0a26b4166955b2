// The model extractor: builds a factored model from the light DFF of one
// nonlinear or mixed-integer nonlinear problem, for one objective of a
// possibly lexicographic list.
//
// The graph is walked once, in an order of its own (constants, variables
// and sums first, constraint comparisons next, products after them,
// everything else last; lower ranks first within a class). Every node gets a
// QuadraticExpression over model variables that stands for its value. Sums,
// scaled sums and two-factor products stay in these expressions; the
// operator rules replace every other operator by a new model variable tied
// to its operands by rows and relations, obtained through get-or-create
// operations that look in the relation indexes the listener fills, so
// that an equal relation is created once; constraint nodes become
// rows or fixed variables; the current objective's node becomes the model's
// objective and the nodes of the earlier objectives bounding rows. A node's
// expression is released once all its parents are translated, so memory
// follows the live frontier, and the terms held count against the size
// limit.
//
// The operator rules live in their own source files and plug in through an
// ExtractionRules table indexed by node type. The driver itself handles
// graph variables (Float, Int, ExtCall), the operators read only through
// others (CteA, 1DArr, NDArr, CompA, Lift, Ext: empty expression), guarded
// conditional nodes and pattern members. A type without a rule, and a rule
// meeting a form it cannot build (a variable exponent, piecewise arrays
// that are not constant arrays of one length), make the extraction answer
// "no model" (`answerNoModel`) with a trace line.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/hooks/Traceable.h"

namespace vorlan {

class FactoredModel;
class SparseLinearEq;
class SparseLinearIneq;
struct DffObjectiveContext;
struct MinlpContext;
struct MinlpStatistics;
struct NlpParameters;
class ModelExtractor;

// The rule of one operator: gives expressions[node] its value. On entry the
// node's expression is empty; its operands' expressions satisfy the
// requirement levels the node asked for.
using ExtractionRule = void (*)(ModelExtractor& extractor, std::uint64_t node);

// The rules, filled by explicit register calls (registerOperatorExtractionRules
// and registerLogicalExtractionRules, defined with the rules). A null entry
// answers "no model" for its type.
struct ExtractionRules {
  std::array<ExtractionRule, kDffNodeTypeCount> byType{};
  // Products of positive factors detected as patterns (exp of a sum of
  // logarithms).
  ExtractionRule pattern = nullptr;
  // The final step: creates the relations of the powers recorded in
  // `pendingPowers`. When null, a non-empty `pendingPowers` answers
  // "no model".
  void (*resolvePowers)(ModelExtractor& extractor) = nullptr;
};

void registerOperatorExtractionRules(ExtractionRules& rules);
void registerLogicalExtractionRules(ExtractionRules& rules);
// Both families of rules, registered once on first use.
const ExtractionRules& standardExtractionRules();

// Shapes of an expression the rules and the requirement levels test.
// A constant: no term.
inline bool isConstantExpression(const QuadraticExpression& e) noexcept { return e.termCount() == 0; }
// Exactly one variable: one linear term with coefficient 1, constant 0.
// (QuadraticExpression::isSingleVariable accepts any coefficient: a*x.)
inline bool isExactlyOneVariable(const QuadraticExpression& e) noexcept {
  return e.quadraticTerms.empty() && e.linearTerms.size() == 1 && e.linearTerms[0].coefficient == 1.0 &&
         e.constant == 0.0;
}
// a*x: one linear term, constant 0.
inline bool isScaledVariable(const QuadraticExpression& e) noexcept {
  return e.quadraticTerms.empty() && e.linearTerms.size() == 1 && e.constant == 0.0;
}
// a*x + c: one linear term.
inline bool isShiftedScaledVariable(const QuadraticExpression& e) noexcept {
  return e.quadraticTerms.empty() && e.linearTerms.size() == 1;
}
// No quadratic term.
inline bool isAffineExpression(const QuadraticExpression& e) noexcept { return e.quadraticTerms.empty(); }

// The operand requirement levels: what a node's expression must look like
// once translated, as its parents ask. A violating expression is replaced
// by a variable.
enum class Requirement : std::int16_t {
  Any = 0,
  Affine = 1,
  ShiftedScaledVariable = 2,  // a constant or a*x + c
  ScaledVariable = 3,         // a constant or a*x
  SingleVariable = 4,         // a constant or exactly one variable
};

// Whether `e` meets `level` (a code of Requirement; 0 and unknown codes
// accept anything).
inline bool meetsRequirement(const QuadraticExpression& e, std::int16_t level) noexcept {
  switch (static_cast<Requirement>(level)) {
    case Requirement::Affine:
      return isAffineExpression(e);
    case Requirement::ShiftedScaledVariable:
      return isConstantExpression(e) || isShiftedScaledVariable(e);
    case Requirement::ScaledVariable:
      return isConstantExpression(e) || isScaledVariable(e);
    case Requirement::SingleVariable:
      return isConstantExpression(e) || isExactlyOneVariable(e);
    default:
      return true;
  }
}

// The key of a relation index entry: indices and kind codes compared
// exactly, then a double compared exactly (NaN keys equal to each other,
// after every number, so that the order stays strict and weak).
struct RelationKey {
  std::uint64_t first = 0;
  std::int64_t kind = 0;
  double value = 0.0;
};

inline bool operator<(const RelationKey& l, const RelationKey& r) noexcept {
  if (l.first != r.first) return l.first < r.first;
  if (l.kind != r.kind) return l.kind < r.kind;
  if (std::isnan(r.value)) return !std::isnan(l.value);
  return l.value < r.value;
}

class ModelExtractor {
public:
  class ModelListener;

  // (other variable, constant) of a product relation x1 * x2 = c.
  using ProductPartner = std::pair<std::uint64_t, double>;

  // A cell of a multi-dimensional array being read: its index tuple and
  // either a constant value (valueNode = kDffNone) or the node holding it.
  struct ArrayCell {
    std::vector<std::uint64_t> index;
    double value = 0.0;
    std::uint64_t valueNode = kDffNone;
  };

  // Binds the extractor to the context's graph and to the model being built
  // (empty), whose parameter record it reads; the extraction statistics go
  // to `statistics`. Sizes the per-node vectors and, when the context has no
  // lifted node, intersects the model's objective bounds with those of the
  // objective node (negated and swapped for a maximised objective).
  ModelExtractor(DffObjectiveContext& context, FactoredModel& model, MinlpStatistics& statistics,
                 const ExtractionRules& rules = standardExtractionRules());
  ~ModelExtractor();
  ModelExtractor(const ModelExtractor&) = delete;
  ModelExtractor& operator=(const ModelExtractor&) = delete;

  // The extraction; its outcome is read from `invalidDff`, `sizeLimitHit`,
  // `noModel` and the model's stop state. The listener is registered for
  // the call only, and unregistered also when an exception leaves it.
  void run();

  // --- Operations of the rules.

  // The variable of a graph node: the node's graph variable, or (for a node
  // without one, counted in the context's nbRelaxedNodes) a new variable
  // with the node's bounds, integer when the node is. Appends the term
  // (v, 1) to the node's expression; a constraint node restricts v to
  // [1, 1]; a node with equal bounds gets the constant lower bound instead
  // of the term.
  void useNodeVariable(std::uint64_t node);
  // Replaces the node's expression by exactly one variable and returns it:
  // the variable itself when the expression is one already, else a new
  // float variable y (the node's bounds when useNodeBounds, else
  // [-M^2, M^2]) with the row expression - y = 0.
  std::uint64_t toVariable(std::uint64_t node, bool useNodeBounds);
  // A new float variable with bounds [-M^2, M^2], M = "factoredMaxBound".
  std::uint64_t addFreeVariable();
  // One part k_i E_i of a weighted sum of the operands' expressions.
  struct WeightedOperand {
    double weight;
    std::uint64_t node;
  };
  // Makes `result`, the sum `constant` + sum of the parts that a rule has
  // computed in doubles, the exact sum when every weight, constant and
  // coefficient involved is an integer. Doubles add and multiply integers
  // exactly only while every value passed through stays below 2^53: past
  // it a fold rounds, and a row whose value comes back below 2^53 keeps the
  // rounding, which no test of its magnitude shows (35 * 429016449073557 -
  // 8007199254741822, exactly 7008376462832673, folded to 7008376462832674
  // and, compared with 7008376462832673 in a fixed objective's equality,
  // left the row 1 = 0 of a feasible model). The sum is then computed in
  // 128-bit integers and written exactly; a value that doubles cannot hold
  // (an integer past 2^53 between two doubles) marks the model restricted,
  // so that no bound or proof rests on it. Nothing is done where the
  // magnitudes stay below 2^52 (every fold exact) or some number is not an
  // integer (the rows of such sums are judged by their rounding).
  void settleIntegerSum(const std::vector<WeightedOperand>& parts, double constant, QuadraticExpression& result);
  // The product of `factors` in doubles; where every factor is an integer
  // and the exact product lies between two doubles, the model is marked
  // restricted, as settleIntegerSum does.
  double integerProduct(const std::vector<double>& factors);
  // True, with "no model" answered, when a finite bound or a constant of
  // `node` lies beyond freeBound().
  bool refusesValueRange(std::uint64_t node);
  // Rows from expressions (copied); an inequality reads expression <= 0.
  void addEquality(const QuadraticExpression& expression);
  void addInequality(const QuadraticExpression& expression, bool objectiveBound = false);
  // A constant operand gave an undefined value: the extraction goes on to
  // its end and then fails.
  void markInvalid() noexcept { invalidDff = true; }
  // The node's operator cannot be extracted (yet): writes one trace line
  // "Aborted due to unsupported operator <type> at node <node>" at
  // verbosity 2 or more (only the first time), sets `noModel` and stops the
  // translation after the current node.
  void answerNoModel(std::uint64_t node);
  // The same for a step that is not one node's: the line reads
  // "Aborted due to unsupported " + what.
  void answerNoModel(const std::string& what);
  // Writes `text` and a newline as one trace line when the model's trace
  // verbosity is at least `level`.
  void traceLine(std::int32_t level, const std::string& text);
  // M squared, the magnitude bounding new free variables.
  double freeBound() const noexcept;

  // Get-or-create operations: each looks in the relation indexes first and
  // creates the relation only when none is found (the model notifies the
  // listener, so the next lookup finds it). They never fail.
  // z = x_a * x_b (the square of x_a when a = b).
  std::uint64_t getProduct(std::uint64_t a, std::uint64_t b);
  // q with x_p = x_a * q.
  std::uint64_t getQuotient(std::uint64_t p, std::uint64_t a);
  // y = |x_x|.
  std::uint64_t getAbs(std::uint64_t x);
  // y = f(x_x) for a unary relation kind (0 exp, 1 log, 2 sqrt, 3 square).
  std::uint64_t getUnary(std::uint64_t x, std::int16_t kind);
  // y standing for x_x^p: the square root for p = 0.5, else a pending
  // power created by the final step.
  std::uint64_t getPower(std::uint64_t x, double p);
  // (w, f) with f * w = k / x_p.
  ProductPartner getProductPartner(std::uint64_t p, double k);
  // The binary b = (x_x op v), op by comparison kind (0 >=, 1 <=, 2 ==).
  std::uint64_t getComparison(std::uint64_t x, std::uint16_t kind, double v);
  // y = f(x_x) for a trigonometric kind (0 cos, 1 sin, 2 tan).
  std::uint64_t getTrigo(std::uint64_t x, std::int16_t kind);

  // Replaces the expression of `node` by `e` keeping `liveTerms` exact (use
  // for a node other than `currentNode`).
  void replaceExpression(std::uint64_t node, QuadraticExpression e);

  // --- The driver's steps, public for the rules and for tests.
  void detectPatterns();
  void computeRequirements();
  void markConditionalNodes();
  // The processing order of the translation (see the file comment).
  std::vector<std::uint64_t> processingOrder() const;
  void translateNode(std::uint64_t node);
  // Sets constantRounding[node] from the node's translation and its
  // operands' (before finishNode releases them).
  void measureConstantRounding(std::uint64_t node);
  void finishNode(std::uint64_t node);
  void enforceRequirement(std::uint64_t node);

  // --- State, in the order the extraction fills it.
  DffObjectiveContext* context;
  const LightDff* dff;
  const NlpParameters* parameters;
  FactoredModel* model;
  MinlpStatistics* statistics;
  const ExtractionRules* rules;
  // Linear plus quadratic terms held in all node expressions now.
  std::int64_t liveTerms = 0;
  std::uint64_t currentNode = 0;
  std::vector<QuadraticExpression> expressions;  // per node
  // Per node: the most by which the model's reading of the node (its
  // expression, or the variable and row it became) may lie off the graph's
  // value through the roundings of the constants its sums fold. A sum rounds
  // each partial sum of its constants, and the graph's bound of a node then
  // misses the model's reading of it: x1 - 3037000499 + iif(b2, b3, 3e9) /
  // 2147483651 folds -3037000499 and the quotient's 1.3969838599716 into
  // one constant near -3e9, 2.4e-7 off, so that, x1 fixed, the objective
  // read 1.99999976 at the optimum, under the graph's bound 2. Exact for a
  // sum (the exact fold of its constants against the one it holds, plus its
  // operands' scaled); any other node carries its operands' with the ratio
  // of the node's reach to theirs (at least 1), and a unit of its own
  // constant where that is not an operand's.
  std::vector<double> constantRounding;
  // The parts of the exact fold measureConstantRounding takes of a sum.
  std::vector<double> foldParts;
  std::vector<std::uint64_t> processedParents;   // per node: parents translated
  std::vector<std::int16_t> requirement;         // per node, Requirement codes
  std::vector<bool> conditional;                 // per node: used only conditionally
  std::vector<std::uint64_t> conditionalUses;    // per node: parents using it so
  std::vector<bool> patternRoot;                 // per node
  // Pattern of a root or member; 4294967295 outside patterns.
  std::vector<std::uint64_t> patternIndex;
  std::vector<bool> patternMember;  // per node
  std::vector<bool> arrayTried;     // per node
  std::vector<bool> arrayUsable;    // per node
  std::vector<ArrayCell> arrayCells;
  // Per node, filled on the first comparison that asks: the exponent p of
  // the binary lattice 2^-p Z the node's values lie on, -1 when none is
  // known, -2 while not computed (the comparison rules).
  std::vector<std::int8_t> latticeShifts;
  // Whether the model steps on a float (a floor, ceil or round of a float,
  // a comparison of floats read as a value): 1 or 0, -1 until the
  // comparison rules ask.
  std::int8_t floatSteps = -1;
  // Whether the model has an integer decision: 1 or 0, -1 until the
  // comparison rules ask.
  std::int8_t integerDecisions = -1;
  bool invalidDff = false;
  bool sizeLimitHit = false;
  bool noModel = false;
  // (base variable, exponent) -> variable standing for the power; the
  // relations are created by the rules' final step.
  std::map<std::pair<std::uint64_t, double>, std::uint64_t> pendingPowers;
  // The relation indexes, filled by the listener (insert-unique: the first
  // relation of a key stays).
  std::map<std::uint64_t, std::uint64_t> absIndex;  // x -> y = |x|
  // (x, y), x < y -> z = x * y
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> bilinearByOperands;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> bilinearByFirst;   // (x, z) -> y
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> bilinearBySecond;  // (y, z) -> x
  std::map<RelationKey, std::uint64_t> comparisonIndex;  // (x, kind, v) -> b
  std::map<std::uint64_t, ProductPartner> productByFirst;   // x1 -> (x2, c)
  std::map<std::uint64_t, ProductPartner> productBySecond;  // x2 -> (x1, c)
  std::map<RelationKey, std::uint64_t> trigoIndex;  // (x, kind) -> y
  std::map<RelationKey, std::uint64_t> unaryIndex;  // (x, kind, exponent) -> y
  // Copies of the kept linear rows whose binaries sum to exactly 1 (or at
  // most 1), filled by the listener.
  std::vector<SparseLinearEq> partitionEqs;
  std::vector<SparseLinearIneq> partitionIneqs;

  // The absent marker of patternIndex.
  static constexpr std::uint64_t kNoPattern = 4294967295ULL;

private:
  void translate();
  bool sizeCheck();
  // The rule of objective j, whose node is `node`.
  void applyObjectiveRule(std::uint64_t node, std::uint64_t j);
  void releaseOperands(std::uint64_t node);
  void clearExpression(std::uint64_t node);
  bool relaxesGuardedNode(std::uint64_t node) const;
};

// The building function of the search: a new model bound to the context's
// parameter record, a stop callback asking `shouldStop`, the extraction,
// then `finalize`. Nothing when the predicate fires (at any question of the
// call, during the extraction or the finishing) or the extraction fails
// (undefined constant, size limit, no model). The extraction's lines of
// `traceLevel` or less go to `log` when one is given; the model's trace
// verbosity is 0 afterwards.
std::unique_ptr<FactoredModel> buildFactoredModel(DffObjectiveContext& context, MinlpContext& minlp,
                                                  std::function<bool()> shouldStop,
                                                  const ExtractionRules& rules = standardExtractionRules(),
                                                  std::int32_t traceLevel = 0, Traceable* log = nullptr);

}  // namespace vorlan
