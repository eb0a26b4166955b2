#include "presolve/Preprocessor.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "presolve/Interval.h"
#include "presolve/actions/simplifiers/AggregateFunArraySimplifier.h"
#include "presolve/actions/simplifiers/Array2DSimplifier.h"
#include "presolve/actions/simplifiers/AtArraySimplifier.h"
#include "presolve/actions/simplifiers/AtCollectionFamilySimplifier.h"
#include "presolve/actions/finders/BooleanProductFinder.h"
#include "presolve/actions/simplifiers/CollectionCountSumSimplifier.h"
#include "presolve/actions/finders/CompactArrayAggregateFinder.h"
#include "presolve/actions/simplifiers/CompactArrayAggregateSimplifier.h"
#include "presolve/actions/simplifiers/ConstantSimplifier.h"
#include "presolve/actions/rewriters/Constraintifier.h"
#include "presolve/actions/finders/ContainsFinder.h"
#include "presolve/actions/finders/CumulativeFinder.h"
#include "presolve/actions/rewriters/DomainConverter.h"
#include "presolve/actions/rewriters/DuplicatesRemover.h"
#include "presolve/actions/finders/FullRangeFinder.h"
#include "presolve/actions/finders/InOutValueFinder.h"
#include "presolve/actions/finders/IndicatorFinder.h"
#include "presolve/actions/simplifiers/InequalityCoupleSimplifier.h"
#include "presolve/actions/rewriters/IntervalConverter.h"
#include "presolve/actions/simplifiers/IntervalOperatorSimplifier.h"
#include "presolve/actions/rewriters/LambdaDuplicatesRemover.h"
#include "presolve/actions/simplifiers/LightDffSimplifier.h"
#include "presolve/actions/bounds/ListAdjSumBoundCalculator.h"
#include "presolve/actions/finders/ListAdjSumExtractor.h"
#include "presolve/actions/finders/ListAdjSumFinder.h"
#include "presolve/actions/rewriters/ListSetifier.h"
#include "presolve/actions/finders/MaxPrecedencesFinder.h"
#include "presolve/actions/bounds/MinMaxBoundsCalculator.h"
#include "presolve/actions/simplifiers/MishMashSimplifier.h"
#include "presolve/actions/simplifiers/NArySimplifier.h"
#include "presolve/actions/bounds/NaturallyDefinedCalculator.h"
#include "presolve/actions/rewriters/NodeRemover.h"
#include "presolve/actions/rewriters/NormalFormRewriter.h"
#include "presolve/actions/finders/PiecewiseFinder.h"
#include "presolve/actions/rewriters/Reorderer.h"
#include "presolve/actions/finders/PivotDetector.h"
#include "presolve/actions/finders/StockFinder.h"
#include "presolve/actions/simplifiers/RangeParentsSimplifier.h"
#include "presolve/actions/finders/PureFunArrayFinder.h"
#include "presolve/actions/finders/StateFinder.h"
#include "presolve/actions/finders/TwinFinder.h"
#include "presolve/actions/finders/UnaryFinder.h"
#include "presolve/actions/simplifiers/VariableTypeSimplifier.h"
#include "presolve/actions/rewriters/VariadicOperatorUnroller.h"
#include "presolve/bounds/BoundPasses.h"
#include "presolve/bounds/BoundsCalculatorState.h"
#include "presolve/bounds/FixPointCalculator.h"
#include "presolve/bounds/LogFiniteBoundsTightener.h"
#include "presolve/bounds/OptionalBoundsCalculator.h"
#include "presolve/bounds/RefineFailableCalculator.h"
#include "presolve/bounds/StnCalculator.h"
#include "presolve/convert/PConverter.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDagText.h"
#include "solver/local/EngineRegistry.h"

