// Nogoods of the nogood search and their two-watched-literal propagation.
//
// A nogood is a set of literals (restraints) that must not all hold at
// once. It watches two of its literals that do not hold yet: while two such
// literals exist it cannot force anything. When a watched literal comes to
// hold, the watch asks the nogood to look for another literal to watch; when
// none is left, the one remaining literal must not hold and its negation is
// posted. Nogoods of one or two literals propagate at once in the watch's
// callback; larger ones are queued in the store and moved after the
// fix-point, so that listener lists never change while they are fired.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/search/decisions/SRestraint.h"
#include "scheduling/search/SWatch.h"

namespace vorlan {
namespace scheduling {
class SVarGapsSet;
}  // namespace scheduling

class SNogood;

// The part of the nogood search's store that the nogoods use: the queue of
// nogoods to process, the literals they propagated and the count of
// propagations.
class SNogoodStore {
 public:
  // Notes a literal whose negation a nogood propagated (or would have, for a
  // literal marked no-apply). The pointer is the nogood's literal.
  void record(const scheduling::SRestraint& literal) { recorded.push_back(&literal); }
  // Takes nogoods from the front of the queue until it is empty, each
  // processing its pending watches; true when one of them moved a watch or
  // propagated.
  bool processQueue();
  // Empties the queue, clearing the queued and pending marks of the
  // nogoods in it.
  void clearQueue() noexcept;

  std::deque<SNogood*> queue;
  // Whether the end-of-fix-point pass processes the queue; the pass clears
  // it while a round of it changes nothing.
  std::uint8_t nogoodPass = 0;
  std::vector<const scheduling::SRestraint*> recorded;
  std::uint64_t propagationCount = 0;
};

class SNogoodWatch final : public scheduling::SWatch {
 public:
  SNogoodWatch(SNogood& owner, std::uint32_t watchNumber) noexcept : nogood(&owner), number(watchNumber) {}

  // A variable of the watched literal changed.
  bool call() override;
  std::string print() const override { return "watch"; }

  SNogood* nogood;
  // Position of the watched literal in the nogood, -1 when none.
  std::int32_t index = -1;
  std::uint32_t number;
  std::uint8_t pending = 0;
};

class SNogood {
 public:
  // Takes the literals and sorts them by category, then by less.
  SNogood(std::vector<std::unique_ptr<scheduling::SRestraint>> nogoodLiterals, SNogoodStore& nogoodStore);
  // Leaves every listener list; the variables outlive the nogood.
  ~SNogood();
  SNogood(const SNogood&) = delete;
  SNogood& operator=(const SNogood&) = delete;

  // Watches literal 0 and literal 1 (those that exist), after leaving every
  // list.
  void initWatches();
  void detachWatches();
  // Advances the cursor round the literals to one that does not hold and is
  // not watched; false after a full round without one.
  bool findWatchCandidate();
  // Marks the watch pending and queues the nogood unless it is queued.
  void schedule(std::uint32_t watchNumber);
  // The store's processing of a pending watch; true when the watch moved or
  // a literal was propagated.
  bool process(std::uint32_t watchNumber);
  // Removes one of the nogood's literals (by identity), moving a watch off it
  // first; nothing when the literal is not the nogood's.
  void removeLiteral(const scheduling::SRestraint* literal);
  // True when every literal of this nogood is implied by one of other's, so
  // other says nothing this one does not.
  bool subsumes(const SNogood& other) const;
  // The one position where the two nogoods differ by two mergeable
  // literals, all other positions being equal; -1 otherwise.
  std::int32_t differingLiteral(const SNogood& other) const;

  SNogoodWatch& watch(std::uint32_t watchNumber) noexcept { return watchNumber == 0 ? watch0 : watch1; }
  std::size_t size() const noexcept { return literals.size(); }

  std::vector<std::unique_ptr<scheduling::SRestraint>> literals;
  SNogoodWatch watch0;
  SNogoodWatch watch1;
  SNogoodStore* store;
  // The search's current gap objects, where each literal the nogood refutes
  // is recorded so that the variable's bounds keep off its values; none
  // when null.
  scheduling::SVarGapsSet* gaps = nullptr;
  std::uint8_t queued = 0;
  std::uint32_t cursor = 0;
  // Reset to 0 on each propagation; the store ages the nogoods that do not
  // propagate.
  std::uint32_t age = 0;
  // Propagations of this nogood since the search last analysed a conflict.
  std::uint32_t propagationCount = 0;

 private:
  friend class SNogoodWatch;
  // Posts the negation of the literal (unless it is marked no-apply) and
  // records it in the store.
  void propagateLiteral(scheduling::SRestraint& literal);
  void subscribe(SNogoodWatch& w) { literals[static_cast<std::size_t>(w.index)]->subscribe(w); }
  scheduling::SRestraint& literalAt(std::int32_t i) { return *literals[static_cast<std::size_t>(i)]; }
};

}  // namespace vorlan
