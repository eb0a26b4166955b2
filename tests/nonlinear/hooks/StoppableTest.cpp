/*
 * Exercises the polling protocol of Stoppable. checkStop runs the registered callbacks, which may
 * raise the owner's flag, and then answers that flag, so a stop raised during a poll is already
 * seen by it. Callbacks register in their constructor and unregister in their destructor; an owner
 * must therefore outlive them, and the tests declare it first. StopCallback links an owner to
 * another source: a Stoppable, an object with shouldStop() or a predicate.
 */
#include "nonlinear/hooks/Stoppable.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nonlinear/hooks/StopCallback.h"

namespace vorlan {
namespace stoppable_test {

// A callback that records its calls in a shared journal and raises the
// owner's flag when told to.
class RecordingCallback final : public Stoppable::Callback {
public:
  RecordingCallback(Stoppable* owner, std::string name, std::vector<std::string>& journal, bool stops)
      : Stoppable::Callback(owner), name_(std::move(name)), journal_(journal), stops_(stops) {}

  void check() override {
    journal_.push_back(name_);
    if (stops_) stopOwner();
  }

private:
  std::string name_;
  // Held by reference, so several callbacks write to one journal and their relative order can be
  // read from it.
  std::vector<std::string>& journal_;
  bool stops_;
};

// A source that answers a fixed stop flag and counts how often it is asked.
struct CountingSolverSource {
  bool answer = false;
  int asked = 0;
  bool shouldStop() {
    ++asked;
    return answer;
  }
};

TEST(StoppableTest, CheckStopWithoutCallbacksAnswersTheFlag) {
  Stoppable s;
  EXPECT_FALSE(s.checkStop());
  EXPECT_FALSE(s.stopped());
  s.requestStop();
  EXPECT_TRUE(s.checkStop());
  EXPECT_TRUE(s.callbacks().empty());
}

TEST(StoppableTest, EveryCallbackIsAskedOnceInRegistrationOrderWithoutEarlyExit) {
  Stoppable s;
  std::vector<std::string> journal;
  RecordingCallback first(&s, "first", journal, true);
  RecordingCallback second(&s, "second", journal, false);
  RecordingCallback third(&s, "third", journal, false);
  // The first callback raises the flag, and the two after it are still asked.
  EXPECT_TRUE(s.checkStop());
  EXPECT_EQ(journal, (std::vector<std::string>{"first", "second", "third"}));
  // The flag stays raised: no callback clears it.
  journal.clear();
  // With no owner it is registered nowhere, so the second poll adds three entries and not four.
  RecordingCallback none(nullptr, "inert", journal, true);
  EXPECT_TRUE(s.checkStop());
  EXPECT_EQ(journal.size(), 3u);
}

TEST(StoppableTest, DestroyingACallbackUnregistersItAndKeepsTheOthersInOrder) {
  Stoppable s;
  std::vector<std::string> journal;
  RecordingCallback a(&s, "a", journal, false);
  {
    RecordingCallback b(&s, "b", journal, false);
    RecordingCallback c(&s, "c", journal, false);
    // Registration does not look for duplicates: the list is now a, b, c, b. The destructor of b
    // has to take out both of its entries, or the list would keep a pointer to a dead object.
    s.addCallback(&b);  // b is now listed twice
    EXPECT_EQ(s.callbacks().size(), 4u);
  }
  RecordingCallback d(&s, "d", journal, false);
  EXPECT_EQ(s.callbacks(), (std::vector<Stoppable::Callback*>{&a, &d}));
  EXPECT_FALSE(s.checkStop());
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "d"}));
}

TEST(StoppableTest, ACallbackWithANullOwnerIsInert) {
  std::vector<std::string> journal;
  RecordingCallback inert(nullptr, "inert", journal, true);
  inert.check();  // asks nobody's flag
  EXPECT_EQ(inert.owner(), nullptr);
  Stoppable outer;
  outer.requestStop();
  StopCallback<Stoppable> forward(nullptr, &outer);
  // The source is stopped, but there is no owner to receive the stop.
  forward.check();
  EXPECT_EQ(journal.size(), 1u);
}

TEST(StopCallbackTest, AStoppableSourceIsPolledAndItsStopReachesTheOwner) {
  Stoppable outer;
  Stoppable inner;
  std::vector<std::string> journal;
  // The outer object's own callbacks run when the inner object polls.
  RecordingCallback outerSource(&outer, "outer", journal, false);
  StopCallback<Stoppable> link(&inner, &outer);
  EXPECT_FALSE(inner.checkStop());
  EXPECT_EQ(journal, (std::vector<std::string>{"outer"}));
  outer.requestStop();
  EXPECT_TRUE(inner.checkStop());
  EXPECT_EQ(journal.size(), 2u);
  // A null source never stops.
  Stoppable third;
  StopCallback<Stoppable> none(&third, nullptr);
  EXPECT_FALSE(third.checkStop());
}

TEST(StopCallbackTest, ASolverSourceIsAskedThroughShouldStop) {
  Stoppable inner;
  CountingSolverSource wrapper;
  StopCallback<CountingSolverSource> link(&inner, &wrapper);
  EXPECT_FALSE(inner.checkStop());
  wrapper.answer = true;
  EXPECT_TRUE(inner.checkStop());
  wrapper.answer = false;  // the owner's flag is never cleared
  EXPECT_TRUE(inner.checkStop());
  // Three polls, three questions: the source is asked even when the owner's flag is already up.
  EXPECT_EQ(wrapper.asked, 3);
}

TEST(StopCallbackTest, APredicateIsMovedInAndAnEmptyOneNeverStops) {
  Stoppable s;
  int calls = 0;
  bool answer = false;
  std::function<bool()> predicate = [&] {
    ++calls;
    return answer;
  };
  {
    StopCallback<void> link(&s, std::move(predicate));
    EXPECT_FALSE(static_cast<bool>(predicate));  // left empty
    EXPECT_FALSE(s.checkStop());
    // The lambda holds answer and calls by reference, so the moved predicate sees the change.
    answer = true;
    EXPECT_TRUE(s.checkStop());
    EXPECT_EQ(calls, 2);
  }
  EXPECT_TRUE(s.callbacks().empty());
  Stoppable t;
  // Calling an empty std::function throws std::bad_function_call, so the link has to test for one
  // first.
  StopCallback<void> empty(&t, std::function<bool()>());
  EXPECT_FALSE(t.checkStop());
}

}  // namespace stoppable_test
}  // namespace vorlan
