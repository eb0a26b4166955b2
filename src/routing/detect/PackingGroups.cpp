// Item groups: the items that find(F, i) == find(F, j) constraints force
// into one bin are merged, and every later step counts, weighs and prices
// the groups instead of the items.
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/UnionFind.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/routing/RoutingStructureRules.h"
#include "routing/detect/PackingDetector.h"

namespace vorlan {

void PackingDetector::groupItems() {
  std::vector<CustomerPairMatch> pairs;
  {
    PMatcher matcher(*dag_);
    addFamilyPairRule(matcher, pairs, 1);
    matcher.matchAll();
  }
  for (PackingCandidate& c : candidates_) {
    const std::uint32_t n = c.nbItems;
    UnionFind components(n);
    for (const CustomerPairMatch& p : pairs) {
      if (p.collection != c.family) continue;
      // A number that names no item joins nothing.
      if (p.first < 0 || p.second < 0 || p.first >= n || p.second >= n) continue;
      components.unite(static_cast<std::uint32_t>(p.first), static_cast<std::uint32_t>(p.second));
    }
    // Groups in the order their first item comes.
    std::unordered_map<std::uint32_t, std::uint32_t> groupOfRoot;
    c.itemGroups.clear();
    c.groupOfItem.clear();
    c.itemsOfGroup.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t root = components.find(i);
      const auto [it, inserted] = groupOfRoot.try_emplace(root, static_cast<std::uint32_t>(c.itemGroups.size()));
      if (inserted) c.itemGroups.emplace_back();
      c.itemGroups[it->second].push_back(i);
    }
    for (std::uint32_t g = 0; g < c.itemGroups.size(); ++g) {
      for (const std::uint32_t i : c.itemGroups[g]) c.groupOfItem.emplace(i, g);
      c.itemsOfGroup.emplace(g, c.itemGroups[g]);
    }
  }
}

}  // namespace vorlan
