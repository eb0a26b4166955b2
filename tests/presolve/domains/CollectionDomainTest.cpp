/*
 * Tests the two collection domains that know only how many values are in: AtCollectionDomain,
 * which also has a fixed number of values, and CountableSetDomain, which has none. The
 * CountDomains fixture creates them with a chosen count and an empty notification record. The
 * tests check what can be concluded about individual values from the count, that only real
 * narrowing is reported, and how inclusion, equality and intersection behave. The last test
 * converts these domains into other kinds and checks the reported loss, the target's text and its
 * notifications.
 */
#include "presolve/domains/CollectionDomain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/domains/RecordingListener.h"

namespace vorlan {
namespace collection_domain_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
const PNode kNode{nullptr, 3};

using Values = std::vector<std::int64_t>;

// One manager per count-only class, each with a listener.
struct CountDomains {
  CountDomains() {
    atManager.addListener(&listener);
    setManager.addListener(&listener);
  }

  // init must come before restrictCount: a newly created domain has count 0, and init(n) opens it
  // to 0..n. The requested count is then intersected with that, so {0, inf} with n = 4 becomes
  // 0..4.
  std::unique_ptr<AtCollectionDomain> at(std::int64_t n, DoubleInterval count) {
    auto d = std::make_unique<AtCollectionDomain>(atManager);
    d->init(n);
    d->restrictCount(kNode, count);
    // Drops notifications from the setup, and also those of earlier steps, because both managers
    // share the listener.
    listener.calls.clear();
    return d;
  }

  std::unique_ptr<CountableSetDomain> countable(DoubleInterval count) {
    auto d = std::make_unique<CountableSetDomain>(setManager);
    d->restrictCount(kNode, count);
    listener.calls.clear();
    return d;
  }

