#include "presolve/domains/PDataSetManagerTable.h"

#include <utility>

namespace vorlan {

void PDataSetManagerTable::registerManager(NodeKind kind, SubValueType type,
                                           std::unique_ptr<PDataSetManager> manager) {
  if (managers_.size() <= kind) managers_.resize(std::size_t{kind} + 1);
  std::vector<std::unique_ptr<PDataSetManager>>& row = managers_[kind];
  if (row.size() <= type) row.resize(std::size_t{type} + 1);
  row[type] = std::move(manager);
}

PDataSetManager* PDataSetManagerTable::manager(NodeKind kind, SubValueType type) const noexcept {
  if (kind >= managers_.size()) return nullptr;
  const std::vector<std::unique_ptr<PDataSetManager>>& row = managers_[kind];
  return type < row.size() ? row[type].get() : nullptr;
}

PDataSetManagerTable PDataSetManagerTable::cloneManagers() const {
  PDataSetManagerTable copy;
  copy.managers_.resize(managers_.size());
  for (std::size_t k = 0; k < managers_.size(); ++k) {
    copy.managers_[k].resize(managers_[k].size());
    for (std::size_t t = 0; t < managers_[k].size(); ++t) {
      if (managers_[k][t]) copy.managers_[k][t] = managers_[k][t]->cloneManager();
    }
  }
  return copy;
}

}  // namespace vorlan
