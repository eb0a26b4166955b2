/*
 * Checks list and set decision domains in two ways: fixed cases compare counters, text and
 * listener calls after chosen operations, and random tests compare a domain with an explicit
 * enumeration of the values it should allow. Decision bundles a domain with its manager and a
 * recording listener, so a test can count notifications. Instance pairs such a domain with a
 * Model, and Oracle::step applies one random operation to both, so that later checks can compare
 * them. A domain of size n has the values 0 to n - 1; the random tests keep n at 4 or less, which
 * keeps the enumeration small.
 */
#include "presolve/domains/ListSetDomains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/RecordingListener.h"

namespace vorlan {
namespace list_set_domains_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
const PNode kNode{nullptr, 7};

using Values = std::vector<std::int64_t>;

// A list or set domain with its manager and a listener on that manager.
struct Decision {
  // The listener is attached to the manager, not to the domain, and must be there before the first
  // change that a test wants to count.
  explicit Decision(bool list) {
    if (list) {
      manager = std::make_unique<ListDomainManager>();
    } else {
      manager = std::make_unique<SetDomainManager>();
    }
    manager->addListener(&listener);
    owned = manager->create();
    // The cast is unchecked: it relies on both managers creating a class derived from
    // DecisionCollectionDomain.
    domain = static_cast<DecisionCollectionDomain*>(owned.get());
  }

  // Listener calls made by f.
  std::size_t callsDuring(const std::function<void()>& f) {
    // Counting the difference lets a test call this repeatedly without clearing the calls recorded
    // earlier.
    const std::size_t before = listener.calls.size();
    f();
    return listener.calls.size() - before;
  }

