// Collection-family inference; see FamilyInference.h. The superset search
// costs one pass over the parent lists of the family's collections and a
// sort, and is memoized because the calculators ask for every node in
// every pass.
#include "presolve/propagation/FamilyInference.h"

#include <algorithm>
#include <limits>

#include "core/NumericConstants.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/propagation/RuleSupport.h"

namespace vorlan {

namespace {

using numeric_constants::kInf;

// The number of values of the family's universe; 0 without a data set.
std::int64_t familyUniverseSize(PNode family) {
  const auto* data = dynamic_cast<const DomainSizeDataSet*>(family.dataSet());
  return data == nullptr ? 0 : data->domainSize;
}

bool isCandidateSuperset(PNode g, PNode family) {
  return g.type() == kind::kCollectionFamily && g != family && g.operandCount() >= family.operandCount() &&
         (g.operandCount() == 1 || g.isDisjointFamily());
}

bool hasOperand(PNode node, PNode operand) {
  for (const PNode o : node.operands()) {
    if (o == operand) return true;
  }
  return false;
}

// The parents as a list of their own: the callers edit bounds and domains
// while walking them.
std::vector<PNode> parentsOf(PNode node) {
  const PNodeRange range = node.parents();
  return {range.begin(), range.end()};
}

std::vector<PNode> findSupersetFamilies(PNode family) {
  std::vector<std::uint32_t> kept;
  for (const PNode collection : family.operands()) {
    const std::size_t before = kept.size();
    for (const PNode g : parentsOf(collection)) {
      if (isCandidateSuperset(g, family)) kept.push_back(g.index);
    }
    if (kept.size() == before) return {};
  }
  std::sort(kept.begin(), kept.end());
  // A family kept once per collection of F holds all of them.
  std::vector<PNode> result;
  for (std::size_t i = 0; i < kept.size();) {
    std::size_t j = i;
    while (j < kept.size() && kept[j] == kept[i]) ++j;
    if (j - i == family.operandCount()) result.push_back(PNode{family.dag, kept[i]});
    i = j;
  }
  return result;
}

// family_contains(G, k) is true and find(G, k) finds k somewhere.
void tightenValueQueries(PNode family, std::int64_t value) {
  const double k = static_cast<double>(value);
  for (const PNode p : parentsOf(family)) {
    if (p.operandCount() < 2 || !isFixedTo(p.operand(1), k)) continue;
    if (p.type() == kind::kFamilyContains) {
      p.intersectBoundsTyped({1, 1});
    } else if (p.type() == kind::kFind) {
      p.intersectBoundsTyped({0, kInf});
    }
  }
}

}  // namespace

bool enforcedFamilyContains(PNode x, PNode& family, std::int64_t& value) {
  if (x.isFailable() || !isFixedTo(x, 1) || x.operandCount() < 2) return false;
  const PNode constant = x.operand(1);
  if (constant.type() != kind::kConstant) return false;
  const PNode f = x.operand(0);
  const std::int64_t k = toInt64Saturated(constant.value());
  if (k < 0 || k >= familyUniverseSize(f)) return false;
  family = f;
  value = k;
  return true;
}

const std::vector<PNode>& supersetFamilies(SupersetFamilyCache& cache, PNode family) {
  const auto found = cache.find(family.index);
  if (found != cache.end()) return found->second;
  return cache.emplace(family.index, findSupersetFamilies(family)).first->second;
}

void propagateFamilyContains(SupersetFamilyCache& cache, PNode x) {
  PNode family;
  std::int64_t value = 0;
  if (x.type() != kind::kFamilyContains || !enforcedFamilyContains(x, family, value)) return;
  const std::vector<PNode>& supersets = supersetFamilies(cache, family);
  for (const PNode g : supersets) {
    for (const PNode b : g.operands()) {
      if (hasOperand(family, b)) continue;
      if (auto* domain = dynamic_cast<CollectionDomain*>(b.domain())) domain->addOut(b, value);
    }
  }
  for (const PNode g : supersets) tightenValueQueries(g, value);
  tightenValueQueries(family, value);
}

bool PNode::findEnforcedFamilyConstraint(PNode& structure) const {
  if (operandCount() == 0) return false;
  const PNode collection = operand(0);
  if (collection.type() != kind::kList && collection.type() != kind::kSet) return false;
  for (const PNode family : parentsOf(collection)) {
    if (family.type() != kind::kCollectionFamily) continue;
    for (const PNode p : parentsOf(family)) {
      if (!structure.isEmpty() && p.index != structure.index) continue;
      const NodeKind t = p.type();
      if ((t == kind::kPartition || t == kind::kDisjoint || t == kind::kCover) && isFixedTo(p, 1)) {
        structure = p;
        return true;
      }
    }
  }
  return false;
}

}  // namespace vorlan
