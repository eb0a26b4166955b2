// The driver of the extraction: the pre-passes over the graph (product
// patterns, operand requirement levels, conditional nodes), the processing
// order, the per-node translation loop with the release of expressions and
// the size limit, the objective rule, and the building function.
//
// The per-operator rules are called through the ExtractionRules table; see
// the header for the part of the translation the driver keeps.
#include "nonlinear/factored/extraction/ModelExtractor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <queue>
#include <sstream>
#include <tuple>

#include "core/ExactFold.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/DomainMeasures.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/extraction/ExtractionListener.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/DffObjectiveContext.h"

namespace vorlan {

namespace model_extractor_detail {

using Type = DffNodeType;

bool hasType(const LightDff& dff, std::uint64_t node, Type type) { return dff.types[node] == dffCode(type); }

bool isArrayNode(const LightDff& dff, std::uint64_t node) {
  return hasType(dff, node, Type::OneDArr) || hasType(dff, node, Type::NDArr);
}

// The class of a node in the processing order before propagation.
std::uint32_t ownClass(const LightDff& dff, std::uint64_t node) {
  // A lower class leaves the heap of processingOrder earlier. This value is only the floor:
  // propagation raises it to the largest class among the operands, so a Sum over a Prod ends in
  // class 3, as does a constraint over that Prod.
  switch (static_cast<Type>(dff.types[node])) {
    case Type::Float:
    case Type::Int:
    case Type::Cte:
      return 0;
    case Type::Sum:
    case Type::SSum:
      return 1;
    case Type::Prod:
      return 3;
    case Type::Eq:
    case Type::Neq:
    case Type::Leq:
    case Type::Lt:
    case Type::Geq:
    case Type::Gt:
      return dff.isConstraint[node] ? 2 : 4;
    default:
      return 4;
  }
}

// The level a node's operator asks of its operands.
std::int16_t operandLevel(const LightDff& dff, std::uint64_t node) {
  // 0 asks nothing, and computeRequirements keeps the largest level over all uses. A two-factor
  // Prod asks 1 and a three-factor one asks 3; division by a Cte asks 0, while any other divisor
  // asks 2.
  switch (static_cast<Type>(dff.types[node])) {
    case Type::Prod: {
      const std::uint64_t n = dff.operandCount[node];
      return n == 1 ? 0 : n == 2 ? 1 : 3;
    }
    case Type::Div:
      return hasType(dff, dff.secondOperand(node), Type::Cte) ? 0 : 2;
    case Type::Pow:
    case Type::Sqrt:
    case Type::Log:
    case Type::Abs:
    case Type::Mod:
      return 3;
    case Type::Exp:
    case Type::Sin:
    case Type::Cos:
    case Type::Tan:
    case Type::Min:
    case Type::Max:
    case Type::If:
    case Type::Or:
    case Type::And:
    case Type::Xor:
    case Type::Not:
    case Type::Ceil:
    case Type::Floor:
    case Type::Round:
    case Type::Pw:
      return 4;
    case Type::OneDArr:
    case Type::At:
      return 1;
    default:
      return 0;
  }
}

// Only coefficients that compare equal to 0.0 go. Tiny values stay, and repeated variables are not
// merged.
void removeZeroTerms(QuadraticExpression& e) {
  std::erase_if(e.linearTerms, [](const QuadraticExpression::LinearTerm& t) { return t.coefficient == 0.0; });
  std::erase_if(e.quadraticTerms, [](const QuadraticExpression::QuadraticTerm& t) { return t.coefficient == 0.0; });
}

template <class T>
std::string text(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace model_extractor_detail

ModelExtractor::ModelExtractor(DffObjectiveContext& context_, FactoredModel& model_, MinlpStatistics& statistics_,
                               const ExtractionRules& rules_)
    : context(&context_),
      dff(context_.dff),
      parameters(model_.parameters),
      model(&model_),
      statistics(&statistics_),
      rules(&rules_) {
  // All per-node tables are indexed by the graph's node number, so they share the length nbNodes
  // and are read without further checks.
  const std::uint64_t n = dff->nbNodes;
  expressions.resize(n);
  constantRounding.assign(n, 0.0);
  processedParents.assign(n, 0);
  requirement.assign(n, 0);
  conditional.assign(n, false);
  conditionalUses.assign(n, 0);
  patternRoot.assign(n, false);
  patternIndex.assign(n, kNoPattern);
  patternMember.assign(n, false);
  arrayTried.assign(n, false);
  arrayUsable.assign(n, false);
  model->rangeVariablesForDroppedTerms = true;
  if (context->nbLiftedNodes == 0 && context->objectiveIndex < dff->nbObjectives) {
    const std::uint64_t node = context->objectiveNode;
    std::pair<double, double> bounds(model->domain.objectiveLowerBound, model->domain.objectiveUpperBound);
    // The model keeps its objective bounds in the minimizing sense. A maximized node with range
    // [2, 5] therefore narrows them by [-5, -2], matching the negation in applyObjectiveRule.
    if (dff->minimizeObjective[context->objectiveIndex]) {
      intersectInterval(bounds, dff->lower[node], dff->upper[node]);
    } else {
      intersectInterval(bounds, -dff->upper[node], -dff->lower[node]);
    }
    model->domain.objectiveLowerBound = bounds.first;
    model->domain.objectiveUpperBound = bounds.second;
  }
}

// The flag set in the constructor lasts as long as the extractor does; it is put to false here,
// not to whatever value it had before.
ModelExtractor::~ModelExtractor() { model->rangeVariablesForDroppedTerms = false; }

// --- Pre-passes ---------------------------------------------------------

void ModelExtractor::detectPatterns() {
  if (!parameters->minlpDetectPatterns) return;
  std::uint64_t next = 0;
  for (const std::uint64_t p : dff->order) {
    // Products of one or two operands are left to the ordinary Prod rule.
    if (!model_extractor_detail::hasType(*dff, p, DffNodeType::Prod) || dff->operandCount[p] <= 2) continue;
    bool eligible = true;
    bool allVariables = true;
    for (std::uint64_t k = 0; k < dff->operandCount[p] && eligible; ++k) {
      const std::uint64_t o = dff->operand(p, k);
      const bool isPow = model_extractor_detail::hasType(*dff, o, DffNodeType::Pow);
      const bool hasVariable = dff->variableOfNode[o] != kDffNone;
      // A power's base must be positive as well: the pattern takes its
      // logarithm (a negative power of 0 is positive, yet infinite).
      eligible = !dff->isConstraint[o] && dff->parentCount[o] == 1 && dff->objectiveOfNode[o] == kDffNone &&
                 (isPow || hasVariable) && dff->lower[o] > 0.0 &&
                 (hasVariable || dff->lower[dff->operand(o, 0)] > 0.0);
      allVariables = allVariables && hasVariable;
    }
    // At least one operand must be a power without a variable of its own; a product of plain
    // variables stays with the ordinary rule.
    if (!eligible || allVariables) continue;
    const std::uint64_t pattern = next++;
    patternRoot[p] = true;
    patternIndex[p] = pattern;
    for (std::uint64_t k = 0; k < dff->operandCount[p]; ++k) {
      const std::uint64_t o = dff->operand(p, k);
      patternMember[o] = true;
      patternIndex[o] = pattern;
    }
    ++statistics->model.patterns;
  }
}

void ModelExtractor::computeRequirements() {
  for (auto it = dff->order.rbegin(); it != dff->order.rend(); ++it) {
    const std::uint64_t n = *it;
    // The root's operands carry no expression, so no level is asked of them here. The demand moves
    // one step down: a member asks level 3 of its own operands whatever its operator is.
    if (patternRoot[n]) continue;
    const std::int16_t r = patternMember[n] ? std::int16_t{3} : model_extractor_detail::operandLevel(*dff, n);
    for (std::uint64_t k = 0; k < dff->operandCount[n]; ++k) {
      std::int16_t& level = requirement[dff->operand(n, k)];
      // One expression serves all parents, so the strictest wins: a node read by a Sum (0), a
      // two-factor Prod (1) and a Sin (4) gets 4.
      level = std::max(level, r);
    }
  }
}

void ModelExtractor::markConditionalNodes() {
  using model_extractor_detail::hasType;
  // Parents must come before their operands here, because conditionalUses of a node is final only
  // once all its parents have been visited.
  for (auto it = dff->order.rbegin(); it != dff->order.rend(); ++it) {
    const std::uint64_t n = *it;
    // A node is conditional only if every use of it is. Read once in a branch of an If and once in
    // an unconditional Sum, it has 1 conditional use out of 2 and stays unconditional. Nodes
    // without parents are never conditional.
    conditional[n] = dff->parentCount[n] > 0 && conditionalUses[n] == dff->parentCount[n];
    const std::uint64_t count = dff->operandCount[n];
    if (count == 0) continue;
    // The cells of an array are read only where an index selects them, as
    // min and max operands count only where they are the extremum.
    if (conditional[n] || hasType(*dff, n, DffNodeType::Min) || hasType(*dff, n, DffNodeType::Max) ||
        hasType(*dff, n, DffNodeType::SMin) || hasType(*dff, n, DffNodeType::SMax) ||
        hasType(*dff, n, DffNodeType::OneDArr) || hasType(*dff, n, DffNodeType::NDArr)) {
      for (std::uint64_t k = 0; k < count; ++k) ++conditionalUses[dff->operand(n, k)];
    } else if (hasType(*dff, n, DffNodeType::If)) {
      // Operand 0, the condition, is evaluated in any case and is not counted; operands 1 and 2
      // are the branches. An If that is itself conditional took the case above, which counts all
      // its operands.
      for (std::uint64_t k = 1; k < std::min<std::uint64_t>(count, 3); ++k) ++conditionalUses[dff->operand(n, k)];
    }
  }
}

std::vector<std::uint64_t> ModelExtractor::processingOrder() const {
  const std::uint64_t n = dff->nbNodes;
  std::vector<std::uint32_t> nodeClass(n);
  // This relies on dff->order listing operands before their parents: nodeClass of an operand must
  // be final when it is read. With the maximum taken, no node has a lower class than any of its
  // operands.
  for (const std::uint64_t x : dff->order) {
    std::uint32_t c = model_extractor_detail::ownClass(*dff, x);
    for (std::uint64_t k = 0; k < dff->operandCount[x]; ++k) c = std::max(c, nodeClass[dff->operand(x, k)]);
    nodeClass[x] = c;
  }
  using Entry = std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>;
  // Smallest class first, then smallest rank, then smallest node number, which makes the order
  // reproducible.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
  std::vector<bool> pushed(n, false);
  auto push = [&](std::uint64_t x) {
    pushed[x] = true;
    heap.emplace(nodeClass[x], static_cast<std::uint32_t>(dff->rankOfNode[x]), x);
  };
  const std::uint64_t rankZero = dff->rankSize.empty() ? 0 : dff->rankSize[0];
  for (std::uint64_t i = 0; i < rankZero; ++i) push(dff->order[i]);
  std::vector<std::uint64_t> order;
  order.reserve(n);
  while (!heap.empty()) {
    const std::uint64_t x = std::get<2>(heap.top());
    heap.pop();
    order.push_back(x);
    for (std::uint64_t k = 0; k < dff->parentCount[x]; ++k) {
      const std::uint64_t p = dff->parents[dff->parentStart[x] + k];
      // A parent enters the heap with its first finished operand, yet cannot overtake the others.
      // Each operand has a class no higher and a rank that is lower, and as long as it is not
      // processed, it or a node below it is still in the heap with a smaller key.
      if (!pushed[p]) push(p);
    }
  }
  return order;
}

// --- The translation loop -------------------------------------------------

void ModelExtractor::run() {
  // Runs last, after the listener has left the model: the time of the
  // whole call, also when an exception leaves it.
  struct ExtractionTimer {
    MinlpStatistics* statistics;
    std::int64_t start = statisticsClockMicroseconds();
    ~ExtractionTimer() { statistics->time.extract += statisticsClockMicroseconds() - start; }
  } timer{statistics};
  // Attached before the first variable or relation is added, so that it covers the whole
  // translation.
  ModelListener listener(*model, *this);

  // computeRequirements reads the pattern marks, so detection comes first. The translation needs
  // the results of all three passes.
  detectPatterns();
  computeRequirements();
  markConditionalNodes();
  if (model->checkStop()) return;
  processedParents.assign(dff->nbNodes, 0);
  translate();
  if (parameters->dualStrategy != 3) {
    if (statistics->model.patterns > 0) traceLine(2, "Found " + model_extractor_detail::text(statistics->model.patterns) + " patterns");
    if (context->nbLiftedNodes > 0) traceLine(2, "Lifted nodes : " + model_extractor_detail::text(context->nbLiftedNodes));
    if (context->nbRelaxedNodes > 0) traceLine(2, "Relaxed nodes : " + model_extractor_detail::text(context->nbRelaxedNodes));
  }
  // getPower hands out variables without adding a relation for them. They have to be tied to their
  // bases here; with no rule to do so, any pending power means there is no model.
  if (rules->resolvePowers != nullptr) {
    rules->resolvePowers(*this);
  } else if (!pendingPowers.empty()) {
    answerNoModel(std::string("operator Pow"));
  }
  if (model->traceLevel() >= 2) {
    std::uint64_t constraints = 0;
    model->countConstraints(constraints);
    // The stored bound is in the minimizing sense, so the sign is turned back for a maximized
    // objective: a stored -5 is printed as 5. Without a current objective it is printed unchanged.
    const bool minimize = context->objectiveIndex >= dff->nbObjectives || dff->minimizeObjective[context->objectiveIndex];
    std::ostringstream line;
    line << "NLP model extracted : " << model->nbVariables << " vars, " << constraints << " ctr, " << model->size
         << " nz, dual bound = " << model->domain.objectiveLowerBound * (minimize ? 1.0 : -1.0) << "\n";
    model->trace(line.str());
  }
}

// Values beyond the factored model's largest bound (M^2) cannot be
// represented: its variables would be clamped there and cut those points
// off. A node whose finite bounds, or one of whose constants (a scale, an
// array element), reach beyond it answers "no model".
bool ModelExtractor::refusesValueRange(std::uint64_t node) {
  const double limit = freeBound();
  // Infinite bounds pass, since only finite values are measured. If factoredMaxBound were 1000,
  // the limit would be 1e6: a lower bound of -2e6 is refused, minus infinity is not.
  const auto beyondLimit = [limit](double v) { return std::isfinite(v) && std::fabs(v) > limit; };
  bool beyond = beyondLimit(dff->lower[node]) || beyondLimit(dff->upper[node]);
  for (std::uint64_t k = 0; !beyond && k < dff->nbCoefs(node); ++k) beyond = beyondLimit(dff->coef(node, k));
  if (!beyond) return false;
  answerNoModel("value range beyond " + model_extractor_detail::text(limit) + " at node " + std::to_string(node));
  return true;
}

void ModelExtractor::translate() {
  // All variables are checked before the first is added, so a refusal here leaves none of them in
  // the model.
  for (const std::uint64_t v : dff->variables) {
    if (refusesValueRange(v)) return;
  }
  // useNodeVariable uses dff->variableOfNode directly as a model variable index. These variables
  // must therefore be added in this order and before any auxiliary one.
  for (const std::uint64_t v : dff->variables) {
    if (dff->isInteger[v]) {
      model->addIntVariable(dff->lower[v], dff->upper[v]);
    } else {
      model->addFloatVariable(dff->lower[v], dff->upper[v]);
    }
  }
  const std::uint64_t levelLimit = static_cast<std::uint64_t>(context->objectiveIndex) + 1;
  bool stopped = false;
  for (const std::uint64_t x : processingOrder()) {
    currentNode = x;
    // With objectiveIndex 1, nodes of groups above 2 are skipped. A skipped node never counts as a
    // finished parent, so the operands it shares with translated nodes keep their expressions
    // until the end.
    if (dff->objectiveGroup[x] > levelLimit) continue;
    if (refusesValueRange(x)) {
      stopped = true;
      break;
    }
    // The current node's terms are taken out of liveTerms while it is being worked on and counted
    // again afterwards. That is why toVariable, clearExpression and replaceExpression leave the
    // counter alone for currentNode; adjusting it there as well would count the change twice.
    liveTerms -= static_cast<std::int64_t>(expressions[x].termCount());
    translateNode(x);
    // Has to run between the other two: it needs the expression the rule built and the constants
    // of the operands, and finishNode may turn the first into a variable and clear the second.
    measureConstantRounding(x);
    finishNode(x);
    liveTerms += static_cast<std::int64_t>(expressions[x].termCount());
    if (noModel || !sizeCheck()) {
      stopped = true;
      break;
    }
  }
  // The reason was already traced where the stop was decided.
  if (stopped) return;
  if (invalidDff) {
    traceLine(2, "Aborted due to invalid DFF");
  } else if (model->checkStop()) {
    traceLine(2, "Aborted due to time limit");
  }
}

bool ModelExtractor::sizeCheck() {
  if (parameters->minlp >= 2) return true;
  const std::int32_t limit = dff->isLp != 0       ? parameters->minlpLPSizeLimit
                             : dff->isLinear != 0 ? parameters->minlpMILPSizeLimit
                                                  : parameters->minlpSizeLimit;
  // Terms written to the model and terms still held in expressions count together, so growth shows
  // before it reaches the model. With a limit of 1000, a size of 900 and 150 live terms stop the
  // extraction; exactly 1000 passes.
  const std::int64_t measure = static_cast<std::int64_t>(model->size) + liveTerms;
  if (measure <= static_cast<std::int64_t>(limit)) return true;
  sizeLimitHit = true;
  traceLine(2, "Aborted due to size limit");
  return false;
}

bool ModelExtractor::relaxesGuardedNode(std::uint64_t node) const {
  // Such a node is replaced by a variable that has only the node's bounds; no relation links it to
  // its operands. All its uses must be conditional, because an unconditional reader would lose
  // that link too.
  return conditional[node] && dff->isFailable[node] && parameters->minlpSafeCondNodes;
}

void ModelExtractor::translateNode(std::uint64_t x) {
  using Type = DffNodeType;
  // The first case that applies decides, so relaxation takes precedence over the pattern marks and
  // over the rule table.
  if (relaxesGuardedNode(x)) {
    useNodeVariable(x);
  } else if (patternMember[x]) {
    // The expression stays empty; the product that owns the pattern accounts for this node.
    return;
  } else if (patternRoot[x]) {
    if (rules->pattern != nullptr) {
      rules->pattern(*this, x);
    } else {
      answerNoModel(x);
    }
  } else {
    switch (static_cast<Type>(dff->types[x])) {
      case Type::Float:
      case Type::Int:
      case Type::ExtCall:
        useNodeVariable(x);
        break;
      case Type::CteA:
      case Type::OneDArr:
      case Type::NDArr:
      case Type::CompA:
      case Type::Lift:
      case Type::Ext:
        break;  // read through their parents; the expression stays empty
      default: {
        // The type code is checked against the table size before it is used as an index. A code
        // outside the table and an empty slot are treated alike: no model.
        const ExtractionRule rule = dff->types[x] < kDffNodeTypeCount ? rules->byType[dff->types[x]] : nullptr;
        if (rule != nullptr) {
          rule(*this, x);
        } else {
          answerNoModel(x);
        }
      }
    }
  }
  // Terms may have cancelled to 0. They must be gone before finishNode, where the term count and
  // the test for a single variable decide whether a new variable is introduced.
  model_extractor_detail::removeZeroTerms(expressions[x]);
}

void ModelExtractor::measureConstantRounding(std::uint64_t x) {
  using model_extractor_detail::hasType;
  constexpr double kUnit = 0x1p-53;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The result bounds how far the constant in the expression may lie from its exact value,
  // counting what the operands bring along. applyObjectiveRule uses it to widen the objective's
  // bounds.
  const QuadraticExpression& e = expressions[x];
  const std::uint64_t n = dff->operandCount[x];
  const bool scaled = hasType(*dff, x, DffNodeType::SSum);
  const bool sum = (scaled || hasType(*dff, x, DffNodeType::Sum)) && !relaxesGuardedNode(x) && !patternMember[x] &&
                   !patternRoot[x];
  double rounding = 0.0;
  if (sum) {
    // The sum's constant against the exact fold of the constants it took
    // in: its own, and each operand's times its weight (the product's
    // rounding error, exact by fma, among the parts).
    ExactFold fold(foldParts);
    // An SSum stores its weights first and its constant after them: for 2x + 3y + 5, n is 2 and
    // coef(x, 2) is 5. A plain Sum has no weights and keeps its constant at index 0.
    fold.add(scaled ? dff->coef(x, n) : dff->coef(x, 0));
    for (std::uint64_t k = 0; k < n; ++k) {
      const std::uint64_t o = dff->operand(x, k);
      const double w = scaled ? dff->coef(x, k) : 1.0;
      const double c = expressions[o].constant;
      const double p = w * c;
      fold.add(p);
      fold.add(std::fma(w, c, -p));
      rounding += std::fabs(w) * constantRounding[o];
    }
    // What remains is the error of the double fold. Constants 0.1 and 0.2 folded to
    // 0.30000000000000004 leave about 2.8e-17.
    fold.add(-e.constant);
    const double own = std::fabs(fold.value());
    // The fold's reading is within a unit of its last place.
    rounding += !fold.exact() || std::isnan(own) ? kInf : own == 0.0 ? 0.0 : own * (1.0 + 4.0 * kUnit);
  } else {
    const auto reach = [this](std::uint64_t node) {
      return std::max(std::fabs(dff->lower[node]), std::fabs(dff->upper[node]));
    };
    // A constant that is 0 or equal to that of some operand was handed on unchanged and adds no
    // rounding of its own. Any other constant is charged 2^-53 times its magnitude.
    bool passed = e.constant == 0.0;
    for (std::uint64_t k = 0; k < n; ++k) {
      const std::uint64_t o = dff->operand(x, k);
      passed = passed || expressions[o].constant == e.constant;
      const double r = constantRounding[o];
      if (!(r > 0.0)) continue;
      // An operand's error is scaled by how much larger the node's range is than the operand's,
      // and never scaled down: with reach 10 below and 100 here, 1e-15 becomes 1e-14. When the
      // ratio is undefined, as for 0/0 or two infinite ranges, the error is infinite.
      const double ratio = reach(x) / reach(o);
      rounding += std::isnan(ratio) ? kInf : r * std::max(1.0, ratio);
    }
    if (!passed) rounding += kUnit * std::fabs(e.constant);
  }
  // One step up makes room for the rounding of the additions above; exactly 0 stays 0, so exact
  // models keep their bounds.
  constantRounding[x] = rounding > 0.0 ? std::nextafter(rounding, kInf) : 0.0;
}

void ModelExtractor::finishNode(std::uint64_t x) {
  if (patternMember[x]) return;
  // objectiveOfNode names the first objective of a node; later objectives
  // may share it and each gets its own rule.
  for (std::uint64_t j = dff->objectiveOfNode[x]; j < dff->nbObjectives; ++j) {
    if (dff->objectives[j] == x) applyObjectiveRule(x, j);
  }
  QuadraticExpression& e = expressions[x];
  // The constraint has to hold, so parents read its truth value as the constant 1.
  if (dff->isConstraint[x]) {
    e.clear();
    e.constant = 1.0;
  }
  // Several parents would each copy all the terms. With 5 terms and 3 parents that is 15 terms,
  // against one equality and a single term per parent.
  if (e.termCount() > 1 && dff->parentCount[x] > 1) toVariable(x, true);
  enforceRequirement(x);
  // An array has no expression, and its parents read the cells through it. The cells are therefore
  // kept until the last parent of the array is done; releaseOperands then goes one level deeper.
  if (!model_extractor_detail::isArrayNode(*dff, x)) releaseOperands(x);
  // Must precede the clearing below. If several nodes end as the same variable, the last one
  // processed is recorded.
  if (isExactlyOneVariable(expressions[x])) model->originNodes[expressions[x].linearTerms[0].variable] = x;
  // With no parent, no later releaseOperands call would ever reach this node.
  if (dff->parentCount[x] == 0) clearExpression(x);
}

void ModelExtractor::enforceRequirement(std::uint64_t x) {
  if (!meetsRequirement(expressions[x], requirement[x])) toVariable(x, true);
}

void ModelExtractor::releaseOperands(std::uint64_t x) {
  for (std::uint64_t k = 0; k < dff->operandCount[x]; ++k) {
    const std::uint64_t o = dff->operand(x, k);
    // Counts operand positions rather than distinct parents: an operand listed twice by x advances
    // the count by two. The expression is dropped when the count reaches parentCount exactly.
    if (++processedParents[o] != dff->parentCount[o]) continue;
    clearExpression(o);
    if (model_extractor_detail::isArrayNode(*dff, o)) releaseOperands(o);
  }
}

void ModelExtractor::clearExpression(std::uint64_t node) {
  if (node != currentNode) liveTerms -= static_cast<std::int64_t>(expressions[node].termCount());
  expressions[node].clear();
}

// Rules that change the expression of another node should go through here, so that liveTerms
// follows the difference in term count.
void ModelExtractor::replaceExpression(std::uint64_t node, QuadraticExpression e) {
  if (node != currentNode) {
    liveTerms += static_cast<std::int64_t>(e.termCount()) - static_cast<std::int64_t>(expressions[node].termCount());
  }
  expressions[node] = std::move(e);
}

// --- The objective rule ---------------------------------------------------

void ModelExtractor::applyObjectiveRule(std::uint64_t x, std::uint64_t j) {
  const std::uint64_t k = context->objectiveIndex;
  const std::uint64_t e = context->nbKnownObjectives;
  const QuadraticExpression& value = expressions[x];
  const bool minimize = dff->minimizeObjective[j];
  // The current objective becomes the model's objective, always minimized: maximizing 3x + 2 is
  // stored as -3x - 2. The other objectives can only add rows.
  if (j == k) {
    QuadraticExpression objective = value;
    if (!minimize) {
      objective.constant = -objective.constant;
      for (auto& t : objective.linearTerms) t.coefficient = -t.coefficient;
      for (auto& t : objective.quadraticTerms) t.coefficient = -t.coefficient;
    }
    model->objective.assign(objective);
    model->size += value.termCount();
    // The graph's bounds the model took for its objective (the
    // constructor) hold the model's reading only within the roundings of
    // the constants its sums folded.
    const double rounding = constantRounding[x];
    if (rounding > 0.0) {
      double& lower = model->domain.objectiveLowerBound;
      double& upper = model->domain.objectiveUpperBound;
      constexpr double kInf = std::numeric_limits<double>::infinity();
      // The bounds move outwards by the rounding and one further step, which covers the rounding
      // of the subtraction itself. With an infinite rounding the bound is dropped.
      if (std::isfinite(lower)) lower = std::isfinite(rounding) ? std::nextafter(lower - rounding, -kInf) : -kInf;
      if (std::isfinite(upper)) upper = std::isfinite(rounding) ? std::nextafter(upper + rounding, kInf) : kInf;
    }
    return;
  }
  if (!context->boundEarlierObjectives) return;
  if (j < e) {
    const double g = parameters->gapLimit;
    const double t = parameters->epsilonFeas;
    const double f = context->optimalValues.at(j);
    // For an objective already solved, m is the loss allowed from its optimum f, relative for |f|
    // above 1 and absolute below, and o is a small margin taken back from it. The two factors near
    // 1 shrink m and enlarge o, so both tighten the row.
    const double m = (1.0 - 1.5e-8) * g * std::max(1.0, std::fabs(f));
    const double o = (1.0 + 1.5e-8) * std::min(g, t);
    const double b = context->objectiveBounds.at(j);
    QuadraticExpression row = value;
    if (minimize) {
      double v = f + m - o;
      // Moves the limit halfway towards the known bound b, provided b plus the margin does not
      // already exceed it. With f = 200, g = 1e-4, t = 1e-6 and b = 199.9, v starts near
      // 200.019999 and becomes about 199.96. The maximizing case below mirrors this.
      if (parameters->minlpMultiobjectiveStabilization && o + b <= v) v = (v + o + b) / 2.0;
      row.constant -= v;  // value - v <= 0
    } else {
      double v = f - m + o;
      if (parameters->minlpMultiobjectiveStabilization && v <= b - o) v = (b - o + v) / 2.0;
      row = QuadraticExpression();
      row.addScaled(-1.0, value);
      row.constant += v;  // v - value <= 0
    }
    addInequality(row, true);
  } else if (j == e) {
    const double b = context->objectiveBounds.at(j);
    if (std::isinf(b)) return;
    QuadraticExpression row;
    row.addScaled(minimize ? 1.0 : -1.0, value);
    row.constant += minimize ? -b : b;
    addInequality(row, true);
  }
}

// --- Operations of the rules ------------------------------------------------

void ModelExtractor::useNodeVariable(std::uint64_t x) {
  std::uint64_t v = dff->variableOfNode[x];
  // A node without a variable in the graph gets a fresh one with the node's bounds and counts as
  // relaxed.
  if (v == kDffNone) {
    ++context->nbRelaxedNodes;
    v = dff->isInteger[x] ? model->addIntVariable(dff->lower[x], dff->upper[x])
                          : model->addFloatVariable(dff->lower[x], dff->upper[x]);
  }
  QuadraticExpression& e = expressions[x];
  e.linearTerms.push_back({v, 1.0});
  if (dff->isConstraint[x]) model->domain.restrictBounds(v, 1.0, 1.0);
  // A fixed node is passed on as a constant, so parents carry no term for it. The variable stays
  // in the model all the same.
  if (dff->lower[x] == dff->upper[x]) {
    e.clear();
    e.constant = dff->lower[x];
  }
}

std::uint64_t ModelExtractor::toVariable(std::uint64_t x, bool useNodeBounds) {
  QuadraticExpression& e = expressions[x];
  if (isExactlyOneVariable(e)) return e.linearTerms[0].variable;
  const double lo = useNodeBounds ? dff->lower[x] : -freeBound();
  const double hi = useNodeBounds ? dff->upper[x] : freeBound();
  const std::uint64_t y = model->addFloatVariable(lo, hi);
  const std::int64_t before = static_cast<std::int64_t>(e.termCount());
  // The equality reads e - y = 0: for 2a + 3b + 1 the row is 2a + 3b - y + 1 = 0, and the
  // expression then shrinks to y. An expression that already is one variable returns above and
  // adds nothing.
  e.linearTerms.push_back({y, -1.0});
  model->addQuadraticEq(e);
  e.clear();
  e.linearTerms.push_back({y, 1.0});
  if (x != currentNode) liveTerms += 1 - before;
  return y;
}

namespace {
namespace exact_sums {

using Exact = __int128;

// Integers up to 2^100 in magnitude: every product of two such values the
// sums below form is checked for overflow.
constexpr double kExactLimit = 0x1p100;
// Below this every integer sum and product of doubles is exact, with room
// for the rounding of the magnitudes' own estimate.
constexpr double kExactDoubles = 0x1p52;

bool exactInteger(double v, Exact& out) {
  // The negated comparison also rejects NaN. The range test has to precede the cast, which is
  // undefined for values __int128 cannot hold.
  if (!(std::fabs(v) <= kExactLimit) || v != std::trunc(v)) return false;
  out = static_cast<Exact>(v);
  return true;
}

// Whether `v` is a double exactly; then `out` holds it.
bool representable(Exact v, double& out) {
  const Exact limit = static_cast<Exact>(1) << 100;
  if (v > limit || v < -limit) return false;
  out = static_cast<double>(v);
  // The cast rounds, and converting back reveals it: 2^53 + 1 comes back as 2^53 and is refused,
  // while 2^53 + 2 passes.
  return static_cast<Exact>(out) == v;
}

// x += w * a, false on an overflow.
bool addProduct(Exact& x, Exact w, Exact a) {
  // After an overflow in the addition x holds a wrapped value, so the caller must discard the sum
  // when this returns false.
  Exact p = 0;
  return !__builtin_mul_overflow(w, a, &p) && !__builtin_add_overflow(x, p, &x);
}

}  // namespace exact_sums
}  // namespace

void ModelExtractor::settleIntegerSum(const std::vector<WeightedOperand>& parts, double constant,
                                      QuadraticExpression& result) {
  using namespace exact_sums;
  // The largest magnitude the double fold passes through.
  double reach = std::fabs(constant);
  for (const WeightedOperand& part : parts) {
    const QuadraticExpression& o = expressions[part.node];
    double sum = std::fabs(o.constant);
    for (const auto& t : o.linearTerms) sum += std::fabs(t.coefficient);
    for (const auto& t : o.quadraticTerms) sum += std::fabs(t.coefficient);
    reach += std::fabs(part.weight) * sum;
  }
  // Below 2^52 the fold in doubles was already exact for integers, and `result` stands. The
  // negated test also leaves when the magnitude is NaN.
  if (!(reach >= kExactDoubles) || std::isinf(reach)) return;
  Exact c = 0;
  if (!exactInteger(constant, c)) return;
  std::map<std::uint64_t, Exact> linear;
  std::map<std::pair<std::uint64_t, std::uint64_t>, Exact> quadratic;
  bool overflow = false;
  for (const WeightedOperand& part : parts) {
    const QuadraticExpression& o = expressions[part.node];
    Exact w = 0;
    Exact a = 0;
    if (!exactInteger(part.weight, w) || !exactInteger(o.constant, a)) return;
    // Once an overflow has occurred nothing more is added, but the integer checks go on: one
    // fractional coefficient still ends the function with `result` untouched.
    overflow = overflow || !addProduct(c, w, a);
    for (const auto& t : o.linearTerms) {
      if (!exactInteger(t.coefficient, a)) return;
      overflow = overflow || !addProduct(linear[t.variable], w, a);
    }
    for (const auto& t : o.quadraticTerms) {
      if (!exactInteger(t.coefficient, a)) return;
      // The ordered pair lets x_i x_j and x_j x_i add up under one key.
      overflow = overflow || !addProduct(quadratic[{std::min(t.i, t.j), std::max(t.i, t.j)}], w, a);
    }
  }
  QuadraticExpression exact;
  bool held = !overflow && representable(c, exact.constant);
  for (const auto& [v, a] : linear) {
    double coefficient = 0.0;
    held = held && representable(a, coefficient);
    if (held && a != 0) exact.linearTerms.push_back({v, coefficient});
  }
  for (const auto& [key, a] : quadratic) {
    double coefficient = 0.0;
    held = held && representable(a, coefficient);
    if (held && a != 0) exact.quadraticTerms.push_back({key.first, key.second, coefficient});
  }
  // Some exact value has no double, for instance a constant of 2^53 + 1. `result` keeps its folded
  // form and the model is marked restricted; the message appears only the first time.
  if (!held) {
    if (!model->restricted) {
      traceLine(2, "No claim from the model as extracted: a sum of integers at node " + std::to_string(currentNode) +
                       " takes a value between two doubles");
    }
    model->restricted = true;
    return;
  }
  // The comparison needs both sides in the same form, merged and without zero terms, so a copy is
  // prepared and `result` is left as it was when nothing differs. It does differ for the constants
  // 2^53, 1 and 1: doubles fold them to 2^53, the exact sum is 2^53 + 2.
  QuadraticExpression folded = result;
  folded.normalize();
  folded.removeZeroLinearTerms();
  std::erase_if(folded.quadraticTerms, [](const QuadraticExpression::QuadraticTerm& t) { return t.coefficient == 0.0; });
  if (folded.constant == exact.constant && folded.linearTerms == exact.linearTerms &&
      folded.quadraticTerms == exact.quadraticTerms) {
    return;
  }
  std::ostringstream line;
  line.precision(17);
  line << "The sum of integers at node " << currentNode << " is written exactly: its constant, folded in doubles to "
       << result.constant << ", is " << exact.constant;
  traceLine(2, line.str());
  result = std::move(exact);
}

double ModelExtractor::integerProduct(const std::vector<double>& factors) {
  using namespace exact_sums;
  double product = 1.0;
  for (const double f : factors) product *= f;
  // The plain product is returned when it is small enough to be exact, when it is not finite, or
  // when the model is already restricted and there is nothing more to lose.
  if (!(std::fabs(product) >= kExactDoubles) || !std::isfinite(product) || model->restricted) return product;
  Exact exact = 1;
  for (const double f : factors) {
    Exact a = 0;
    if (!exactInteger(f, a)) return product;
    if (__builtin_mul_overflow(exact, a, &exact)) {
      // 2^120 only stands for "too large": it lies beyond the 2^100 that representable accepts, so
      // an overflow ends in the restricted case below.
      exact = static_cast<Exact>(1) << 120;
      break;
    }
  }
  double held = 0.0;
  // The exact product may fit a double even though the running product rounded on the way. (2^27 +
  // 1)^2, by contrast, is odd and above 2^53, so it does not fit and restricts the model.
  if (representable(exact, held)) return held;
  model->restricted = true;
  traceLine(2, "No claim from the model as extracted: a product of integers at node " + std::to_string(currentNode) +
                   " takes a value between two doubles");
  return product;
}

std::uint64_t ModelExtractor::addFreeVariable() { return model->addFloatVariable(-freeBound(), freeBound()); }

void ModelExtractor::addEquality(const QuadraticExpression& expression) { model->addQuadraticEq(expression); }

void ModelExtractor::addInequality(const QuadraticExpression& expression, bool objectiveBound) {
  model->addQuadraticIneq(expression, objectiveBound);
}

// The same limit serves refusesValueRange, so finite node bounds that pass that test also fit
// inside the range of a free variable.
double ModelExtractor::freeBound() const noexcept { return parameters->factoredMaxBound * parameters->factoredMaxBound; }

// --- Get-or-create operations ----------------------------------------------

std::uint64_t ModelExtractor::getProduct(std::uint64_t a, std::uint64_t b) {
  // A square is handled as a unary relation. For distinct factors the key is ordered, so a*b and
  // b*a share one result variable.
  if (a == b) return getUnary(a, static_cast<std::int16_t>(UnaryKind::Square));
  const auto found = bilinearByOperands.find({std::min(a, b), std::max(a, b)});
  if (found != bilinearByOperands.end()) return found->second;
  const std::uint64_t z = addFreeVariable();
  model->addBilinearRelation(z, a, b);
  return z;
}

std::uint64_t ModelExtractor::getQuotient(std::uint64_t p, std::uint64_t a) {
  // x_p = x_a * q: a relation with a as one factor and p as its result.
  if (const auto found = bilinearByFirst.find({a, p}); found != bilinearByFirst.end()) return found->second;
  if (const auto found = bilinearBySecond.find({a, p}); found != bilinearBySecond.end()) return found->second;
  const std::uint64_t q = addFreeVariable();
  model->addBilinearRelation(p, a, q);
  return q;
}

std::uint64_t ModelExtractor::getAbs(std::uint64_t x) {
  if (const auto found = absIndex.find(x); found != absIndex.end()) return found->second;
  const std::uint64_t y = addFreeVariable();
  model->addAbsRelation(y, x);
  return y;
}

std::uint64_t ModelExtractor::getUnary(std::uint64_t x, std::int16_t kind) {
  if (const auto found = unaryIndex.find(RelationKey{x, kind, 0.0}); found != unaryIndex.end()) return found->second;
  const std::uint64_t y = addFreeVariable();
  model->addUnaryRelation(y, x, static_cast<UnaryKind>(kind));
  return y;
}

std::uint64_t ModelExtractor::getPower(std::uint64_t x, double p) {
  // Exponent 0.5 shares the variable of a square root of x. For other exponents only the variable
  // is created and remembered; run has the relation settled after the translation.
  if (p == 0.5) return getUnary(x, static_cast<std::int16_t>(UnaryKind::Sqrt));
  const auto found = pendingPowers.find({x, p});
  if (found != pendingPowers.end()) return found->second;
  const std::uint64_t y = addFreeVariable();
  pendingPowers.emplace(std::make_pair(x, p), y);
  return y;
}

ModelExtractor::ProductPartner ModelExtractor::getProductPartner(std::uint64_t p, double k) {
  if (const auto found = productByFirst.find(p); found != productByFirst.end()) {
    // One relation per variable p serves all constants, with the second value as a scale. If the
    // stored constant is 2 and k is 6, the partner times 3 is the answer. Since later calls divide
    // by the stored constant, k must not be 0.
    return {found->second.first, k / found->second.second};
  }
  if (const auto found = productBySecond.find(p); found != productBySecond.end()) {
    return {found->second.first, k / found->second.second};
  }
  const std::uint64_t w = addFreeVariable();
  model->addProductRelation(p, w, k);
  return {w, 1.0};
}

std::uint64_t ModelExtractor::getComparison(std::uint64_t x, std::uint16_t kind, double v) {
  // The threshold is part of the key and matched as an exact double, so thresholds that differ in
  // the last bit get separate 0-1 variables.
  const RelationKey key{x, kind, v};
  if (const auto found = comparisonIndex.find(key); found != comparisonIndex.end()) return found->second;
  const std::uint64_t b = model->addIntVariable(0.0, 1.0);
  model->addComparisonRelation(b, x, kind, v);
  return b;
}

std::uint64_t ModelExtractor::getTrigo(std::uint64_t x, std::int16_t kind) {
  if (const auto found = trigoIndex.find(RelationKey{x, kind, 0.0}); found != trigoIndex.end()) return found->second;
  const std::uint64_t y = addFreeVariable();
  model->addTrigoRelation(y, x, kind);
  return y;
}

void ModelExtractor::answerNoModel(std::uint64_t node) {
  std::ostringstream what;
  what << "operator " << nodeTypeName(dff->types[node]) << " at node " << node;
  answerNoModel(what.str());
}

void ModelExtractor::answerNoModel(const std::string& what) {
  // The first reason stands; later calls neither change it nor trace again.
  if (noModel) return;
  noModel = true;
  traceLine(2, "Aborted due to unsupported " + what);
}

void ModelExtractor::traceLine(std::int32_t level, const std::string& line) {
  if (model->traceLevel() >= level) model->trace(line + "\n");
}

}  // namespace vorlan
