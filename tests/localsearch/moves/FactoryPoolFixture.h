// What the move-factory tests share: one task's structures over a kernel
// model (the fixed fields of the scalar moves, a Dag, the search's
// generator, the move structures, registered parameters and a pool), and
// the pool read back as (name, initial weight) entries in pool order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/MoveStatistics.h"
#include "localsearch/moves/Pool.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::factory_pool_fixture {

struct FactoryTask {
  explicit FactoryTask(KernelDag model, std::uint32_t seed = 17) : kernel(std::move(model)), random(seed) {
    parameters.registerParameters();
  }
  MoveFactory factory() { return {parameters, pool, dag, random, structures}; }

  KernelDag kernel;
  BasicMoveFixedFields fields{kernel};
  Dag dag{kernel, nullptr, DagSettings{}};
  RandomGenerator random;
  MoveStructures structures{dag, fields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

struct PoolEntry {
  std::string name;
  std::uint32_t weight;
  bool operator==(const PoolEntry&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const PoolEntry& e) { return os << e.name << ":" << e.weight; }
using PoolEntries = std::vector<PoolEntry>;

inline PoolEntries entriesOf(const Pool& pool) {
  PoolEntries entries;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    PoolElement& element = pool.at(i);
    entries.push_back({element.name(), element.statistics().initialRate});
  }
  return entries;
}

}  // namespace vorlan::factory_pool_fixture
