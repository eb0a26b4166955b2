// The translation driver: the passes over condensed nodes, objectives and
// remaining model nodes, the explicit-stack walk that translates one node
// with everything it needs, and the rules that decide whether a node is
// translated, lifted or stops the translation.
#include "scheduling/translation/SchedulingTranslator.h"

#include <algorithm>
#include <limits>
#include <ostream>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/PDataSetManagerTable.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PNodeArgumentMap.h"
#include "scheduling/condenser/SCondenserNodes.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/variables/SSetVar.h"

namespace vorlan {

namespace translator_driver {

// Whether the node's interval domain says it is surely present.
bool isSurelyPresent(PNode node) {
  const auto* domain = dynamic_cast<const IntervalDomain*>(node.domain());
  return domain != nullptr && domain->bounds().void_.lo == 0.0 && domain->bounds().void_.hi == 0.0;
}

// The kinds the per-node translation handles whatever their operands' types.
bool isTranslatableKind(NodeKind k) {
  if (k >= 3 && k <= 25) return true;
  if (k >= 28 && k <= 46) return true;
  if (k >= 51 && k <= 54) return true;
  if (k >= 114 && k <= 118) return true;
  switch (k) {
    case 48:
    case 70:
    case 82:
    case 83:
    case 84:
    case 86:
    case 93:
    case 94:
    case 121:
    case 122:
    case 124:
    case 125:
    case 126:
    case 128:
      return true;
    default:
      return false;
  }
}

// The flag an engine variable carries while it is an objective term.
inline constexpr std::uint8_t kObjectiveTerm = 0x40;

// The 0/1 literal of an interval's presence: a constant when decided.
SIntegerVar* presenceLiteral(SModel& model, SIntervalVar* a) {
  if (a->isPresent()) return model.getIntegerConstant(1);
  if (a->isAbsent()) return model.getIntegerConstant(0);
  return a->makePresenceVar();
}

SIntegerVar* asIntegerVar(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  auto* var = static_cast<SVar*>(object);
  return var->type() == SVarType::Integer ? static_cast<SIntegerVar*>(var) : nullptr;
}

SIntervalVar* asIntervalVar(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  auto* var = static_cast<SVar*>(object);
  return var->type() == SVarType::Interval ? static_cast<SIntervalVar*>(var) : nullptr;
}

bool isFunctionKind(NodeKind k) {
  return k == kind::kFunction || k == kind::kArrayFunction || k == kind::kIntervalFunction;
}

// A node of a lambda body: it depends on at least one free argument.
bool isVirtualNode(const PNodeArgumentMap& arguments, PNode node) {
  const PNodeArgumentMap::ArgumentSet* free = arguments.freeArguments(node.index);
  return free != nullptr && !free->empty();
}

// An array that only condensed structures and lambda bodies read, and whose
// bounds hold the hull of its elements' bounds: it states nothing of its
// own. The structures that read it stand for it, and a body that needs it
// translates it as an operand.
bool isArrayReadOnlyByStructures(const SCondenser& condenser, const PNodeArgumentMap& arguments, PNode node) {
  const NodeKind k = node.type();
  if (k != kind::kArray && k != kind::kIntervalArray && k != kind::kArrayOfArrays) return false;
  bool read = false;
  for (const PNode parent : node.parents()) {
    if (!condenser.isCondensed(parent) && !isVirtualNode(arguments, parent)) return false;
    read = true;
  }
  if (!read || node.operandCount() == 0) return false;
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    lo = std::min(lo, node.operand(i).lower());
    hi = std::max(hi, node.operand(i).upper());
  }
  return node.lower() <= lo && node.upper() >= hi;
}

}  // namespace translator_driver

bool SchedulingTranslator::isTranslatable(PNode node) const {
  // A call of an external function that may fail is translated all the
  // same: its result is present, so an undefined value is a conflict. So is
  // a node whose condensed node reads it as always defined.
  if (isCapturedNode(node) && capturingNodeOf(node)->definesFailable()) return true;
  if (node.isFailable() && node.type() != kind::kExternalEval) return false;
  if (isCapturedNode(node)) return true;
  const NodeKind k = node.type();
  if (translator_driver::isTranslatableKind(k)) return true;
  switch (k) {
    case kind::kRange:
      return translator_driver::isSurelyPresent(node);
    case kind::kFunSum:
    case kind::kAggregateSum:
    case kind::kFunMin:
    case kind::kAggregateMin:
    case kind::kFunMax:
    case kind::kAggregateMax:
    case kind::kCompactArray:
      return node.subValueType() == subvalue::kBool || node.subValueType() == subvalue::kInt;
    default:
      return false;
  }
}

