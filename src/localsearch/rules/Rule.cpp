/*
 * Supplies the type names, the default queueing step and the log texts shared by the rules. A
 * changed node reaches the network's queue through schedule, while the texts are built from stored
 * fields alone, with ruleTypeName naming the rule inside its own text.
 */
#include "localsearch/rules/Rule.h"

#include <array>
#include <sstream>

#include "localsearch/rules/RulesNetwork.h"

namespace vorlan {

namespace {

// The code is the index, so the entries must stand in the order of RuleType. A name left out would
// shift the later ones and leave the last entry empty, still compiling.
constexpr std::array<std::string_view, kNbRuleTypes> kRuleTypeNames = {
    "rule_bool_leq",
    "rule_choice",
    "rule_compact_array_int_sum",
    "rule_compact_array_interval_and",
    "rule_compact_array_interval_max",
    "rule_compact_array_interval_min",
    "rule_compact_array_interval_or",
    "rule_compact_array_interval_sum",
    "rule_condition",
    "rule_end",
    "rule_end_at",
    "rule_interval_cumul",
    "rule_interval_leq",
    "rule_interval_leq_chain",
    "rule_interval_leq_or_eq_chain",
    "rule_interval_leq_suspended_chain",
    "rule_length",
    "rule_length_at",
    "rule_leq_chain_double",
    "rule_leq_chain_duo_double",
    "rule_leq_chain_duo_int",
    "rule_leq_chain_int",
    "rule_leq_double",
    "rule_leq_int",
    "rule_mixed_contains_sum",
    "rule_nand",
    "rule_or",
    "rule_presence_alternative",
    "rule_presence_bool",
    "rule_presence_contains",
    "rule_presence_interval_hull",
    "rule_start",
    "rule_start_at",
    "rule_sum",
    "rule_ter_chain_double",
    "rule_ter_chain_int",
    "rule_ter_double",
    "rule_ter_int",
    "rule_variadic_collection_sum",
    "rule_xor",
};

// Xor has code 39, so the count must be 40. This checks the count against the enum, not against
// the names above.
static_assert(static_cast<std::uint32_t>(RuleType::Xor) + 1 == kNbRuleTypes);

}  // namespace

std::string_view ruleTypeName(std::uint32_t code) noexcept {
  if (code < kNbRuleTypes) return kRuleTypeNames[code];
  if (code == kNbRuleTypes) return "nb_rule_type";
  return {};
}

// Queues this rule itself, not parentRule_, and drops the node; a rule that must know which node
// changed has to override this.
void Rule::schedule(RulesNetwork& network, NodeIndex) const { network.enqueue(this); }

std::string Rule::toString() const {
  std::ostringstream os;
  // An Xor rule with structure 4, no function and no parent gives "   S  rule_xor: structureId_:
  // 4, ", trailing separator included.
  os << ' ' << (hasSubDagFunction_ ? 'F' : ' ') << ' ' << (hasStructure_ ? 'S' : ' ') << "  "
     << ruleTypeName(static_cast<std::uint32_t>(type_)) << ": ";
  if (hasSubDagFunction_) os << "subDagFunctionId_: " << subDagFunctionId_ << ", ";
  if (parentRule_ != this) os << "parentRule_: " << static_cast<const void*>(parentRule_) << ", ";
  if (hasStructure_) os << "structureId_: " << structureId_ << ", ";
  return os.str();
}

std::string RuleStructure::toString() const {
  constexpr std::array<std::string_view, 3> kNames = {"rule_cumul_structure", "rule_compact_array_structure",
                                                      "rule_chain_structure"};
  // The range test comes before the indexing, so kind 3 gives just ": ".
  std::string text(kind_ < kNames.size() ? kNames[kind_] : std::string_view{});
  text += ": ";
  return text;
}

}  // namespace vorlan
