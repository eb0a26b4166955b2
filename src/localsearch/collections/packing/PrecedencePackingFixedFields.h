// Precedence packing: a family of collection decisions that play the role
// of consecutive periods, and precedences between the values (blocks) they
// receive, find(F, a) <= find(F, b): block a is placed in a collection no
// later in the family than the one holding block b. Open-pit and
// production scheduling models are written this way.
//
// PrecedencePackingFamily is one detected family (PrecedencePackingDetector
// fills its blocks, precedences and allocation costs); the fixed fields
// hold the families of a solve and derive from each the graph measures the
// moves use as priorities: the level of every block in the precedence
// graph, whether it is acyclic, the number of arcs, the degree and, with
// allocation costs, an attributed value per block. Built once per solve by
// the environment, read-only afterwards; the collection structure record
// points at it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace vorlan {

class KernelDag;

struct PrecedencePackingFamily {
  std::int32_t familyNode = -1;  // the collection-family node
  std::uint32_t n = 0;           // blocks 0 .. n - 1
  // For each block b, the blocks a of the precedences "a before b", in
  // order of recording, duplicates kept; successors the other way round.
  std::vector<std::vector<std::uint32_t>> predecessors;
  std::vector<std::vector<std::uint32_t>> successors;
  std::vector<double> costs;  // allocation cost of each block; empty: none
  bool maximize = false;      // direction of the cost term
  std::int32_t modelType = 0;  // 0 partition, 1 disjoint
  std::int32_t dummySet = 0;   // position of the collection of unplaced blocks, -1 for none
  bool acyclic = false;
  std::uint32_t nbArcs = 0;
  std::vector<double> level;       // longest-path level (empty when cyclic)
  std::vector<double> degree;      // forward degree of each block
  std::vector<double> attributed;  // with costs only

  static constexpr std::int32_t kPartition = 0;
  static constexpr std::int32_t kDisjoint = 1;

  // The lists a placement from the first period on walks forward
  // (successors; predecessors for a disjoint family) and backward.
  const std::vector<std::vector<std::uint32_t>>& forward() const noexcept {
    return modelType == kDisjoint ? predecessors : successors;
  }
  const std::vector<std::vector<std::uint32_t>>& backward() const noexcept {
    return modelType == kDisjoint ? successors : predecessors;
  }
};

class PrecedencePackingFixedFields {
public:
  PrecedencePackingFixedFields() = default;

  // Stores the kernel model and the families (copied), then measures every
  // family's precedence graph.
  void reset(const KernelDag& kernel, const std::vector<PrecedencePackingFamily>& families);

  // "cmaNbPrecsMax" (a negative value stored as 0) and "cmaRule" (1, 2 or 3
  // kept, anything else 0).
  void setCmaParameters(std::int64_t nbPrecsMax, std::int64_t rule) noexcept;
  std::uint32_t cmaNbPrecsMax() const noexcept { return cmaNbPrecsMax_; }
  std::int32_t cmaRule() const noexcept { return cmaRule_; }

  bool empty() const noexcept { return families_.empty(); }
  const std::vector<PrecedencePackingFamily>& families() const noexcept { return families_; }
  // Whether the node is a detected family.
  bool isFamily(std::uint32_t familyNode) const noexcept { return familyIndex_.count(familyNode) != 0; }

  // The lookups by family node throw std::out_of_range("invalid map<K, T>
  // key") when the node is not a family.
  const PrecedencePackingFamily& family(std::uint32_t familyNode) const;
  bool hasAllocationCosts(std::uint32_t familyNode) const { return !family(familyNode).costs.empty(); }
  // Partition without a dummy set: every block goes to a real collection.
  bool isStrictPartition(std::uint32_t familyNode) const;
  const std::vector<double>& attributedValues(std::uint32_t familyNode) const {
    return family(familyNode).attributed;
  }
  const KernelDag* kernel() const noexcept { return kernel_; }

  // Levels by a Kahn pass over the forward lists; acyclic when every block
  // was reached, the levels emptied otherwise.
  static void computeLevels(PrecedencePackingFamily& family);
  // Levels, arc count, degrees and attributed values of one family.
  static void measure(PrecedencePackingFamily& family);

private:
  const KernelDag* kernel_ = nullptr;
  std::map<std::uint32_t, std::uint32_t> familyIndex_;
  std::vector<PrecedencePackingFamily> families_;
  std::uint32_t cmaNbPrecsMax_ = 200000;
  std::int32_t cmaRule_ = 0;
};

}  // namespace vorlan
