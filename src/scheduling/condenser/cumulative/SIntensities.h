// Intensities: what a constant profile over time (a step function indexed
// by time) takes over an interval. Its sum over the interval's span (the
// work done or the energy used), its minimum, maximum, conjunction or
// disjunction over the span, or its value at the interval's start, end or
// length. Calendars ("the task only runs while the calendar is open") and
// efficiency profiles ("the capacity during the task is at least 2") are
// written this way.
//
// The recognisers add each intensity they find through an intensity table
// that files one condensed node per (model node, interval variable,
// function, kind): several comparisons over the same intensity narrow one
// node's value range to the intersection of what each allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "presolve/PNode.h"
#include "presolve/patterns/TableMatchers.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

class SConstantFunction;
class SIntegerVar;
class SIntervalVar;
class SModel;

// What an intensity computes: a constant function (by its index in the
// condenser's step-shaped arrays), the kind of aggregate and the value
// range the intensity is restricted to ([1, -1] is empty).
struct IntensityFunction {
  static constexpr std::uint8_t kSum = 0;
  static constexpr std::uint8_t kMin = 1;
  static constexpr std::uint8_t kMax = 2;
  static constexpr std::uint8_t kAnd = 3;
  static constexpr std::uint8_t kOr = 4;
  static constexpr std::uint8_t kAtStart = 5;
  static constexpr std::uint8_t kAtEnd = 6;
  static constexpr std::uint8_t kAtLength = 7;

  std::uint32_t function = 0;
  std::int64_t lo = 1;
  std::int64_t hi = -1;
  std::uint8_t kind = kSum;

  // The engine expression of the intensity over `interval`, its range
  // narrowed to [lo, hi]: the absent value when the interval is fixed
  // absent, a constant (present with the interval) when the profile is
  // constant over the interval's window, else the engine aggregate over
  // the span or the profile read at the attribute. A minimum or maximum
  // first raises the interval's minimum length to 1 (they are undefined on
  // an empty span). The empty function is defined nowhere: a read, a
  // minimum or a maximum of it leaves the interval absent, a sum, and or or
  // is its value over an empty span, the interval's length kept at 0. Null
  // for a function index the translator does not hold. Throws SError when
  // the engine refuses an expression.
  SIntegerVar* build(SchedulingTranslator& translator, SIntervalVar* interval) const;
};

// The engine expression of an intensity of `kind` of the engine function
// f (null for the empty function) over `interval`, as
// IntensityFunction::build makes it; null for an unknown kind.
SIntegerVar* buildIntensityExpr(SModel& model, SIntervalVar* interval, SConstantFunction* f, std::uint8_t kind,
                                std::int64_t lo, std::int64_t hi);

// "sum", "min", "max", "and", "or", "start", "end", "length".
const char* intensityKindName(std::uint8_t kind) noexcept;

// The key the intensity table files nodes under. The range is carried
// along for the node created from the key but is not part of its identity.
struct IntensityKey {
  PNode node;
  std::uint32_t intervalVar = 0;
  std::uint32_t function = 0;
  std::int64_t lo = 1;
  std::int64_t hi = -1;
  std::uint8_t kind = IntensityFunction::kSum;
  std::uint64_t hash = 0;

  // Folds the node index (when a node is set), the interval variable, the
  // kind and the function with SCondenser::hashCombine; sets and returns
  // `hash`.
  std::uint64_t computeHash();

  friend bool operator==(const IntensityKey& a, const IntensityKey& b) noexcept {
    return a.hash == b.hash && a.node.index == b.node.index && a.node.dag == b.node.dag &&
           a.intervalVar == b.intervalVar && a.kind == b.kind && a.function == b.function;
  }
};

struct IntensityKeyHash {
  std::size_t operator()(const IntensityKey& k) const noexcept { return static_cast<std::size_t>(k.hash); }
};

// An intensity of one condenser interval variable restricted to a range;
// when it stands for a model node, that node's engine object.
class CPNodeIntensityExpr final : public SCondenser::CPNode {
 public:
  std::int32_t kind() const override { return kindCode(CPNodeKind::Generic); }
  // Builds the descriptor over the engine interval; with a node, narrows
  // the expression to the node's bounds when presolve changed or kept them
  // and records it as the node's engine object. True.
  bool build(SchedulingTranslator& translator) override;
  std::string toString(const SCondenser&) const override { return "intensity"; }

  // The model node the intensity stands for, null for none.
  PNode node;
  std::uint32_t intervalVar = 0;
  IntensityFunction descriptor;
  std::uint64_t hash = 0;
};

// Not owning: the condenser's node list owns the nodes.
class IntensityTable : public std::unordered_map<IntensityKey, CPNodeIntensityExpr*, IntensityKeyHash> {
 public:
  // 8 buckets, maximum load factor 1.
  IntensityTable();
};

// The constant function of an `at` read of a constant array at an
// attribute `attribute` (a start, end or length node) of interval node
// `interval`: the array's own function when the read is at(array,
// attribute); else the read tabulated over [0, horizon), the horizon being
// one past the interval's upper bound, as a step table interned with
// internRecord. False when the horizon or the table cannot be had.
bool attributeFunctionOf(SCondenser& condenser, PNode at, PNode interval, PNode attribute, std::uint32_t& function);

// One past the upper bound of interval node `interval`, at least 0 (the
// largest std::int64_t when it has no upper bound): the end of the range
// [0, horizon) over which reads at its attributes are tabulated. False when
// the bound cannot be had.
bool attributeHorizon(PNode interval, std::int64_t& horizon);

// The read `at` of attribute `attribute` tabulated over [0, horizon), the
// other leaves valued by `indexValue`, as a step table interned with
// internRecord. False when the read is no such table.
bool internAttributeProfile(SCondenser& condenser, PNode at, PNode attribute, std::int64_t horizon,
                            const IndexValueFunction& indexValue, std::uint32_t& function);

}  // namespace vorlan
