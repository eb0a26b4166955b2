// Alternatives and synchronisation of optional intervals.
//
// Each constraint ties one master interval to a list of member intervals.
// A present member coincides with the master (same start, end and length)
// and makes it present; an absent master makes every member absent. On top
// of that rule
//   - the single-choice alternative (SSimpleAlternativeCt) makes exactly one
//     member present when the master is;
//   - the counted alternative (SVariableAlternativeCt) makes exactly K
//     members present when the master is, K an integer variable (while K is
//     not present, it narrows nothing but K);
//   - the synchronisation (SSynchronizeCt) says nothing about how many
//     members are present.
//
// The three share SAlternativeBaseCt: the master, the member list (only
// shrinking during search, saved and restored), a guard against re-entry
// through the lazy local fix-points, and the links that a member adds to
// the networks: member presence implies master presence in the logical
// network, and four zero-delay arcs of the precedence network hold the
// member's start and end on the master's while the member may be present.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SIntegerVar;
class SIntervalVar;

class SAlternativeBaseCt : public SConstraint {
 public:
  // Adds the members one by one (addMember).
  SAlternativeBaseCt(SModel& owner, SIntervalVar* master, const std::vector<SIntervalVar*>& members, bool withLinks);

  // Ignores the master itself and an absent member; otherwise appends the
  // member and, with links, ties it to the master in the logical and the
  // precedence networks, then narrows it to the master (and a present
  // member makes the master present and narrows it).
  void addMember(SIntervalVar* member, bool withLinks);
  // Narrows every member's ranges to the master's; nothing when the master
  // is absent. True when something changed.
  bool restrictMembers();

  bool isDynamic() const override { return true; }
  void save() override;
  void restore() override;

  SIntervalVar* master;
  std::vector<SIntervalVar*> members;
  std::vector<SIntervalVar*> savedMembers;
  // Set while a pull listener of this constraint runs.
  bool pulling = false;

 protected:
  // Removes every occurrence of the member, keeping the others' order.
  void removeOccurrences(const SIntervalVar* member);
  // Makes every member but keep absent and removes it (swap with the last
  // entry); true when a member changed.
  bool excludeOthers(const SIntervalVar* keep);
  // "c" + id; verbose: the padding, the tag, "(", the master, ", [", the
  // members, "]" and the tail.
  std::string printForm(bool verbose, const char* tag, const std::string& tail) const;
};

// The interface the search and the decision graph read.
class SAlternativeCt : public SAlternativeBaseCt {
 public:
  using SAlternativeBaseCt::SAlternativeBaseCt;

  virtual std::int64_t minCardinality() const = 0;
  virtual std::int64_t maxCardinality() const = 0;
  virtual bool isCardinalityPresent() const = 0;
  virtual bool isVariableForm() const = 0;
  virtual SIntegerVar* cardinalityVar() const = 0;
};

class SSimpleAlternativeCt final : public SAlternativeCt {
 public:
  // Members linked to the master; the master stops being a search decision.
  SSimpleAlternativeCt(SModel& owner, SIntervalVar* master, const std::vector<SIntervalVar*>& members);

  int classCode() const override { return 7; }
  void save() override;
  void restore() override;
  // "c7   alternative(v1, [v2, v3])".
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  std::int64_t minCardinality() const override { return 1; }
  std::int64_t maxCardinality() const override { return 1; }
  bool isCardinalityPresent() const override { return true; }
  bool isVariableForm() const override { return false; }
  SIntegerVar* cardinalityVar() const override { return nullptr; }

  // --- listener routines (eager mode)
  void propagateMasterPres();
  void propagateMasterRange();
  void propagateMemberPres(SIntervalVar* member);
  void propagateMemberRange(SIntervalVar* member);
  // --- listener routines (lazy mode)
  void pushMaster();
  void pushMember(SIntervalVar* member);
  bool pullMaster();
  bool pullMember(SIntervalVar* member);

  // The member giving each bound of the master: smallest start min,
  // largest start max, smallest length min, largest length max, smallest
  // end min, largest end max.
  enum Bound : std::uint8_t { kStartMin, kStartMax, kLengthMin, kLengthMax, kEndMin, kEndMax };
  SIntervalVar* supports[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  SIntervalVar* savedSupports[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

 private:
  // The hull of the members not absent into the master, the supports set
  // to the first member giving each bound; true when the master changed.
  bool hullIntoMaster();
  // Recomputes one support when the member was it; raises (lowers) the
  // master's bound to the best value left.
  void refreshSupport(Bound bound, SIntervalVar* member);
};

class SVariableAlternativeCt final : public SAlternativeCt {
 public:
  // Members linked to the master exactly when k is present; k narrowed to
  // [0, number of members]; the master stops being a search decision when
  // k is present with a minimum of at least 1.
  SVariableAlternativeCt(SModel& owner, SIntervalVar* master, const std::vector<SIntervalVar*>& members,
                         SIntegerVar* k);

  int classCode() const override { return 8; }
  void save() override;
  void restore() override;
  // "c8   alternative(v1, [v2, v3], v4)".
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  std::int64_t minCardinality() const override;
  std::int64_t maxCardinality() const override;
  bool isCardinalityPresent() const override;
  bool isVariableForm() const override { return true; }
  SIntegerVar* cardinalityVar() const override { return cardinality; }

  // The bounds in the order of the counters.
  enum Bound : std::uint8_t { kStartMin, kStartMax, kEndMin, kEndMax, kLengthMin, kLengthMax };

  // --- propagation
  void propagate(bool restrict, bool recompute, bool checkZero);
  void excludeAll();
  void requireAllIfTight();
  void excludeRestIfFull();
  bool incompatible(const SIntervalVar* a, const SIntervalVar* b) const;
  // The k-th order statistic of the bound over the members (k = K's
  // minimum) pushed into the master and the first k members, checked for
  // pairwise compatibility when k <= 9; answers the members at the bound.
  std::uint32_t orderBound(Bound bound);
  void memberBoundMoved(Bound bound, SIntervalVar* member);

  // --- listener routines (eager mode)
  void propagateMasterPres();
  void propagateMasterRange();
  void propagateMemberPres(SIntervalVar* member);
  void propagateMemberRange(SIntervalVar* member);
  void propagateKPres();
  void propagateKRange();
  // --- listener routines (lazy mode)
  void pushMaster();
  void pushK();
  void pushMember(SIntervalVar* member);
  bool pullMaster();
  bool pullK();
  bool pullMember(SIntervalVar* member);

  SIntegerVar* cardinality;
  std::uint32_t presentCount = 0;
  std::uint32_t savedPresentCount = 0;
  std::uint32_t counts[6] = {0, 0, 0, 0, 0, 0};
  std::uint32_t savedCounts[6] = {0, 0, 0, 0, 0, 0};
  // Pairs of members that cannot both be present, the lower id first.
  std::set<std::pair<const SIntervalVar*, const SIntervalVar*>> exclusivePairs;

 private:
  // K's range set to [presentCount, number of members], empty when the
  // list is shorter; true when K changed.
  bool setCardinalityRange();
};

class SSynchronizeCt final : public SAlternativeBaseCt {
 public:
  // No member yet: members arrive through addMember.
  SSynchronizeCt(SModel& owner, SIntervalVar* master);

  int classCode() const override { return 9; }
  // Drops the absent members (all of them when the master is absent); an
  // empty constraint becomes inactive.
  void presolve() override;
  // "c9   synchronize(v1, [v2, v3])".
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  void propagateMaster();
  void propagateMember(SIntervalVar* member);
  bool pullMaster();
  bool pullMember(SIntervalVar* member);
};

}  // namespace vorlan
