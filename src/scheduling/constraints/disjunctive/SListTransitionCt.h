// The list-transition constraint: a transition rule (SListTransition) holds
// between every element of a list variable and the element ranked right
// after it, each element standing for an interval. The constraint keeps
// each element's membership equal to its interval's presence, propagates
// the rule along the ranked head and the list's chains, filters the
// candidates for the next rank and, when the rule is transitive, also
// between an element and any element that must come later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SIntervalVar;
class SListTransition;
class SListVar;
struct SIntervalDomain;

// Whether one of the two intervals is present, or the presence of one
// implies the other's in the logical network.
bool presencesLinked(const SIntervalVar& a, const SIntervalVar& b);

class SListTransitionCt final : public SConstraint {
 public:
  // nextIntervals is empty or holds one interval per element (the next
  // side of every transition). Counts the list's users.
  SListTransitionCt(SModel& owner, SListVar* list, std::vector<SIntervalVar*> intervals,
                    std::vector<SIntervalVar*> nextIntervals, SListTransition* transition);

  int classCode() const override { return 26; }
  // Registers the list memberships of the intervals that are not absent,
  // unless the rule is transitive and the list has no other order user.
  void finishConstruction() override;
  void attach() override;
  void initialPropagation() override;
  // "c<id>"; verbose: the padding, then "list_transition(<list>, [<interval>:
  // <element>, ...]" (and the next intervals), ", <rule>)".
  std::string print(bool verbose) const override;

  SIntervalVar* prevOf(std::uint32_t e) const { return intervals[e]; }
  SIntervalVar* nextOf(std::uint32_t e) const { return nextIntervals.empty() ? intervals[e] : nextIntervals[e]; }

  // b directly after a: filters copies and writes them back.
  bool propagateTransition(std::uint32_t a, std::uint32_t b);
  // The filter on copies only; false when a copy cannot exist.
  bool isTransitionFeasible(std::uint32_t a, std::uint32_t b) const;
  // False exactly when a and b are both present and b cannot follow a,
  // even at a distance.
  bool canPrecede(std::uint32_t a, std::uint32_t b) const;
  // a comes somewhere before b.
  bool propagateDistant(std::uint32_t a, std::uint32_t b);
  bool propagateCandidates(std::uint32_t last);
  bool pullCandidates(std::uint32_t last);
  bool propagateForward(std::uint32_t e);
  bool propagateBackward(std::uint32_t e);
  bool propagateChainFrom(const std::vector<std::uint32_t>& sequence, std::uint32_t before);

  // Listener reactions.
  void onListHead();
  void onListNext();
  void onListPresence();
  void onListUnranked();
  void onPresence(unsigned int e);
  void onRange(unsigned int e);
  void onFixed(unsigned int e);
  bool onPull(unsigned int e);

  SListVar* list;
  std::vector<SIntervalVar*> intervals;
  std::vector<SIntervalVar*> nextIntervals;
  SListTransition* transition;
  bool transitive = false;

 private:
  void syncPresence(std::uint32_t e, SIntervalVar* interval);
  // Element e cannot be ranked (absent interval or excluded element).
  bool isOut(std::uint32_t e) const;
  // The unranked elements in position order.
  std::vector<std::uint32_t> unranked() const;
  std::vector<std::uint32_t> candidates() const;
  bool candidatePass(std::uint32_t last, bool remove);
};

}  // namespace vorlan
