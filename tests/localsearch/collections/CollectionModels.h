// Collection models for the tests of the collection structure record, the
// slots, the candidate picker, the set moves and the repartitioner: k set
// (or list) decisions over the values 0 .. n - 1, an optional count node
// per collection with its bounds, collection families over them, each with
// a partition, disjoint or cover node above it (or none), and a search
// context over the finalised kernel model.
//
// Node layout, in this order: the collections 0 .. k - 1; the count nodes
// (collection order; a count whose bounds are narrower than [0, n] is a
// checked constraint, as the conversion leaves a size constraint); per
// family its collection_family node, then its partition, disjoint or cover
// node (a checked constraint); the constant 0; per count a non-emptiness
// test; the objective. The objective, minimised, is the number of
// non-empty counted collections (0 when no collection is counted).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/KernelRows.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_collections {

enum class Tie { None, Partition, Disjoint, Cover };

inline const char* tieName(Tie t) {
  switch (t) {
    case Tie::None: return "family";
    case Tie::Partition: return "partition";
    case Tie::Disjoint: return "disjoint";
    case Tie::Cover: return "cover";
  }
  return "?";
}

struct CollectionSpec {
  bool list = false;
  // Bounds [lo, hi] of the collection's count node; none: no count node.
  std::optional<std::pair<double, double>> count;
  std::vector<std::int64_t> needed;     // values the descriptor says it holds
  std::vector<std::int64_t> forbidden;  // values the descriptor says it lacks
};

struct FamilySpec {
  std::vector<std::uint32_t> members;  // collection indices, in operand order
  Tie tie = Tie::Partition;
};

struct CollectionModel {
  std::uint32_t nbValues = 0;
  std::vector<CollectionSpec> collections;
  std::vector<FamilySpec> families;
  // A content per collection meeting every constraint (empty when none is
  // known): the generator's feasible start.
  std::vector<std::vector<std::int64_t>> feasible;

  std::uint32_t nbCollections() const { return static_cast<std::uint32_t>(collections.size()); }

  std::string describe() const {
    std::ostringstream os;
    os << nbCollections() << " collections over " << nbValues << " values\n";
    for (std::size_t i = 0; i < collections.size(); ++i) {
      const CollectionSpec& c = collections[i];
      os << "  c" << i << (c.list ? " list" : " set");
      if (c.count) os << " count [" << c.count->first << ", " << c.count->second << "]";
      if (!c.needed.empty()) os << " needed" << listText(c.needed);
      if (!c.forbidden.empty()) os << " forbidden" << listText(c.forbidden);
      if (i < feasible.size()) os << " start " << listText(feasible[i]);
      os << "\n";
    }
    for (const FamilySpec& f : families) {
      os << "  " << tieName(f.tie) << " over";
      for (std::uint32_t m : f.members) os << " c" << m;
      os << "\n";
    }
    return os.str();
  }
  friend std::ostream& operator<<(std::ostream& os, const CollectionModel& m) { return os << m.describe(); }

  static std::string listText(const std::vector<std::int64_t>& values) {
    std::ostringstream os;
    os << "{";
    for (std::size_t i = 0; i < values.size(); ++i) os << (i ? ", " : "") << values[i];
    os << "}";
    return os.str();
  }
};

// k collections over n values tied by one family with the given tie; each
// collection counted with bounds `count` when given.
inline CollectionModel tiedModel(std::uint32_t k, std::uint32_t n, Tie tie,
                                 std::optional<std::pair<double, double>> count = std::nullopt, bool lists = false) {
  CollectionModel m;
  m.nbValues = n;
  FamilySpec f;
  f.tie = tie;
  for (std::uint32_t i = 0; i < k; ++i) {
    CollectionSpec c;
    c.list = lists;
    c.count = count;
    m.collections.push_back(c);
    f.members.push_back(i);
  }
  m.families.push_back(f);
  return m;
}

// A random partition model: 5 to 60 values, 2 to 12 sets, each set counted
// with probability 3/4, a counted set of fixed size with probability 1/2
// (its size the one it has in a random partition drawn first), else with
// bounds [0, n]; that partition is the model's feasible start. Rng: any
// generator with operator() returning an unsigned integer.
template <class Rng>
CollectionModel randomPartitionModel(Rng& rng, std::uint32_t minValues = 5, std::uint32_t maxValues = 60,
                                     std::uint32_t minSets = 2, std::uint32_t maxSets = 12) {
  const auto draw = [&](std::uint32_t lo, std::uint32_t hi) {
    return lo + static_cast<std::uint32_t>(rng() % (hi - lo + 1));
  };
  const std::uint32_t n = draw(minValues, maxValues);
  const std::uint32_t k = draw(minSets, maxSets);
  CollectionModel m = tiedModel(k, n, Tie::Partition);
  m.feasible.assign(k, {});
  for (std::uint32_t v = 0; v < n; ++v) m.feasible[rng() % k].push_back(v);
  for (std::uint32_t i = 0; i < k; ++i) {
    if (rng() % 4 == 0) continue;
    const double size = static_cast<double>(m.feasible[i].size());
    m.collections[i].count = rng() % 2 == 0 ? std::make_pair(size, size) : std::make_pair(0.0, double(n));
  }
  return m;
}