namespace vorlan {

namespace {

// The graph node types that still stand for a decision.
bool isDecisionNodeType(NodeKind type) noexcept {
  return type == kind::kBoolean || type == kind::kInteger || type == kind::kFloat || type == kind::kList ||
         type == kind::kSet || type == kind::kInterval;
}

// Kinds whose failability comes from their own evaluation rather than from
// their operands: a search for the cause of a failable root stops there.
bool failsByItself(NodeKind type) noexcept {
  switch (type) {
    case kind::kIf:
    case kind::kFunArray:
    case kind::kPureFunArray:
    case kind::kArrayFunArray:
    case kind::kFunDistinct:
    case kind::kFunHull:
    case kind::kFunSum:
    case kind::kFunProduct:
    case kind::kFunMin:
    case kind::kFunMax:
    case kind::kFunAnd:
    case kind::kFunOr:
    case kind::kFunXor:
    case kind::kFunCumulative:
    case kind::kFunState:
      return true;
    default:
      return false;
  }
}

// The first failable root and the node that most probably makes it fail:
// a breadth-first search down the failable operands (each node queued
// once) stops at a node that fails by itself or has no failable operand.
std::optional<std::pair<std::uint32_t, std::uint32_t>> findFailableCause(const PDag& dag,
                                                                         const std::vector<std::uint32_t>& roots) {
  const auto failable = [&dag](std::uint32_t i) { return dag.testFlag(i, PNodeFlag::Failable); };
  for (const std::uint32_t r : roots) {
    if (!failable(r)) continue;
    std::vector<bool> queued(dag.nodeCount(), false);
    std::deque<std::uint32_t> queue{r};
    queued[r] = true;
    while (!queue.empty()) {
      const std::uint32_t v = queue.front();
      queue.pop_front();
      if (!failable(v)) continue;
      if (failsByItself(dag.type(v))) return std::pair{r, v};
      bool any = false;
      for (const std::uint32_t w : dag.operands(v)) {
        if (!failable(w) || queued[w]) continue;
        queued[w] = true;
        queue.push_back(w);
        any = true;
      }
      if (!any) return std::pair{r, v};
    }
    return std::pair{r, r};
  }
  return std::nullopt;
}

bool isIntegral(ExprType t) noexcept { return t == ExprType::Bool || t == ExprType::Int; }

std::int32_t preprocessingVerbosity() noexcept {
  const TraceContext* context = currentTraceContext();
  return context == nullptr ? 0 : context->channel(TraceChannel::Preprocessing).verbosity;
}

// One block of the trace: an end of line, the text, an end of line.
void traceBlock(std::int32_t level, const std::string& text) {
  if (auto* os = trace(TraceChannel::Preprocessing, level)) *os << std::endl << text << std::endl;
}

// Appends the bound calculators of `entry` to `group`, in plan order.
void appendCalculators(PActionGroup<BoundsCalculatorState, void>& group, const PlannedAction& entry) {
  for (const PlannedAction& member : entry.members) {
    switch (member.action) {
      case PreprocessingAction::RefineBoundsCalculator:
        group.emplace<RefineBoundsCalculator>();
        break;
      case PreprocessingAction::InferBoundsCalculator:
        group.emplace<InferBoundsCalculator>(std::get<InferBoundsCalculatorSettings>(member.settings).inferFailable);
        break;
      case PreprocessingAction::RefineFailableCalculator:
        group.emplace<RefineFailableCalculator>(std::get<RefineFailableCalculatorSettings>(member.settings));
        break;
      case PreprocessingAction::StnCalculator:
        group.emplace<StnCalculator>();
        break;
      case PreprocessingAction::FixPointCalculator:
        group.emplace<FixPointCalculator>(std::get<FixPointCalculatorSettings>(member.settings));
        break;
      case PreprocessingAction::OptionalBoundsCalculator:
        group.emplace<OptionalBoundsCalculator>();
        break;
      case PreprocessingAction::LogFiniteBoundsTightener:
        group.emplace<LogFiniteBoundsTightener>();
        break;
      default:
        group.append(std::make_unique<PUnavailableAction<BoundsCalculatorState>>(std::string(actionName(member.action))));
        break;
    }
  }
}

// The value of decision `b` as decision `a` takes it: integers become
// doubles for a float `a`, doubles the nearest integer for an integral `a`.
FixedScalarValue convertScalar(FixedScalarValue value, std::uint32_t ordinal, ExprType a, ExprType b) noexcept {
  if (a == ExprType::Double && isIntegral(b)) {
    return FixedScalarValue::ofDouble(ordinal, int64ToDouble(value.intValue()));
  }
  if (isIntegral(a) && b == ExprType::Double) {
    return FixedScalarValue::ofInt(ordinal, floorToInt64Checked(value.doubleValue() + 0.5));
  }
  return {ordinal, value.bits};
}

// How far the model's own value of an objective may lie past an end of
// the bounds of its graph node. The graph folds the model's arithmetic on
// doubles: constant factors and divisors into one rounded coefficient (x /
// 1.25 / -0.625 becomes -1.28 x), nested sums into one, terms and
// constants reordered. The node's outward-rounded bounds enclose the exact
// value of the folded form; the model rounds every step of its own, so its
// value may differ from it by a few roundings of its terms: (terms + 8)
// units of 2^-52 of the terms' magnitudes per float sum. At the sum's
// lower end these are the terms' own lower ends (a point whose terms lie
// farther from them lies above that end by as much as their rounding may
// grow), through nested sums. Decisions, constants and integer nodes are
// read as they are; any other float node over a folded sum is given 8
// units of its own end (its operands' folds at first order), one over
// none nothing.
class FoldAllowance {
public:
  double of(PNode root, bool upper) { return allowance(root, 0, upper); }

private:
  static constexpr double kUnit = 2.220446049250313e-16;
  static constexpr int kDepth = 8;

  static double end(DoubleInterval b, bool upper) {
    if (b.isEmpty()) return 0.0;
    return std::fabs(upper ? b.hi : b.lo);
  }

  static bool isFloatSum(PNode n) {
    return (n.type() == kind::kSum || n.type() == kind::kScalarSum) && n.subValueType() == subvalue::kFloat;
  }