bool SchedulingTranslator::canLift(PNode node) const {
  const NodeValueType valueType = nodeValueTypeOf(node.type());
  if (valueType != NodeValueType::Scalar) {
    if (valueType != NodeValueType::Interval || !translator_driver::isSurelyPresent(node)) return false;
  }
  if (settings_.liftMode == 1) return !node.isFailable();
  return settings_.liftMode == 2;
}

void SchedulingTranslator::mapCapturedNodes() {
  for (const std::unique_ptr<SCondenser::CPNode>& cp : condenser_.cpNodes) {
    for (const PNode node : cp->defined) {
      const auto it = capturedNodes_.find(node);
      if (it == capturedNodes_.end()) {
        capturedNodes_.emplace(node, cp.get());
      } else if (it->second->kind() < cp->kind()) {
        it->second = cp.get();
      }
    }
  }
}


void SchedulingTranslator::traceStop(PNode node) {
  if (std::find(stoppedNodes_.begin(), stoppedNodes_.end(), node) != stoppedNodes_.end()) return;
  stoppedNodes_.push_back(node);
  if (settings_.verbosity < 1) return;
  if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) {
    *os << "Stopping translation because of " << node.toString() << std::endl;
  }
}

bool SchedulingTranslator::scheduleNode(PNode node) {
  if (hasNodeObject(node)) return true;
  if (isTranslatable(node) || canLift(node)) {
    workStack_.push_back(node);
    return true;
  }
  traceStop(node);
  return false;
}

namespace translator_driver {

// Restores the caller's stop list when a walk ends, so that a walk started
// from inside another one (a condensed node's build) names its own nodes
// and leaves the outer walk's list as it was.
class StopListScope {
 public:
  explicit StopListScope(std::vector<PNode>& list) : list_(list) { saved_.swap(list_); }
  ~StopListScope() { saved_.swap(list_); }
  StopListScope(const StopListScope&) = delete;
  StopListScope& operator=(const StopListScope&) = delete;

 private:
  std::vector<PNode>& list_;
  std::vector<PNode> saved_;
};

}  // namespace translator_driver

std::pair<SObject*, bool> SchedulingTranslator::translateNode(PNode root) {
  // The walk works above the entries of any walk it was started from.
  const std::size_t base = workStack_.size();
  translator_driver::StopListScope stops(stoppedNodes_);
  if (!scheduleNode(root)) return {nullptr, false};
  while (workStack_.size() > base) {
    const PNode b = workStack_.back();
    if (hasNodeObject(b)) {
      workStack_.pop_back();
      continue;
    }
    const std::size_t depth = workStack_.size();
    if (!scheduleOperands(b)) {
      if (!canLift(b)) {
        traceStop(b);
        break;
      }
      // The operands pushed for b are not needed any more.
      workStack_.resize(depth - 1);
      recordNodeObject(b, liftNode(b));
      continue;
    }
    if (workStack_.size() != depth) continue;
    bool built = false;
    if (isTranslatable(b)) {
      try {
        built = buildNode(b);
      } catch (const SError&) {
        // An expression class this engine lacks: the node is not translated.
        built = false;
      }
      // A refused build leaves no entry behind, so a lifted variable is the
      // node's only entry.
      if (!built) nodeObjects_.erase(b);
    }
    if (built || liftOrStop(b)) {
      workStack_.pop_back();
      continue;
    }
    break;
  }
  workStack_.resize(base);
  if (!hasNodeObject(root) && !liftOrStop(root)) return {nullptr, false};
  return {engineObjectOf(root), true};
}

void SchedulingTranslator::addObjective(PNode node, std::uint32_t objectiveIndex) {
  SObject* object = engineObjectOf(node);
  object->setFlag(translator_driver::kObjectiveTerm);
  const std::int32_t direction = condenser_.dag()->objectiveDirections()[objectiveIndex];
  model().objective->addTerm(direction != 0 ? 1 : 0, static_cast<SVar*>(object));
}

namespace translator_driver {

// Whether an engine object can be an objective term: an integer or float
// variable (a constant included).
bool isObjectiveTerm(const SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return false;
  const SVarType type = static_cast<const SVar*>(object)->type();
  return type == SVarType::Integer || type == SVarType::Float;
}

}  // namespace translator_driver

