// Helpers of the nogood search shared by its two sources: what a restraint
// category means for a variable, the range a restraint holds, and the gaps
// record that speaks for it.
#pragma once

#include <cstdint>
#include <memory>

#include "scheduling/search/decisions/SRestraint.h"
#include "scheduling/search/decisions/SVarGaps.h"

namespace vorlan::scheduling::nogood_search {

// The position of a category among the candidate tables; -1 for the
// categories that have none.
int tableOf(std::uint8_t category) noexcept;
// The variable's index within its list of the model; -1 when it has none.
std::int64_t typeIndex(const SVar* var) noexcept;
bool isPresenceCategory(std::uint8_t category) noexcept;
// Whether branching on that aspect of the variable is over: its presence,
// or its value, start or length, settled.
bool isDecided(const SVar* var, std::uint8_t category);
// The restraint "that aspect lies in [lo, hi]" (presence: present when hi
// is positive); null when the category does not fit the variable.
std::unique_ptr<SRestraint> makeRestraint(SVar* var, std::uint8_t category, std::int64_t lo, std::int64_t hi);
// The range a value restraint holds (an enumerated restraint: its values'
// range); false for presence restraints.
bool rangeOf(const SRestraint& r, std::int64_t& lo, std::int64_t& hi);
// Replaces the range of an integer or interval range restraint.
void setRange(SRestraint& r, std::int64_t lo, std::int64_t hi);
// The gaps record of the set for a range restraint of category 6 on a range
// variable, 9 or 10 (start or length); null for any other.
SVarGaps* gapsOf(SVarGapsSet& set, const SRestraint& r);
// Whether the restraint's range keeps a value the set allows; true when no
// record speaks for it.
bool allowedBy(SVarGapsSet& set, const SRestraint& r);
// The current range of the variable or bound the restraint concerns; false
// when the variable is absent or of no such kind.
bool currentBounds(const SRestraint& r, std::int64_t& lo, std::int64_t& hi);

}  // namespace vorlan::scheduling::nogood_search