  double allowance(PNode n, int depth, bool upper) {
    const NodeKind k = n.type();
    if (k == kind::kConstant || isDecisionNodeType(k) || n.subValueType() != subvalue::kFloat) return 0.0;
    if (depth >= kDepth) return 8.0 * kUnit * end(n.getBounds(), upper);
    // A node shared by many paths is measured once per end.
    const std::uint64_t key = 2 * static_cast<std::uint64_t>(n.index) + (upper ? 1 : 0);
    if (const auto found = memo_.find(key); found != memo_.end()) return found->second;
    const double a = measured(n, depth, upper);
    memo_.emplace(key, a);
    return a;
  }

  // Whether a float sum lies under the float node n through float nodes
  // within the depth (at the depth, one is assumed); integer and boolean
  // nodes read their operands exactly or within a tolerance.
  bool overFold(PNode n, int depth) {
    const NodeKind k = n.type();
    if (k == kind::kConstant || isDecisionNodeType(k) || n.subValueType() != subvalue::kFloat) return false;
    if (isFloatSum(n) || depth >= kDepth) return true;
    if (const auto found = folds_.find(n.index); found != folds_.end()) return found->second;
    bool any = false;
    for (std::uint32_t i = 0; i < n.operandCount() && !any; ++i) any = overFold(n.operand(i), depth + 1);
    folds_.emplace(n.index, any);
    return any;
  }

  double measured(PNode n, int depth, bool upper) {
    const NodeKind k = n.type();
    if (isFloatSum(n)) {
      const bool weighted = k == kind::kScalarSum;
      double scale = std::fabs(n.value());
      if (std::isnan(scale)) scale = 0.0;
      double inner = 0.0;
      double terms = 0.0;
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
        const double c = weighted ? n.coefficient(i) : 1.0;
        if (c == 0.0) continue;
        terms += 1.0;
        const PNode x = n.operand(i);
        // The operand's end that gives the sum's: the other one under a
        // negative weight.
        const bool operandUpper = c > 0.0 ? upper : !upper;
        scale += std::fabs(c) * end(x.getBounds(), operandUpper);
        inner += std::fabs(c) * allowance(x, depth + 1, operandUpper);
      }
      return (terms + 8.0) * kUnit * scale + inner;
    }
    return overFold(n, depth) ? 8.0 * kUnit * end(n.getBounds(), upper) : 0.0;
  }

  std::unordered_map<std::uint64_t, double> memo_;
  std::unordered_map<std::uint32_t, bool> folds_;
};

// How far the model's own value of objective expression e may lie from
// the graph's past what FoldAllowance measures on the graph: the model
// rounds each of its sums and differences at the magnitude of their
// partial sums, which take in the constants the graph folds into one,
// where those cancel (x1 + 2147483649.0 + -3 / 2147483645 - 2147483651
// maximised over x1 <= 5: the graph's sum x1 - 2.0000000014 bounded it at
// 2.9999999986, where the model's sum drops the quotient beside 2^31 and
// reads 3). Along the objective's linear path through the model (double
// sums, differences, distances, absolute values, minima, maxima, products
// and quotients by constants, each weight carried), every constant
// operand of a sum or difference adds its weighted magnitude, and the
// allowance is (constants + 8) units of 2^-52 of their total; 0 where the
// path meets no constant, +infinity where its weights overflow. The walk
// reads at most 4096 expressions; past them the path has FoldAllowance's
// measure alone.
double modelConstantsAllowance(const BModel& model, std::uint32_t e) {
  constexpr double kUnit = 2.220446049250313e-16;
  constexpr std::size_t kVisitLimit = 4096;
  double total = 0.0;
  double count = 0.0;
  std::vector<std::pair<std::uint32_t, double>> stack{{e, 1.0}};
  std::size_t visits = 0;
  while (!stack.empty() && visits++ < kVisitLimit) {
    const auto [x, w] = stack.back();
    stack.pop_back();
    if (model.type(x) != ExprType::Double) continue;
    const std::uint8_t code = model.op(x);
    const std::uint32_t n = model.operandCount(x);
    const bool additive = (code == op::kSum || code == op::kSub) && n >= 1;
    const bool unit = code == op::kDist || code == op::kAbs || code == op::kMin || code == op::kMax;
    if (additive || unit) {
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t y = model.operandAt(x, i);
        if (model.op(y) == op::kConst) {
          if (additive) {
            total += w * std::fabs(model.constantAsDouble(y));
            count += 1.0;
          }
          continue;
        }
        stack.emplace_back(y, w);
      }
      continue;
    }
    if ((code == op::kProd || code == op::kDiv) && n >= 1) {
      // One operand that is not a constant, scaled by the others.
      double k = 1.0;
      std::uint32_t variable = 0;
      std::uint32_t variables = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t y = model.operandAt(x, i);
        if (model.op(y) != op::kConst) {
          variable = y;
          ++variables;
          continue;
        }
        const double c = std::fabs(model.constantAsDouble(y));
        k = code == op::kDiv && i > 0 ? k / c : k * c;
      }
      const bool quotientOfConstant = code == op::kDiv && variables == 1 && variable == model.operandAt(x, 0);
      if (variables == 1 && (code == op::kProd || quotientOfConstant) && std::isfinite(k)) {
        stack.emplace_back(variable, w * k);
      }
    }
  }
  if (!std::isfinite(total)) return std::numeric_limits<double>::infinity();
  return total == 0.0 ? 0.0 : (count + 8.0) * kUnit * total;
}

