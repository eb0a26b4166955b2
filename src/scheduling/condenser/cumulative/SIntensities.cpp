// Intensity descriptors and their engine expressions, the intensity node,
// the intensity table and the constant function of an array read at an
// interval attribute.
#include "scheduling/condenser/cumulative/SIntensities.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/TableMatchers.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/model/SModelIntervalQueries.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace intensities {

// The value the profile keeps all over the interval's window, when it has
// a single defined one there.
std::optional<std::int64_t> constantValueOver(const SIntervalVar& interval, const SConstantFunction& f) {
  // The pair's flag says whether the window has a single value at all, so the first member is read
  // only once the flag is true.
  const std::pair<std::int64_t, bool> v = constantFunctionValueOver(interval, f);
  if (!v.second) return std::nullopt;
  return v.first;
}

// Whether the profile's values lie in [0, 1] (or it has none).
bool isZeroOneProfile(const SConstantFunction& f) {
  // Crossed bounds mean that the profile holds no value, and the condition is then met vacuously.
  if (f.minValue > f.maxValue) return true;
  return f.minValue >= 0 && f.maxValue <= 1;
}

// The constant v present exactly when the interval is.
SIntegerVar* optionalConstant(SModel& m, SIntervalVar* interval, std::int64_t v) {
  return m.createOptionalConstantOfInterval(interval, v);
}

// Constant answers are tried before the engine is asked for an interval sum. A profile that stays
// at v over the window reduces to v times the length: with v = 3 and a length between 2 and 5, the
// sum lies between 6 and 15.
SIntegerVar* buildSum(SModel& m, SIntervalVar* interval, SConstantFunction* f) {
  if (interval->isAbsent()) return m.absentInteger;
  if (interval->domain.lengthMax == 0) return optionalConstant(m, interval, 0);
  if (const std::optional<std::int64_t> v = constantValueOver(*interval, *f)) {
    // A zero profile sums to 0 at each length, so a constant tied to the interval's presence
    // replaces the product.
    if (*v == 0) return optionalConstant(m, interval, 0);
    return m.createTimesConstant(m.createIntervalLength(interval), *v);
  }
  return m.createIntervalSum(interval, f);
}

SIntegerVar* buildExtreme(SModel& m, SIntervalVar* interval, SConstantFunction* f, bool least) {
  // The minimum and maximum of an empty span are undefined: the interval
  // covers at least one position.
  interval->setLengthMin(1);
  // Tested after the minimum length is raised, so that an absence resulting from that step is seen
  // here.
  if (interval->isAbsent()) return m.absentInteger;
  if (const std::optional<std::int64_t> v = constantValueOver(*interval, *f)) return optionalConstant(m, interval, *v);
  // On 0/1 values the minimum is the conjunction and the maximum the disjunction: over 1, 0, 1 the
  // first two are 0 and the last two are 1. Profiles with other values need the general minimum
  // and maximum.
  if (!isZeroOneProfile(*f)) return least ? m.createIntervalMin(interval, f) : m.createIntervalMax(interval, f);
  return least ? m.createIntervalAnd(interval, f) : m.createIntervalOr(interval, f);
}

// The conjunction (`conjunction`) or disjunction of a 0/1 profile over the
// span; its value over an empty span is the connective's neutral value.
SIntegerVar* buildConnective(SModel& m, SIntervalVar* interval, SConstantFunction* f, bool conjunction) {
  const std::int64_t neutral = conjunction ? 1 : 0;
  if (interval->isAbsent()) return m.absentInteger;
  if (interval->domain.lengthMax == 0) return optionalConstant(m, interval, neutral);
  if (const std::optional<std::int64_t> v = constantValueOver(*interval, *f)) {
    // A constantly neutral profile gives the neutral value over empty and non-empty spans alike,
    // so the length does not matter.
    if (*v == neutral) return optionalConstant(m, interval, neutral);
    // The opposite value holds only if at least one position is covered. Under a conjunction, a
    // constantly 0 profile gives 0 at length 3 but 1 at length 0, so with a minimum length of 0
    // the result still depends on the length.
    if (interval->domain.lengthMin > 0) return optionalConstant(m, interval, 1 - neutral);
  }
  return conjunction ? m.createIntervalAnd(interval, f) : m.createIntervalOr(interval, f);
}