  // Declared first and so destroyed last: the domain in owned refers back to its manager.
  std::unique_ptr<PDomainManager> manager;
  RecordingListener listener;
  std::unique_ptr<PDomain> owned;
  // Non-owning view of owned, valid as long as owned is not replaced.
  DecisionCollectionDomain* domain = nullptr;
};

TEST(ListSetDomainsTest, SetRecordsInThenContradiction) {
  Decision set(false);
  DecisionCollectionDomain& d = *set.domain;
  d.init(5);
  // The modifiers return true when part of the request could not be recorded, as with positions
  // given to a set; a membership fact fits, so the answer is false.
  EXPECT_EQ(set.callsDuring([&] { EXPECT_FALSE(d.addIn(kNode, 2)); }), 1u);
  EXPECT_EQ(set.callsDuring([&] { EXPECT_FALSE(d.addIn(kNode, 4)); }), 1u);
  EXPECT_EQ(d.nbIn(), 2u);
  EXPECT_EQ(d.nbUnknown(), 3u);
  // The two required values raise the lower bound to 2, while the three unknown ones keep 5
  // reachable.
  EXPECT_EQ(d.count(), (DoubleInterval{2, 5}));
  EXPECT_FALSE(d.isEmpty());
  EXPECT_EQ(set.callsDuring([&] { d.addIn(kNode, 4); }), 0u);

  // Value 2 is already in, so excluding it is a contradiction. The value leaves the in counter
  // without entering the out counter: 1 in, 0 out and 3 unknown add up to 4 of the 5 values, and
  // the count keeps its bounds 2..5.
  EXPECT_EQ(set.callsDuring([&] { d.addOut(kNode, 2); }), 1u);
  EXPECT_TRUE(d.isEmpty());
  EXPECT_TRUE(d.isInvalid(2));
  EXPECT_EQ(d.nbIn(), 1u);
  EXPECT_EQ(d.toString(), "{ count = 2..5, nb_in = 1, nb_out = 0, nb_unknown = 3, has_invalid = 1 }");
  // Neither call changes anything: 7 is outside 0..4 and so already excluded, and value 2 is
  // already invalid.
  EXPECT_EQ(set.callsDuring([&] { d.addOut(kNode, 7); }), 0u);
  EXPECT_EQ(set.callsDuring([&] { d.addOut(kNode, 2); }), 0u);
  for (const PNode& n : set.listener.calls) EXPECT_TRUE(n == kNode);
}

// One operation on a fresh domain of size 5: its notifications and the
// resulting text.
struct RecordingCase {
  const char* name;
  bool list;
  // May hold expectations of its own on the return value of the operation.
  std::function<void(DecisionCollectionDomain&)> apply;
  // Expected number of listener calls; a bulk operation counts once however many values it
  // changes.
  std::size_t calls;
  const char* text;
};

TEST(ListSetDomainsTest, RecordingOnFreshDomains) {
  // Some expected texts follow from arithmetic. Excluding {1, 3, 1} counts the duplicate once, so
  // 2 are out and at most 5 - 2 = 3 remain. Value 1 at position 2 needs positions 0 and 1 filled
  // too, so the count starts at 3. Position 5 does not exist among 0..4, so value 2 becomes
  // invalid while value 1 is still recorded as in. A disjoint count range leaves the empty
  // interval, printed as 1..-1, without setting has_invalid.
  const RecordingCase cases[] = {
      {"addOut outside the values", false, [](auto& d) { d.addOut(kNode, 7); }, 0,
       "{ count = 0..5, nb_in = 0, nb_out = 0, nb_unknown = 5, has_invalid = 0 }"},
      {"addIn outside the values", false, [](auto& d) { d.addIn(kNode, 7); }, 1,
       "{ count = 0..5, nb_in = 0, nb_out = 0, nb_unknown = 5, has_invalid = 1 }"},
      {"addIn of -1 in a list", true, [](auto& d) { d.addIn(kNode, -1); }, 1,
       "{ count = 0..5, nb_in = 0, nb_out = 0, nb_unknown = 5, has_invalid = 1 }"},
      {"addOut twice", false, [](auto& d) { d.addOutAll(kNode, {1, 3, 1}); }, 1,
       "{ count = 0..3, nb_in = 0, nb_out = 2, nb_unknown = 3, has_invalid = 0 }"},
      {"addInAll empty", true, [](auto& d) { d.addInAll(kNode, {}); }, 0,
       "{ count = 0..5, nb_in = 0, nb_out = 0, nb_unknown = 5, has_invalid = 0 }"},
      {"restrictCount within", false, [](auto& d) { d.restrictCount(kNode, {-1, 9}); }, 0,
       "{ count = 0..5, nb_in = 0, nb_out = 0, nb_unknown = 5, has_invalid = 0 }"},
      {"restrictCount narrowing", true, [](auto& d) { d.restrictCount(kNode, {2, 3}); }, 1,
       "{ count = 2..3, nb_in = 0, nb_out = 0, nb_unknown = 5, has_invalid = 0 }"},
      {"restrictCount disjoint", false, [](auto& d) { d.restrictCount(kNode, {6, 9}); }, 1,
       "{ count = 1..-1, nb_in = 0, nb_out = 0, nb_unknown = 5, has_invalid = 0 }"},
      {"set ignores positions", false, [](auto& d) { EXPECT_TRUE(d.setPosition(kNode, 1, 2)); }, 0,
       "{ count = 0..5, nb_in = 0, nb_out = 0, nb_unknown = 5, has_invalid = 0 }"},
      {"list position", true, [](auto& d) { EXPECT_FALSE(d.setPosition(kNode, 1, 2)); }, 1,
       "{ count = 3..5, nb_in = 1, nb_out = 0, nb_unknown = 4, has_invalid = 0 }"},
      {"list positions, one past the end: that value is invalid", true,
       [](auto& d) { d.setPositions(kNode, {{1, 0}, {2, 5}}); }, 1,
       "{ count = 1..5, nb_in = 1, nb_out = 0, nb_unknown = 3, has_invalid = 1 }"},
  };
  for (const RecordingCase& c : cases) {
    // A new domain per case keeps both the state and the recorded calls of one row out of the
    // next.
    Decision dec(c.list);
    dec.domain->init(5);
    EXPECT_EQ(dec.callsDuring([&] { c.apply(*dec.domain); }), c.calls) << c.name;
    EXPECT_EQ(dec.domain->toString(), c.text) << c.name;
  }
}

TEST(ListSetDomainsTest, InitAndFullness) {
  Decision list(true);
  ListDomain& d = static_cast<ListDomain&>(*list.domain);
  // Before init the size is 0, and a count whose bounds coincide prints as one number.
  EXPECT_EQ(d.toString(), "{ count = 0, nb_in = 0, nb_out = 0, nb_unknown = 0, has_invalid = 0 }");
  d.init(4);
  EXPECT_TRUE(d.isFull());
  EXPECT_FALSE(d.countIsRestricted());
  EXPECT_FALSE(d.hasValueStatuses());
  EXPECT_TRUE(d.isUndecided(2));
  EXPECT_EQ(d.positionRange(2), (DoubleInterval{0, 3}));
  // notifyChanged reports unconditionally, even though nothing has changed in the domain.
  EXPECT_EQ(list.callsDuring([&] { d.notifyChanged(kNode); }), 1u);
  // createFull takes only the size from its argument, here 4, and returns an unrestricted domain.
  std::unique_ptr<PDomain> full = list.manager->createFull(d);
  EXPECT_EQ(full->toString(), "{ count = 0..4, nb_in = 0, nb_out = 0, nb_unknown = 4, has_invalid = 0 }");
  d.addOut(kNode, 1);
  EXPECT_FALSE(d.isFull());
  EXPECT_TRUE(d.transferTo(kNode, nullptr));  // a node without domain loses it
  // A negative size gives an empty domain, which differs from size 0, where the empty collection
  // is still a possible value.
  d.init(-1);
  EXPECT_EQ(d.count(), DoubleInterval::empty());
  EXPECT_TRUE(d.isEmpty());
}

TEST(ListSetDomainsTest, LazySortingOfRecordedValues) {
  Decision set(false);
  DecisionCollectionDomain& d = *set.domain;
  d.init(6);
  // The values are given out of order on purpose: the plain getter must return them as recorded,
  // and sorting happens only when a sorted getter asks for it.
  d.addInAll(kNode, {3, 1, 2});
  d.addOutAll(kNode, {5, 0});
  Values in, out;
  d.inOutValues(&in, &out);
  EXPECT_EQ(in, (Values{3, 1, 2}));
  EXPECT_EQ(out, (Values{5, 0}));
  // A null argument skips that side, so only the stored in list gets sorted here.
  d.sortedInOutValues(&in, nullptr);
  EXPECT_EQ(in, (Values{1, 2, 3}));
  d.inOutValues(&in, &out);
  EXPECT_EQ(in, (Values{1, 2, 3}));  // the recorded list is sorted now
  EXPECT_EQ(out, (Values{5, 0}));    // this one was not asked for
  d.sortedRecordedInOutValues(nullptr, &out);
  EXPECT_EQ(out, (Values{0, 5}));

  Decision fresh(false);
  fresh.domain->init(3);
  in = {9};
  // Stale contents in the output vectors show that the getter clears them even when the domain has
  // recorded nothing.
  out = {9};
  fresh.domain->recordedInOutValues(&in, &out);
  EXPECT_TRUE(in.empty() && out.empty());
}

TEST(ListSetDomainsTest, FullAndEmptyCountsListEveryValue) {
  Decision list(true);
  ListDomain& d = static_cast<ListDomain&>(*list.domain);
  d.init(4);
  // Value 0 at the last position, 3, forces a length of 4. With 4 values available, all of them
  // must be in, although a status was recorded for value 0 alone.
  d.setPosition(kNode, 0, 3);
  EXPECT_EQ(d.count(), (DoubleInterval{4, 4}));
  EXPECT_TRUE(d.certainlyContainsAll());
  Values in, out{7};
  d.inOutValues(&in, &out);
  EXPECT_EQ(in, (Values{0, 1, 2, 3}));
  EXPECT_TRUE(out.empty());

  Decision set(false);
  set.domain->init(3);
  // The opposite extreme: a count of 0 puts every value out without recording any status.
  set.domain->restrictCount(kNode, {0, 0});
  set.domain->sortedInOutValues(&in, &out);
  EXPECT_TRUE(in.empty());
  EXPECT_EQ(out, (Values{0, 1, 2}));
  // certainlyExcludes draws on the count as well as the statuses, whereas isOut reports a recorded
  // status only. Code that needs the logical answer has to use the former.
  EXPECT_TRUE(set.domain->certainlyExcludes(1));
  EXPECT_FALSE(set.domain->isOut(1));
}

TEST(ListSetDomainsTest, ListPositions) {
  Decision list(true);
  ListDomain& d = static_cast<ListDomain&>(*list.domain);
  d.init(6);
  d.setPosition(kNode, 1, 0);
  EXPECT_EQ(list.callsDuring([&] { d.setPosition(kNode, 1, 0); }), 0u);
  EXPECT_EQ(list.callsDuring([&] { d.setPosition(kNode, 2, 0); }), 1u);  // position 0 is taken
  EXPECT_TRUE(d.isInvalid(2));
  EXPECT_TRUE(d.isEmpty());

  // init also discards the contradiction from above, so the same domain can be used again.
  d.init(6);
  d.addIn(kNode, 4);
  d.setPositions(kNode, {{3, 0}, {4, 1}});
  EXPECT_EQ(d.positionRange(4), (DoubleInterval{1, 1}));
  // Positions 0 and 1 are taken by the values 3 and 4, so a value without a position starts at 2.
  EXPECT_EQ(d.positionRange(0), (DoubleInterval{2, 5}));
  EXPECT_EQ(d.count(), (DoubleInterval{2, 6}));
  // Position 5 is the last one, so the list must have all 6 elements, and the free positions
  // shrink to 2..4.
  d.setPosition(kNode, 5, 5);
  EXPECT_EQ(d.positionRange(0), (DoubleInterval{2, 4}));
  EXPECT_EQ(d.count(), (DoubleInterval{6, 6}));
  std::int64_t v = -1;
  EXPECT_TRUE(d.valueAtPosition(1, v));
  EXPECT_EQ(v, 4);
  // Both a free position and one past the end answer false.
  EXPECT_FALSE(d.valueAtPosition(2, v));
  EXPECT_FALSE(d.valueAtPosition(6, v));
  // The initial pair must disappear: positionedValues replaces the contents instead of appending.
  std::vector<ValuePosition> pairs{{9, 9}};
  d.positionedValues(pairs);
  // The pairs follow the order in which the values became in, not their positions: addIn recorded
  // 4 before setPositions reached 3.
  EXPECT_EQ(pairs, (std::vector<ValuePosition>{{4, 1}, {3, 0}, {5, 5}}));
  EXPECT_EQ(d.indexRange(0), (DoubleInterval{2, 4}));  // certainly in: count is 6 of 6
  EXPECT_EQ(d.indexRange(4), (DoubleInterval{1, 1}));

  // Two positions for one value.
  d.init(6);
  d.setPosition(kNode, 1, 2);
  d.setPosition(kNode, 1, 3);
  // A list holds distinct values, so one value cannot stand at both 2 and 3. It becomes invalid
  // and is no longer counted as in.
  EXPECT_TRUE(d.isInvalid(1));
  EXPECT_EQ(d.nbIn(), 0u);
}

TEST(ListSetDomainsTest, EmptinessFromCounters) {
  Decision set(false);
  DecisionCollectionDomain& d = *set.domain;
  d.init(5);
  // With a count of exactly 3, the test can reach emptiness without contradicting a single value.
  d.restrictCount(kNode, {3, 3});
  d.addIn(kNode, 0);
  d.addOutAll(kNode, {1, 2});
  EXPECT_FALSE(d.isEmpty());  // 0 plus two of {3, 4}: count 3 is still reachable
  d.addOut(kNode, 3);         // now at most 0 and 4: the count narrows to nothing
  // The counters stay consistent, 1 in and 1 unknown; they allow at most 2 elements, which misses
  // the required 3.
  EXPECT_EQ(d.nbIn(), 1u);
  EXPECT_EQ(d.nbUnknown(), 1u);
  EXPECT_TRUE(d.isEmpty());
}

TEST(ListSetDomainsTest, IncludesAndEquals) {
  auto makeSet = [](std::function<void(DecisionCollectionDomain&)> f) {
    // The Decision lives on the heap because its manager holds the address of its listener, which
    // must not change when the lambda returns.
    auto dec = std::make_unique<Decision>(false);
    dec->domain->init(5);
    f(*dec->domain);
    return dec;
  };
  auto a = makeSet([](auto& d) { d.addInAll(kNode, {1, 3}); });
  auto b = makeSet([](auto& d) { d.addInAll(kNode, {3, 1}); });
  // The order in which values were recorded plays no part in equality.
  EXPECT_TRUE(a->domain->equals(*b->domain));
  auto fresh = makeSet([](auto&) {});
  auto contradicted = makeSet([](auto& d) { d.addIn(kNode, 7); });  // recorded by the flag alone
  // Both domains have identical counters and counts, so equality must look at the invalid flag
  // too, and in both directions.
  EXPECT_FALSE(fresh->domain->equals(*contradicted->domain));
  EXPECT_FALSE(contradicted->domain->equals(*fresh->domain));

  auto wide = makeSet([](auto& d) {
    d.restrictCount(kNode, {1, 5});
    d.addIn(kNode, 2);
  });
  auto allIn = makeSet([](auto& d) {
    d.restrictCount(kNode, {5, 5});
    d.addIn(kNode, 0);
  });
  auto noStatus = makeSet([](auto& d) { d.restrictCount(kNode, {5, 5}); });
  // wide requires value 2, for which allIn has no status. The inclusion still holds because a
  // count of 5 of 5 puts 2 in.
  EXPECT_TRUE(wide->domain->includes(*allIn->domain));
  // False does not disprove inclusion: noStatus admits just the full set, which wide admits as
  // well, but it carries no value statuses. Callers may rely on a true answer only.
  EXPECT_FALSE(wide->domain->includes(*noStatus->domain));
  EXPECT_FALSE(allIn->domain->includes(*wide->domain));
  EXPECT_TRUE(noStatus->domain->covers(*allIn->domain));

  auto out = makeSet([](auto& d) { d.addOut(kNode, 4); });
  auto none = makeSet([](auto& d) {
    d.restrictCount(kNode, {0, 0});
    d.addIn(kNode, 1);  // empty now
  });
  // An empty argument is covered by any domain, even though the statuses and counts of these two
  // do not match.
  EXPECT_TRUE(out->domain->covers(*none->domain));
  EXPECT_FALSE(none->domain->covers(*out->domain));
}

TEST(ListSetDomainsTest, IntersectWithNotifiesOnce) {
  Decision a(true), b(true);
  a.domain->init(5);
  b.domain->init(5);
  a.domain->addIn(kNode, 1);
  // These positions give b a count of at least 3 and excluding 4 caps it at 4, so a receives
  // positions, an exclusion and a count change in one call, reported once.
  b.domain->setPositions(kNode, {{1, 2}, {0, 0}});
  b.domain->addOut(kNode, 4);
  EXPECT_EQ(a.callsDuring([&] { a.domain->intersectWith(kNode, *b.domain); }), 1u);
  EXPECT_TRUE(a.domain->equals(*b.domain));
  // a already holds everything b knows, so repeating the intersection must stay silent.
  EXPECT_EQ(a.callsDuring([&] { a.domain->intersectWith(kNode, *b.domain); }), 0u);
  b.domain->addOut(kNode, 1);  // b is empty
  EXPECT_EQ(a.callsDuring([&] { a.domain->intersectWith(kNode, *b.domain); }), 1u);
  // The emptiness of b reaches a as the invalid flag; once that is set, intersecting again is no
  // change.
  EXPECT_TRUE(a.domain->hasInvalid());
  EXPECT_EQ(a.callsDuring([&] { a.domain->intersectWith(kNode, *b.domain); }), 0u);
}

TEST(ListSetDomainsTest, ManagerCopiesContent) {
  Decision list(true);
  list.domain->init(4);
  list.domain->setPosition(kNode, 2, 1);
  ListDomainManager other;
  std::unique_ptr<PDomain> copy = other.clone(*list.domain);
  // A clone belongs to the manager that made it, not to the manager of its source.
  EXPECT_EQ(&copy->manager(), &other);
  EXPECT_TRUE(copy->equals(*list.domain));
  std::unique_ptr<PDomain> fresh = other.create();
  other.assign(*list.domain, *fresh);
  EXPECT_TRUE(fresh->equals(*list.domain));
  // Unlike clone, assign also takes over the manager of the source, so fresh no longer refers to
  // the manager that created it.
  EXPECT_EQ(&fresh->manager(), list.manager.get());
}

// The conversions between the decision collections: the target receives
// the count and the value statuses; positions only a list can hold.
TEST(ListSetDomainsTest, ConvertBetweenListsAndSets) {
  Decision list(true), set(false);
  list.domain->init(4);
  set.domain->init(4);
  list.domain->addOut(kNode, 0);
  list.domain->addIn(kNode, 3);
  EXPECT_FALSE(list.domain->transferTo(kNode, set.domain));
  // Equal text means equal counts and counters: 1 in, 1 out, 2 unknown and a count of 1..3 on both
  // sides.
  EXPECT_EQ(set.domain->toString(), list.domain->toString());
  list.domain->setPosition(kNode, 1, 0);
  EXPECT_TRUE(list.domain->transferTo(kNode, set.domain));  // positions are lost
  // Losing the position does not lose the membership that it implies.
  EXPECT_TRUE(set.domain->isIn(1));

  Decision back(true);
  back.domain->init(4);
  // This direction loses nothing, because a list can hold whatever a set knows.
  EXPECT_FALSE(set.domain->transferTo(kNode, back.domain));
  EXPECT_TRUE(back.domain->isIn(1) && back.domain->isIn(3) && back.domain->isOut(0));
  EXPECT_FALSE(back.domain->hasPositions());
}

// A contradiction survives the conversion: a list with a value both
// required and excluded gives an empty set, and an empty set an empty list.
TEST(ListSetDomainsTest, AnEmptyDomainConvertsIntoAnEmptyOne) {
  for (const bool fromList : {true, false}) {
    Decision from(fromList), to(!fromList);
    from.domain->init(3);
    to.domain->init(3);
    from.domain->addOutAll(kNode, {0, 2});
    // Value 2 was excluded just before, so requiring it makes the source contradictory.
    from.domain->addInAll(kNode, {1, 2});
    ASSERT_TRUE(from.domain->isEmpty()) << fromList;
    (void)from.domain->transferTo(kNode, to.domain);
    EXPECT_TRUE(to.domain->isEmpty()) << fromList;
  }
}

// ---------------------------------------------------------------------------
// Oracle: random sequences of operations on small lists and sets, checked
// against the explicit set of values (lists of distinct values, or subsets)
// that the operations allow.

struct Model {
  // Enumerates all values of the given size once and starts with all of them allowed. For n = 3
  // that is 16 lists (1 + 3 + 6 + 6) or 8 sets.
  Model(bool list, std::int64_t n) : list(list), n(n) {
    Values prefix;
    enumerate(prefix, 0);
    allowed.assign(universe.size(), 1);
  }