// end moved by `by` and then one double further out, so that the rounding
// of the move never brings it back in; infinite ends and a zero move stay.
double widenedEnd(double end, double by) {
  if (by == 0.0 || !std::isfinite(end)) return end;
  const double moved = end + by;
  return std::nextafter(moved, by > 0 ? std::numeric_limits<double>::infinity()
                                      : -std::numeric_limits<double>::infinity());
}

}  // namespace

PDag& preprocessorGraph(Preprocessor& owner) noexcept { return owner.pdag(); }

void logDagSummaryAfterAction(Preprocessor& owner) { owner.logDagSummary(); }

// --- DecisionListener ---

Preprocessor::DecisionListener::~DecisionListener() { owner_.pdag_.removeListener(this); }

void Preprocessor::DecisionListener::removed(PNode node) {
  if (node.isTagged()) throw PreprocessorError("Cannot remove a decision taggedInner node");
  const std::uint32_t m = node.modelIndex();
  if (m == kNoNode || !owner_.isDecision(m)) return;
  const std::uint32_t ordinal = owner_.ordinalOf(m);
  if (ordinal == kNoNode) return;
  // A removed number keeps the value of its bounds nearest to 0: its only
  // value when presolve fixed it, and a finite one when it went unused with
  // one end infinite. The lower end it kept before was -inf for a float
  // in (-inf, 5] that no row read and the objective weighed at 0: the
  // model's objective was then 0 * -inf, undefined, and it rejected every
  // vertex of the LP, which ended infeasible; an integer kept -2^63 + 1.
  switch (owner_.model_.type(m)) {
    case ExprType::Double: {
      const DoubleInterval b = node.getBounds();
      owner_.fixedScalarValues_.push_back(
          FixedScalarValue::ofDouble(ordinal, b.isEmpty() ? 1.0 : std::clamp(0.0, b.lo, b.hi)));
      break;
    }
    case ExprType::Bool:
    case ExprType::Int: {
      const Int64Interval b = toIntInterval(node.getBounds());
      owner_.fixedScalarValues_.push_back(
          FixedScalarValue::ofInt(ordinal, b.isEmpty() ? b.lo : std::clamp<std::int64_t>(0, b.lo, b.hi)));
      break;
    }
    case ExprType::UnorderedCollection:
    case ExprType::OrderedCollection:
      owner_.removedCollectionDecisions_.push_back(ordinal);
      break;
    case ExprType::Interval: {
      const auto* domain = dynamic_cast<const IntervalDomain*>(node.domain());
      if (domain != nullptr && domain->bounds().void_.lo == 0.0 && domain->bounds().void_.hi == 0.0) {
        const IntervalBounds& b = domain->bounds();
        owner_.fixedIntervalValues_.push_back({ordinal, toInt64Saturated(b.start.lo), toInt64Saturated(b.end.lo)});
      } else {
        owner_.fixedIntervalValues_.push_back({ordinal, 0, -1});
      }
      break;
    }
    default:
      break;
  }
}

void Preprocessor::DecisionListener::typeChanged(PNode node, NodeKind, SubValueType) {
  const std::uint32_t m = node.modelIndex();
  if (m == kNoNode || !owner_.isDecision(m) || isDecisionNodeType(node.type())) return;
  node.dag->setFlag(node.index, PNodeFlag::Tagged);
}

void Preprocessor::DecisionListener::replaced(PNode oldNode, PNode newNode) {
  const std::uint32_t replaced = oldNode.modelIndex();
  if (replaced == kNoNode) return;
  const std::uint32_t replacement = newNode.modelIndex();
  const bool oldIsDecision = owner_.isDecision(replaced);
  if (replacement != kNoNode && oldIsDecision && owner_.isDecision(replacement)) {
    owner_.decisionEqualities_.push_back({replaced, replacement});
  } else if (oldIsDecision) {
    newNode.dag->setModelIndex(newNode.index, replaced);
    if (newNode.type() != kind::kConstant) newNode.dag->setFlag(newNode.index, PNodeFlag::Tagged);
  }
}

// --- Preprocessor ---

Preprocessor::Preprocessor(BModel& model) : model_(model), actions_(*this, std::string()) {
  const std::vector<std::uint32_t>& decisions = model.decisions();
  decisionOrdinals_.reserve(decisions.size());
  for (std::uint32_t i = 0; i < decisions.size(); ++i) decisionOrdinals_[decisions[i]] = i;
}

