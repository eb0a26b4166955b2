// The five packing targeters of a task: each appends at most one (utility,
// collection index) pair to the packing structure's target list and says
// whether it did. Built with the packing structure, after it.
#pragma once

#include <cstdint>

namespace vorlan {

class AbstractCollectionPackingUtils;
class PackingTargetList;

class CollectionPackingTargeter {
public:
  explicit CollectionPackingTargeter(PackingTargetList& targets) : targets_(&targets) {}
  virtual ~CollectionPackingTargeter();
  virtual bool addTarget(AbstractCollectionPackingUtils& utils) = 0;
  virtual bool addRelatedTarget(AbstractCollectionPackingUtils& utils, std::uint32_t index) = 0;
  virtual bool addTargetAgain(AbstractCollectionPackingUtils& utils) { return addTarget(utils); }

protected:
  PackingTargetList& targets() const noexcept { return *targets_; }

private:
  PackingTargetList* targets_;
};

// A uniformly drawn collection; related: one the candidate picker relates.
class RandomPackingTargeter final : public CollectionPackingTargeter {
public:
  using CollectionPackingTargeter::CollectionPackingTargeter;
  bool addTarget(AbstractCollectionPackingUtils& utils) override;
  bool addRelatedTarget(AbstractCollectionPackingUtils& utils, std::uint32_t index) override;
};

// A uniformly drawn non-empty collection; related: a non-empty related one.
class NonEmptyPackingTargeter final : public CollectionPackingTargeter {
public:
  using CollectionPackingTargeter::CollectionPackingTargeter;
  bool addTarget(AbstractCollectionPackingUtils& utils) override;
  bool addRelatedTarget(AbstractCollectionPackingUtils& utils, std::uint32_t index) override;
};

// The least loaded non-empty collection (related: the same).
class SmallestNonEmptyPackingTargeter final : public CollectionPackingTargeter {
public:
  using CollectionPackingTargeter::CollectionPackingTargeter;
  bool addTarget(AbstractCollectionPackingUtils& utils) override;
  bool addRelatedTarget(AbstractCollectionPackingUtils& utils, std::uint32_t index) override;
};

// The most loaded collection (related: the same).
class BiggestPackingTargeter final : public CollectionPackingTargeter {
public:
  using CollectionPackingTargeter::CollectionPackingTargeter;
  bool addTarget(AbstractCollectionPackingUtils& utils) override;
  bool addRelatedTarget(AbstractCollectionPackingUtils& utils, std::uint32_t index) override;
};

// One of the k most loaded non-empty collections; related: a big neighbour
// of the given one in its family.
class BigNonEmptyPackingTargeter final : public CollectionPackingTargeter {
public:
  static constexpr std::int32_t kDefaultK = 5;
  using CollectionPackingTargeter::CollectionPackingTargeter;
  bool addTarget(AbstractCollectionPackingUtils& utils) override;
  bool addRelatedTarget(AbstractCollectionPackingUtils& utils, std::uint32_t index) override;

private:
  std::int32_t k_ = kDefaultK;
};

}  // namespace vorlan