  // Lists: every sequence of distinct values; sets: every ascending one.
  void enumerate(Values& prefix, std::int64_t from) {
    // The prefix is itself a value, so it is stored before being extended. For n = 2 a list model
    // gets {}, {0}, {0, 1}, {1}, {1, 0}, and a set model the same without {1, 0}.
    universe.push_back(prefix);
    for (std::int64_t v = list ? 0 : from; v < n; ++v) {
      if (std::find(prefix.begin(), prefix.end(), v) != prefix.end()) continue;
      prefix.push_back(v);
      enumerate(prefix, v + 1);
      // Restores the shared prefix for the next candidate.
      prefix.pop_back();
    }
  }

  // Clears flags and never sets one, so successive calls intersect their conditions, as successive
  // operations narrow a domain.
  void keep(const std::function<bool(const Values&)>& holds) {
    for (std::size_t i = 0; i < universe.size(); ++i) {
      if (!holds(universe[i])) allowed[i] = 0;
    }
  }

  bool empty() const { return std::count(allowed.begin(), allowed.end(), 1) == 0; }

  // Returns -1 for an absent value; for a list the index is also the position of the value.
  static std::int64_t indexOf(const Values& value, std::int64_t v) {
    const auto it = std::find(value.begin(), value.end(), v);
    return it == value.end() ? -1 : it - value.begin();
  }