Preprocessor::~Preprocessor() = default;

bool Preprocessor::isDecision(std::uint32_t expression) const {
  return expression < model_.expressionCount() && operatorDescriptor(model_.op(expression)).isDecision;
}

std::uint32_t Preprocessor::ordinalOf(std::uint32_t expression) const {
  const auto it = decisionOrdinals_.find(expression);
  return it == decisionOrdinals_.end() ? kNoNode : it->second;
}

void Preprocessor::convert(const ConversionRequest& request) {
  if (request.wholeModel) {
    PConverter::convert(model_, pdag_);
    return;
  }
  PConverter converter(model_, pdag_);
  converter.reset();
  std::vector<std::uint32_t> constraints(request.constraints.begin(), request.constraints.end());
  std::vector<std::uint32_t> objectives(request.objectives.begin(), request.objectives.end());
  converter.convertConstraintSelection(constraints);
  converter.convertObjectiveSelection(objectives);
  if (pdag_.objectives().empty()) converter.addDefaultObjective();
}

void Preprocessor::copyTo(ModelPreprocessor& other) {
  if (graphEmpty()) convert(ConversionRequest{});
  auto& target = dynamic_cast<Preprocessor&>(other);
  std::unique_ptr<PDag> copy = pdag_.clone();
  target.pdag_.swap(*copy);
  if (&target == this) return;
  target.fixedScalarValues_ = fixedScalarValues_;
  target.removedCollectionDecisions_ = removedCollectionDecisions_;
  target.fixedIntervalValues_ = fixedIntervalValues_;
  target.decisionEqualities_ = decisionEqualities_;
  target.decisionOrdinals_ = decisionOrdinals_;
}

void Preprocessor::markConstraintsAndObjectivesFailable() {
  for (const std::uint32_t c : pdag_.constraints()) pdag_.setFailableFlag(c, true);
  for (const std::uint32_t o : pdag_.objectives()) pdag_.setFailableFlag(o, true);
}

