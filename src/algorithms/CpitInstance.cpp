// Shape and sign checks of a block selection instance.
#include "algorithms/CpitInstance.h"

namespace vorlan::CPIT {

namespace {

// Rows are counted before their entries are looked at: 2 periods and 3 resources need exactly two
// rows of three entries. The three lists must be set beforehand, as they are dereferenced straight
// away.
bool capacitiesFit(const Instance& instance) {
  const std::size_t periods = instance.discounts->size();
  const std::size_t resources = instance.resources->size();
  if (instance.capacities->size() != periods) return false;
  for (const std::vector<double>& row : *instance.capacities) {
    if (row.size() != resources) return false;
    for (double capacity : row)
      if (capacity < 0) return false;
  }
  return true;
}

bool weightsFit(const Instance& instance) {
  const std::size_t blocks = instance.values->size();
  for (const std::unique_ptr<ResourceWeights>& resource : *instance.resources) {
    if (resource->size() != blocks) return false;
    for (uint32_t i = 0; i < resource->size(); ++i)
      if (resource->weight(i) < 0) return false;
  }
  return true;
}

}  // namespace

// With no resources weightsFit passes, but capacitiesFit still wants one empty row per period.
bool validate(const Instance& instance) { return capacitiesFit(instance) && weightsFit(instance); }

}  // namespace vorlan::CPIT