// The empty profile is defined nowhere: a read of it, a minimum or a
// maximum leave the interval only absence; a sum, and or or is taken over
// an empty span, its neutral value.
SIntegerVar* overEmptyProfile(SModel& m, SIntervalVar* interval, std::uint8_t kind, std::int64_t lo, std::int64_t hi) {
  SIntegerVar* e = nullptr;
  if (kind == IntensityFunction::kSum || kind == IntensityFunction::kAnd || kind == IntensityFunction::kOr) {
    // Length 0 keeps the span off the positions where the profile is undefined. The absence test
    // follows because this step may change the interval.
    interval->setLengthMax(0);
    if (interval->isAbsent()) return m.absentInteger;
    e = optionalConstant(m, interval, kind == IntensityFunction::kAnd ? 1 : 0);
  } else {
    interval->setAbsent();
    return m.absentInteger;
  }
  // buildIntensityExpr returns this result directly, without reaching its own setRange, so the
  // limits are applied here.
  e->setRange(lo, hi);
  return e;
}

std::uint64_t nodeIndexWord(const PNode& node) { return node.isEmpty() ? 0 : node.index; }

}  // namespace intensities

const char* intensityKindName(std::uint8_t kind) noexcept {
  switch (kind) {
    case IntensityFunction::kSum:
      return "sum";
    case IntensityFunction::kMin:
      return "min";
    case IntensityFunction::kMax:
      return "max";
    case IntensityFunction::kAnd:
      return "and";
    case IntensityFunction::kOr:
      return "or";
    case IntensityFunction::kAtStart:
      return "start";
    case IntensityFunction::kAtEnd:
      return "end";
    case IntensityFunction::kAtLength:
      return "length";
    default:
      return "?";
  }
}

SIntegerVar* buildIntensityExpr(SModel& m, SIntervalVar* interval, SConstantFunction* f, std::uint8_t kind,
                                std::int64_t lo, std::int64_t hi) {
  using namespace intensities;
  if (interval == nullptr) return nullptr;
  // Must precede the switch, because the aggregate builders dereference f.
  if (f == nullptr) return intensities::overEmptyProfile(m, interval, kind, lo, hi);
  SIntegerVar* e = nullptr;
  switch (kind) {
    case IntensityFunction::kSum:
      e = buildSum(m, interval, f);
      break;
    case IntensityFunction::kMin:
    case IntensityFunction::kMax:
      e = buildExtreme(m, interval, f, kind == IntensityFunction::kMin);
      break;
    case IntensityFunction::kAnd:
    case IntensityFunction::kOr:
      e = buildConnective(m, interval, f, kind == IntensityFunction::kAnd);
      break;
    case IntensityFunction::kAtStart:
      e = m.createAtConstantFunction(f, m.createIntervalStart(interval));
      break;
    case IntensityFunction::kAtEnd:
      e = m.createAtConstantFunction(f, m.createIntervalEnd(interval));
      break;
    case IntensityFunction::kAtLength:
      e = m.createAtConstantFunction(f, m.createIntervalLength(interval));
      break;
    default:
      return nullptr;
  }
  if (e == nullptr) return nullptr;
  // Applied last and to constants too, so that the limits of the comparison also bind an aggregate
  // that was reduced to a constant.
  e->setRange(lo, hi);
  return e;
}

SIntegerVar* IntensityFunction::build(SchedulingTranslator& translator, SIntervalVar* interval) const {
  const std::vector<SConstantFunction*>& functions = translator.engineFunctions();
  // An index past the end gives null, which makes CPNodeIntensityExpr::build return false; a null
  // entry within the table goes on as the empty profile.
  if (function >= functions.size()) return nullptr;
  // The empty array has no engine function.
  return buildIntensityExpr(translator.model(), interval, functions[function], kind, lo, hi);
}

bool CPNodeIntensityExpr::build(SchedulingTranslator& translator) {
  SIntegerVar* e = descriptor.build(translator, translator.intervalVarOf(intervalVar));
  if (e == nullptr) return false;
  // An intensity without a model node has no translation to record and acts through the range set
  // on its expression.
  if (node.isEmpty()) return true;
  translator.recordTranslation(node, e, true, false);
  return true;
}

// Call this after the identifying fields are set and before a table lookup: equality compares the
// hash too, so a stale one separates equal keys. The range is left out, so comparisons with
// different limits find the same entry.
std::uint64_t IntensityKey::computeHash() {
  using intensities::nodeIndexWord;
  const std::uint64_t n = node.isEmpty() ? 0 : SCondenser::hashCombine(0, nodeIndexWord(node));
  const std::uint64_t g = SCondenser::hashCombine(SCondenser::hashCombine(0, kind), function);
  hash = SCondenser::hashCombine(SCondenser::hashCombine(n, intervalVar), g);
  return hash;
}

