// Booleans on the positions of elements in a list variable: b2 directly
// after a (next), e at the front (first), e at the back (last).
//
// Each result is an optional boolean that exists exactly when the elements
// it names belong to the list: it becomes absent as soon as one of them is
// excluded and present once all are required. Fixing the value of an
// absent result constrains nothing, so a result can be fixed for the case
// where its elements are members without deciding whether they are.
//
// The list builds its order from the front (ranked head, candidates for the
// next place, non-candidates, excluded elements): the expressions decide
// their result from the head, and narrow the candidates or extend the head
// when the result is known. They keep no state of their own.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/expressions/bool/SBoolExprs.h"

namespace vorlan {

class SListVar;

// The list-reading part the three booleans share: the list, the watcher
// counts it is registered under, and the queries on the head.
class SBoolListPositionExpr : public SIntegerBoolExpr {
 public:
  // Registers the expression as a membership and an order watcher of list.
  SBoolListPositionExpr(SModel& model, SListVar* list);

  void initialPropagation() override { propagate(); }
  void delayedPropagation() override { propagate(); }
  virtual bool propagate() = 0;

  SListVar* list;

 protected:
  // Presence and value of the result, read safely (an absent result has no
  // value).
  bool resultTrue() const;
  bool resultFalse() const;
  bool isLastRanked(std::uint32_t e) const;
  // The head's place of a ranked element.
  std::uint32_t placeOf(std::uint32_t e) const;
  bool headEmpty() const;
  // Sets the value of the result: true for make-true, false for make-false.
  bool decide(bool value);
  // The result exists exactly when e is a member: present when e is
  // required, absent when it is excluded.
  void followMembership(std::uint32_t e);
  // "<head> = <name>(<list>, <e>)", or the head alone when not verbose.
  std::string printOnElement(bool verbose, const char* name, std::uint32_t e) const;
};

// result = (b2 comes directly after a in the list).
class SBoolNextListExpr final : public SBoolListPositionExpr {
 public:
  SBoolNextListExpr(SModel& model, SListVar* list, std::uint32_t a, std::uint32_t b2);
  int exprKind() const override { return 27; }
  std::string print(bool verbose) const override;
  void attach() override;
  bool propagate() override;

  bool propagateHead();
  bool propagatePresence();
  bool propagateResult();

  std::uint32_t a;
  std::uint32_t b2;

 private:
  // The presence step: absent when an element is excluded (true returned
  // through `stop`), present when both are required.
  bool presenceStep(bool& stop);
  // The elements' membership from the result's presence.
  bool membershipFromResult();
  // The narrowing of the list a known result asks for.
  bool narrowFromResult();
};

// result = (e is the first element of the list).
class SBoolFirstListExpr final : public SBoolListPositionExpr {
 public:
  SBoolFirstListExpr(SModel& model, SListVar* list, std::uint32_t e);
  int exprKind() const override { return 28; }
  std::string print(bool verbose) const override;
  void attach() override;
  bool propagate() override;

  bool propagateHead();
  bool propagatePresence();
  bool propagateResult();

  std::uint32_t e;
};

// result = (e is the last element of the list).
class SBoolLastListExpr final : public SBoolListPositionExpr {
 public:
  SBoolLastListExpr(SModel& model, SListVar* list, std::uint32_t e);
  int exprKind() const override { return 29; }
  std::string print(bool verbose) const override;
  void attach() override;
  bool propagate() override;

  bool propagateHead();
  bool propagatePresence();
  bool propagateResult();
  bool propagateUnranked();

  std::uint32_t e;

 private:
  // The result from the head when the head decides it.
  bool decideLast();
  // The narrowing of the list a known result asks for.
  bool resultRules();
};

}  // namespace vorlan
