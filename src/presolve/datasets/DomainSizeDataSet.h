// The data set of the list, set, collection_family, at_list and at_set
// kinds: the number of values of the collection's element domain.
#pragma once

#include <cstdint>
#include <string>

#include "presolve/datasets/PDataSet.h"

namespace vorlan {

class DomainSizeDataSet final : public PDataSet {
public:
  DomainSizeDataSet() = default;
  explicit DomainSizeDataSet(std::int64_t size) noexcept : domainSize(size) {}
  DomainSizeDataSet(const DomainSizeDataSet&) = default;
  DomainSizeDataSet& operator=(const DomainSizeDataSet&) = default;

  // "{ domain_size = 7 }".
  std::string toString() const override;
  // The size itself, as unsigned 64 bits.
  std::uint64_t hash() const override { return static_cast<std::uint64_t>(domainSize); }
  bool equals(const PDataSet& other) const override {
    return domainSize == static_cast<const DomainSizeDataSet&>(other).domainSize;
  }

  std::int64_t domainSize = 0;
};

using DomainSizeDataSetManager = TypedDataSetManager<DomainSizeDataSet>;

}  // namespace vorlan
