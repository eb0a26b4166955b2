// What the preparation of the local search reads, off the presolve graph,
// about how the memberships and positions of values in set and list
// decisions are tied together:
//   - membership links: the membership of one value in one collection (or
//     collection family) implies, or is equivalent to, the membership of
//     another value in another one;
//   - value relations: two values of one collection or family are always
//     together, or one is placed before the other.
// The holder is filled by the relation rules (CollectionValueRelationRules.h)
// and read by the super-group and value-group detections. Node indices are
// those of the presolve graph, which the kernel model keeps.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/UnionFind.h"

namespace vorlan {

class PDag;

inline constexpr std::uint32_t kUnsetRelationNode = ~std::uint32_t{0};
// The undefined integer value: a relation naming it carries it on both sides.
inline constexpr std::int64_t kUndefinedRelationValue = std::numeric_limits<std::int64_t>::min();

struct MembershipLink {
  std::int64_t lowValue = 0;   // the smaller value
  std::int64_t highValue = 0;  // the larger value
  // 0: (lowValue in lowNode) implies (highValue in highNode); 1: the
  // converse; 2: the two memberships are equivalent.
  std::uint32_t type = 0;
  std::uint32_t lowNode = kUnsetRelationNode;   // list, set or collection_family
  std::uint32_t highNode = kUnsetRelationNode;

  friend bool operator==(const MembershipLink&, const MembershipLink&) = default;
};

struct ValueRelation {
  std::int64_t lowValue = 0;
  std::int64_t highValue = 0;
  // 0: lowValue placed before highValue; 1: highValue before lowValue;
  // 2: together (one is an element exactly when the other is); 3: as 0 and
  // together; 4: as 1 and together.
  std::uint32_t type = 0;
  std::uint32_t scope = 1;  // 1: node is a list or set; 0: a collection_family
  std::uint32_t node = kUnsetRelationNode;

  friend bool operator==(const ValueRelation&, const ValueRelation&) = default;
};

// An ordered pair of 32-bit values (first placed before second).
struct OrderedValuePair {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  friend bool operator==(const OrderedValuePair&, const OrderedValuePair&) = default;
};

struct OrderedValuePairHash {
  std::size_t operator()(const OrderedValuePair& p) const noexcept {
    return std::hash<std::uint64_t>()((std::uint64_t{p.first} << 32) | p.second);
  }
};

// Ordered maps that number their keys in order of first insertion.
template <class Key>
class InsertionIndex {
public:
  // The key's index, registering it with the next index when absent.
  std::uint32_t add(const Key& key) {
    const auto [it, inserted] = map_.emplace(key, static_cast<std::uint32_t>(map_.size()));
    (void)inserted;
    return it->second;
  }
  // The key's index, or kUnsetRelationNode when absent.
  std::uint32_t find(const Key& key) const {
    const auto it = map_.find(key);
    return it == map_.end() ? kUnsetRelationNode : it->second;
  }
  bool contains(const Key& key) const { return map_.count(key) != 0; }
  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(map_.size()); }
  const std::map<Key, std::uint32_t>& entries() const noexcept { return map_; }

private:
  std::map<Key, std::uint32_t> map_;
};

struct CollectionValueRelations {
  std::vector<MembershipLink> links;
  std::vector<ValueRelation> relations;
  PDag* dag = nullptr;
  InsertionIndex<std::uint32_t> valueIndex;       // a value's low 32 bits
  InsertionIndex<std::uint32_t> familyIndex;      // collection_family nodes
  InsertionIndex<std::uint32_t> collectionIndex;  // list and set nodes
  // Per covering family: per ordered pair, the lists whose constraints put
  // the first value before the second (repetitions kept).
  std::unordered_map<std::uint32_t, std::unordered_map<OrderedValuePair, std::vector<std::uint32_t>, OrderedValuePairHash>>
      familyOrders;
  // Per covering family: per ordered pair, the lists whose constraints make
  // holding the first value imply holding the second (repetitions kept).
  std::unordered_map<std::uint32_t,
                     std::unordered_map<OrderedValuePair, std::vector<std::uint32_t>, OrderedValuePairHash>>
      familyImplications;
  // Over value indices: entry i for the collection of index i, entry K + j
  // for the family of index j (K collections when the classes were built).
  std::vector<UnionFind> togetherClasses;
  // How many links, relations and per-family pairs the rules recorded, and
  // the constraint roots they recorded some from: the verbose log names
  // the constraints over values of a collection that none was read from.
  std::uint64_t recordCount = 0;
  std::unordered_set<std::uint32_t> readConstraints;
  std::uint32_t valueCount = 0;
  // K and the number of families when the classes were built: nodes that
  // were registered later have no classes (their indices would name
  // another node's entry).
  std::uint32_t classCollectionCount = 0;
  std::uint32_t classFamilyCount = 0;

  // Records (c1 in first) op (c2 in second); op is a comparison or `if`
  // kind. Not de-duplicated.
  void addMembershipLink(std::int64_t c1, std::int64_t c2, std::uint32_t firstNode, std::uint32_t secondNode,
                         std::uint8_t op);
  // Records a relation between c1 and c2 on `node` (eq: together; a
  // comparison: an order); with `expand`, node is a family and one relation
  // of scope 1 goes to each of its collections.
  void addValueRelation(std::int64_t c1, std::int64_t c2, std::uint32_t node, std::uint32_t scope, std::uint8_t op,
                        bool expand);
  // Writes the relation at `position` (relations already grown) and
  // registers its node.
  void appendValueRelation(std::size_t position, std::int64_t low, std::int64_t high, std::uint32_t scope,
                           std::uint32_t node, std::uint32_t type);
  // The entry of togetherClasses of a relation's node, or
  // kUnsetRelationNode when it has none.
  std::uint32_t classSetOf(const ValueRelation& r) const;
  // The same numbering over the current maps (collections, then families).
  std::uint32_t currentSetOf(const ValueRelation& r) const;
};

}  // namespace vorlan
