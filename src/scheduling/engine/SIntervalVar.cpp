/*
 * Builds an interval's domain from its start, end and length ranges, narrows its presence, and
 * saves, restores and prints it. An empty range or setAbsent() sets the absent flag, and only
 * restore() can take it back by copying the saved domain.
 */
#include "scheduling/engine/SIntervalVar.h"

#include "scheduling/engine/SModel.h"

namespace vorlan {

namespace {

// The flag is only ever set here, so one empty range among the three is enough: 5..3 is stored as
// 1..-1 and marks the domain absent. A non-optional interval then has both flags set.
void storeIntervalDomainRange(std::int64_t lo, std::int64_t hi, std::int64_t& outLo, std::int64_t& outHi,
                        std::uint8_t& absent) noexcept {
  if (hi < lo) {
    outLo = 1;
    outHi = -1;
    absent = 1;
  } else {
    outLo = lo;
    outHi = hi;
  }
}

}  // namespace

SIntervalDomain::SIntervalDomain(bool optional, std::int64_t sMin, std::int64_t sMax, std::int64_t eMin,
                                 std::int64_t eMax, std::int64_t lMin, std::int64_t lMax) noexcept
    : present(optional ? 0 : 1) {
  storeIntervalDomainRange(sMin, sMax, startMin, startMax, absent);
  storeIntervalDomainRange(eMin, eMax, endMin, endMax, absent);
  storeIntervalDomainRange(lMin, lMax, lengthMin, lengthMax, absent);
}

SIntervalVar::SIntervalVar(SModel& owner, bool optional, std::int64_t startMin, std::int64_t startMax,
                           std::int64_t endMin, std::int64_t endMax, std::int64_t lengthMin, std::int64_t lengthMax)
    : SVar(owner), domain(optional, startMin, startMax, endMin, endMax, lengthMin, lengthMax) {
  setFlag(sflag::kDecision);
  lastDomain = domain;
  savedDomain = domain;
}

// lastDomain is reset too, so it equals domain again after a restore.
void SIntervalVar::restore() {
  domain = savedDomain;
  lastDomain = savedDomain;
  clearFlag(sflag::kFailed);
}

bool SIntervalVar::isFixed() const {
  if (domain.absent != 0) return true;
  return domain.present != 0 && domain.startMin == domain.startMax && domain.endMin == domain.endMax;
}

bool SIntervalVar::setAbsent() {
  if (domain.absent != 0) return false;
  // Set before the presence test, so a failing interval keeps both flags until restore().
  domain.absent = 1;
  if (domain.present != 0) {
    fail();
    return true;
  }
  enqueue();
  return true;
}

std::string SIntervalDomain::toString() const {
  if (absent != 0) return "absent";
  std::string text = present != 0 ? "" : "optional, ";
  text += "start=" + formatRange(startMin, startMax);
  text += ", length=" + formatRange(lengthMin, lengthMax);
  text += ", end=" + formatRange(endMin, endMax);
  return text;
}

static int sIntervalDigits(std::size_t k) noexcept {
  int n = 1;
  for (; k >= 10; k /= 10) ++n;
  return n;
}

std::string SIntervalVar::print(bool verbose) const {
  std::string text = "v" + std::to_string(id);
  if (!verbose) return text;
  // Both lists count because close() moves stateless objects to staticObjects. With 120 objects,
  // id 7 gets 3 - 1 + 1 = 3 blanks.
  const int blanks = sIntervalDigits(model->objects.size() + model->staticObjects.size()) - sIntervalDigits(id) + 1;
  text.append(static_cast<std::size_t>(blanks > 1 ? blanks : 1), ' ');
  text += "e" + std::to_string(intervalIndex) + " interval(" + domain.toString() + ")";
  return text;
}

}  // namespace vorlan
