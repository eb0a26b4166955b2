// Which constraints forbid two intervals to overlap in time. One index per
// constraint that can forbid overlaps (disjunctive, disjoint-group, state,
// positive interval cumul, and the model's disjunction network) maps the
// model index of every interval present when the index is built to its
// position in the constraint; each interval keeps the sorted ids of the
// indices that hold it, so two intervals compare only through the indices
// they share. Built for one run of a global reasoning pass and thrown away
// after it.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vorlan {

class SDisjNet;
class SDisjointCt;
class SDisjointGroupCt;
class SFunctionPositiveIntervalCumulExpr;
class SIntervalVar;
class SModel;
class SStateCt;

class SCtOverlapIndex {
 public:
  static constexpr std::uint32_t kNoPosition = 0xFFFFFFFFu;

  virtual ~SCtOverlapIndex() = default;
  // False when the constraint forbids a and b to overlap.
  virtual bool canOverlap(const SIntervalVar& a, const SIntervalVar& b) const = 0;

  std::uint32_t positionOf(std::uint32_t modelIndex) const;
  // The model indices held, in the map's order.
  std::vector<std::uint32_t> intervals() const;

  std::unordered_map<std::uint32_t, std::uint32_t> positions;
};

class SCtOverlapIndexManager {
 public:
  // Intervals never overlap on a disjunctive resource.
  class SDisjointCtOverlapIndex final : public SCtOverlapIndex {
   public:
    bool canOverlap(const SIntervalVar& a, const SIntervalVar& b) const override;
  };
  // Different groups never overlap; one group may.
  class SDisjointGroupCtIndex final : public SCtOverlapIndex {
   public:
    explicit SDisjointGroupCtIndex(const SDisjointGroupCt* ct) : constraint(ct) {}
    bool canOverlap(const SIntervalVar& a, const SIntervalVar& b) const override;
    const SDisjointGroupCt* constraint;
  };
  // Entries that cannot share a state never overlap.
  class SStateCtOverlapIndex final : public SCtOverlapIndex {
   public:
    explicit SStateCtOverlapIndex(const SStateCt* ct) : constraint(ct) {}
    bool canOverlap(const SIntervalVar& a, const SIntervalVar& b) const override;
    const SStateCt* constraint;
  };
  // Two operands overlap only when the function's highest allowed level
  // over their hull holds both minimum heights.
  class SIntervalCumulCtOverlapIndex final : public SCtOverlapIndex {
   public:
    explicit SIntervalCumulCtOverlapIndex(const SFunctionPositiveIntervalCumulExpr* e) : constraint(e) {}
    bool canOverlap(const SIntervalVar& a, const SIntervalVar& b) const override;
    const SFunctionPositiveIntervalCumulExpr* constraint;
  };
  // Two intervals linked by a pair of the disjunction network never overlap.
  class SPairwiseDisjointCtOverlapIndex final : public SCtOverlapIndex {
   public:
    explicit SPairwiseDisjointCtOverlapIndex(const SDisjNet* net) : network(net) {}
    bool canOverlap(const SIntervalVar& a, const SIntervalVar& b) const override;
    const SDisjNet* network;
  };

  // Builds every index over the model as it stands.
  void build(SModel& model);
  // The model indices of the intervals held by some index, ascending.
  std::vector<std::uint32_t> indexedIntervals() const;
  // Whether some index both intervals share forbids them to overlap.
  bool forbidsOverlap(const SIntervalVar& a, const SIntervalVar& b) const;

  SModel* model = nullptr;
  std::vector<std::vector<std::uint32_t>> idsByInterval;
  std::vector<std::unique_ptr<SCtOverlapIndex>> indices;

 private:
  void add(std::unique_ptr<SCtOverlapIndex> index, const std::vector<SIntervalVar*>& intervals);
};

}  // namespace vorlan
