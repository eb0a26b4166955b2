/*
 * Builds the engine model of a condensed scheduling problem and keeps the link between graph nodes
 * and engine objects. The constructor drives everything: fixed nodes become constants, the
 * condenser's tables become engine constants and variables, and the remaining nodes are then
 * translated and linked. The shared state is a map from node to a list of engine objects, whose
 * first entry is the main form and whose later entries are views or converted forms. The lookups
 * pick an entry by type, and some add a missing form on demand. Parallel engine tables follow the
 * condenser's indexes, and a decision recorded per node lets results be mapped back to the model.
 */
#include "scheduling/translation/SchedulingTranslator.h"

#include "scheduling/translation/STranslatorMakespan.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/bounds/SValuedReads.h"
#include "core/ConstantMatrix.h"
#include "scheduling/constraints/SConstantIntervalSet.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"

namespace vorlan {

// FNV-1a over the four bytes of the node index, lowest byte first. Nothing but the index enters
// the hash, so two nodes with the same index collide whatever else they hold.
std::size_t SchedulingTranslator::NodeHash::operator()(PNode n) const noexcept {
  std::uint64_t h = 14695981039346656037ull;
  for (int i = 0; i < 4; ++i) {
    h ^= (n.index >> (8 * i)) & 0xFFu;
    h *= 1099511628211ull;
  }
  return static_cast<std::size_t>(h);
}

SchedulingTranslator::SchedulingTranslator(const Preprocessor* preprocessor, SCondenser& condenser,
                                           std::unique_ptr<SModel>& modelSlot, const STranslatorSettings& settings)
    : preprocessor_(preprocessor), condenser_(condenser), modelSlot_(modelSlot), settings_(settings) {
  // Bounds computed while translating round toward minus infinity; the
  // caller's mode comes back on every way out.
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  // Fixed nodes are bound first so that the constant is the front entry of its node.
  // createVariables may append a variable behind it, but engineObjectOf and integerVarOf still
  // return the constant.
  bindFixedNodes();
  createConstants();
  createVariables();
  mapCapturedNodes();
  // Intervals that stand for a range node exist since createVariables, but their bounds still have
  // to be tied to that node. Entries keyed by a collection are left out. A range that cannot be
  // bound ends the construction.
  for (std::size_t i = 0; i < condenser_.intervalVars.size(); ++i) {
    const SCondenser::IntervalVar& var = condenser_.intervalVars[i];
    if (var.key.node.isEmpty() || var.key.hasCollection() || var.key.node.type() != kind::kRange) continue;
    const auto index = static_cast<std::uint32_t>(i);
    if (!bindRangeInterval(index, intervalVarOf(index))) return;
  }
  if (!translate()) return;
  linkVariables();
  if (settings_.restrictCapacities) restrictedCapacities = restrictLiftedCapacities();
  // Reached only when every step went through: the early returns above leave the flag as it was,
  // so a caller must read it before using the model.
  succeeded = true;
}

namespace {

// The integer bounds of a node: the bounds rounded inward, an infinity
// giving the saturated value of its sign.
std::int64_t translatorLowerBound(double lo) {
  // Infinities are handled before the rounding, since no 64-bit integer can hold them. A finite
  // lower bound of 2.3 becomes 3, and the matching upper bound function turns 2.7 into 2.
  if (lo == std::numeric_limits<double>::infinity()) return kIntPlusInfinity;
  if (lo == -std::numeric_limits<double>::infinity()) return -kIntPlusInfinity;
  return ceilToInt64(lo);
}

std::int64_t translatorUpperBound(double hi) {
  if (hi == std::numeric_limits<double>::infinity()) return kIntPlusInfinity;
  if (hi == -std::numeric_limits<double>::infinity()) return -kIntPlusInfinity;
  return floorToInt64(hi);
}

}  // namespace

// Binds integer scalars with a single possible value to an engine constant, which spares
// translating them. Bounds [2.3, 3.7] round inward to 3 and 3, so the node becomes 3. Bounds [2.3,
// 2.7] round to 3 and 2, which differ, so the node is left alone.
void SchedulingTranslator::bindFixedNodes() {
  for (const PNode node : condenser_.condensedNodes) {
    // A node that already has an object keeps it; this also covers a node listed twice.
    if (nodeObjects_.count(node) != 0) continue;
    // Inward rounding to integers would cut off valid values of a float node.
    if (nodeValueTypeOf(node.type()) != NodeValueType::Scalar || node.subValueType() == subvalue::kFloat) continue;
    // Bound to its constant, a node that may have no value would always
    // have one for the nodes reading it; left unbound, a reader translates
    // it as any other node, which refuses it.
    if (!hasValueInEverySolution(node)) continue;
    const double lo = node.lower();
    const double hi = node.upper();
    // Written as a negation so that a NaN bound is skipped along with an empty range.
    if (!(lo <= hi)) continue;
    const std::int64_t a = translatorLowerBound(lo);
    const std::int64_t b = translatorUpperBound(hi);
    if (a == b) recordNodeObject(node, model().getIntegerConstant(a));
  }
}

// Throws when the node is not captured, so callers test isCapturedNode first, as scheduleOperands
// does.
SCondenser::CPNode* SchedulingTranslator::capturingNodeOf(PNode node) const {
  const auto it = capturedNodes_.find(node);
  if (it == capturedNodes_.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
  return it->second;
}

// --- node lookups ---------------------------------------------------------

const std::vector<SObject*>& SchedulingTranslator::nodeObjectsOf(PNode node) const {
  // A node without any object is an error here, not an empty answer: operands must have been
  // translated before their reader looks them up.
  const auto it = nodeObjects_.find(node);
  if (it == nodeObjects_.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
  return it->second;
}

// Appends and never replaces, so the first object recorded stays the main form of the node. The
// first call for a node creates its list. A push can move the list's storage, so iterators into it
// must not be kept across this call.
void SchedulingTranslator::recordNodeObject(PNode node, SObject* object) { nodeObjects_[node].push_back(object); }

namespace {

bool translatorIsVarOfType(const SObject* object, SVarType type) {
  if (object == nullptr || object->category() != SCategory::Variable) return false;
  return static_cast<const SVar*>(object)->type() == type;
}

}  // namespace

// Gives the main form whatever its type; the caller checks the type before casting.
SObject* SchedulingTranslator::engineObjectOf(PNode node) const { return nodeObjectsOf(node).front(); }

// Returns the first entry that is not a float variable. Despite the name this can be an interval,
// a list or a constant array, so callers must check the type. The result is null when the node has
// float variables only.
SObject* SchedulingTranslator::integerVarOf(PNode node) const {
  for (SObject* object : nodeObjectsOf(node)) {
    if (!translatorIsVarOfType(object, SVarType::Float)) return object;
  }
  return nullptr;
}

// Prefers a float variable already recorded. Failing that, it builds a float view, but only when
// the front entry is an integer variable; any other node gives null.
SFloatVar* SchedulingTranslator::floatVarOf(PNode node) {
  const std::vector<SObject*>& entries = nodeObjectsOf(node);
  for (SObject* object : entries) {
    if (translatorIsVarOfType(object, SVarType::Float)) return static_cast<SFloatVar*>(object);
  }
  SObject* first = entries.front();
  if (!translatorIsVarOfType(first, SVarType::Integer)) return nullptr;
  SFloatVar* view = model().createIntegerToFloat(static_cast<SIntegerVar*>(first));
  // Recording the view lets the next call find it in the loop above, so a node does not collect
  // one view per reader.
  recordNodeObject(node, view);
  return view;
}

SListVar* SchedulingTranslator::listVarOf(PNode node) const {
  for (SObject* object : nodeObjectsOf(node)) {
    if (translatorIsVarOfType(object, SVarType::List)) return static_cast<SListVar*>(object);
  }
  return nullptr;
}

SSetVar* SchedulingTranslator::setVarOf(PNode node) const {
  for (SObject* object : nodeObjectsOf(node)) {
    if (translatorIsVarOfType(object, SVarType::Set)) return static_cast<SSetVar*>(object);
  }
  return nullptr;
}

// Pairs each object that is a view with the variable it views, so that sumIntegerOperands can look
// for operands sharing a variable. Plain objects appear only when there is no view at all: entries
// A, B, both plain, give (B, null), while A plain and V viewing W give just (V, W).
std::vector<std::pair<SObject*, SVar*>> SchedulingTranslator::proxiedVarsOf(PNode node) const {
  std::vector<std::pair<SObject*, SVar*>> pairs;
  SObject* lastPlain = nullptr;
  for (SObject* object : nodeObjectsOf(node)) {
    if (translatorIsVarOfType(object, SVarType::Float)) continue;
    SVar* viewed = object->category() == SCategory::Variable ? SVar::proxiedVar(static_cast<SVar*>(object)) : nullptr;
    if (viewed != nullptr) {
      pairs.emplace_back(object, viewed);
    } else {
      lastPlain = object;
    }
  }
  // Keeps the result non-empty, which sumIntegerOperands relies on when it reads front(). The
  // object in this pair is itself null when the node holds float variables only.
  if (pairs.empty()) pairs.emplace_back(lastPlain, nullptr);
  return pairs;
}

// --- constants --------------------------------------------------------------

SConstantFunction* SchedulingTranslator::makeFunction(const SCompactArrayEntry& entry) {
  SStepFunction function;
  for (const auto& run : entry.payload.array.runs()) function.breakpoints.emplace_back(run.start, run.value);
  // Too few breakpoints give no engine function. The null is still stored in engineFunctions_, so
  // the positions after it do not shift.
  if (function.breakpoints.size() < 2) return nullptr;
  return model().create<SConstantFunction>(function);
}

// Builds one engine object per condenser entry, in table order, so that an index handed out by the
// condenser is also the position in the matching engine vector. The constant…For methods extend
// the vectors under the same rule; skipping or reordering an entry here would make them return the
// wrong constant.
void SchedulingTranslator::createConstants() {
  for (const SCompactArrayEntry& entry : condenser_.compactArrays().entries()) {
    engineFunctions_.push_back(makeFunction(entry));
  }
  for (const SIntervalSetEntry& entry : condenser_.intervalSets().entries()) {
    engineIntervalSets_.push_back(model().create<SConstantIntervalSet>(entry.pairs));
  }
  for (const SIntArrayEntry& entry : condenser_.intArrays().entries()) {
    // std::int64_t and long long can be distinct types of the same width, in which case one vector
    // cannot stand for the other and the values are copied.
    const std::vector<long long> values(entry.values.begin(), entry.values.end());
    engineIntArrays_.push_back(model().create<SConstantArray<long long>>(values));
  }
  for (const SFloatArrayEntry& entry : condenser_.floatArrays().entries()) {
    engineFloatArrays_.push_back(model().create<SConstantArray<double>>(entry.values));
  }
  for (const ConstantMatrix& entry : condenser_.matrices().entries()) {
    engineMatrices_.push_back(createConstantMatrix(entry));
  }
  for (const SPiecewiseEntry& entry : condenser_.piecewiseTables().entries()) {
    enginePiecewises_.push_back(model().create<SConstantPiecewise>(entry.abscissas, entry.ordinates));
  }
}

// Returns the engine function of a value list, building it once per distinct list. The result can
// be null, when makeFunction refused the list, and that null is remembered like any other entry.
SConstantFunction* SchedulingTranslator::constantFunctionFor(const std::vector<std::int64_t>& values) {
  const std::uint32_t index = condenser_.internValueList(values);
  if (index == engineFunctions_.size()) engineFunctions_.push_back(makeFunction(condenser_.compactArrays()[index]));
  return engineFunctions_[index];
}

SConstantArray<long long>* SchedulingTranslator::constantIntArrayFor(const std::vector<std::int64_t>& values) {
  const std::uint32_t index = condenser_.internIntArray(values);
  // The new array is pushed at exactly the index just interned, which keeps both tables in step.
  if (index == engineIntArrays_.size()) {
    const std::vector<long long> copy(values.begin(), values.end());
    engineIntArrays_.push_back(model().create<SConstantArray<long long>>(copy));
  }
  return engineIntArrays_[index];
}

SConstantArray<double>* SchedulingTranslator::constantDoubleArrayFor(const std::vector<double>& values) {
  const std::uint32_t index = condenser_.internFloatArray(values);
  if (index == engineFloatArrays_.size()) engineFloatArrays_.push_back(model().create<SConstantArray<double>>(values));
  return engineFloatArrays_[index];
}

SConstantMatrix* SchedulingTranslator::createConstantMatrix(const ConstantMatrix& matrix) {
  // Without a remap the matrix is created from its rows alone; otherwise the remap is passed on as
  // 32-bit indexes.
  if (matrix.remap.empty()) return model().create<SConstantMatrix>(matrix.rows);
  const std::vector<std::int32_t> indexMap(matrix.remap.begin(), matrix.remap.end());
  return model().create<SConstantMatrix>(matrix.rows, indexMap);
}

namespace {

// Finds the first constant of the given kind in a node's entries. The cast is unchecked, so C must
// be the class that belongs to the type passed, and the entries must not be null.
template <class C>
C* translatorConstantEntry(const std::vector<SObject*>& entries, SConstantType type) {
  for (SObject* object : entries) {
    if (object->category() == SCategory::Constant && static_cast<SConstant*>(object)->constantType() == type) {
      return static_cast<C*>(object);
    }
  }
  return nullptr;
}

}  // namespace

// Reads a constant array node as a step function. When the node holds only the integer array form,
// the function is derived from its values and recorded beside it, so the conversion is done once
// per node.
SConstantFunction* SchedulingTranslator::constantFunctionOf(PNode node) {
  const std::vector<SObject*>& entries = nodeObjectsOf(node);
  if (auto* f = translatorConstantEntry<SConstantFunction>(entries, SConstantType::Function)) return f;
  auto* array = translatorConstantEntry<SConstantArray<long long>>(entries, SConstantType::IntegerArray);
  if (array == nullptr) return nullptr;
  const std::vector<std::int64_t> values(array->values.begin(), array->values.end());
  SConstantFunction* f = constantFunctionFor(values);
  // A null is not recorded: entries are dereferenced by translatorConstantEntry.
  if (f != nullptr) recordNodeObject(node, f);
  return f;
}

// The reverse of constantFunctionOf: spreads a step function into one value per position from 0 to
// its horizon. A function worth 4 on positions 0 and 1 and 7 on 2 to 4, with horizon 5, becomes 4,
// 4, 7, 7, 7. The array's size follows the horizon, not the number of steps.
SConstantArray<long long>* SchedulingTranslator::constantIntArrayOf(PNode node) {
  const std::vector<SObject*>& entries = nodeObjectsOf(node);
  if (auto* a = translatorConstantEntry<SConstantArray<long long>>(entries, SConstantType::IntegerArray)) return a;
  auto* f = translatorConstantEntry<SConstantFunction>(entries, SConstantType::Function);
  if (f == nullptr) return nullptr;
  std::vector<std::int64_t> values;
  const std::int64_t n = f->horizon();
  // The clamp matters because a negative horizon cast to size_t would ask for an enormous
  // reservation.
  values.reserve(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int32_t step = f->findStep(i);
    // A position that no step covers reads as 0.
    values.push_back(step < 0 ? 0 : f->stepValues[static_cast<std::size_t>(step)]);
  }
  SConstantArray<long long>* a = constantIntArrayFor(values);
  recordNodeObject(node, a);
  return a;
}

// --- variables --------------------------------------------------------------

void SchedulingTranslator::recordDecision(PNode node, Decision d) {
  if (node.isEmpty()) return;
  // One decision per node, keyed by its index; a later record replaces an earlier one.
  nodeDecisions_[node.index] = d;
}

// Creates the engine variable in the form the condenser's flags call for and reports where it
// lives. The boolean flag is tested first, so it wins when both flags are set. Each form takes its
// index from its own field, so an index means nothing without the type stored beside it.
SObject* SchedulingTranslator::makeIntegerVar(const SCondenser::IntegerVar& var, Decision& decision) {
  const bool optional = var.present == 0;
  const std::int64_t lo = var.valueRange.lo;
  const std::int64_t hi = var.valueRange.hi;
  if ((var.flags & SCondenser::kBooleanValued) != 0) {
    SIntegerBoolVar* v = model().createBoolVar(optional, lo, hi);
    decision = {static_cast<std::int32_t>(v->boolIndex), kDecisionBoolean};
    return v;
  }
  if ((var.flags & SCondenser::kStateUsed) != 0) {
    SIntegerEnumVar* v = model().createEnumVar(optional, lo, hi);
    decision = {static_cast<std::int32_t>(v->enumIndex), kDecisionEnumerated};
    return v;
  }
  SIntegerRangeVar* v = model().createIntegerVar(optional, lo, hi);
  decision = {static_cast<std::int32_t>(v->integerIndex), kDecisionIntegerRange};
  return v;
}

namespace {

// The interval is optional unless the condenser knows it to be present; start, end and length
// ranges are taken over unchanged.
SIntervalVar* translatorNewInterval(SModel& model, const SCondenser::IntervalVar& var) {
  return model.createIntervalVar(var.present == 0, var.start.lo, var.start.hi, var.end.lo, var.end.hi, var.length.lo,
                                 var.length.hi);
}

template <class Engine>
void translatorApplyMembership(Engine* engine, const SCondenser::CollectionVar& var) {
  for (std::int64_t j = 0; j < var.universeSize; ++j) {
    if (var.isRequired(j)) engine->require(static_cast<std::uint32_t>(j));
    if (var.isExcluded(j)) engine->exclude(static_cast<std::uint32_t>(j));
  }
}

// When the condenser's size range is tighter than the one its required and
// possible elements imply, bounds the engine collection's size by it.
template <class Engine>
void translatorRestrictSize(SModel& model, Engine* engine, const SCondenser::CollectionVar& var) {
  const std::int64_t smin = var.size.lo;
  const std::int64_t smax = var.size.hi;
  // With 2 required and 5 possible elements, a size range of [2, 5] or wider says nothing new,
  // while [3, 5] goes on to raise the minimum to 3.
  if (smin <= var.requiredCount && smax >= var.possibleCount) return;
  const bool fixed = var.requiredCount == var.possibleCount && smin == var.requiredCount && smax == var.requiredCount;
  SIntegerVar* size = fixed ? model.getIntegerConstant(var.requiredCount) : engine->countVar();
  size->setMin(smin);
  size->setMax(smax);
}

}  // namespace

// Creates the engine variables the condenser's tables describe. Interval and integer slots whose
// node is of another kind stay null here; intervalVarOf and condensedIntegerVarOf fill them on
// first use, once the node has an object.
void SchedulingTranslator::createVariables() {
  SModel& m = model();
  engineIntervals_.assign(condenser_.intervalVars.size(), nullptr);
  for (std::size_t i = 0; i < condenser_.intervalVars.size(); ++i) {
    const SCondenser::IntervalVar& var = condenser_.intervalVars[i];
    const PNode node = var.key.node;
    if (var.absent != 0) {
      // The table slot gets the shared absent interval, while the node below gets a separate one.
      engineIntervals_[i] = m.absentInterval;
      // An optional interval decision the presolve found absent is an
      // absent engine interval wherever the model reads it (a pulse or a
      // step over it contributes nothing, and the structures that read it
      // are kept), and a decision of its own, so that the schedules carry
      // its absence back to the model.
      if (!node.isEmpty() && !var.key.hasCollection() && node.type() == kind::kInterval) {
        SIntervalVar* absent = m.createIntervalVar(true, 0, 0, 0, 0, 0, 0);
        absent->setAbsent();
        recordNodeObject(node, absent);
        // intervalIndex is used as a decision index only for an interval carrying the listed flag,
        // here and for the intervals created below.
        if (absent->hasFlag(sflag::kListed)) {
          recordDecision(node, {static_cast<std::int32_t>(absent->intervalIndex), kDecisionInterval});
        }
      }
      continue;
    }
    if (node.isEmpty()) continue;
    const NodeKind k = node.type();
    if (k != kind::kInterval && k != kind::kRange) continue;
    SIntervalVar* engine = translatorNewInterval(m, var);
    engineIntervals_[i] = engine;
    // An interval keyed by a collection is reachable through the table only: it gets neither a
    // node object nor a decision. The integers below follow the same rule.
    if (var.key.hasCollection()) continue;
    recordNodeObject(node, engine);
    if (engine->hasFlag(sflag::kListed)) {
      recordDecision(node, {static_cast<std::int32_t>(engine->intervalIndex), kDecisionInterval});
    }
  }
  engineIntegers_.assign(condenser_.integerVars.size(), nullptr);
  for (std::size_t i = 0; i < condenser_.integerVars.size(); ++i) {
    const SCondenser::IntegerVar& var = condenser_.integerVars[i];
    if (var.absent != 0) {
      // Unlike an absent interval decision, an absent integer gets no object of its own and no
      // decision.
      engineIntegers_[i] = m.absentInteger;
      continue;
    }
    const PNode node = var.key.node;
    if (node.isEmpty()) continue;
    const NodeKind k = node.type();
    if (k != kind::kBoolean && k != kind::kInteger && k != kind::kConstant) continue;
    Decision decision;
    SObject* engine = makeIntegerVar(var, decision);
    engineIntegers_[i] = engine;
    if (var.key.hasCollection()) continue;
    recordNodeObject(node, engine);
    recordDecision(node, decision);
  }
  for (const SCondenser::FloatVar& var : condenser_.floatVars) {
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    if (!var.node.isEmpty() && condenser_.dag() != nullptr &&
        readsAsIntegerMakespan(*condenser_.dag(), var.node, settings_.verbosity, lo, hi)) {
      // Minimised and bounded below by integers only: an integer at its
      // optimum.
      SIntegerRangeVar* integer = m.createIntegerVar(false, lo, hi);
      // The node is a float for the model but holds an integer variable here; floatVarOf makes the
      // float view when a reader needs one. No entry is added to engineFloats_, so positions there
      // need not match those in condenser_.floatVars.
      recordNodeObject(var.node, integer);
      recordDecision(var.node, {static_cast<std::int32_t>(integer->integerIndex), kDecisionIntegerRange});
      continue;
    }
    SFloatRangeVar* engine = m.createFloatVar(false, var.valueRange.lo, var.valueRange.hi);
    engineFloats_.push_back(engine);
    if (var.node.isEmpty()) continue;
    recordNodeObject(var.node, engine);
    recordDecision(var.node, {static_cast<std::int32_t>(engine->floatIndex), kDecisionFloat});
  }
  // Each list is created over its whole universe, then narrowed by required and excluded elements,
  // and last by size.
  for (const SCondenser::ListVar& var : condenser_.listVars) {
    SListVar* engine = m.createListVar(static_cast<std::uint32_t>(var.universeSize));
    translatorApplyMembership(engine, var);
    translatorRestrictSize(m, engine, var);
    // Pushed before the empty-node test, so engineLists_ keeps one entry per condenser list.
    // engineSets_ is filled the same way.
    engineLists_.push_back(engine);
    if (var.node.isEmpty()) continue;
    recordNodeObject(var.node, engine);
    recordDecision(var.node, {static_cast<std::int32_t>(engine->listIndex), kDecisionList});
  }
  for (const SCondenser::SetVar& var : condenser_.setVars) {
    SSetVar* engine = m.createSetVar(static_cast<std::uint32_t>(var.universeSize));
    translatorApplyMembership(engine, var);
    translatorRestrictSize(m, engine, var);
    engineSets_.push_back(engine);
    if (var.node.isEmpty()) continue;
    recordNodeObject(var.node, engine);
    recordDecision(var.node, {static_cast<std::int32_t>(engine->setIndex), kDecisionSet});
  }
  // Only the slots are made here, one per cumul expression.
  engineCumuls_.assign(condenser_.cumulExprs.size(), nullptr);
}

// Resolves a condenser interval index to its engine interval, filling the slot on first use. For
// an entry without a collection the node must already have an object, since engineObjectOf throws
// otherwise. The result is null when that object is not an interval, and such a slot is looked up
// again on the next call.
SIntervalVar* SchedulingTranslator::intervalVarOf(std::uint32_t index) {
  if (engineIntervals_[index] != nullptr) return engineIntervals_[index];
  const SCondenser::IntervalVar& var = condenser_.intervalVars[index];
  SIntervalVar* result = nullptr;
  if (var.absent != 0) {
    result = model().absentInterval;
  } else if (var.key.hasCollection()) {
    result = translatorNewInterval(model(), var);
  } else {
    SObject* object = engineObjectOf(var.key.node);
    if (translatorIsVarOfType(object, SVarType::Interval)) result = static_cast<SIntervalVar*>(object);
  }
  engineIntervals_[index] = result;
  return result;
}

// The integer counterpart of intervalVarOf, with the same lazy filling. It can return an object
// that is not an integer variable, because integerVarOf only rules out floats.
SObject* SchedulingTranslator::condensedIntegerVarOf(std::uint32_t index) {
  if (engineIntegers_[index] != nullptr) return engineIntegers_[index];
  const SCondenser::IntegerVar& var = condenser_.integerVars[index];
  SObject* result = nullptr;
  if (var.absent != 0) {
    result = model().absentInteger;
  } else if (var.key.hasCollection()) {
    // Presence is required as well as a single value: an optional variable fixed to 4 may still be
    // absent, which the constant 4 could not express.
    if (var.present != 0 && var.valueRange.lo == var.valueRange.hi) {
      result = model().getIntegerConstant(var.valueRange.lo);
    } else {
      // The decision is dropped, as in createVariables, because an entry keyed by a collection is
      // not reported for its node.
      Decision unused;
      result = makeIntegerVar(var, unused);
    }
  } else {
    result = integerVarOf(var.key.node);
  }
  engineIntegers_[index] = result;
  return result;
}

// --- decisions --------------------------------------------------------------

std::int64_t SchedulingTranslator::packDecision(Decision d) noexcept {
  // The type fills the high 32 bits and the index the low 32: type 2 with index 5 packs to
  // 8589934597. Both go through uint32_t first, since a negative index widened directly would set
  // all the high bits and wipe out the type.
  const std::uint64_t high = static_cast<std::uint64_t>(static_cast<std::uint32_t>(d.type)) << 32;
  const std::uint64_t low = static_cast<std::uint32_t>(d.index);
  return static_cast<std::int64_t>(high | low);
}

// Writes one packed decision per entry of nodeMap, at the same position.
void SchedulingTranslator::exportDecisionMap(const std::vector<std::uint32_t>& nodeMap,
                                             std::vector<std::int64_t>& out) const {
  out.clear();
  // Every slot starts as a default decision, so an entry with no node, or whose node has no
  // recorded decision, keeps that value.
  out.resize(nodeMap.size(), packDecision(Decision{}));
  for (std::size_t e = 0; e < nodeMap.size(); ++e) {
    if (nodeMap[e] == kNoNode) continue;
    const auto it = nodeDecisions_.find(nodeMap[e]);
    if (it != nodeDecisions_.end()) out[e] = packDecision(it->second);
  }
}

void SchedulingTranslator::exportDecisionMap(std::vector<std::int64_t>& out) const {
  std::vector<std::uint32_t> nodeMap;
  // Without a preprocessor the node map stays empty, and so does the exported result.
  if (preprocessor_ != nullptr) preprocessor_->exportNodeMap(nodeMap);
  exportDecisionMap(nodeMap, out);
}

}  // namespace vorlan