  bool list;
  std::int64_t n;
  std::vector<Values> universe;
  // Flags parallel to universe, 1 for allowed. Models with equal list and n enumerate in the same
  // order, so their flags can be combined index by index.
  std::vector<char> allowed;
};

std::string valuesText(const Values& values) {
  std::string text = "{";
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + std::to_string(values[i]);
  return text + "}";
}

// Everything a listener could observe of the domain.
std::string observable(const DecisionCollectionDomain& d) {
  std::string text = d.toString();
  // Includes one value beyond each end, so that answers about values outside the domain are
  // compared too.
  for (std::int64_t v = -1; v <= d.domainSize(); ++v) {
    text += " " + std::to_string(d.isIn(v)) + std::to_string(d.isOut(v)) + std::to_string(d.isInvalid(v)) +
            doubleIntervalText(d.positionRange(v));
  }
  Values in, out;
  d.recordedInOutValues(&in, &out);
  // The stored order may change through lazy sorting, which is no real change; sorting the copies
  // hides it.
  std::sort(in.begin(), in.end());
  std::sort(out.begin(), out.end());
  text += valuesText(in) + valuesText(out) + std::to_string(d.hasValueStatuses()) + std::to_string(d.hasPositions());
  std::vector<ValuePosition> pairs;
  d.positionedValues(pairs);
  for (const ValuePosition& p : pairs) text += " " + std::to_string(p.value) + "@" + std::to_string(p.position);
  return text;
}

// A domain under test, its model and the operations that led there.
struct Instance {
  Instance(bool list, std::int64_t n) : dec(list), model(list, n) {
    dec.domain->init(n);
    // The history is printed when a check fails and lets the sequence be replayed by hand.
    history = std::string(list ? "list" : "set") + " init(" + std::to_string(n) + ")";
  }

