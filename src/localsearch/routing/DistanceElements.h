// The elementary distance terms that classic distances add up, one class
// per shape detection recognises:
// - MatrixDistanceElement: a constant matrix M[from + r][to + c] between
//   two items, or a constant array A[item + e] at a route end;
// - ColocatedDistanceElement: the same through a constant location array
//   (items sharing a location share distances);
// - SubDagDistanceElement: any other expression, a compiled sub-DAG
//   function whose parameters receive the items.
// Arrays are read through the calling task's Dag; a position outside an
// array or an undefined output reads NaN, which the cached lookups report
// as +infinity.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/routing/RoutingDistances.h"

namespace vorlan {

class MatrixDistanceElement final : public DistanceElement {
public:
  // `array`: the array-of-arrays node in mode 0, else the constant array.
  MatrixDistanceElement(std::uint32_t size, std::uint32_t mode, NodeIndex array, std::int32_t rowOffset,
                        std::int32_t columnOffset, std::int32_t endOffset);
  bool equals(const KernelDag& kernel, const DistanceElement& other) const override;
  bool involvesExternalFunctions(const KernelDag& /*kernel*/) const override { return false; }
  std::uint32_t evaluationCost() const override { return 1; }
  bool isPrecomputed() const override { return true; }
  std::uint32_t kind() const override { return kMatrix; }
  double computeEndValue(Dag& dag, std::int64_t item) const override;
  double computeValue(Dag& dag, std::int64_t from, std::int64_t to) const override;

  NodeIndex array() const noexcept { return array_; }
  std::int32_t rowOffset() const noexcept { return rowOffset_; }
  std::int32_t columnOffset() const noexcept { return columnOffset_; }
  std::int32_t endOffset() const noexcept { return endOffset_; }

private:
  NodeIndex array_;
  std::int32_t rowOffset_;
  std::int32_t columnOffset_;
  std::int32_t endOffset_;
};

class ColocatedDistanceElement final : public DistanceElement {
public:
  ColocatedDistanceElement(std::uint32_t size, std::uint32_t mode, NodeIndex array, NodeIndex locations,
                           std::int32_t rowOffset, std::int32_t columnOffset, std::int32_t endOffset);
  bool equals(const KernelDag& kernel, const DistanceElement& other) const override;
  bool involvesExternalFunctions(const KernelDag& /*kernel*/) const override { return false; }
  std::uint32_t evaluationCost() const override { return 1; }
  bool isPrecomputed() const override { return true; }
  std::uint32_t kind() const override { return kColocated; }
  double computeEndValue(Dag& dag, std::int64_t item) const override;
  double computeValue(Dag& dag, std::int64_t from, std::int64_t to) const override;

  NodeIndex array() const noexcept { return array_; }
  NodeIndex locations() const noexcept { return locations_; }

private:
  NodeIndex array_;
  NodeIndex locations_;
  std::int32_t rowOffset_;
  std::int32_t columnOffset_;
  std::int32_t endOffset_;
};

// Which value a parameter of a sub-DAG element's function receives.
struct SubDagBinding {
  enum Selector : std::uint32_t { kFrom = 0, kTo = 1, kOne = 2 };
  std::uint32_t selector = kFrom;
  std::uint32_t parameter = 0;
  bool operator==(const SubDagBinding&) const = default;
};

class SubDagDistanceElement final : public DistanceElement {
public:
  // `function` is owned by the registry or the kernel model and must
  // outlive the element.
  SubDagDistanceElement(std::uint32_t size, std::uint32_t mode, const SubDagFunctionDefinition* function,
                        std::vector<SubDagBinding> bindings);
  bool equals(const KernelDag& kernel, const DistanceElement& other) const override;
  bool involvesExternalFunctions(const KernelDag& kernel) const override;
  std::uint32_t evaluationCost() const override;
  bool isPrecomputed() const override { return isCacheComplete(); }
  std::uint32_t kind() const override { return kSubDag; }
  double computeEndValue(Dag& dag, std::int64_t item) const override;
  double computeValue(Dag& dag, std::int64_t from, std::int64_t to) const override;

  const SubDagFunctionDefinition* function() const noexcept { return function_; }
  const std::vector<SubDagBinding>& bindings() const noexcept { return bindings_; }

private:
  // The structural signature of the function, computed on first use
  // (equality is asked at set-up only, on one thread).
  const std::vector<std::uint64_t>& signature(const KernelDag& kernel) const;

  const SubDagFunctionDefinition* function_;
  std::vector<SubDagBinding> bindings_;
  mutable std::vector<std::uint64_t> signature_;
  mutable bool signatureReady_ = false;
};

}  // namespace vorlan
