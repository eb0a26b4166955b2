#include "localsearch/collections/values/FamilyValueGroups.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "localsearch/kernel/dag/NodeClassification.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace family_value_groups_detail {

// The link state of one value: per family position its class root and,
// for a root, its class's tail; the positions where it is a root; its
// successors with the positions on which each follows it, or the one
// successor that follows it on every family.
struct LinkNode {
  std::map<std::uint32_t, std::uint32_t> root;
  std::map<std::uint32_t, std::uint32_t> tail;
  std::set<std::uint32_t> rootSet;
  std::map<std::uint32_t, std::set<std::uint32_t>> successors;
  std::optional<std::uint32_t> unconditional;
};

class Linker {
public:
  explicit Linker(std::uint32_t nbFamilies) : nbFamilies_(nbFamilies) {}

  void link(std::uint32_t a, std::uint32_t b, std::uint32_t p) {
    nodes_[a];
    nodes_[b];
    const std::optional<std::uint32_t> ra = rootOf(a, p);
    const std::optional<std::uint32_t> rb = rootOf(b, p);
    if (ra && rb) {
      if (*ra == *rb) return;
      // b's class goes behind a's class.
      LinkNode& rootA = nodes_[*ra];
      LinkNode& rootB = nodes_[*rb];
      const std::uint32_t tailA = tailOf(*ra, p);
      const auto tailB = rootB.tail.find(p);
      const std::uint32_t newTail = tailB != rootB.tail.end() ? tailB->second : b;
      addSuccessor(tailA, *rb, p);
      rootA.tail[p] = newTail;
      rootB.tail.erase(p);
      rootB.root[p] = *ra;
      rootB.rootSet.erase(p);
      return;
    }
    if (rb) {
      insert(a, b, p);
    } else {
      insert(b, a, p);
    }
  }

  // The chains from the root `value`, one group per set of families that
  // follows it.
  void extract(std::uint32_t value, std::vector<FamilyValueGroup>& out) {
    LinkNode& root = nodes_[value];
    while (!root.rootSet.empty()) {
      const std::uint32_t p0 = *root.rootSet.begin();
      std::set<std::uint32_t> families = root.rootSet;
      std::vector<std::uint32_t> values{value};
      const auto tail = root.tail.find(p0);
      std::uint32_t at = value;
      // A chain visits each value once; the bound stops a malformed one.
      for (std::size_t steps = 0; tail != root.tail.end() && at != tail->second && steps < nodes_.size(); ++steps) {
        const LinkNode& node = nodes_[at];
        std::optional<std::uint32_t> next = node.unconditional;
        if (!next) {
          for (const auto& [successor, on] : node.successors) {
            if (on.count(p0) == 0) continue;
            next = successor;
            std::set<std::uint32_t> kept;
            std::set_intersection(families.begin(), families.end(), on.begin(), on.end(),
                                  std::inserter(kept, kept.begin()));
            families = std::move(kept);
            break;
          }
        }
        if (!next) break;
        at = *next;
        values.push_back(at);
      }
      if (values.size() >= 2) {
        FamilyValueGroup group;
        group.values = std::move(values);
        if (families.size() != nbFamilies_) group.families.assign(families.begin(), families.end());
        out.push_back(std::move(group));
      }
      for (const std::uint32_t p : families) root.rootSet.erase(p);
      // p0 is always in the kept families; this guards the loop all the same.
      root.rootSet.erase(p0);
    }
  }

  std::vector<std::uint32_t> values() const {
    std::vector<std::uint32_t> out;
    for (const auto& entry : nodes_) out.push_back(entry.first);
    return out;
  }

private:
  // The class root of the value on p, following the roots of joined classes.
  std::optional<std::uint32_t> rootOf(std::uint32_t value, std::uint32_t p) {
    std::uint32_t at = value;
    for (std::size_t steps = 0; steps <= nodes_.size(); ++steps) {
      const LinkNode& node = nodes_[at];
      const auto r = node.root.find(p);
      if (r == node.root.end()) return at == value ? std::nullopt : std::optional<std::uint32_t>(at);
      if (r->second == at) return at;
      at = r->second;
    }
    return at;
  }

  std::uint32_t tailOf(std::uint32_t root, std::uint32_t p) {
    const LinkNode& node = nodes_[root];
    const auto t = node.tail.find(p);
    return t != node.tail.end() ? t->second : root;
  }

  void addSuccessor(std::uint32_t from, std::uint32_t to, std::uint32_t p) {
    LinkNode& node = nodes_[from];
    if (node.unconditional == to) return;
    std::set<std::uint32_t>& on = node.successors[to];
    on.insert(p);
    if (on.size() == nbFamilies_) {
      node.successors.clear();
      node.unconditional = to;
    }
  }

  // x joins the class of n on p (n becomes a root when in no class).
  void insert(std::uint32_t x, std::uint32_t n, std::uint32_t p) {
    std::optional<std::uint32_t> r = rootOf(n, p);
    if (!r) {
      LinkNode& node = nodes_[n];
      node.root[p] = n;
      node.rootSet.insert(p);
      r = n;
    }
    addSuccessor(tailOf(*r, p), x, p);
    nodes_[*r].tail[p] = x;
    nodes_[x].root[p] = *r;
  }

  std::uint32_t nbFamilies_;
  std::map<std::uint32_t, LinkNode> nodes_;
};

}  // namespace family_value_groups_detail

void buildFamilyValueGroups(std::span<const ValueRelation> relations, const KernelDag& kernel,
                            std::vector<FamilyValueGroup>& out) {
  namespace d = family_value_groups_detail;
  const NodeCategory& families = kernel.category(KernelCategory::CollectionFamilies);
  d::Linker linker(families.count());
  const auto usable = [](std::int64_t v) { return v >= 0 && v <= std::int64_t{0xFFFFFFFF}; };
  for (const ValueRelation& r : relations) {
    if (r.type != 2 || r.scope != 0 || r.node >= kernel.nbNodes) continue;
    if (kernel.kind[r.node] != kind::kCollectionFamily) continue;
    if (!usable(r.lowValue) || !usable(r.highValue)) continue;
    const std::uint32_t p = families.indexOf(r.node);
    if (p >= families.count()) continue;
    linker.link(static_cast<std::uint32_t>(r.lowValue), static_cast<std::uint32_t>(r.highValue), p);
  }
  for (const std::uint32_t v : linker.values()) linker.extract(v, out);
}

}  // namespace vorlan
