// The scheduling detection: a fixed sequence of pattern searches over the
// presolve graph that fill one SchedulingDetectionContext.
//
// Order of the driver:
//   1. collectFamilies;
//   2. the four checks, each of which may fail the detection:
//      detectExplicitCumulatives, detectTimeIndexedCumulatives,
//      detectPointwiseCumulatives, detectListPrecedences;
//   3. false when no collection was registered;
//   4. the passes, which never fail: detectWorkRequirements,
//      detectTaskWindows, detectMembershipConditions,
//      detectSuccessionConditions, detectIntervalUnions;
//   5. assessCompleteness of every group (groups appended meanwhile too);
//   6. the two end rules in one walk.
// Each check and pass builds its own matcher on the context's graph with a
// copy of its type counts and walks the graph once in node order. A match
// that does not fit is dropped without a message; the only failure report
// is the boolean result.
#pragma once

#include <vector>

#include "presolve/scheduling/SchedulingDetectionContext.h"

namespace vorlan {

class PMatcher;

// The driver. True when the context describes the model's scheduling
// structure; false when the reformulation must not go on (the context may
// then hold partial content).
bool detectSchedulingStructure(SchedulingDetectionContext& context);

// Records every collection_family whose operands are all lists or sets, and
// for each operand the families that hold it.
void collectFamilies(SchedulingDetectionContext& context);

// --- The checks (false fails the detection) ---

// Capacity sums whose tasks are written term by term.
bool detectExplicitCumulatives(SchedulingDetectionContext& context);
// Capacity over a time range of a sum over a small collection.
bool detectTimeIndexedCumulatives(SchedulingDetectionContext& context);
// Usage sums at constant times, gathered by shape.
bool detectPointwiseCumulatives(SchedulingDetectionContext& context);
// Lists whose elements end before the next one starts.
bool detectListPrecedences(SchedulingDetectionContext& context);

// --- The passes (never fail) ---

// Array sums over a task's time span that must reach an amount.
void detectWorkRequirements(SchedulingDetectionContext& context);
// Release times and deadlines that depend on the collection of a task.
void detectTaskWindows(SchedulingDetectionContext& context);
// A value that must or must not be in a list.
void detectMembershipConditions(SchedulingDetectionContext& context);
// A value that must or must not directly follow another in a list.
void detectSuccessionConditions(SchedulingDetectionContext& context);
// Integer expressions restricted to a union of intervals.
void detectIntervalUnions(SchedulingDetectionContext& context);

// --- Completion ---

// Decides whether every value of the group's collections is used exactly
// once; registers the family members that can only be empty as idle
// collections.
void assessCompleteness(SchedulingDetectionContext& context, int group);
// The end conditions on registered lists: a value forced at, or values
// excluded from, the first or last element.
void addSequenceEndRule(PMatcher& matcher, const SchedulingDetectionContext& context,
                        std::vector<EndCondition>& out);
// The end conditions on the list of a complete family that holds a given
// value.
void addFamilyEndRule(PMatcher& matcher, const SchedulingDetectionContext& context, std::vector<EndCondition>& out);

}  // namespace vorlan