  AtCollectionDomainManager atManager;
  CountableSetDomainManager setManager;
  RecordingListener listener;
};

TEST(CollectionDomainTest, DefaultAndFullStates) {
  CountDomains c;
  std::unique_ptr<PDomain> created = c.atManager.create();
  EXPECT_EQ(created->toString(), "{ count = 0 }");
  EXPECT_EQ(created->kind(), PDomainKind::AtCollection);

  std::unique_ptr<AtCollectionDomain> at = c.at(4, {0, kInf});
  // The number of values is taken from the argument, giving 0..4, whereas create() without init
  // gives count 0.
  std::unique_ptr<PDomain> full = c.atManager.createFull(*at);
  EXPECT_EQ(full->toString(), "{ count = 0..4 }");
  // An upper bound equal to the number of values is no restriction, so 0..4 counts as full here.
  EXPECT_FALSE(at->countIsRestricted());
  EXPECT_TRUE(at->isFull());
  EXPECT_FALSE(at->certainlyContainsAll());

  // 0..4 intersected with 4..10 leaves exactly 4. With four values in total, all of them must be
  // in, so 0 to 3 are listed as in.
  at->restrictCount(kNode, {4, 10});
  EXPECT_EQ(at->count(), (DoubleInterval{4, 4}));
  EXPECT_TRUE(at->certainlyContainsAll());
  // The leftover 9s must disappear: the call replaces the contents of both vectors instead of
  // appending.
  Values in{9}, out{9};
  at->inOutValues(&in, &out);
  EXPECT_EQ(in, (Values{0, 1, 2, 3}));
  EXPECT_TRUE(out.empty());

  std::unique_ptr<CountableSetDomain> countable = c.countable({0, kInf});
  EXPECT_EQ(countable->toString(), "{ count = 0..inf }");
  EXPECT_TRUE(countable->isFull());
  EXPECT_EQ(c.setManager.createFull(*countable)->toString(), "{ count = 0..inf }");
  EXPECT_EQ(countable->kind(), PDomainKind::CountableSet);
}

TEST(CollectionDomainTest, EmptyCollectionExcludesEveryValue) {
  CountDomains c;
  // A count of 0 settles each value without any value having been marked out explicitly.
  std::unique_ptr<AtCollectionDomain> at = c.at(3, {0, 0});
  Values in{9}, out;
  at->inOutValues(&in, &out);
  EXPECT_TRUE(in.empty());
  EXPECT_EQ(out, (Values{0, 1, 2}));
  // A null pointer skips that list. out already holds three values and still has three afterwards,
  // so it was replaced.
  at->sortedInOutValues(nullptr, &out);
  EXPECT_EQ(out, (Values{0, 1, 2}));
  // The bounds -1 and 3 lie just outside the values 0 to 2 and are excluded as well.
  for (std::int64_t v = -1; v <= 3; ++v) EXPECT_TRUE(at->certainlyExcludes(v)) << v;
  EXPECT_TRUE(at->hasValueInformation());

  std::unique_ptr<CountableSetDomain> countable = c.countable({1, 3});
  in = {5};
  out = {6};
  // A countable set has no list of values to report, so unlike the at-collection it leaves both
  // vectors as they were.
  countable->inOutValues(&in, &out);
  countable->sortedInOutValues(&in, &out);
  EXPECT_EQ(in, (Values{5}));
  EXPECT_EQ(out, (Values{6}));
  EXPECT_FALSE(countable->hasValueInformation());
}

// The interface's answers for the classes that know only the count.
TEST(CollectionDomainTest, CountOnlyAnswers) {
  CountDomains c;
  std::unique_ptr<AtCollectionDomain> at = c.at(5, {1, 2});
  std::unique_ptr<CountableSetDomain> countable = c.countable({1, 2});
  // Both classes are driven through the base interface with the same count 1..2, and must give the
  // same answers in this loop.
  for (CollectionDomain* d : std::vector<CollectionDomain*>{at.get(), countable.get()}) {
    const std::string name = d->toString();
    // These updates return true but leave no trace: the queries below still know nothing about
    // value 1, and the listener hears nothing.
    EXPECT_TRUE(d->addIn(kNode, 1)) << name;
    EXPECT_TRUE(d->addInAll(kNode, {1})) << name;
    EXPECT_TRUE(d->addOut(kNode, 1)) << name;
    EXPECT_TRUE(d->addOutAll(kNode, {1})) << name;
    EXPECT_TRUE(d->setPosition(kNode, 1, 0)) << name;
    EXPECT_TRUE(d->setPositions(kNode, {{1, 0}})) << name;
    EXPECT_FALSE(d->isIn(1) || d->isOut(1) || d->isInvalid(1) || d->hasIn() || d->hasPositions()) << name;
    EXPECT_FALSE(d->hasValueStatuses()) << name;
    std::int64_t v = 9;
    EXPECT_FALSE(d->valueAtPosition(0, v)) << name;
    // The existing pair must survive, as there are no positions to report and the vector is not
    // cleared.
    std::vector<ValuePosition> pairs{{4, 4}};
    d->positionedValues(pairs);
    EXPECT_EQ(pairs.size(), 1u) << name;
    // Without position information the range is unbounded on both sides.
    EXPECT_EQ(d->positionRange(1), (DoubleInterval{-kInf, kInf})) << name;
    EXPECT_TRUE(d->countIsRestricted()) << name;
  }
  // Here the classes differ: with the same count, and with value 1 known neither as in nor as out,
  // only the countable set calls it undecided.
  EXPECT_FALSE(at->isUndecided(1));
  EXPECT_TRUE(countable->isUndecided(1));
  EXPECT_TRUE(c.listener.calls.empty());
}

TEST(CollectionDomainTest, RestrictCountNotifiesRealChangesOnly) {
  CountDomains c;
  std::unique_ptr<CountableSetDomain> d = c.countable({0, kInf});
  // The lower bound is already 0, so -2 adds nothing and no call is recorded.
  d->restrictCount(kNode, {-2, kInf});
  EXPECT_TRUE(c.listener.calls.empty());
  d->restrictCount(kNode, {1, 7});
  d->restrictCount(kNode, {1, 7});
  // The second identical restriction is silent, so one call remains, carrying the node that was
  // passed in.
  ASSERT_EQ(c.listener.calls.size(), 1u);
  EXPECT_TRUE(c.listener.calls[0] == kNode);
  // 1..7 and 9..12 are disjoint; the count becomes the canonical empty interval instead of a
  // reversed pair like 9..7.
  d->restrictCount(kNode, {9, 12});
  EXPECT_EQ(d->count(), DoubleInterval::empty());
  EXPECT_TRUE(d->isEmpty());
  d->restrictCount(kNode, {-5, -3});  // already empty: stays [1, -1]
  d->restrictCount(kNode, DoubleInterval::empty());
  // One call for narrowing to 1..7 and one for becoming empty; the two restrictions after that add
  // none.
  EXPECT_EQ(c.listener.calls.size(), 2u);

  // Building this domain resets the record, so the single call expected below belongs to the first
  // makeEmpty.
  std::unique_ptr<AtCollectionDomain> at = c.at(2, {0, 2});
  at->makeEmpty(kNode);
  at->makeEmpty(kNode);
  EXPECT_EQ(at->toString(), "{ count = 1..-1 }");
  EXPECT_EQ(c.listener.calls.size(), 1u);
}

TEST(CollectionDomainTest, IncludesEqualsIntersect) {
  CountDomains c;
  auto wide = c.countable({1, 5});
  auto narrow = c.countable({2, 3});
  // The reversed bounds make this domain empty from the start.
  auto empty = c.countable({4, 3});
  EXPECT_TRUE(wide->includes(*narrow));
  EXPECT_FALSE(narrow->includes(*wide));
  EXPECT_TRUE(narrow->includes(*empty));
  EXPECT_FALSE(empty->includes(*narrow));
  // An empty domain still covers itself, although it includes no non-empty one.
  EXPECT_TRUE(empty->covers(*empty));
  EXPECT_FALSE(wide->equals(*narrow));

  auto at4 = c.at(4, {1, 3});
  auto at9 = c.at(9, {1, 3});
  EXPECT_TRUE(at4->equals(*at9));  // the size is not compared
  EXPECT_TRUE(at4->includes(*at9));
  // Narrows 1..5 to 2..3 and notifies; the second intersection finds nothing left to remove.
  wide->intersectWith(kNode, *narrow);
  EXPECT_TRUE(wide->equals(*narrow));
  wide->intersectWith(kNode, *narrow);
  EXPECT_EQ(c.listener.calls.size(), 1u);
}

TEST(CollectionDomainTest, IndexRange) {
  CountDomains c;
  // The upper end is the largest count minus one, so 1..3 gives 2. The lower end is -1 while the
  // value may be absent and 0 once it is certainly in, as with 3 of 3 values. A count of 0 and an
  // empty domain both give -1..-1.
  EXPECT_EQ(c.countable({1, 3})->indexRange(0), (DoubleInterval{-1, 2}));
  EXPECT_EQ(c.countable({0, 0})->indexRange(0), (DoubleInterval{-1, -1}));
  EXPECT_EQ(c.countable({0, kInf})->indexRange(0), (DoubleInterval{-1, kInf}));
  EXPECT_EQ(c.at(3, {3, 3})->indexRange(1), (DoubleInterval{0, 2}));  // every value is in
  EXPECT_EQ(c.countable({4, 3})->indexRange(0), (DoubleInterval{-1, -1}));
}

// Conversions of the count-only classes into every kind: the loss reported
// and the target's content afterwards.
TEST(CollectionDomainTest, ConvertIntoOtherKinds) {
  CountDomains c;
  SetDomainManager setManager;
  IntervalDomainManager intervalManager;
  CountableArrayDomainManager arrayManager;
  ValueArrayDomainManager valueArrayManager;
  RecordingListener targetListener;
  // The value array manager gets no listener, so its rows expect 0 calls.
  for (PDomainManager* m : std::vector<PDomainManager*>{&setManager, &intervalManager, &arrayManager}) {
    m->addListener(&targetListener);
  }

  struct Case {
    const char* name;
    std::function<std::unique_ptr<CollectionDomain>()> source;
    std::function<std::unique_ptr<PDomain>()> target;
    bool lost;
    const char* text;
    std::size_t targetCalls;
  };
  // init(3) supplies three undecided values; without them the conversions would have no values to
  // mark.
  auto set3 = [&] {
    auto s = setManager.create();
    static_cast<SetDomain&>(*s).init(3);
    return s;
  };
  // Both empty sources set the set's count to 0, but only the at-collection knows its values and
  // marks all three out, which costs a second notification. The full at-collection likewise marks
  // three values in and fixes the count at 3. A value array can hold no count, so 2..5 is lost
  // there while 0..inf loses nothing.
  const Case cases[] = {
      {"countable into interval", [&] { return c.countable({2, 5}); }, [&] { return intervalManager.create(); },
       false, "{ start = -inf..inf, end = -inf..inf, length = 2..5, count = 2..5, void = 0 }", 1},
      {"countable into value array", [&] { return c.countable({2, 5}); },
       [&] { return valueArrayManager.create(); }, true, "{ failable_sub_child = true }", 0},
      {"countable into countable array", [&] { return c.countable({2, 5}); }, [&] { return arrayManager.create(); },
       false, "{ failable_sub_child = true, count = 2..5 }", 1},
      {"unrestricted countable into value array", [&] { return c.countable({0, kInf}); },
       [&] { return valueArrayManager.create(); }, false, "{ failable_sub_child = true }", 0},
      {"empty countable into set", [&] { return c.countable({0, 0}); }, set3, false,
       "{ count = 0, nb_in = 0, nb_out = 0, nb_unknown = 3, has_invalid = 0 }", 1},
      {"empty at-collection into set", [&] { return c.at(3, {0, 0}); }, set3, false,
       "{ count = 0, nb_in = 0, nb_out = 3, nb_unknown = 0, has_invalid = 0 }", 2},
      {"full at-collection into set", [&] { return c.at(3, {3, 3}); }, set3, false,
       "{ count = 3, nb_in = 3, nb_out = 0, nb_unknown = 0, has_invalid = 0 }", 2},
      {"empty at-collection into interval", [&] { return c.at(3, {0, 0}); },
       [&] { return intervalManager.create(); }, true,
       "{ start = -inf..inf, end = -inf..inf, length = 0, count = 0, void = 0..1 }", 1},
  };
  for (const Case& k : cases) {
    std::unique_ptr<CollectionDomain> source = k.source();
    std::unique_ptr<PDomain> target = k.target();
    // Cleared after both domains are built, so the count covers the transfer alone.
    targetListener.calls.clear();
    EXPECT_EQ(source->transferTo(kNode, target.get()), k.lost) << k.name;
    EXPECT_EQ(target->toString(), k.text) << k.name;
    EXPECT_EQ(targetListener.calls.size(), k.targetCalls) << k.name;
  }

  // No element makes an interval whose length excludes 0 void; that no
  // value is in has no counterpart in an interval and is reported lost.
  IntervalDomain interval(intervalManager);
  interval.restrictLength(kNode, {2, 5});
  EXPECT_TRUE(c.countable({0, 0})->convertInto(kNode, interval));
  EXPECT_EQ(interval.bounds().void_, (DoubleInterval{1, 1}));
  // With void fixed at 1 the domain remains consistent even though length 0 does not fit 2..5.
  EXPECT_FALSE(interval.isEmpty());

  CollectionFamilyDomainManager familyManager;
  std::unique_ptr<PDomain> family = familyManager.create();
  // A family cannot hold a count, so 1..2 is reported lost; the unrestricted count has nothing to
  // lose.
  EXPECT_TRUE(c.countable({1, 2})->convertInto(kNode, *family));
  EXPECT_FALSE(c.countable({0, kInf})->convertInto(kNode, *family));
}

}  // namespace
}  // namespace vorlan