IntensityTable::IntensityTable() : std::unordered_map<IntensityKey, CPNodeIntensityExpr*, IntensityKeyHash>(8) {
  max_load_factor(1.0f);
}

CPNodeIntensityExpr* SCondenser::createIntensityExpr(const IntensityKey& key) {
  auto node = std::make_unique<CPNodeIntensityExpr>();
  node->node = key.node;
  node->intervalVar = key.intervalVar;
  node->descriptor.function = key.function;
  node->descriptor.lo = key.lo;
  node->descriptor.hi = key.hi;
  node->descriptor.kind = key.kind;
  node->hash = key.hash;
  if (!key.node.isEmpty()) node->defined.push_back(key.node);
  if (key.intervalVar < intervalVars.size()) {
    const PNode itv = intervalVars[key.intervalVar].key.node;
    if (!itv.isEmpty()) node->read.push_back(itv);
  }
  // Taken before the move, which empties the unique_ptr; cpNodes then owns the node and the table
  // only points to it.
  CPNodeIntensityExpr* raw = node.get();
  cpNodes.push_back(std::move(node));
  return raw;
}

CPNodeIntensityExpr* SCondenser::addOrIntersectIntensity(IntensityTable& table, const IntensityKey& key) {
  const auto it = table.find(key);
  if (it != table.end()) {
    IntensityFunction& d = it->second->descriptor;
    // An empty range stays as it was made empty.
    if (d.lo > d.hi) return it->second;
    // A node at [2, 10] that meets a key with [5, 20] becomes [5, 10]; a further key with [12, 15]
    // makes it [12, 10], which is empty. The current range is the descriptor's, as the key stored
    // in the table keeps the range it was filed with.
    d.hi = std::min(d.hi, key.hi);
    d.lo = std::max(d.lo, key.lo);
    return it->second;
  }
  CPNodeIntensityExpr* node = createIntensityExpr(key);
  table.emplace(key, node);
  return node;
}

bool attributeFunctionOf(SCondenser& condenser, PNode at, PNode interval, PNode attribute, std::uint32_t& function) {
  // A plain read at the attribute needs no horizon and no tabulation, so it also works when the
  // interval's bound cannot be had.
  if (at.operandCount() == 2 && at.operand(1) == attribute) {
    function = condenser.internConstantArrayFunction(at.operand(0));
    return true;
  }
  std::int64_t horizon = 0;
  if (!attributeHorizon(interval, horizon)) return false;
  return internAttributeProfile(condenser, at, attribute, horizon, &intConstantValue, function);
}

bool attributeHorizon(PNode interval, std::int64_t& horizon) {
  const DoubleInterval bounds = interval.getBounds();
  // Empty or NaN bounds keep this -1 and end in horizon 0, a successful result with no positions
  // to tabulate.
  double u = -1.0;
  if (!bounds.isEmpty() && !std::isnan(bounds.lo) && !std::isnan(bounds.hi)) u = bounds.hi;
  if (std::isnan(u) || u <= -9.2233720368547758e18) return false;
  horizon = kIntPlusInfinity;
  if (u < 9.2233720368547758e18) {
    const std::int64_t last = toInt64Saturated(std::floor(u));
    if (last == kIntUndefined || last == kIntMinusInfinity) return false;
    // One is added because the range is half-open: an upper bound of 10.7 gives last = 10 and
    // horizon 11, covering 0 to 10. Infinity is kept as it is, since adding one would overflow.
    horizon = last == kIntPlusInfinity ? kIntPlusInfinity : last + 1;
  }
  if (horizon <= 0) horizon = 0;
  return true;
}

bool internAttributeProfile(SCondenser& condenser, PNode at, PNode attribute, std::int64_t horizon,
                            const IndexValueFunction& indexValue, std::uint32_t& function) {
  SumTermsMatch<std::int64_t> reader(at, {attribute}, indexValue);
  if (!reader.valid()) return false;
  const TermRange range{attribute, 0, horizon};
  std::optional<ValueSetState> profile = reader.matchProfile(std::span<const TermRange>(&range, 1), false);
  if (!profile) return false;
  CompactArrayDataSet<std::int64_t> table;
  table.array = std::move(*profile);
  // The output is written only after the match has succeeded, so on failure the caller's value is
  // unchanged.
  function = condenser.internRecord(table);
  return true;
}

}  // namespace vorlan