bool SchedulingTranslator::translate() {
  const bool traced = settings_.verbosity >= 4;

  // Condensed constraints; a condensed node that stands for model nodes is
  // built when one of them is translated.
  for (const std::unique_ptr<SCondenser::CPNode>& cp : condenser_.cpNodes) {
    if (!cp->defined.empty() || cp->skip()) continue;
    bool operandsDone = true;
    for (const PNode operand : cp->read) {
      if (!translateNode(operand).second) {
        operandsDone = false;
        break;
      }
    }
    if (!operandsDone) {
      ++liftedCount;
      liftedConstraints.push_back(cp->toString(condenser_));
      continue;
    }
    bool built = false;
    try {
      built = cp->build(*this);
    } catch (const SError&) {
      built = false;
    }
    if (!built) {
      ++liftedCount;
      liftedConstraints.push_back(cp->toString(condenser_));
    }
  }

  // A condenser built without a graph has nothing more to translate.
  if (condenser_.dag() == nullptr) return true;
  PDag& dag = *condenser_.dag();

  // Objectives: one that cannot be translated ends the translation.
  const std::vector<std::uint32_t>& objectives = dag.objectives();
  for (std::size_t o = 0; o < objectives.size(); ++o) {
    const PNode node(&dag, objectives[o]);
    if (traced) {
      if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) *os << "TRANSLATION: " << node.toString() << std::endl;
    }
    const std::pair<SObject*, bool> result = translateNode(node);
    const bool ok = result.second && translator_driver::isObjectiveTerm(result.first);
    if (traced) {
      if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) {
        *os << "\tTRANSLATING ... " << (ok ? " OK" : " KO") << std::endl;
      }
    }
    if (!ok) return false;
    addObjective(node, static_cast<std::uint32_t>(o));
  }

  // Remaining nodes: every constrained node that is not absorbed, not a
  // function and not part of a function body.
  const PNodeArgumentMap arguments(dag);
  const std::uint32_t count = dag.nodeCount();
  for (std::uint32_t q = 0; q < count; ++q) {
    const PNode node(&dag, q);
    const bool unconstrained = node.restrictionMarks() == 0 && node.keepMarks() == 0;
    const bool condensed = condenser_.isCondensed(node);
    const bool function = translator_driver::isFunctionKind(node.type());
    const bool isVirtual = !function && translator_driver::isVirtualNode(arguments, node);
    const bool structural = !unconstrained && !condensed && !function && !isVirtual &&
                            translator_driver::isArrayReadOnlyByStructures(condenser_, arguments, node);
    const bool skipped = unconstrained || condensed || function || isVirtual || structural;
    std::ostream* os = traced ? trace(TraceChannel::Scheduling, 0) : nullptr;
    if (os != nullptr) {
      *os << "TRANSLATION: " << node.toString() << std::endl;
      if (unconstrained) *os << "\tIGNORED (UNCONSTRAINED)" << std::endl;
      if (condensed) *os << "\tIGNORED (CAPTURED)" << std::endl;
      if (isVirtual) *os << "\tIGNORED (VIRTUAL)" << std::endl;
      if (structural) *os << "\tIGNORED (READ BY STRUCTURES)" << std::endl;
    }
    if (skipped) continue;
    const bool ok = translateNode(node).second;
    if (os != nullptr) {
      if (std::ostream* out = trace(TraceChannel::Scheduling, 0)) {
        *out << "\tTRANSLATING ... " << (ok ? " OK" : " Lifting constraint") << std::endl;
      }
    }
    // A constraint that cannot be translated is dropped.
    if (!ok) {
      ++liftedCount;
      liftedConstraints.push_back(node.toString());
      if (node.type() == kind::kFunCumulative) liftedCapacities.push_back(node);
    }
  }
  return true;
}

bool SchedulingTranslator::bindRangeInterval(std::uint32_t intervalIndex, SIntervalVar* interval) {
  const PNode range = condenser_.intervalVars[intervalIndex].key.node;
  if (interval == nullptr || range.operandCount() < 2) return false;
  SModel& m = model();
  const std::pair<SObject*, bool> a = translateNode(range.operand(0));
  SIntegerVar* start = a.second ? translator_driver::asIntegerVar(integerVarOf(range.operand(0))) : nullptr;
  if (start == nullptr) return false;
  try {
    m.postEqual(m.createIntervalStart(interval), start);
  } catch (const SError&) {
    return false;
  }
  const std::pair<SObject*, bool> b = translateNode(range.operand(1));
  SIntegerVar* end = b.second ? translator_driver::asIntegerVar(integerVarOf(range.operand(1))) : nullptr;
  if (end == nullptr) return false;
  try {
    m.postEqual(m.createIntervalEnd(interval), end);
    if (interval->isAbsent()) {
      m.postLessOrEqual(end, m.createPlusConstant(start, -1));
    } else if (!interval->isPresent()) {
      m.postEqual(translator_driver::presenceLiteral(m, interval), m.createLessOrEqual(start, end));
    }
  } catch (const SError&) {
    return false;
  }
  interval->clearFlag(sflag::kDecision);
  return true;
}