// The kernel model of a collection model and a search context over it.
class CollectionContext {
public:
  explicit CollectionContext(CollectionModel model) : model_(std::move(model)) {
    KernelDagBuilder b;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const auto add = [&](NodeKind k, std::uint8_t type, double lo, double hi, std::vector<NodeIndex> children,
                         std::unique_ptr<NodeStructure> structure, bool constraint, double constant = 0) {
      return testing_kernel::appendKernelRow(
          b, {k, type, lo, hi, std::move(children), {}, constant, std::move(structure), constraint});
    };
    const std::uint32_t n = model_.nbValues;
    const auto nd = static_cast<double>(n);
    for (std::uint32_t i = 0; i < model_.nbCollections(); ++i) {
      const CollectionSpec& c = model_.collections[i];
      std::unique_ptr<NodeCollectionStructure> s;
      if (c.list) {
        s = std::make_unique<NodeListStructure>();
      } else {
        s = std::make_unique<NodeSetStructure>();
      }
      s->node = i;
      s->domainSize = n;
      s->minSize = c.count ? static_cast<std::int64_t>(std::max(0.0, c.count->first)) : 0;
      s->maxSize = c.count ? static_cast<std::int64_t>(std::min(nd, c.count->second)) : n;
      s->neededValues = c.needed;
      s->forbiddenValues = c.forbidden;
      collections_.push_back(add(c.list ? kind::kList : kind::kSet, KernelDag::kIntegerType, 0, 0, {},
                                 std::move(s), false));
    }
    counts_.assign(model_.nbCollections(), -1);
    for (std::uint32_t i = 0; i < model_.nbCollections(); ++i) {
      const CollectionSpec& c = model_.collections[i];
      if (!c.count) continue;
      const bool restricted = c.count->first > 0 || c.count->second < nd;
      counts_[i] = static_cast<std::int32_t>(add(kind::kCount, KernelDag::kIntegerType, c.count->first,
                                                 c.count->second, {collections_[i]}, nullptr, restricted));
    }
    for (const FamilySpec& f : model_.families) {
      auto s = std::make_unique<NodeCollectionFamilyStructure>();
      const auto k = static_cast<double>(f.members.size());
      switch (f.tie) {
        case Tie::None: s->globalOccurrence = {0, k}; break;
        case Tie::Partition: s->globalOccurrence = {1, 1}; break;
        case Tie::Disjoint: s->globalOccurrence = {0, 1}; break;
        case Tie::Cover: s->globalOccurrence = {1, k}; break;
      }
      s->nbValues = n;
      double total = 0;
      std::vector<NodeIndex> members;
      for (std::uint32_t m : f.members) {
        members.push_back(collections_[m]);
        if (model_.collections[m].count) total += std::max(0.0, model_.collections[m].count->first);
      }
      s->minTotalSize = static_cast<std::int32_t>(total);
      s->node = static_cast<NodeIndex>(b.kinds.size());
      const NodeIndex family = add(kind::kCollectionFamily, KernelDag::kIntegerType, 0, 0, members, std::move(s),
                                   false);
      families_.push_back(family);
      NodeIndex tie = family;
      if (f.tie != Tie::None) {
        const NodeKind k2 = f.tie == Tie::Partition ? kind::kPartition
                            : f.tie == Tie::Disjoint ? kind::kDisjoint
                                                     : kind::kCover;
        tie = add(k2, KernelDag::kBooleanType, 1, 1, {family}, nullptr, true);
      }
      ties_.push_back(tie);
    }
    const NodeIndex zero = add(kind::kConstant, KernelDag::kIntegerType, 0, 0, {}, nullptr, false, 0);
    std::vector<NodeIndex> nonEmpty{zero};
    for (std::uint32_t i = 0; i < model_.nbCollections(); ++i) {
      if (counts_[i] < 0) continue;
      nonEmpty.push_back(add(kind::kGt, KernelDag::kBooleanType, 0, 1,
                             {static_cast<NodeIndex>(counts_[i]), zero}, nullptr, false));
    }
    objective_ = add(kind::kSum, KernelDag::kIntegerType, -kInf, kInf, nonEmpty, nullptr, false);
    b.objectives = {objective_};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
    kernel_ = std::make_unique<KernelDag>(std::move(b));
    dag_ = std::make_unique<Dag>(*kernel_, nullptr, DagSettings{});
  }