void Preprocessor::appendActions(const PreprocessingPlan& plan) {
  for (const PlannedAction& entry : plan) {
    switch (entry.action) {
      case PreprocessingAction::BoundsCalculator:
        appendCalculators(addGroup<BoundsCalculatorState>(std::string(actionName(entry.action))), entry);
        break;
      case PreprocessingAction::DuplicatesRemover:
        actions_.emplace<DuplicatesRemover>(std::get<DuplicatesRemoverSettings>(entry.settings).nbThreads);
        break;
      case PreprocessingAction::LambdaDuplicatesRemover:
        actions_.emplace<LambdaDuplicatesRemover>().setMaxDepth(
            std::get<LambdaDuplicatesRemoverSettings>(entry.settings).maxDepth);
        break;
      case PreprocessingAction::NArySimplifier:
        actions_.emplace<NArySimplifier>();
        break;
      case PreprocessingAction::MishMashSimplifier:
        actions_.emplace<MishMashSimplifier>();
        break;
      case PreprocessingAction::MinMaxBoundsCalculator:
        actions_.emplace<MinMaxBoundsCalculator>();
        break;
      case PreprocessingAction::MaxPrecedencesFinder:
        actions_.emplace<MaxPrecedencesFinder>(
            std::get<MaxPrecedencesFinderSettings>(entry.settings).constraintLimit);
        break;
      case PreprocessingAction::VariadicOperatorUnroller:
        actions_.emplace<VariadicOperatorUnroller>(std::get<VariadicOperatorUnrollerSettings>(entry.settings));
        break;
      case PreprocessingAction::UnaryFinder:
        actions_.emplace<UnaryFinder>();
        break;
      case PreprocessingAction::StateFinder:
        actions_.emplace<StateFinder>();
        break;
      case PreprocessingAction::TwinFinder:
        actions_.emplace<TwinFinder>(std::get<TwinFinderSettings>(entry.settings).flag);
        break;
      case PreprocessingAction::InOutValueFinder:
        actions_.emplace<InOutValueFinder>();
        break;
      case PreprocessingAction::CompactArrayAggregateFinder:
        actions_.emplace<CompactArrayAggregateFinder>();
        break;
      case PreprocessingAction::CompactArrayAggregateSimplifier:
        actions_.emplace<CompactArrayAggregateSimplifier>();
        break;
      case PreprocessingAction::AtArraySimplifier:
        actions_.emplace<AtArraySimplifier>();
        break;
      case PreprocessingAction::Array2DSimplifier:
        actions_.emplace<Array2DSimplifier>();
        break;
      case PreprocessingAction::NormalFormRewriter:
        actions_.emplace<NormalFormRewriter>();
        break;
      case PreprocessingAction::InequalityCoupleSimplifier:
        actions_.emplace<InequalityCoupleSimplifier>();
        break;
      case PreprocessingAction::AtCollectionFamilySimplifier:
        actions_.emplace<AtCollectionFamilySimplifier>();
        break;
      case PreprocessingAction::BooleanProductFinder:
        actions_.emplace<BooleanProductFinder>();
        break;
      case PreprocessingAction::AggregateFunArraySimplifier:
        actions_.emplace<AggregateFunArraySimplifier>();
        break;
      case PreprocessingAction::FullRangeFinder:
        actions_.emplace<FullRangeFinder>();
        break;
      case PreprocessingAction::IntervalOperatorSimplifier:
        actions_.emplace<IntervalOperatorSimplifier>();
        break;
      case PreprocessingAction::ContainsFinder:
        actions_.emplace<ContainsFinder>();
        break;
      case PreprocessingAction::CollectionCountSumSimplifier:
        actions_.emplace<CollectionCountSumSimplifier>();
        break;
      case PreprocessingAction::ListSetifier:
        actions_.emplace<ListSetifier>();
        break;
      case PreprocessingAction::CumulativeFinder:
        actions_.emplace<CumulativeFinder>();
        break;
      case PreprocessingAction::NodeRemover:
        actions_.emplace<NodeRemover>();
        break;
      case PreprocessingAction::PiecewiseFinder:
        actions_.emplace<PiecewiseFinder>();
        break;
      case PreprocessingAction::ConstantSimplifier:
        actions_.emplace<ConstantSimplifier>();
        break;
      case PreprocessingAction::NaturallyDefinedCalculator:
        actions_.emplace<NaturallyDefinedCalculator>();
        break;
      case PreprocessingAction::Constraintifier:
        actions_.emplace<Constraintifier>();
        break;
      case PreprocessingAction::VariableTypeSimplifier:
        actions_.emplace<VariableTypeSimplifier>(std::get<VariableTypeSimplifierSettings>(entry.settings).boolToInt);
        break;
      case PreprocessingAction::Reorderer:
        actions_.emplace<Reorderer>();
        break;
      case PreprocessingAction::LightDffSimplifier:
        actions_.emplace<LightDffSimplifier>();
        break;
      case PreprocessingAction::IndicatorFinder:
        actions_.emplace<IndicatorFinder>();
        break;
      case PreprocessingAction::PivotDetector:
        actions_.emplace<PivotDetector>(std::get<PivotDetectorSettings>(entry.settings).level);
        break;
      case PreprocessingAction::StockFinder:
        actions_.emplace<StockFinder>();
        break;
      case PreprocessingAction::RangeParentsSimplifier:
        actions_.emplace<RangeParentsSimplifier>();
        break;
      case PreprocessingAction::IntervalConverter:
        actions_.emplace<IntervalConverter>();
        break;
      case PreprocessingAction::PureFunArrayFinder:
        actions_.emplace<PureFunArrayFinder>();
        break;
      case PreprocessingAction::DomainConverter: {
        const auto& skipped = std::get<DomainConverterSettings>(entry.settings);
        DomainConverter& converter = actions_.emplace<DomainConverter>();
        converter.skipContainsFor(skipped.contains);
        converter.skipStartFor(skipped.intervalStart);
        converter.skipEndFor(skipped.intervalEnd);
        converter.skipLengthFor(skipped.intervalLength);
        converter.skipPresenceFor(skipped.intervalPresence);
        break;
      }
      case PreprocessingAction::ListAdjSumExtractor:
        actions_.emplace<ListAdjSumExtractor>();
        break;
      case PreprocessingAction::ListAdjSumFinder:
        actions_.emplace<ListAdjSumFinder>();
        break;
      case PreprocessingAction::ListAdjSumBoundCalculator:
        actions_.emplace<ListAdjSumBoundCalculator>();
        break;
      default:
        actions_.append(std::make_unique<PUnavailableAction<void>>(std::string(actionName(entry.action))));
        break;
    }
  }
}

std::optional<NanRisk> Preprocessor::findNanRisk() const {
  bool onObjective = true;
  auto found = findFailableCause(pdag_, pdag_.objectives());
  if (!found) {
    onObjective = false;
    found = findFailableCause(pdag_, pdag_.constraints());
  }
  if (!found) return std::nullopt;
  const auto expressionOf = [this](std::uint32_t node) {
    const std::uint32_t m = pdag_.modelIndex(node);
    return m == kNoNode ? std::int32_t{-1} : static_cast<std::int32_t>(m);
  };
  return NanRisk{onObjective, expressionOf(found->first), expressionOf(found->second), found->first == found->second};
}

std::int64_t Preprocessor::failableCount() const {
  std::int64_t count = 0;
  for (const std::uint32_t c : pdag_.constraints()) count += pdag_.testFlag(c, PNodeFlag::Failable) ? 1 : 0;
  for (const std::uint32_t o : pdag_.objectives()) count += pdag_.testFlag(o, PNodeFlag::Failable) ? 1 : 0;
  return count;
}

void Preprocessor::run(ActionProgress& progress) {
  traceBlock(1, "--- Before preprocessing ---");
  logSummary();
  {
    DecisionListener listener(*this);
    pdag_.addListener(&listener);
    progress.total += actions_.nbSteps();
    actions_.run(progress, nullptr);
  }
  traceBlock(1, "--- After preprocessing ---");
  logSummary();
  if (auto* os = trace(TraceChannel::Preprocessing, 1)) *os << std::endl << std::endl;
}

