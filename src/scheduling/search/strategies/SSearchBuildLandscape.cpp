// The search that builds the objective landscape once per task: it measures
// the curves with the propagation modes that let the bounds move freely,
// publishes the bottom of every curve as guide table 2 and, for the first
// task, writes the curves to the dump directory.
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/search/strategies/SObjectiveLandscape.h"
#include "scheduling/search/SSearchMaster.h"

namespace vorlan::scheduling {

bool SSearchBuildLandscape::run() {
  RoundingModeGuard guard(RoundingModeGuard::kDownward);
  SModel& m = *model;
  m.propagateFromScratch(true);

  auto built = std::make_unique<SObjectiveLandscape>(&m);
  SObjectiveLandscape& landscape = *built;
  if (master != nullptr) master->landscape = std::move(built);

  // Lazy propagation off, relaxed disjunctions on, a non-strict cut and no
  // strong propagation while measuring; everything comes back afterwards.
  SObjectiveCut* cut = m.objectiveCut;
  const bool lazy = m.isLazyMode();
  const bool relaxed = (m.flags & SModel::kSearchBit5) != 0;
  const bool strong = (m.options & SModel::kStrongPropagation) != 0;
  const std::uint8_t strict = cut != nullptr ? cut->strict : 0;
  m.clearFlag(SModel::kLazyMode);
  m.setFlag(SModel::kSearchBit5);
  if (cut != nullptr) cut->strict = 0;
  m.options = static_cast<std::uint8_t>(m.options & ~SModel::kStrongPropagation);
  m.propagateFromScratch(true);

  landscape.build(*this);

  if (lazy) m.setFlag(SModel::kLazyMode);
  if (!relaxed) m.clearFlag(SModel::kSearchBit5);
  if (strong) m.options = static_cast<std::uint8_t>(m.options | SModel::kStrongPropagation);
  if (cut != nullptr) {
    cut->strict = strict;
    if (strict != 0) cut->pending = 1;
  }
  m.propagateFromScratch(true);

  if (master == nullptr) return false;
  SGuideTable* table = master->resetGuide(2);
  for (const auto& item : landscape.items) {
    std::pair<double, double> range{item->points[item->bottom].value, item->points[item->bottom + 1].value};
    if (range.first > range.second) range = {1.0, -1.0};
    table->set(item->variable, static_cast<std::uint8_t>(item->aspect), range);
  }

  if (master->taskIndex() == 0 && !master->settings.dumpDir.empty()) {
    std::ofstream out(master->settings.dumpDir + "/landscapes.dat", std::ios::out | std::ios::trunc);
    if (out.is_open()) out << landscape.toString();
  }
  return false;
}

}  // namespace vorlan::scheduling
