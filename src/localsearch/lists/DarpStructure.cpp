#include "localsearch/lists/DarpStructure.h"

#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/NodeListVar.h"
#include "localsearch/lists/ListMoveStructure.h"

namespace vorlan {

std::uint32_t DarpRouteView::size() const noexcept {
  return list_ != nullptr ? list_->tentativeLength() : static_cast<std::uint32_t>(values_.size());
}

std::int64_t DarpRouteView::operator[](std::uint32_t i) const noexcept {
  if (list_ != nullptr) return static_cast<std::int64_t>(list_->tentativeElementAt(i));
  return values_[i];
}

std::uint32_t CrossedRoute::size() const noexcept {
  const std::uint32_t tailSize = tail.size() > firstTail ? tail.size() - firstTail : 0;
  return static_cast<std::uint32_t>(lastHead + 1) + tailSize;
}

std::int64_t CrossedRoute::operator[](std::uint32_t i) const noexcept {
  const auto headSize = static_cast<std::uint32_t>(lastHead + 1);
  return i < headSize ? head[i] : tail[firstTail + (i - headSize)];
}

DarpStructure::DarpStructure(ListMoveStructure& owner)
    : dag_(&owner.dag()), owner_(&owner), data_(&owner.routing().darpData()) {}

bool DarpStructure::empty() const noexcept { return data_->empty(); }

void DarpStructure::beforeCommit(Dag& /*dag*/) {}

void DarpStructure::afterCommit(Dag& /*dag*/) {}

std::uint32_t DarpStructure::routeIndex(NodeIndex route) const {
  return dag_->kernel().category(KernelCategory::ListDecisions).indexOf(route);
}

bool DarpStructure::isDirty(NodeIndex /*route*/) const { return true; }

void DarpStructure::refreshRoute(NodeIndex /*route*/) {}

void DarpStructure::refreshIfDirty(NodeIndex route) {
  if (isDirty(route)) refreshRoute(route);
}

void DarpStructure::refreshDirtyRoutes() {}

double DarpStructure::forwardTimeOf(std::int64_t /*v*/) const noexcept { return 0.0; }

double DarpStructure::loadOf(std::int64_t /*v*/) const noexcept { return 0.0; }

double DarpStructure::backwardTimeOf(std::int64_t /*v*/) const noexcept { return 0.0; }

bool DarpStructure::checkRoute(const Dag& /*dag*/, std::span<const std::int64_t> /*sequence*/) { return false; }

bool DarpStructure::checkRoute(const Dag& /*dag*/, const DarpRouteView& /*sequence*/) { return false; }

bool DarpStructure::checkCrossedCapacity(const CrossedRoute& /*route*/) const { return false; }

bool DarpStructure::checkCrossedRoute(const Dag& /*dag*/, const CrossedRoute& /*route*/) { return false; }

DarpInsertion DarpPairInsertion::findBest(NodeIndex /*route*/, std::int64_t /*pickup*/, std::int64_t /*delivery*/,
                                          double /*bound*/) {
  return {};
}

DarpInsertion DarpPairInsertion::findBest(NodeIndex /*route*/, const DarpRouteView& /*values*/,
                                          std::int64_t /*pickup*/, std::int64_t /*delivery*/, double /*bound*/) {
  return {};
}

void DarpPairInsertion::buildSequence(std::uint32_t /*i*/, std::uint32_t /*k*/) {}

}  // namespace vorlan