void Preprocessor::logSummary() const {
  const std::int32_t verbosity = preprocessingVerbosity();
  if (verbosity < 1) return;
  std::uint64_t operands = 0;
  for (std::uint32_t i = 0; i < pdag_.nodeCount(); ++i) operands += pdag_.operands(i).size();
  traceBlock(1, std::to_string(pdag_.nodeCount()) + " nodes, " + std::to_string(operands) + " operands");
  traceBlock(1, countsText(pdag_));
  if (verbosity >= 2) {
    if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
      *os << std::endl << "PDag summary:" << std::endl << summaryTable(pdag_) << std::endl;
    }
  }
  traceBlock(1, std::string("Dag is inconsistent: ") + (isInconsistent() ? "true" : "false"));
  if (verbosity >= 6) traceBlock(6, toString(pdag_));
}

void Preprocessor::logRunSummary() const { logSummary(); }

void Preprocessor::logDagSummary() const {
  vorlan::logDagSummary(pdag_, [this] { return isInconsistent(); });
}

bool Preprocessor::isInconsistent() const {
  PDag& dag = const_cast<PDag&>(pdag_);  // the test only reads
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.node(i).isInconsistent()) return true;
  }
  return false;
}

void Preprocessor::collectInconsistentNodes(std::vector<std::uint32_t>& out) const {
  out.clear();
  PDag& dag = const_cast<PDag&>(pdag_);  // the test only reads
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.node(i).isInconsistent()) out.push_back(i);
  }
}

void Preprocessor::exportNodeMap(std::vector<std::uint32_t>& out) const {
  out.assign(model_.expressionCount(), kNoNode);
  const std::uint32_t n = pdag_.nodeCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t m = pdag_.modelIndex(i);
    if (m != kNoNode && m < out.size()) out[m] = i;
  }
  for (auto it = decisionEqualities_.rbegin(); it != decisionEqualities_.rend(); ++it) {
    std::uint32_t& a = out[it->replaced];
    std::uint32_t& b = out[it->replacement];
    if (a == kNoNode) {
      a = b;
    } else if (b == kNoNode) {
      b = a;
    }
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t m = pdag_.modelIndex(i);
    if (m != kNoNode && m < out.size() && pdag_.testFlag(i, PNodeFlag::Tagged)) out[m] = i;
  }
}

void Preprocessor::exportBounds(BDualBounds& bounds) const {
  std::vector<std::uint32_t> inconsistent;
  collectInconsistentNodes(inconsistent);
  bounds.setInfeasibility(0);
  bounds.resetToInfinity();
  bounds.setInfeasibility(static_cast<std::uint32_t>(inconsistent.size()));
  const std::vector<std::uint32_t>& objectives = pdag_.objectives();
  if (model_.objectives().size() != objectives.size() || objectives.empty()) return;
  PDag& dag = const_cast<PDag&>(pdag_);  // only read
  for (std::uint32_t i = 0; i < objectives.size(); ++i) {
    const PNode o = dag.node(objectives[i]);
    if (o.isInconsistent()) continue;
    const DoubleInterval b = o.getBounds();
    // An integral objective's bounds are whole numbers of its own values.
    const bool maximize = model_.objectiveDirection(i) == ObjectiveDirection::Maximize;
    const bool floating = !b.isEmpty() && o.subValueType() == subvalue::kFloat;
    const double allowance =
        floating ? FoldAllowance().of(o, maximize) + modelConstantsAllowance(model_, model_.objectives()[i]) : 0.0;
    if (maximize) {
      bounds.setDouble(i, b.isEmpty() ? -1.0 : widenedEnd(b.hi, allowance));
    } else {
      bounds.setDouble(i, b.isEmpty() ? 1.0 : widenedEnd(b.lo, -allowance));
    }
  }
}

