/*
 * Gives the start, end and length views one shared body, a template that picks its part at compile
 * time, so no view tests at run time which part it stands for. Reads go through lo and hi, which
 * take a domain record as argument; the same two functions therefore serve the current,
 * last-notified and saved states. Narrowings and bound subscriptions are passed to the interval
 * operation of the matching part. The create functions choose between an integer constant and the
 * view cached in the interval.
 */
#include "scheduling/engine/variables/SIntervalViews.h"

#include <utility>

#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// --- start, end and length views ------------------------------------------------

template <SIntervalPart P>
std::int64_t SIntegerVarProxyIntervalPart<P>::lo(const SIntervalDomain& d) noexcept {
  if constexpr (P == SIntervalPart::Start) {
    return d.startMin;
  } else if constexpr (P == SIntervalPart::End) {
    return d.endMin;
  } else {
    return d.lengthMin;
  }
}

template <SIntervalPart P>
std::int64_t SIntegerVarProxyIntervalPart<P>::hi(const SIntervalDomain& d) noexcept {
  if constexpr (P == SIntervalPart::Start) {
    return d.startMax;
  } else if constexpr (P == SIntervalPart::End) {
    return d.endMax;
  } else {
    return d.lengthMax;
  }
}

// While the presence is open the part does not count as fixed, even with equal bounds: an optional
// interval with start 5..5 may still become absent. Absence alone is enough, whatever the ranges
// hold.
template <SIntervalPart P>
bool SIntegerVarProxyIntervalPart<P>::isFixed() const {
  const SIntervalDomain& d = x_->domain;
  return d.absent != 0 || (d.present != 0 && lo(d) == hi(d));
}

template <SIntervalPart P>
bool SIntegerVarProxyIntervalPart<P>::wasFixed() const {
  const SIntervalDomain& d = x_->lastDomain;
  return d.absent != 0 || (d.present != 0 && lo(d) == hi(d));
}

// The flags are not consulted, so an absent interval still reports the bounds stored in its
// record; callers that care must test isAbsent first.
template <SIntervalPart P>
SIntRange SIntegerVarProxyIntervalPart<P>::getRange() const {
  return SIntRange{lo(x_->domain), hi(x_->domain)};
}

template <SIntervalPart P>
bool SIntegerVarProxyIntervalPart<P>::setRange(std::int64_t l, std::int64_t h) {
  if constexpr (P == SIntervalPart::Start) {
    return x_->setStartRange(l, h);
  } else if constexpr (P == SIntervalPart::End) {
    return x_->setEndRange(l, h);
  } else {
    return x_->setLengthRange(l, h);
  }
}

// Raising one part can move the others, because the interval normalises after the change. With
// start 0..10, length 5..5 and end 5..15, setMin(3) on the start view also lifts the end minimum
// to 3 + 5 = 8.
template <SIntervalPart P>
bool SIntegerVarProxyIntervalPart<P>::setMin(std::int64_t v) {
  if constexpr (P == SIntervalPart::Start) {
    return x_->setStartMin(v);
  } else if constexpr (P == SIntervalPart::End) {
    return x_->setEndMin(v);
  } else {
    return x_->setLengthMin(v);
  }
}

template <SIntervalPart P>
bool SIntegerVarProxyIntervalPart<P>::setMax(std::int64_t v) {
  if constexpr (P == SIntervalPart::Start) {
    return x_->setStartMax(v);
  } else if constexpr (P == SIntervalPart::End) {
    return x_->setEndMax(v);
  } else {
    return x_->setLengthMax(v);
  }
}

template <SIntervalPart P>
void SIntegerVarProxyIntervalPart<P>::addBoundsListener(SListener* listener) {
  if constexpr (P == SIntervalPart::Start) {
    x_->addStartListener(listener);
  } else if constexpr (P == SIntervalPart::End) {
    x_->addEndListener(listener);
  } else {
    x_->addLengthListener(listener);
  }
}

// For the interval with id 7 the start view prints "s_v7" in short form.
template <SIntervalPart P>
std::string SIntegerVarProxyIntervalPart<P>::print(bool verbose) const {
  const char* word = P == SIntervalPart::Start ? "start(" : P == SIntervalPart::End ? "end(" : "length(";
  const char* prefix = P == SIntervalPart::Start ? "s_" : P == SIntervalPart::End ? "e_" : "l_";
  if (verbose) return verboseHead() + word + x_->print(false) + ")";
  return prefix + x_->print(false);
}

// The header declares these instantiations extern, so the member bodies defined here reach other
// translation units only through these definitions.
template class SIntegerVarProxyIntervalPart<SIntervalPart::Start>;
template class SIntegerVarProxyIntervalPart<SIntervalPart::End>;
template class SIntegerVarProxyIntervalPart<SIntervalPart::Length>;

// The length view has no such override: the interval owns nodes for its start and end, and its
// length is held by the arcs between them.
SPrecNetNode* SIntegerVarProxyIntervalStart::precNetNode() const { return x_->startNode; }
SPrecNetNode* SIntegerVarProxyIntervalEnd::precNetNode() const { return x_->endNode; }

// The least form of the model's start, end and length factories: the
// interval's cached view, or the memoised constant of a present interval
// whose part is fixed.
template <class View, class Bounds>
static SIntegerVar* sIntervalPartVar(SModel& model, SIntervalVar& x, View*& cache, Bounds bounds) {
  const auto [lo, hi] = bounds(x.domain);
  // An optional interval must get the view even when its bounds meet, since a plain constant could
  // not express that the part may be absent.
  if (x.isPresent() && !x.isAbsent() && lo == hi) return model.getIntegerConstant(lo);
  // cache is a reference to the interval's own pointer, so this assignment is what makes later
  // calls return the same view.
  if (cache == nullptr) cache = model.registerObject<View>(x);
  return cache;
}

SIntegerVar* SIntegerVarProxyIntervalStart::create(SModel& model, SIntervalVar& x) {
  return sIntervalPartVar(model, x, x.startView,
                          [](const SIntervalDomain& d) { return std::pair{d.startMin, d.startMax}; });
}

SIntegerVar* SIntegerVarProxyIntervalEnd::create(SModel& model, SIntervalVar& x) {
  return sIntervalPartVar(model, x, x.endView, [](const SIntervalDomain& d) { return std::pair{d.endMin, d.endMax}; });
}

SIntegerVar* SIntegerVarProxyIntervalLength::create(SModel& model, SIntervalVar& x) {
  return sIntervalPartVar(model, x, x.lengthView,
                          [](const SIntervalDomain& d) { return std::pair{d.lengthMin, d.lengthMax}; });
}

}  // namespace vorlan