  const CollectionModel& model() const { return model_; }
  const KernelDag& kernel() const { return *kernel_; }
  // For the set-ups that point the model at structures they build.
  KernelDag& kernel() { return *kernel_; }
  Dag& dag() { return *dag_; }
  const Dag& dag() const { return *dag_; }
  std::uint32_t nbCollections() const { return model_.nbCollections(); }

  // Node ids.
  NodeIndex collection(std::uint32_t i) const { return collections_[i]; }
  // -1 when the collection has no count node.
  std::int32_t count(std::uint32_t i) const { return counts_[i]; }
  NodeIndex family(std::uint32_t f) const { return families_[f]; }
  // The partition, disjoint or cover node of a family; the family node
  // itself when it has none.
  NodeIndex tie(std::uint32_t f) const { return ties_[f]; }
  NodeIndex objective() const { return objective_; }

  NodeSetVar& set(std::uint32_t i) const { return static_cast<NodeSetVar&>(dag_->handler(collections_[i])); }
  NodeListVar& list(std::uint32_t i) const { return static_cast<NodeListVar&>(dag_->handler(collections_[i])); }

  // Writes the contents tentatively (a set's members, a list's elements in
  // order); collections beyond the given rows are left as they are.
  void write(const std::vector<std::vector<std::int64_t>>& contents) {
    for (std::uint32_t i = 0; i < contents.size() && i < nbCollections(); ++i) {
      const NodeIndex c = collections_[i];
      if (model_.collections[i].list) {
        dag_->clearList(c);
        for (std::int64_t v : contents[i]) dag_->appendListElement(c, static_cast<double>(v));
      } else {
        dag_->clearSet(c);
        for (std::int64_t v : contents[i]) dag_->addSetElement(c, static_cast<double>(v));
      }
    }
  }
  // Writes the contents, evaluates them and commits.
  void assign(const std::vector<std::vector<std::int64_t>>& contents) {
    write(contents);
    dag_->evaluateUpToLevel(EvaluationRequest{kernel_->nbPriorities, false});
    dag_->commit();
  }

  // The tentative content of collection i (a set's members ascending, a
  // list's elements in order).
  std::vector<std::int64_t> content(std::uint32_t i) const {
    std::vector<std::int64_t> out;
    if (model_.collections[i].list) {
      const NodeListVar& l = list(i);
      for (std::uint32_t p = 0; p < l.tentativeLength(); ++p) {
        out.push_back(static_cast<std::int64_t>(l.tentativeElementAt(p)));
      }
    } else {
      const NodeSetVar& s = set(i);
      for (std::uint32_t v = 0; v < model_.nbValues; ++v) {
        if (s.isTentativeMember(v)) out.push_back(v);
      }
    }
    return out;
  }
  std::vector<std::vector<std::int64_t>> contents() const {
    std::vector<std::vector<std::int64_t>> out;
    for (std::uint32_t i = 0; i < nbCollections(); ++i) out.push_back(content(i));
    return out;
  }

  // Recomputed from the contents: every tie holds (partition: each value in
  // exactly one member; disjoint: at most one; cover: at least one) and
  // every checked size lies in its bounds.
  bool feasibleByRecount() const {
    const std::vector<std::vector<std::int64_t>> c = contents();
    for (const FamilySpec& f : model_.families) {
      std::vector<std::uint32_t> seen(model_.nbValues, 0);
      for (std::uint32_t m : f.members) {
        for (std::int64_t v : c[m]) ++seen[static_cast<std::size_t>(v)];
      }
      for (std::uint32_t s : seen) {
        if (f.tie == Tie::Partition && s != 1) return false;
        if (f.tie == Tie::Disjoint && s > 1) return false;
        if (f.tie == Tie::Cover && s < 1) return false;
      }
    }
    for (std::uint32_t i = 0; i < nbCollections(); ++i) {
      if (!model_.collections[i].count) continue;
      const auto size = static_cast<double>(c[i].size());
      if (size < model_.collections[i].count->first || size > model_.collections[i].count->second) return false;
    }
    return true;
  }

private:
  CollectionModel model_;
  std::unique_ptr<KernelDag> kernel_;
  std::unique_ptr<Dag> dag_;
  std::vector<NodeIndex> collections_;
  std::vector<std::int32_t> counts_;
  std::vector<NodeIndex> families_;
  std::vector<NodeIndex> ties_;
  NodeIndex objective_ = 0;
};

}  // namespace vorlan::testing_collections
