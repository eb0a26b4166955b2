// What the element expressions over arrays of variables (integer, float
// and interval operands) share: the walk over the index's valid positions
// and the wiring of their listeners.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

namespace selementvar {

// Calls f(p) on the values p of the index inside [0, n - 1], increasing,
// until f answers false.
template <class F>
void forEachPosition(const SIntegerVar* index, const SIntegerEnumVar* enumIndex, std::int64_t n, F&& f) {
  const std::int64_t lo = std::max<std::int64_t>(0, index->getMin());
  const std::int64_t hi = std::min<std::int64_t>(n - 1, index->getMax());
  if (hi < lo || index->isAbsent()) return;
  if (enumIndex != nullptr) {
    const SEnumDomain& d = enumIndex->domain();
    for (std::int64_t p = d.nextValue(lo); p <= hi; p = d.nextValue(p + 1)) {
      if (!f(p) || p == hi) return;
    }
    return;
  }
  for (std::int64_t p = lo; p <= hi; ++p) {
    if (!f(p)) return;
  }
}

// Walks the index's valid positions, increasing: the positions whose
// operand isExcluded(v) leave the index, every other operand goes to
// visit(p, v), and the walk stops once visit answers false. An enumerated
// index loses the excluded positions in one removal; a range index loses
// those at its ends (the end moving past a run of them), never a hole.
// True when the index changed.
template <class Var, class IsExcluded, class Visit>
bool removeExcludedPositions(SIntegerVar* index, SIntegerEnumVar* enumIndex, const std::vector<Var*>& operands,
                             IsExcluded&& isExcluded, Visit&& visit) {
  const auto n = static_cast<std::int64_t>(operands.size());
  if (enumIndex != nullptr) {
    std::vector<std::int64_t> excluded;
    forEachPosition(index, enumIndex, n, [&](std::int64_t p) {
      Var* v = operands[static_cast<std::size_t>(p)];
      if (isExcluded(v)) {
        excluded.push_back(p);
        return true;
      }
      return visit(static_cast<std::int32_t>(p), v);
    });
    return !excluded.empty() && enumIndex->removeValueList(excluded);
  }
  std::int64_t lo = index->getMin();
  std::int64_t hi = index->getMax();
  std::int64_t last = -1;
  forEachPosition(index, enumIndex, n, [&](std::int64_t j) {
    Var* v = operands[static_cast<std::size_t>(j)];
    if (isExcluded(v)) {
      if (j == lo) {
        lo = j + 1;
      } else if (j == hi) {
        hi = last;
      }
      return true;
    }
    last = j;
    return visit(static_cast<std::int32_t>(j), v);
  });
  if (hi < lo) return index->setRange(1, -1);
  return index->setRange(lo, hi);
}

// The listeners of an element E over a variable array (members result,
// index, enumIndex and operands): the result's presence, bounds and fixed
// lists, with propagateOperands as its lazy listener; the index's presence,
// domain (bounds for a range index), fixed and lazy lists; and on each
// operand not fixed its presence, bounds and fixed lists, bound to the
// operand and its position.
template <class E>
void attachAtVar(E* e) {
  using Var = std::remove_pointer_t<typename decltype(E::operands)::value_type>;
  SModel& m = *e->model;
  auto* r = e->result;
  SIntegerVar* index = e->index;
  const auto make = [&](bool (E::*routine)(), const char* name) -> SListener* {
    return m.addListener(std::make_unique<SListenerB0<E>>(e, routine, name));
  };
  if (!r->isFixed()) {
    if (!r->isPresenceFixed()) r->addPresenceListener(make(&E::propagateResultPresence, "propagateResultPresence"));
    r->addBoundsListener(make(&E::propagateResultRange, "propagateResultRange"));
    r->addFixedListener(make(&E::pushResult, "pushResult"));
    r->addLazyListener(make(&E::propagateOperands, "propagateOperands"));
  }
  if (!index->isFixed()) {
    if (!index->isPresenceFixed()) {
      index->addPresenceListener(make(&E::propagateIndexPresence, "propagateIndexPresence"));
    }
    SListener* onDomain = make(&E::propagateIndexDomain, "propagateIndexDomain");
    if (e->enumIndex != nullptr) {
      e->enumIndex->addDomainListener(onDomain);
    } else {
      index->addBoundsListener(onDomain);
    }
    index->addFixedListener(make(&E::pushIndex, "pushIndex"));
    index->addLazyListener(make(&E::pullIndex, "pullIndex"));
  }
  for (std::size_t k = 0; k < e->operands.size(); ++k) {
    Var* v = e->operands[k];
    if (v->isFixed()) continue;
    const auto position = static_cast<std::uint32_t>(k);
    const auto bind = [&](bool (E::*routine)(Var*, std::uint32_t), const char* name) -> SListener* {
      return m.addListener(std::make_unique<SListenerB2<E, Var*, std::uint32_t>>(e, routine, name, v, position));
    };
    if (!v->isPresenceFixed()) v->addPresenceListener(bind(&E::propagateValuePresence, "propagateValuePresence"));
    v->addBoundsListener(bind(&E::propagateValueRange, "propagateValueRange"));
    v->addFixedListener(bind(&E::pushValue, "pushValue"));
  }
}

}  // namespace selementvar

}  // namespace vorlan