bool Preprocessor::residualDomains(std::vector<ResidualDomain>& domains, bool& wide,
                                   std::uint64_t pointLimit) const {
  wide = false;
  if (pointLimit == 0 || isInconsistent()) return false;
  const std::vector<std::uint32_t>& decisions = model_.decisions();
  std::vector<std::optional<FixedScalarValue>> removed(decisions.size());
  std::vector<FixedScalarValue> expanded;
  expandScalarValues(fixedScalarValues_, expanded);
  for (const FixedScalarValue& v : expanded) removed[v.ordinal] = v;
  std::vector<std::uint32_t> nodeMap;
  exportNodeMap(nodeMap);
  domains.assign(decisions.size(), ResidualDomain{});
  std::uint64_t points = 1;
  for (std::uint32_t i = 0; i < decisions.size(); ++i) {
    const std::uint32_t e = decisions[i];
    const ExprType type = model_.type(e);
    const std::uint32_t node = nodeMap[e];
    const bool kept = node != kNoNode && node < pdag_.nodeCount() && !pdag_.testFlag(node, PNodeFlag::MarkedForRemoval);
    const DoubleInterval b = kept ? makeDoubleInterval(pdag_.lower(node), pdag_.upper(node)) : DoubleInterval::empty();
    ResidualDomain& d = domains[i];
    if (type == ExprType::Bool || type == ExprType::Int) {
      d.integral = true;
      d.lo = model_.clampToIntBounds(e, kIntMinusInfinity);
      d.hi = model_.clampToIntBounds(e, kIntPlusInfinity);
      if (kept) {
        // The node's bounds enclose its values; past 2^53 they may be the
        // doubles either side of the declared ones, which stay tighter.
        const Int64Interval r = toIntInterval(b);
        if (r.isEmpty()) return false;
        d.lo = std::max(d.lo, r.lo);
        d.hi = std::min(d.hi, r.hi);
      } else if (removed[i]) {
        d.lo = d.hi = model_.clampToIntBounds(e, removed[i]->intValue());
      } else if (d.lo != d.hi) {
        return false;
      }
      if (d.lo > d.hi || d.lo == kIntMinusInfinity || d.hi == kIntPlusInfinity) return false;
      const std::uint64_t width = static_cast<std::uint64_t>(d.hi) - static_cast<std::uint64_t>(d.lo) + 1;
      if (width > pointLimit || points * width > pointLimit) return false;
      points *= width;
    } else if (type == ExprType::Double) {
      d.integral = false;
      const double lo = model_.clampToFloatBounds(e, -std::numeric_limits<double>::infinity());
      const double hi = model_.clampToFloatBounds(e, std::numeric_limits<double>::infinity());
      if (lo == hi) {
        d.value = lo;
      } else if (kept && b.isPoint() && std::isfinite(b.lo)) {
        d.value = b.lo;
      } else if (!kept && removed[i]) {
        d.value = model_.clampToFloatBounds(e, removed[i]->doubleValue());
      } else {
        return false;
      }
    } else {
      return false;
    }
  }
  for (std::uint32_t i = 0; i < pdag_.nodeCount() && !wide && points > 1; ++i) {
    const SubValueType s = pdag_.subValueType(i);
    if ((s != subvalue::kInt && s != subvalue::kBool) || nodeValueTypeOf(pdag_.type(i)) != NodeValueType::Scalar) continue;
    const double lo = pdag_.lower(i);
    const double hi = pdag_.upper(i);
    const bool finiteWide = (std::isfinite(lo) && std::fabs(lo) >= 0x1p53) || (std::isfinite(hi) && std::fabs(hi) >= 0x1p53);
    wide = finiteWide || (pdag_.type(i) == kind::kConstant && !(lo == hi));
  }
  return true;
}

void Preprocessor::expandScalarValues(const std::vector<FixedScalarValue>& in,
                                      std::vector<FixedScalarValue>& out) const {
  out.clear();
  if (in.empty()) return;
  std::vector<std::optional<FixedScalarValue>> table(model_.decisions().size());
  for (const FixedScalarValue& v : in) table[v.ordinal] = v;
  for (auto it = decisionEqualities_.rbegin(); it != decisionEqualities_.rend(); ++it) {
    const std::uint32_t oa = ordinalOf(it->replaced);
    const std::uint32_t ob = ordinalOf(it->replacement);
    if (oa == kNoNode || ob == kNoNode) continue;
    // A merged decision takes its replacement's value. What its own node's
    // removal recorded is only the bound it had then: when the replacement
    // is not fixed, the merged decision is not fixed either and follows the
    // replacement's node.
    if (!table[ob]) {
      table[oa].reset();
      continue;
    }
    table[oa] = convertScalar(*table[ob], oa, model_.type(it->replaced), model_.type(it->replacement));
  }
  for (const std::optional<FixedScalarValue>& v : table) {
    if (v) out.push_back(*v);
  }
}

void Preprocessor::expandWideValues(const std::vector<FixedIntervalValue>& in,
                                    std::vector<FixedIntervalValue>& out) const {
  out.clear();
  if (in.empty()) return;
  std::vector<std::optional<FixedIntervalValue>> table(model_.decisions().size());
  for (const FixedIntervalValue& v : in) table[v.ordinal] = v;
  for (auto it = decisionEqualities_.rbegin(); it != decisionEqualities_.rend(); ++it) {
    const std::uint32_t oa = ordinalOf(it->replaced);
    const std::uint32_t ob = ordinalOf(it->replacement);
    if (oa == kNoNode || ob == kNoNode) continue;
    table[oa] = table[ob];
    if (table[oa]) table[oa]->ordinal = oa;
  }
  for (const std::optional<FixedIntervalValue>& v : table) {
    if (v) out.push_back(*v);
  }
}

void registerPreprocessor() {
  registerPreprocessorFactory([](BModel& model) { return std::make_unique<Preprocessor>(model); });
}

}  // namespace vorlan
