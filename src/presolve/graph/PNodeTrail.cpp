/*
 * Records a node's state on its first save and writes it back on restore. The set of saved indices
 * decides whether a save adds an entry, and saveRanked() sends a ranked region through the same
 * check.
 */
#include "presolve/graph/PNodeTrail.h"

#include "presolve/Interval.h"
#include "presolve/domains/PDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PSubDagRanker.h"

namespace vorlan {

PNodeTrail::~PNodeTrail() = default;

bool PNodeTrail::save(PNode node) {
  // A later save must not replace the first state, which is the one to return to.
  if (!saved_.insert(node.index).second) return false;
  std::unique_ptr<PDomain> copy;
  if (const PDomain* domain = node.domain()) copy = node.dag->domainManager(node.type())->clone(*domain);
  const DoubleInterval bounds = node.getBounds();
  entries_.push_back({node, bounds.lo, bounds.hi, node.isFailable(), std::move(copy)});
  return true;
}

void PNodeTrail::saveRanked(const PSubDagRanker& ranker) {
  const std::vector<std::uint32_t>& order = ranker.order();
  const std::vector<std::uint32_t>& levelStart = ranker.levelStart();
  for (std::uint32_t l = 0; l < ranker.levelCount(); ++l) {
    for (std::uint32_t k = levelStart[l]; k < levelStart[l + 1]; ++k) save(ranker.dag().node(order[k]));
  }
}

void PNodeTrail::restore() {
  for (const Entry& entry : entries_) {
    const PNode node = entry.node;
    DoubleInterval bounds = makeDoubleInterval(entry.lower, entry.upper);
    if (node.subValueType() != subvalue::kFloat) bounds = toFloatInterval(toIntInterval(bounds));
    node.setBounds(bounds);
    if (node.isFailable() != entry.failable) node.dag->setFailableFlag(node.index, entry.failable);
    // The contents are assigned into the node's current domain, so the saved copy stays in the
    // trail for another restore. A node that had no domain when saved, or has none now, is
    // skipped.
    if (entry.domain != nullptr) {
      if (PDomain* current = node.domain()) node.dag->domainManager(node.type())->assign(*entry.domain, *current);
    }
  }
}

}  // namespace vorlan
