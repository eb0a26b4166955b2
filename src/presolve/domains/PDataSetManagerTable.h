// The data-set managers of a graph, indexed by node kind and then by sub
// value type; null where a pair has no data set. Filled once when the graph
// is built, never changed afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/datasets/PDataSet.h"

namespace vorlan {

// The value type of a presolve node's scalars or elements.
using SubValueType = std::uint8_t;

namespace subvalue {
inline constexpr SubValueType kBool = 0;
inline constexpr SubValueType kInt = 1;
inline constexpr SubValueType kFloat = 2;
}  // namespace subvalue

class PDataSetManagerTable {
public:
  PDataSetManagerTable() = default;
  PDataSetManagerTable(PDataSetManagerTable&&) noexcept = default;
  PDataSetManagerTable& operator=(PDataSetManagerTable&&) noexcept = default;

  // Grows the table as needed (null entries for the gaps, in the row of
  // kinds and in the kind's row of sub value types) and replaces, destroying
  // it, a manager already registered for the pair.
  void registerManager(NodeKind kind, SubValueType type, std::unique_ptr<PDataSetManager> manager);
  // The manager of the pair, or null.
  PDataSetManager* manager(NodeKind kind, SubValueType type) const noexcept;
  // One entry per kind code up to the highest registered.
  std::size_t size() const noexcept { return managers_.size(); }

  // A table with a cloneManager() of every registered manager, at the same
  // pairs.
  PDataSetManagerTable cloneManagers() const;

private:
  std::vector<std::vector<std::unique_ptr<PDataSetManager>>> managers_;
};

}  // namespace vorlan