  Decision dec;
  Model model;
  std::string history;
};

class Oracle {
public:
  // The seed fixes the generator, so a failing round comes back on the next run with the same
  // standard library.
  explicit Oracle(std::uint32_t seed) : rng_(seed) {}

  // Both ends are inclusive and lo must not exceed hi.
  int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  Values drawValues(std::int64_t n) {
    Values values(static_cast<std::size_t>(draw(0, 3)));
    // Draws from -1 to n, so values outside the domain and duplicates both occur.
    for (std::int64_t& v : values) v = draw(-1, static_cast<int>(n));
    return values;
  }

  // Applies one random operation to the domain and the model; returns its
  // text. `nested` forbids intersections (the other domain is built
  // without them).
  std::string step(Instance& x, bool nested) {
    DecisionCollectionDomain& d = *x.dec.domain;
    Model& m = x.model;
    const int n = static_cast<int>(m.n);
    // The upper end 6 leaves out the default branch, which keeps the recursion one level deep.
    // Positions own two of the labels and so are drawn twice as often as any other operation.
    switch (draw(0, nested ? 6 : 7)) {
      case 0: {
        const std::int64_t v = draw(-1, n);
        EXPECT_FALSE(d.addIn(kNode, v));
        // For a value outside 0..n - 1 this clears the whole model, matching the invalid flag that
        // the domain sets.
        m.keep([v](const Values& s) { return Model::indexOf(s, v) >= 0; });
        return "addIn(" + std::to_string(v) + ")";
      }
      case 1: {
        const std::int64_t v = draw(-1, n);
        EXPECT_FALSE(d.addOut(kNode, v));
        // A value outside the range is absent everywhere, so nothing is cleared and the domain
        // must not change either.
        m.keep([v](const Values& s) { return Model::indexOf(s, v) < 0; });
        return "addOut(" + std::to_string(v) + ")";
      }
      case 2: {
        const Values values = drawValues(m.n);
        EXPECT_FALSE(d.addInAll(kNode, values));
        for (const std::int64_t v : values) m.keep([v](const Values& s) { return Model::indexOf(s, v) >= 0; });
        return "addInAll(" + valuesText(values) + ")";
      }
      case 3: {
        const Values values = drawValues(m.n);
        EXPECT_FALSE(d.addOutAll(kNode, values));
        for (const std::int64_t v : values) m.keep([v](const Values& s) { return Model::indexOf(s, v) < 0; });
        return "addOutAll(" + valuesText(values) + ")";
      }
      case 4: {
        const int lo = draw(-1, n + 1);
        // One draw in five leaves the range open above. Otherwise hi can be as low as lo - 1, an
        // empty range that must empty both sides.
        const double hi = draw(0, 4) == 0 ? kInf : draw(lo - 1, n + 1);
        // Within this case x is the interval and hides the Instance parameter.
        const DoubleInterval x{static_cast<double>(lo), hi};
        d.restrictCount(kNode, x);
        m.keep([x](const Values& s) { return x.contains(static_cast<double>(s.size())); });
        return "restrictCount(" + doubleIntervalText(x) + ")";
      }
      case 5:
      case 6: {
        // With n = 0 there is no valid draw from 0 to n - 1, so no pairs are made.
        std::vector<ValuePosition> pairs(n == 0 ? 0 : static_cast<std::size_t>(draw(1, 2)));
        for (ValuePosition& p : pairs) p = {draw(0, n - 1), draw(0, n - 1)};
        EXPECT_EQ(d.setPositions(kNode, pairs), !m.list);
        // A set drops positions entirely, without even learning that the value is in, so its model
        // stays as it is.
        if (m.list) {
          for (const ValuePosition& p : pairs) {
            m.keep([p](const Values& s) { return Model::indexOf(s, p.value) == p.position; });
          }
        }
        std::string text = "setPositions(";
        for (const ValuePosition& p : pairs) text += std::to_string(p.value) + "@" + std::to_string(p.position) + " ";
        return text + ")";
      }
      default: {
        Instance other(m.list, m.n);
        const int steps = draw(0, 4);
        for (int i = 0; i < steps; ++i) other.history += "; " + step(other, true);
        d.intersectWith(kNode, *other.dec.domain);
        // Both models have the same list and n, so index i stands for the same value in each.
        for (std::size_t i = 0; i < m.allowed.size(); ++i) m.allowed[i] &= other.model.allowed[i];
        return "intersectWith[" + other.history + "]";
      }
    }
  }

private:
  std::mt19937 rng_;
};

// Checks every answer of the domain against the model.
void checkAgainstModel(const Instance& x) {
  const DecisionCollectionDomain& d = *x.dec.domain;
  const Model& m = x.model;
  // Emptiness must agree exactly. The checks below are one-sided: the domain may know less than
  // the model, but must not rule out an allowed value.
  ASSERT_EQ(d.isEmpty(), m.empty()) << x.history << "\n  domain " << d.toString();
  if (m.empty()) return;
  for (std::size_t i = 0; i < m.universe.size(); ++i) {
    if (!m.allowed[i]) continue;
    const Values& value = m.universe[i];
    const std::string where = x.history + "\n  allowed value " + valuesText(value) + ", domain " + d.toString();
    ASSERT_TRUE(d.count().contains(static_cast<double>(value.size()))) << where;
    // The value queries are asked about the values 0 .. n - 1 only.
    for (std::int64_t v = 0; v < m.n; ++v) {
      const std::int64_t index = Model::indexOf(value, v);
      // An answer of false is not checked, since it only says that the domain cannot tell.
      if (d.certainlyContains(v)) {
        ASSERT_GE(index, 0) << where << " v=" << v;
      }
      if (d.certainlyExcludes(v)) {
        ASSERT_LT(index, 0) << where << " v=" << v;
      }
      // The index is -1 for an absent value, so the range has to include -1 as long as some
      // allowed value lacks v.
      ASSERT_TRUE(d.indexRange(v).contains(static_cast<double>(index))) << where << " v=" << v;
      if (index >= 0 && m.list) {
        ASSERT_TRUE(d.positionRange(v).contains(static_cast<double>(index))) << where;
      }
    }
    for (std::int64_t p = 0; p < m.n; ++p) {
      std::int64_t v = -1;
      if (d.valueAtPosition(p, v)) {
        ASSERT_EQ(Model::indexOf(value, v), p) << where;
      }
    }
    Values in, out;
    d.inOutValues(&in, &out);
    for (const std::int64_t v : in) ASSERT_GE(Model::indexOf(value, v), 0) << where;
    for (const std::int64_t v : out) ASSERT_LT(Model::indexOf(value, v), 0) << where;
  }
}

// The element sets of the allowed values of a model.
std::vector<Values> allowedSets(const Model& m) {
  std::vector<Values> sets;
  for (std::size_t i = 0; i < m.universe.size(); ++i) {
    if (!m.allowed[i]) continue;
    Values s = m.universe[i];
    std::sort(s.begin(), s.end());
    // Lists that differ only in order, such as {0, 1} and {1, 0}, count as one element set.
    if (std::find(sets.begin(), sets.end(), s) == sets.end()) sets.push_back(s);
  }
  std::sort(sets.begin(), sets.end());
  return sets;
}

// The element sets a domain without positions admits, by brute force over a
// model of its size.
std::vector<Values> admittedSets(const DecisionCollectionDomain& d, bool list) {
  Model m(list, d.domainSize());
  m.keep([&](const Values& s) {
    if (!d.count().contains(static_cast<double>(s.size()))) return false;
    for (std::int64_t v = 0; v < m.n; ++v) {
      const std::int64_t index = Model::indexOf(s, v);
      if (d.isIn(v) && index < 0) return false;
      if (d.isOut(v) && index >= 0) return false;
    }
    // An empty domain admits nothing, even where its count and statuses alone would let a set
    // through.
    return !d.isEmpty();
  });
  return allowedSets(m);
}

TEST(ListSetDomainsTest, RandomOperationsAgreeWithBruteForce) {
  Oracle oracle(20240611);
  for (int round = 0; round < 3000; ++round) {
    Instance x(oracle.draw(0, 1) == 1, oracle.draw(0, 4));
    const int steps = oracle.draw(1, 10);
    for (int i = 0; i < steps; ++i) {
      const std::string before = observable(*x.dec.domain);
      const std::size_t calls = x.dec.listener.calls.size();
      x.history += "; " + oracle.step(x, false);
      const bool changed = observable(*x.dec.domain) != before;
      // One step gives exactly one notification if anything observable changed and none otherwise,
      // bulk operations and intersections included. The other domain of an intersection has its
      // own listener, so its calls are not counted here.
      ASSERT_EQ(x.dec.listener.calls.size() - calls, changed ? 1u : 0u)
          << x.history << "\n  notifications must follow real changes, domain " << x.dec.domain->toString();
      checkAgainstModel(x);
      // A failed ASSERT leaves only checkAgainstModel, so the loops have to be stopped here.
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// covers and equals imply inclusion and equality of the allowed values;
// isFull means that nothing is excluded.
TEST(ListSetDomainsTest, RandomInclusionsAgreeWithBruteForce) {
  Oracle oracle(77);
  for (int round = 0; round < 3000; ++round) {
    const bool list = oracle.draw(0, 1) == 1;
    const std::int64_t n = oracle.draw(0, 3);
    Instance a(list, n), b(list, n);
    for (Instance* x : {&a, &b}) {
      const int steps = oracle.draw(0, 3);
      for (int i = 0; i < steps; ++i) x->history += "; " + oracle.step(*x, true);
    }
    const std::string where = "a: " + a.history + "\n  b: " + b.history;
    bool subset = true, same = true;
    for (std::size_t i = 0; i < a.model.allowed.size(); ++i) {
      // Inclusion fails as soon as b allows a value that a does not.
      if (b.model.allowed[i] && !a.model.allowed[i]) subset = false;
      if (b.model.allowed[i] != a.model.allowed[i]) same = false;
    }
    // Only a positive answer is tested, because covers may say false for an inclusion it cannot
    // see.
    if (a.dec.domain->covers(*b.dec.domain)) {
      ASSERT_TRUE(subset) << where;
    }
    if (a.dec.domain->equals(*b.dec.domain)) {
      ASSERT_TRUE(same) << where;
    }
    if (a.dec.domain->isFull()) {
      ASSERT_TRUE(std::all_of(a.model.allowed.begin(), a.model.allowed.end(), [](char c) { return c == 1; })) << where;
    }
  }
}

// A conversion keeps every element set that the source allows; when it
// reports no loss the target admits exactly those sets.
TEST(ListSetDomainsTest, RandomConversionsAgreeWithBruteForce) {
  Oracle oracle(4242);
  for (int round = 0; round < 2000; ++round) {
    const bool list = oracle.draw(0, 1) == 1;
    const std::int64_t n = oracle.draw(0, 4);
    Instance source(list, n);
    const int steps = oracle.draw(0, 5);
    for (int i = 0; i < steps; ++i) source.history += "; " + oracle.step(source, true);
    // The target is of the other kind and of the same size, and starts unrestricted.
    Decision target(!list);
    target.domain->init(n);
    const bool lost = source.dec.domain->transferTo(kNode, target.domain);
    const std::string where = source.history + "\n  target " + target.domain->toString();
    const std::vector<Values> kept = allowedSets(source.model);
    const std::vector<Values> admitted = admittedSets(*target.domain, !list);
    for (const Values& s : kept) {
      // Must hold whether or not a loss was reported: a conversion may widen what is allowed but
      // not drop a set.
      ASSERT_TRUE(std::find(admitted.begin(), admitted.end(), s) != admitted.end())
          << where << "\n  lost " << valuesText(s);
    }
    // Emptiness itself is not carried: the source node is inconsistent.
    if (!lost && !source.model.empty()) {
      // Each kept set was found among the admitted ones and neither vector has duplicates, so
      // equal sizes mean equal contents.
      ASSERT_EQ(admitted.size(), kept.size()) << where;
    }
    if (!list) {
      ASSERT_FALSE(lost) << where;  // a list holds all a set knows
    }
  }
}

}  // namespace
}  // namespace vorlan
