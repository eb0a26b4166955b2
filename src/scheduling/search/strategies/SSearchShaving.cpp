// Shaving of the optional intervals at the root: each interval whose
// presence is still open is made present on trial. When the trial fails the
// interval can only be absent; otherwise its ranges can shrink to what its
// presence implies, since an absent interval ignores its ranges. Every
// reduction becomes part of the root state at once, so later probes start
// from the stronger root. Without a reduction in the first probes the model
// is unlikely to give any, so a finite budget stops after a few failures.
#include <cstdint>
#include <limits>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/search/strategies/SSearchSimu.h"

namespace vorlan::scheduling {

namespace {

constexpr std::int64_t kShavingFailureAllowance = 10;

}  // namespace

SSearchShaving::SSearchShaving(const SSearchArgs& args, std::uint64_t b) : SSearch(args) {
  const std::uint64_t largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  budget = static_cast<std::int64_t>(b < 1 ? 1 : (b > largest ? largest : b));
}

bool SSearchShaving::run() {
  RoundingModeGuard guard(RoundingModeGuard::kDownward);
  SModel& m = *model;
  if ((m.rootFlags & SModel::kHasOptionalIntervals) == 0) return false;
  const auto objectCount = static_cast<std::int64_t>(m.objects.size() + m.staticObjects.size());
  if (objectCount >= budget) return false;
  if (!m.propagateFromScratch(true)) return false;
  std::vector<SIntervalVar*> open;
  for (SIntervalVar* interval : m.intervalVars) {
    if (!interval->isPresenceFixed()) open.push_back(interval);
  }
  const bool unlimited = budget == std::numeric_limits<std::int64_t>::max();
  std::int64_t allowance = unlimited ? -1 : kShavingFailureAllowance;
  std::int64_t left = budget;
  for (SIntervalVar* interval : open) {
    interval->setPresent();
    const bool failed = m.conflict != nullptr;
    const SIntervalDomain implied = interval->domain;
    if (!m.propagateFromScratch(true)) return false;
    const bool reduced = failed ? interval->setAbsent() : interval->restrictRanges(implied);
    if (reduced) {
      if (m.conflict != nullptr) {
        markExhausted();
        return false;
      }
      m.saveAll();
      allowance = -1;
    } else if (allowance > 0 && --allowance == 0) {
      return false;
    }
    if (left <= 0) return false;
    left -= objectCount;
  }
  return false;
}

}  // namespace vorlan::scheduling
