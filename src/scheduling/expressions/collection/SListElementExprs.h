// Enumerated expressions naming one element of a list variable over the
// elements 0 .. n-1: the element at an index, the first and the last one.
//
// The list is built from its front, so the first element is known as soon
// as one element is ranked, while the last one is known only once the
// list's size is settled. The result ranges over the element numbers; it is
// absent exactly when the element it names does not exist (an index outside
// [0, size - 1], an empty list).
//
// Positions used below, as the list orders its elements: the ranked head
// [0, H), the candidates for the next place [H, K), the other possible
// elements [K, P) and the excluded ones [P, n). The expressions keep no
// state besides their operands: list requests are queued and applied at the
// list's next notification, so every step reads the list as it stood then.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/expressions/integer/SIntegerEnumExprs.h"

namespace vorlan {

class SIntegerEnumVar;
class SIntegerVar;
class SListVar;

// The part the three expressions share: the list, its size variable and the
// enumerated result over the list's elements.
class SIntegerEnumListExpr : public SIntegerEnumExpr {
 public:
  // Creates the result, optional over 0 .. n - 1, and registers the
  // expression as a membership and an order reader of the list.
  SIntegerEnumListExpr(SModel& model, SListVar* list, SIntegerVar* count);

  SListVar* list;
  SIntegerVar* count;

 protected:
  std::uint32_t headSize() const;
  // Start of the other possible block (K) and of the excluded block (P).
  std::uint32_t restStart() const;
  std::uint32_t absentStart() const;
  std::uint32_t elementAt(std::uint32_t p) const;
  bool conflict() const;
  // Removes element x from the result's values (nothing for an absent
  // result).
  bool removeElement(std::uint32_t x);
  // Removes the elements at the positions [from, to).
  bool removePositions(std::uint32_t from, std::uint32_t to);
  // Removes every element excluded from the list, and those excluded at the
  // current notification.
  bool removeExcluded();
  bool removeExcludedDelta();
  // Removes from the candidates every candidate outside the result's values.
  bool keepCandidatesInResult();
  // Whether the result still holds x.
  bool resultHolds(std::uint32_t x) const;
  // "<head> = <name>(<list><extra>)".
  std::string printOnList(bool verbose, const char* name, const std::string& extra) const;
};

// result = the element at position index of the list; absent when the
// index is absent or outside [0, size - 1].
class SIntegerEnumListAtExpr final : public SIntegerEnumListExpr {
 public:
  SIntegerEnumListAtExpr(SModel& model, SListVar* list, SIntegerVar* index, SIntegerVar* count);
  int exprKind() const override { return 7; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  bool propagateHead();
  bool propagatePresence();
  bool propagateUnranked();
  bool propagateResult();
  bool propagateCount();
  bool propagateIndex();
  bool pushIndex();

  SIntegerVar* index;

 private:
  // A size the list surely reaches, and one it cannot exceed.
  std::int64_t minSize() const;
  std::int64_t maxSize() const;
  // The result's presence from the index and the size bounds.
  bool presenceFromIndex();
  // The index from the result's presence.
  bool indexFromPresence();
  // The result must be a ranked element.
  bool restrictResultToHead();
  // The head elements at the positions the index left, when its bounds moved
  // from [oldMin, oldMax] to its current ones.
  bool removeLeftPositions(std::int64_t oldMin, std::int64_t oldMax);
  bool indexAbsent() const;
};

// result = the first element of the list; absent exactly when the list is
// empty.
class SIntegerEnumListFirstExpr final : public SIntegerEnumListExpr {
 public:
  SIntegerEnumListFirstExpr(SModel& model, SListVar* list, SIntegerVar* count);
  int exprKind() const override { return 10; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  bool propagateHead();
  bool propagatePresence();
  bool propagateUnranked();
  bool propagateResult();
  bool propagateCount();
};

// result = the last element of the list; absent exactly when the list is
// empty.
class SIntegerEnumListLastExpr final : public SIntegerEnumListExpr {
 public:
  SIntegerEnumListLastExpr(SModel& model, SListVar* list, SIntegerVar* count);
  int exprKind() const override { return 11; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  bool propagateHead();
  bool propagatePresence();
  bool propagateUnranked();
  bool propagateResult();
  bool propagateCount();

 private:
  // The next element is not the last one when at least two are to come.
  bool removeResultCandidate();
  // Exactly one element is to come: it is a candidate inside the result.
  bool excludeAllButResult();
  // The list's size is fixed at one more than its head.
  bool oneToCome() const;
};

}  // namespace vorlan
