/*
 * Turns statements that a family must or must not hold a value into per-family lookups. A scan of
 * the presolve graph yields plain statements, and the constructor later matches them to the kernel
 * model's families, sorts them and expands them into tables. Lists, tables and counts share one
 * index, the family's position in its category. Queries outside the known families or values give
 * an empty span or the free state.
 */
#include "localsearch/collections/patterns/FamilyConstraintsFixedFields.h"

#include <algorithm>
#include <ostream>

#include "core/TraceContext.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace family_constraints_detail {

// Stated: a constraint, or a node fixed to true that cannot fail.
bool stated(const PNode& node) {
  if (node.isConstraint()) return true;
  const DoubleInterval b = node.getBounds();
  // Bounds of exactly 1 mean the node is always true, but a failable node is still refused.
  return b.lo == 1 && b.hi == 1 && !node.isFailable();
}

// family_contains(F, v) over a collection family and a boolean or integer
// constant: F and v.
bool familyMembership(const PNode& node, std::uint32_t& family, double& value) {
  // The operand count is checked before operands are read, and the outputs are written only on a
  // full match, so a caller can try a second pattern with the same variables.
  if (node.type() != kind::kFamilyContains || node.operandCount() != 2) return false;
  const PNode f = node.operand(0);
  const PNode v = node.operand(1);
  if (f.type() != kind::kCollectionFamily || v.type() != kind::kConstant) return false;
  if (v.subValueType() != subvalue::kBool && v.subValueType() != subvalue::kInt) return false;
  family = f.index;
  value = v.value();
  return true;
}

}  // namespace family_constraints_detail

std::vector<FamilyValueStatement> findFamilyValueStatements(PDag& graph) {
  namespace d = family_constraints_detail;
  std::vector<FamilyValueStatement> out;
  for (std::uint32_t i = 0; i < graph.nodeCount(); ++i) {
    const PNode node = graph.node(i);
    // A membership test nested in another expression is not itself enforced, so the stated check
    // applies to the outer node; for a negation that is the kNot node.
    if (node.isMarkedForRemoval() || !d::stated(node)) continue;
    std::uint32_t family = 0;
    double value = 0;
    if (d::familyMembership(node, family, value)) {
      out.push_back({family, value, FamilyValueStatement::kNoValue});
    } else if (node.type() == kind::kNot && node.operandCount() == 1 &&
               d::familyMembership(node.operand(0), family, value)) {
      out.push_back({family, FamilyValueStatement::kNoValue, value});
    }
  }
  return out;
}

FamilyConstraintsFixedFields::FamilyConstraintsFixedFields(const CollectionVarFixedFields& structure,
                                                           const std::vector<FamilyValueStatement>& statements)
    : structure_(&structure), kernel_(&structure.kernel()) {
  const NodeCategory& families = kernel_->category(KernelCategory::CollectionFamilies);
  const std::uint32_t nbFamilies = families.count();
  requiredPerFamily_.assign(nbFamilies, 0);
  forbiddenPerFamily_.assign(nbFamilies, 0);
  entries_.assign(nbFamilies, {});
  tables_.assign(nbFamilies, {});
  for (const FamilyValueStatement& s : statements) {
    // The range check must come first, as it protects the index into the kind array.
    if (s.family >= kernel_->nbNodes || kernel_->kind[s.family] != kind::kCollectionFamily) continue;
    const std::uint32_t p = families.indexOf(s.family);
    if (p >= nbFamilies) continue;
    const bool required = s.requiredValue != FamilyValueStatement::kNoValue;
    // Exactly one field is expected to differ from kNoValue, and the required one is looked at
    // first.
    const double v = required ? s.requiredValue : s.forbiddenValue;
    // A negative value names nothing a collection holds.
    if (!(v >= 0) || v >= FamilyValueStatement::kNoValue) continue;
    // The value passed the range test above, so the cast fits in 32 bits; a fractional part would
    // be dropped.
    entries_[p].push_back({static_cast<std::uint32_t>(v), required});
    if (required) {
      // Counts are per accepted statement, before repeats are removed: the same requirement stated
      // twice adds 2 here but leaves one entry.
      ++nbRequired_;
      ++requiredPerFamily_[p];
    } else {
      ++nbForbidden_;
      ++forbiddenPerFamily_[p];
    }
  }
  for (std::uint32_t p = 0; p < nbFamilies; ++p) {
    std::vector<Entry>& list = entries_[p];
    // The order does two jobs: equal entries become neighbours, as std::unique needs, and false
    // sorts before true, so a forbidden entry precedes a required one for the same value.
    std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
      return a.value != b.value ? a.value < b.value : a.required < b.required;
    });
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (list.empty()) continue;
    const auto* s = dynamic_cast<const NodeCollectionFamilyStructure*>(kernel_->structure(families.at(p)));
    // Without a family structure the table has size 0 and every value reads as free, while the
    // entry list is still kept.
    const std::uint32_t n = s == nullptr ? 0 : s->nbValues;
    std::vector<std::int32_t>& table = tables_[p];
    table.assign(n, kFree);
    for (const Entry& e : list) {
      // Later entries overwrite earlier ones, so value 4 listed as forbidden and required ends as
      // kRequired. A value of n or more stays in the entries but has no table cell.
      if (e.value < n) table[e.value] = e.required ? kRequired : kForbidden;
    }
  }
  if (nbRequired_ == 0 && nbForbidden_ == 0) return;
  if (std::ostream* os = trace(TraceChannel::Ls, 2)) {
    *os << "\n"
        << "[FamilyConstraintsFixedFields]\n"
        << "- Nb needed value in family detected: " << nbRequired_ << "\n"
        << "- Nb forbidden value in family detected: " << nbForbidden_ << "\n"
        << std::endl;
  }
}

std::span<const FamilyConstraintsFixedFields::Entry> FamilyConstraintsFixedFields::entries(
    std::uint32_t familyPosition) const noexcept {
  // The returned span views this record's own storage, so it must not be used after the record is
  // gone.
  if (familyPosition >= entries_.size()) return {};
  return entries_[familyPosition];
}

std::span<const std::int32_t> FamilyConstraintsFixedFields::table(std::uint32_t familyPosition) const noexcept {
  if (familyPosition >= tables_.size()) return {};
  return tables_[familyPosition];
}

std::int32_t FamilyConstraintsFixedFields::stateOf(NodeIndex family, std::uint32_t value) const noexcept {
  if (family >= kernel_->nbNodes) return kFree;
  const std::uint32_t p = kernel_->category(KernelCategory::CollectionFamilies).indexOf(family);
  const std::span<const std::int32_t> t = table(p);
  // An unknown family position yields an empty table, so this one size test covers that case,
  // families without entries and values past the end.
  return value < t.size() ? t[value] : kFree;
}

}  // namespace vorlan
