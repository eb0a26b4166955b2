/*
 * Turns the rules that bound a batch by its tasks into families that the batch moves can query.
 * Factories are offered one at a time to two patterns, and the value table of an accepted one is
 * filed in a description shared by factories over the same batches. A family is then built from a
 * finished description: it borrows the two tables, derives its kind from them and creates its
 * members from the description's factory. Members keep only node indices, so a bound over their
 * content is computed afresh from the dag at each call.
 */
#include "localsearch/tasks/BatchFamily.h"

#include <algorithm>
#include <sstream>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/rules/RuleFactory.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// The comparison type and the values take no part, so a length factory and a start factory can
// match and share one description.
bool sameBatches(const RuleAtFactoryBase& a, const RuleAtFactoryBase& b) {
  return a.intervalArray == b.intervalArray && a.family == b.family && a.indexPath == b.indexPath;
}

// Null and empty count alike: a slot filled from a factory without entries stays open for a later
// factory, and such a table does not count towards the family's kind.
bool isEmptyTable(const BatchTable* table) { return table == nullptr || table->empty(); }

// The length pattern: lower bounds (or equalities) that are never negative.
bool isBatchLengthFactory(const RuleFactory& factory) {
  const auto* at = dynamic_cast<const RuleAtFactory<RuleLengthAt>*>(&factory);
  if (at == nullptr || at->comparisonType == RuleAtFactoryBase::kLeq) return false;
  // An empty table passes, since all_of holds on an empty range. A single negative bound rejects
  // the whole factory, not just its own entry.
  return std::all_of(at->values.begin(), at->values.end(), [](const auto& entry) { return entry.second >= 0; });
}

bool isBatchReleaseFactory(const RuleFactory& factory) {
  const auto* at = dynamic_cast<const RuleAtFactory<RuleEndPointAt>*>(&factory);
  return at != nullptr && at->endPointKind == kind::kStart;
}

// Gives the factory's table to the first description over the same batches
// whose slot `slot` is still open, or starts a description.
void fileBatchTable(const RuleAtFactoryBase& factory, const BatchTable* BatchDescription::*slot,
                    std::vector<BatchDescription>& descriptions) {
  for (BatchDescription& description : descriptions) {
    if (!sameBatches(*description.factory, factory)) continue;
    // Only the first description over these batches may take the table.
    if (isEmptyTable(description.*slot)) {
      // The slot points into the factory's own map, so the entries are shared and not copied.
      description.*slot = &factory.values;
      return;
    }
    break;
  }
  BatchDescription description;
  // The factory that opens a description stays its reference even when another one fills the
  // second slot. Either would do for comparisons, because both agree on array, collection family
  // and path.
  description.factory = &factory;
  description.*slot = &factory.values;
  descriptions.push_back(description);
}

// Raises x over the entries whose value is in the set. With x = 3, bounds 1:5, 4:8, 6:20 and a set
// holding 1 and 4, x goes to 5 and then 8; the entry for 6 is passed over. An empty set, or a node
// that is no set variable, returns x unchanged.
double maxOverMembers(const BatchTable& table, double x, bool committed, const Dag& dag, NodeIndex node) {
  const auto* set = dynamic_cast<const NodeSetVar*>(dag.handlerOrNull(node));
  if (set == nullptr) return x;
  for (const auto& [value, bound] : table) {
    // Must come before the cast: -1 would wrap to 4294967295 and be looked up as a different
    // value.
    if (value < 0) continue;
    const auto v = static_cast<std::uint32_t>(value);
    const bool member = committed ? set->isCommittedMember(v) : set->isTentativeMember(v);
    if (member && bound > x) x = bound;
  }
  return x;
}

}  // namespace

bool addBatchDescription(const RuleFactory& factory, std::vector<BatchDescription>& descriptions) {
  if (isBatchLengthFactory(factory)) {
    // The downcast is valid because the pattern test has just matched the factory to an at-factory
    // type.
    fileBatchTable(static_cast<const RuleAtFactoryBase&>(factory), &BatchDescription::lengthTable, descriptions);
    return true;
  }
  if (isBatchReleaseFactory(factory)) {
    fileBatchTable(static_cast<const RuleAtFactoryBase&>(factory), &BatchDescription::releaseTable, descriptions);
    return true;
  }
  return false;
}

std::string batchFactoryStop(const RuleFactory& factory) {
  // Accepted factories leave here, so the branches below deal only with refused ones and need no
  // test for that.
  if (isBatchLengthFactory(factory) || isBatchReleaseFactory(factory)) return {};
  std::ostringstream os;
  if (const auto* at = dynamic_cast<const RuleAtFactory<RuleLengthAt>*>(&factory)) {
    os << "No batch family from the length bounds over interval array node " << at->intervalArray << ": ";
    if (at->comparisonType == RuleAtFactoryBase::kLeq) {
      os << "they are upper bounds";
    } else {
      // The map is ordered, so the bound reported is that of the smallest task value with a
      // negative one; later ones are not listed.
      for (const auto& [value, bound] : at->values) {
        if (bound < 0) {
          os << "the bound " << bound << " of task value " << value << " is negative";
          break;
        }
      }
    }
    return os.str();
  }
  if (const auto* at = dynamic_cast<const RuleAtFactory<RuleEndPointAt>*>(&factory)) {
    os << "No batch family from the " << kernelKindName(at->endPointKind) << " bounds over interval array node "
       << at->intervalArray << ": only bounds on the starts are release dates";
    return os.str();
  }
  return {};
}

bool hasBatchCandidates(const RulesNetworkFixedFields& rules) {
  // Tests the type alone, so a factory that both patterns refuse still counts and its refusal can
  // be explained.
  return std::any_of(rules.factories().begin(), rules.factories().end(), [](const auto& factory) {
    return dynamic_cast<const RuleAtFactory<RuleLengthAt>*>(factory.get()) != nullptr ||
           dynamic_cast<const RuleAtFactory<RuleEndPointAt>*>(factory.get()) != nullptr;
  });
}

double BatchMember::maxOverContent(const Dag& dag, const BatchTable& table, double x) const {
  return maxOverMembers(table, x, false, dag, setNode_);
}

double BatchMember::maxOverCommittedContent(const Dag& dag, const BatchTable& table, double x) const {
  return maxOverMembers(table, x, true, dag, setNode_);
}

BatchFamily::BatchFamily(const BatchDescription& description, const KernelDag& kernel)
    : lengthTable_(description.lengthTable), releaseTable_(description.releaseTable) {
  const bool lengths = !isEmptyTable(lengthTable_);
  const bool releases = !isEmptyTable(releaseTable_);
  // Lengths are tested first: with a usable length table, the releases decide between kBatchAll
  // and kBatchLength. An empty table counts as absent here although its pointer is kept, so
  // callers should look at the kind as well as the pointer.
  kind_ = !lengths ? kBatchMaxRelease : (releases ? kBatchAll : kBatchLength);
  for (const RuleAtFactoryBase::Target& target : description.factory->targets(kernel)) {
    // Read before the push, so it equals the new member's position. A set that serves targets 0
    // and 3 ends up with the indices 0 and 3, in that order.
    const auto index = static_cast<std::int32_t>(members_.size());
    // The member stores the address of this family, which stays right because the family can be
    // neither copied nor assigned.
    members_.push_back(std::make_unique<BatchMember>(*this, target.interval, target.collection));
    membersBySet_[target.collection].push_back(index);
  }
}

}  // namespace vorlan
