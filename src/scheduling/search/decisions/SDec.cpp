/*
 * Tells, for one search decision, whether its aspect of an engine variable is already settled, and
 * how it prints. The constructors fix the kind and the variable, the typed accessors cast by that
 * kind, and isFixed reads the variable's current presence and domain through them. Nothing is
 * cached, so an answer holds just until the model changes. fixesEnd widens a start decision to the
 * whole interval, in the test as well as in the text.
 */
#include "scheduling/search/decisions/SDec.h"

#include <cmath>

#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/interval/SIntervalCouplingExpr.h"

namespace vorlan::scheduling {

void SDec::refresh(SModel& model) {
  if (variable == nullptr) return;
  // The flag is raised just around this propagation; left set, it would still be up for whatever
  // the model runs next.
  model.setFlag(SModel::kPullFirst);
  variable->propagateLazyListeners();
  model.clearFlag(SModel::kPullFirst);
}

// The cast is unchecked and rests on kind_ alone, so a variable put into the decision later must
// have the type its kind stands for.
SIntegerVar* SDec::integerVar() const noexcept {
  return isInteger() ? static_cast<SIntegerVar*>(variable) : nullptr;
}
SFloatVar* SDec::floatVar() const noexcept { return isFloat() ? static_cast<SFloatVar*>(variable) : nullptr; }
SIntervalVar* SDec::intervalVar() const noexcept {
  return isInterval() ? static_cast<SIntervalVar*>(variable) : nullptr;
}
SListVar* SDec::listVar() const noexcept { return isList() ? static_cast<SListVar*>(variable) : nullptr; }

// The width of index in decimal digits: 1 for 0.
static int decisionIndexWidth(std::uint32_t v) {
  // log10(99) + 1 is about 2.996 and truncates to 2, log10(100) + 1 gives 3; 0 is split off
  // because its logarithm is not finite.
  return v == 0 ? 1 : static_cast<int>(std::log10(static_cast<double>(v)) + 1.0);
}

std::string SDec::toString(bool detail, std::uint32_t maxIndex) const {
  std::string text = "d" + std::to_string(index);
  if (!detail) return text;
  const int d = decisionIndexWidth(index);
  const int w = maxIndex == 0 ? 0 : static_cast<int>(std::log10(static_cast<double>(maxIndex)) + 1.0);
  // With maxIndex 120, d7 gets 3 - 1 + 1 = 3 spaces and d120 gets one, so the texts line up.
  for (int k = 0; k < w - d + 1; ++k) text += ' ';
  const std::string name = variable == nullptr ? std::string() : variable->print(false);
  switch (kind_) {
    case SDecKind::IntegerPresence:
    case SDecKind::FloatPresence:
    case SDecKind::IntervalPresence: return text + "P_" + name;
    case SDecKind::IntegerValue:
    case SDecKind::FloatValue: return text + "V_" + name;
    case SDecKind::IntervalStart: return text + (fixesEnd != 0 ? "SE_" : "S_") + name;
    case SDecKind::IntervalEnd: return text + "E_" + name;
    case SDecKind::IntervalCoupling: {
      const auto& c = static_cast<const SIntervalCouplingDec&>(*this);
      return text + (fixesEnd != 0 ? "SE_" : "S_") + name + "@" + c.coupling->print(false) + "@" +
             std::to_string(c.position);
    }
    case SDecKind::ListHead: return text + "H_" + name + "=" + std::to_string(element);
    case SDecKind::FixSoft: return text + "FS";
  }
  return text;
}

SIntegerPDec::SIntegerPDec(SIntegerVar* var) noexcept : SDec(SDecKind::IntegerPresence, var) {}
bool SIntegerPDec::isFixed() const { return integerVar()->isPresenceFixed(); }

SIntegerVDec::SIntegerVDec(SIntegerVar* var) noexcept : SDec(SDecKind::IntegerValue, var) {}
bool SIntegerVDec::isFixed() const { return variable->isFixed(); }

SFloatPDec::SFloatPDec(SFloatVar* var) noexcept : SDec(SDecKind::FloatPresence, var) {}
bool SFloatPDec::isFixed() const { return floatVar()->isPresenceFixed(); }

SFloatVDec::SFloatVDec(SFloatVar* var) noexcept : SDec(SDecKind::FloatValue, var) {}
bool SFloatVDec::isFixed() const { return variable->isFixed(); }

SIntervalPDec::SIntervalPDec(SIntervalVar* var) noexcept : SDec(SDecKind::IntervalPresence, var) {}
bool SIntervalPDec::isFixed() const { return intervalVar()->isPresenceFixed(); }

SIntervalSDec::SIntervalSDec(SIntervalVar* var) noexcept : SDec(SDecKind::IntervalStart, var) {}
bool SIntervalSDec::isFixed() const {
  const SIntervalVar& v = *intervalVar();
  if (fixesEnd != 0) return v.isFixed();
  // An absent interval has no start left to choose. An optional one stays open even with a single
  // start value, say 5..5, while its presence is undecided.
  return v.isAbsent() || (v.isPresent() && v.domain.startMin == v.domain.startMax);
}

SIntervalEDec::SIntervalEDec(SIntervalVar* var) noexcept : SDec(SDecKind::IntervalEnd, var) {}
bool SIntervalEDec::isFixed() const {
  const SIntervalVar& v = *intervalVar();
  return v.isAbsent() || (v.isPresent() && v.domain.endMin == v.domain.endMax);
}

SIntervalCouplingDec::SIntervalCouplingDec(SIntervalCouplingExpr* c, std::uint32_t p) noexcept
    : SDec(SDecKind::IntervalCoupling, c->results[p]), coupling(c), position(p) {}

bool SIntervalCouplingDec::isSlotOpen() const { return coupling->openCandidateCount(position) > 0; }

bool SIntervalCouplingDec::isFixed() const {
  // The slot comes first: a result fixed to start at 10 still leaves a choice while two candidates
  // are open for it.
  if (isSlotOpen()) return false;
  const SIntervalVar& v = *intervalVar();
  if (fixesEnd != 0) return v.isFixed();
  return v.isAbsent() || (v.isPresent() && v.domain.startMin == v.domain.startMax);
}

SListHDec::SListHDec(SListVar* var, std::uint32_t e) noexcept : SDec(SDecKind::ListHead, var) { element = e; }
bool SListHDec::isFixed() const {
  const SListVar& l = *listVar();
  // An excluded element cannot become the head and a ranked one already has its place, so neither
  // leaves a choice.
  return l.domain.isExcluded(element) || l.isRanked(element);
}

}  // namespace vorlan::scheduling