void SchedulingTranslator::linkVariables() {
  SModel& m = model();
  for (std::size_t i = 0; i < condenser_.intervalVars.size(); ++i) {
    const SCondenser::IntervalVar& var = condenser_.intervalVars[i];
    const PNode node = var.key.node;
    if (node.isEmpty()) continue;
    const auto index = static_cast<std::uint32_t>(i);
    if ((var.flags & SCondenser::kMembershipExpressed) == 0 && var.key.hasCollection()) {
      SIntervalVar* own = translateNode(node).second ? translator_driver::asIntervalVar(engineObjectOf(node)) : nullptr;
      SIntervalVar* element = own != nullptr ? intervalVarOf(index) : nullptr;
      if (element == nullptr) {
        ++liftedCount;
        continue;
      }
      const PNode collection = var.key.collection;
      const auto k = static_cast<std::uint32_t>(var.key.element);
      SListVar* list = collection.type() == kind::kList ? listVarOf(collection) : nullptr;
      SSetVar* set = list == nullptr ? setVarOf(collection) : nullptr;
      try {
        if (list == nullptr && set == nullptr) throw SError("no collection variable");
        if (own->isPresent() || (var.flags & SCondenser::kNodePresent) != 0) {
          if (list != nullptr) {
            m.postContainsPresence(list, k, element);
          } else {
            m.postContainsPresence(set, k, element);
          }
        } else {
          SIntegerVar* contains = list != nullptr ? m.createListContains(list, k) : m.createSetContains(set, k);
          SIntegerVar* same = m.createEqual(translator_driver::presenceLiteral(m, element), contains);
          m.postLessOrEqual(translator_driver::presenceLiteral(m, own), same);
        }
      } catch (const SError&) {
        // The relation is left out: the engine solves a relaxation.
        ++liftedCount;
      }
    }
    if ((var.flags & SCondenser::kNodeLinkExpressed) == 0) {
      SIntervalVar* own = translateNode(node).second ? translator_driver::asIntervalVar(engineObjectOf(node)) : nullptr;
      SIntervalVar* element = own != nullptr ? intervalVarOf(index) : nullptr;
      if (element == nullptr) {
        ++liftedCount;
        continue;
      }
      if (element->isAbsent() || element == own) continue;
      try {
        // When both are present they coincide.
        m.postIntervalEqual(own, element);
      } catch (const SError&) {
        ++liftedCount;
      }
    }
  }
  for (std::size_t i = 0; i < condenser_.integerVars.size(); ++i) {
    const SCondenser::IntegerVar& var = condenser_.integerVars[i];
    const PNode node = var.key.node;
    const auto index = static_cast<std::uint32_t>(i);
    if ((var.flags & SCondenser::kMembershipExpressed) == 0 && var.key.hasCollection()) {
      const PNode collection = var.key.collection;
      const auto k = static_cast<std::uint32_t>(var.key.element);
      SIntegerVar* element = translator_driver::asIntegerVar(condensedIntegerVarOf(index));
      SListVar* list = collection.type() == kind::kList ? listVarOf(collection) : nullptr;
      SSetVar* set = list == nullptr ? setVarOf(collection) : nullptr;
      try {
        if (element == nullptr || (list == nullptr && set == nullptr)) throw SError("no collection variable");
        if (list != nullptr) {
          m.postContainsPresence(list, k, element);
        } else {
          m.postContainsPresence(set, k, element);
        }
      } catch (const SError&) {
        ++liftedCount;
      }
    }
    if ((var.flags & SCondenser::kNodeLinkExpressed) == 0 && !node.isEmpty()) {
      SIntegerVar* own = translateNode(node).second ? translator_driver::asIntegerVar(integerVarOf(node)) : nullptr;
      SIntegerVar* element = own != nullptr ? translator_driver::asIntegerVar(condensedIntegerVarOf(index)) : nullptr;
      if (element == nullptr) {
        ++liftedCount;
        continue;
      }
      try {
        m.postEqual(own, element);
      } catch (const SError&) {
        ++liftedCount;
      }
    }
  }
}

}  // namespace vorlan
