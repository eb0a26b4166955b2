/*
 * Tests the array domains, which combine a failable_sub_child flag with, depending on the class, a
 * count, per-dimension minimum ranges or bounds on the elements. Each test builds domains through
 * the Managers fixture, narrows them, and checks their text, their inclusion and equality, and how
 * many notifications the shared listener recorded. Narrowing goes one way: the flag is only
 * cleared, minimum ranges only grow and intervals only shrink, and a step that changes nothing
 * must stay silent. Table tests then transfer domains into other kinds and check both the reported
 * loss and the resulting target, and a random test compares minimum ranges with a simple vector
 * model.
 */
#include "presolve/domains/ArrayDomain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/domains/RecordingListener.h"

namespace vorlan {
namespace array_domain_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The node named as the cause of each narrowing; the tests here count notifications and do not
// look at which node was passed.
const PNode kNode{nullptr, 11};

using Ranges = std::vector<std::int64_t>;

// A manager of every class a conversion can meet, all heard by one listener.
struct Managers {
  // The body runs after all members are constructed, so the listener's address can be handed out
  // although it is declared last.
  Managers() {
    for (PDomainManager* m : all()) m->addListener(&listener);
  }

  // A manager added to the fixture must be listed here too, or it gets no listener and is left out
  // of the transfer test that walks this list.
  std::vector<PDomainManager*> all() {
    return {&valueArray, &countableArray, &arrayOfArrays, &intervalArray, &interval, &set, &family};
  }

  // Starts from a fresh domain, whose flag is true and whose ranges are empty, and narrows it to
  // the requested state. The setup itself may notify, so the record is wiped before returning.
  // Because the listener is shared, calling a helper in the middle of a test also wipes what
  // earlier steps recorded.
  std::unique_ptr<ArrayOfArraysDomain> nested(const Ranges& ranges, bool failable = true) {
    auto d = std::make_unique<ArrayOfArraysDomain>(arrayOfArrays);
    d->raiseMinRanges(kNode, ranges);
    if (!failable) d->clearFailableSubChild(kNode);
    listener.calls.clear();
    return d;
  }

  std::unique_ptr<CountableArrayDomain> countable(DoubleInterval count, bool failable = true) {
    auto d = std::make_unique<CountableArrayDomain>(countableArray);
    // Intersects with the initial 0..inf, so {0, inf} leaves the count free and a reversed pair
    // such as {2, 1} yields an empty domain.
    d->restrictCount(kNode, count);
    if (!failable) d->clearFailableSubChild(kNode);
    listener.calls.clear();
    return d;
  }

  std::unique_ptr<IntervalArrayDomain> intervals(const Ranges& ranges, bool failable = true) {
    auto d = std::make_unique<IntervalArrayDomain>(intervalArray);
    // Sets only the minimum ranges; the element bounds stay full until a test calls
    // restrictElementBounds.
    d->raiseMinRanges(kNode, ranges);
    if (!failable) d->clearFailableSubChild(kNode);
    listener.calls.clear();
    return d;
  }

  std::unique_ptr<SetDomain> set5() {
    auto d = std::make_unique<SetDomain>(set);
    // init gives the set its five undecided values, so the count starts at 0..5 and caps what a
    // conversion can leave there.
    d->init(5);
    return d;
  }

  ValueArrayDomainManager valueArray;
  CountableArrayDomainManager countableArray;
  ArrayOfArraysDomainManager arrayOfArrays;
  IntervalArrayDomainManager intervalArray;
  IntervalDomainManager interval;
  SetDomainManager set;
  CollectionFamilyDomainManager family;
  RecordingListener listener;
};

TEST(ArrayDomainTest, ValueArrayFlag) {
  Managers m;
  std::unique_ptr<PDomain> d = m.valueArray.create();
  auto& array = static_cast<ValueArrayDomain&>(*d);
  EXPECT_TRUE(array.isFull());
  // With a null target there is nowhere to put information, so the result tells whether the source
  // holds any: false while the flag is still true, true once it has been cleared.
  EXPECT_FALSE(array.transferTo(kNode, nullptr));
  EXPECT_EQ(array.toString(), "{ failable_sub_child = true }");
  array.clearFailableSubChild(kNode);
  // The repeated call finds the flag already cleared and must not notify again, hence one recorded
  // call.
  array.clearFailableSubChild(kNode);
  EXPECT_EQ(m.listener.calls.size(), 1u);
  EXPECT_FALSE(array.isFull());
  EXPECT_EQ(array.toString(), "{ failable_sub_child = false }");
  EXPECT_TRUE(array.transferTo(kNode, nullptr));
  EXPECT_FALSE(array.isEmpty());

  std::unique_ptr<PDomain> other = m.valueArray.create();
  // A domain whose flag is still true allows more, so it includes the cleared one and not the
  // other way round.
  EXPECT_TRUE(other->includes(array));
  EXPECT_FALSE(array.includes(*other));
  EXPECT_FALSE(array.equals(*other));
  // Intersection takes over the cleared flag, which adds the second notification after the one
  // from clearing array.
  other->intersectWith(kNode, array);
  EXPECT_TRUE(other->equals(array));
  EXPECT_EQ(m.listener.calls.size(), 2u);
}

TEST(ArrayDomainTest, Texts) {
  Managers m;
  EXPECT_EQ(m.countable({2, 7}, false)->toString(), "{ failable_sub_child = false, count = 2..7 }");
  EXPECT_EQ(m.nested({3, 0, 2})->toString(), "{ failable_sub_child = true, min_ranges = [3, 0, 2] }");
  EXPECT_EQ(m.nested({})->toString(), "{ failable_sub_child = true, min_ranges = [] }");
  EXPECT_EQ(m.intervals({1})->toString(),
            "{ failable_sub_child = true, min_ranges = [1], start = -inf..inf, end = -inf..inf, length = 0..inf, "
            "count = 0..inf, void = 0..1 }");
}

// A raise takes the maximum per dimension, treats missing entries as 0 and notifies at most once
// however many entries grow.
TEST(ArrayDomainTest, RaiseMinRanges) {
  Managers m;
  struct Case {
    Ranges before, raise, after;
    std::size_t calls;
  };
  // Second row: [2, 5] raised by [1, 1, 3] gives max(2, 1) = 2, max(5, 1) = 5 and max(0, 3) = 3,
  // one call for the single entry that grew. A shorter raise leaves the remaining entries alone,
  // as [2] does with the 5 in the first row.
  const Case cases[] = {
      {{0, 5}, {2}, {2, 5}, 1},
      {{2, 5}, {1, 1, 3}, {2, 5, 3}, 1},
      {{0, 5}, {}, {0, 5}, 0},
      {{2}, {0, 0}, {2, 0}, 0},  // lengthened, but nothing grew
      {{2}, {2}, {2}, 0},
  };
  for (const Case& c : cases) {
    auto d = m.nested(c.before);
    d->raiseMinRanges(kNode, c.raise);
    EXPECT_EQ(d->minRanges(), c.after);
    EXPECT_EQ(m.listener.calls.size(), c.calls);
  }
}

// Smaller minimum ranges allow more arrays, so a includes b when no entry of a exceeds the
// matching entry of b, the shorter list being padded with zeros.
TEST(ArrayDomainTest, MinRangesCoverAndEquality) {
  Managers m;
  struct Case {
    Ranges a, b;
    bool includes, equals;
  };
  // [2] and [2, 0, 0] are equal after padding. [2, 1] does not include [2] because 1 > 0 in the
  // second dimension, while [] includes [0, 4] since 0 <= 0 and 0 <= 4.
  const Case cases[] = {
      {{2}, {2, 0, 0}, true, true}, {{2}, {3}, true, false}, {{2, 1}, {2}, false, false},
      {{}, {0, 4}, true, false},    {{1}, {}, false, false},
  };
  for (const Case& c : cases) {
    auto a = m.nested(c.a);
    auto b = m.nested(c.b);
    EXPECT_EQ(a->includes(*b), c.includes) << a->toString() << " / " << b->toString();
    EXPECT_EQ(a->equals(*b), c.equals) << a->toString() << " / " << b->toString();
  }
  // The flag rule comes first.
  EXPECT_FALSE(m.nested({}, false)->includes(*m.nested({5})));
  // The ranges alone would give inclusion in both checks, as 0 <= 5; only the flags differ. A
  // cleared flag cannot include a failable domain, but a failable one can include a cleared one.
  EXPECT_TRUE(m.nested({}, true)->includes(*m.nested({5}, false)));
}

TEST(ArrayDomainTest, CountableArrayNarrowing) {
  Managers m;
  auto d = m.countable({0, kInf});
  EXPECT_TRUE(d->isFull());
  // Intersecting 0..inf with -1..inf gives 0..inf again, so nothing is reported.
  d->restrictCount(kNode, {-1, kInf});
  EXPECT_TRUE(m.listener.calls.empty());
  auto other = m.countable({3, 4}, false);
  d->intersectWith(kNode, *other);
  EXPECT_EQ(m.listener.calls.size(), 1u);  // flag and count, notified once
  EXPECT_TRUE(d->equals(*other));
  // 3..4 and 5..6 do not overlap, so the domain becomes empty and sends its second notification.
  d->restrictCount(kNode, {5, 6});
  EXPECT_TRUE(d->isEmpty());
  // An empty count is final: the wider 0..9 neither reopens it nor notifies, and the stored value
  // is the canonical empty interval.
  d->restrictCount(kNode, {0, 9});
  EXPECT_EQ(d->count(), DoubleInterval::empty());
  EXPECT_EQ(m.listener.calls.size(), 2u);
  // An empty domain is included in the non-empty one, never the reverse.
  EXPECT_TRUE(other->includes(*d));
  EXPECT_FALSE(d->includes(*other));
}

TEST(ArrayDomainTest, IntervalArrayNarrowing) {
  Managers m;
  auto d = m.intervals({});
  auto other = m.intervals({4});
  d->intersectWith(kNode, *other);
  EXPECT_EQ(d->minRanges(), (Ranges{4}));
  EXPECT_EQ(m.listener.calls.size(), 1u);

  IntervalBounds present = IntervalBounds::full();
  // Void 0..0 says that the element is present; the other bounds stay full, so this is the only
  // restriction applied.
  present.void_ = {0, 0};
  d->restrictElementBounds(kNode, present);
  // Repeating the same bounds changes nothing, so the total is two: one for the intersection and
  // one for the first restriction.
  d->restrictElementBounds(kNode, present);
  EXPECT_EQ(m.listener.calls.size(), 2u);
  // Both have minimum ranges [4] by now, so the difference comes from the element bounds alone.
  EXPECT_FALSE(d->equals(*other));
  EXPECT_TRUE(other->includes(*d));
  EXPECT_FALSE(d->includes(*other));
  // Intersecting with the narrower domain must carry over the element bounds as well as the
  // ranges.
  other->intersectWith(kNode, *d);
  EXPECT_TRUE(other->equals(*d));
  d->restrictElementBounds(kNode, IntervalBounds::empty());
  EXPECT_TRUE(d->isEmpty());
  // createFull keeps neither the ranges [4] nor the emptied bounds of its argument; the result
  // reads like a newly created domain.
  EXPECT_TRUE(m.intervalArray.createFull(*d)->isFull());
  EXPECT_EQ(m.intervalArray.createFull(*d)->toString(), m.intervalArray.create()->toString());
}

// Conversions of the array classes into the other kinds: the loss reported
// and the target's text afterwards.
TEST(ArrayDomainTest, ConvertIntoOtherKinds) {
  Managers m;
  struct Case {
    const char* name;
    // Factories rather than ready domains, so each row builds its own pair inside the loop and no
    // narrowing leaks from one row to the next.
    std::function<std::unique_ptr<PDomain>()> source;
    std::function<std::unique_ptr<PDomain>()> target;
    // The expected result of transferTo: true when the source knows something the target cannot
    // hold. The target is still narrowed by whatever part fits.
    bool lost;
    std::string text;
  };
  auto set = [&] { return std::unique_ptr<PDomain>(m.set5()); };
  auto aoa = [&] { return m.arrayOfArrays.create(); };
  auto valueArray = [&] { return m.valueArray.create(); };
  // The count is unrestricted and the flag cleared, so the flag is the only information these rows
  // can carry or lose.
  auto fullFlag = [&] { return std::unique_ptr<PDomain>(m.countable({0, kInf}, false)); };
  // The untouched state of the five-value set, expected where the source has nothing to add.
  const std::string freeSet = "{ count = 0..5, nb_in = 0, nb_out = 0, nb_unknown = 5, has_invalid = 0 }";
  // The first minimum range acts as a lower bound on the count: [3] turns 0..5 into 3..5. A second
  // dimension is lost unless it is 0, so [3, 2] reports a loss and [0, 0] does not. In the other
  // direction a lower bound of 2.5 is rounded up to 3, and a finite upper bound such as 7 is lost.
  // Both interval array rows expect a loss although their element bounds were never narrowed.
  const Case cases[] = {
      {"array of arrays [3] into set", [&] { return m.nested({3}); }, set, false,
       "{ count = 3..5, nb_in = 0, nb_out = 0, nb_unknown = 5, has_invalid = 0 }"},
      {"array of arrays [3, 2] into set", [&] { return m.nested({3, 2}); }, set, true,
       "{ count = 3..5, nb_in = 0, nb_out = 0, nb_unknown = 5, has_invalid = 0 }"},
      {"array of arrays [0, 0] into set", [&] { return m.nested({0, 0}); }, set, false, freeSet},
      {"array of arrays [3] into value array", [&] { return m.nested({3}); }, valueArray, true,
       "{ failable_sub_child = true }"},
      {"array of arrays [2, 1] into countable array", [&] { return m.nested({2, 1}, false); },
       [&] { return m.countableArray.create(); }, true, "{ failable_sub_child = false, count = 2..inf }"},
      {"array of arrays [2] into interval", [&] { return m.nested({2}); }, [&] { return m.interval.create(); },
       false, "{ start = -inf..inf, end = -inf..inf, length = 2..inf, count = 2..inf, void = 0 }"},
      {"countable [2, 7] into array of arrays", [&] { return m.countable({2, 7}); }, aoa, true,
       "{ failable_sub_child = true, min_ranges = [2] }"},
      {"countable [2, inf] into array of arrays", [&] { return m.countable({2, kInf}); }, aoa, false,
       "{ failable_sub_child = true, min_ranges = [2] }"},
      {"countable [2.5, 7] into array of arrays", [&] { return m.countable({2.5, 7}); }, aoa, true,
       "{ failable_sub_child = true, min_ranges = [3] }"},
      {"empty countable into array of arrays", [&] { return m.countable({2, 1}); }, aoa, true,
       "{ failable_sub_child = true, min_ranges = [] }"},
      {"countable [1, 2] into set", [&] { return m.countable({1, 2}); }, set, false,
       "{ count = 1..2, nb_in = 0, nb_out = 0, nb_unknown = 5, has_invalid = 0 }"},
      {"countable [1, 2] into value array", [&] { return m.countable({1, 2}); }, valueArray, true,
       "{ failable_sub_child = true }"},
      {"unrestricted countable into set", fullFlag, set, false, freeSet},
      {"unrestricted countable into value array", fullFlag, valueArray, false, "{ failable_sub_child = false }"},
      {"unrestricted countable into family", fullFlag, [&] { return m.family.create(); }, true,
       m.family.create()->toString()},
      {"failable countable into family", [&] { return m.countable({0, kInf}); }, [&] { return m.family.create(); },
       false, m.family.create()->toString()},
      {"value array into interval array", [&] { return std::unique_ptr<PDomain>(m.valueArray.create()); },
       [&] { return m.intervalArray.create(); }, false, m.intervalArray.create()->toString()},
      {"interval array [] into array of arrays", [&] { return m.intervals({}, false); }, aoa, true,
       "{ failable_sub_child = false, min_ranges = [] }"},
      {"interval array [4] into array of arrays", [&] { return m.intervals({4}); }, aoa, true,
       "{ failable_sub_child = true, min_ranges = [4] }"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<PDomain> source = c.source();
    std::unique_ptr<PDomain> target = c.target();
    // Runs before the text check because it is the call that narrows the target.
    EXPECT_EQ(source->transferTo(kNode, target.get()), c.lost) << c.name;
    EXPECT_EQ(target->toString(), c.text) << c.name;
  }
}

// A cleared flag is carried to array targets and needs no carrying to
// interval and collection targets; a family cannot hold it.
TEST(ArrayDomainTest, FailableTransferByTargetKind) {
  Managers m;
  // Empty minimum ranges carry no information, so any loss reported below is due to the flag.
  auto source = m.nested({}, false);
  for (PDomainManager* manager : m.all()) {
    std::unique_ptr<PDomain> target = manager->create();
    const PDomainKind kind = target->kind();
    const bool lost = source->transferTo(kNode, target.get());
    EXPECT_EQ(lost, kind == PDomainKind::CollectionFamily) << target->toString();
    // The cast is valid only for the array kinds; other targets have no flag to look at.
    if (isArrayDomainKind(kind)) {
      EXPECT_FALSE(static_cast<ArrayDomain&>(*target).failableSubChild());
    }
  }
}

// Random raises and intersections of min_ranges against the padded-vector
// model: the listeners hear exactly the raises that grew an entry, and
// includes and equals compare the padded entries.
TEST(ArrayDomainTest, RandomMinRangesAgreeWithPaddedVectors) {
  Managers m;
  std::mt19937 rng(31337);
  // Both ends of the range are inclusive.
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto randomRanges = [&] {
    // At most three entries, each 0 to 3; zeros and short lists are frequent, which exercises the
    // padding and the raises that change nothing.
    Ranges r(static_cast<std::size_t>(draw(0, 3)));
    for (std::int64_t& x : r) x = draw(0, 3);
    return r;
  };
  // Four entries exceed the longest generated list, so the resize only appends zeros and never
  // cuts an entry off.
  auto padded = [](Ranges r) {
    r.resize(4, 0);
    return r;
  };
  for (int round = 0; round < 2000; ++round) {
    auto a = m.nested({});
    Ranges model(4, 0);
    // Collects the operations of the round so that a failed assertion prints the sequence leading
    // to it.
    std::string history;
    for (int i = 0; i < 4; ++i) {
      const Ranges raise = randomRanges();
      // Built first: the helper clears the listener's record.
      const std::unique_ptr<ArrayOfArraysDomain> other = draw(0, 1) == 0 ? nullptr : m.nested(raise);
      // Taken after other is built, since building it resets the record; the difference below then
      // counts only the operation under test.
      const std::size_t calls = m.listener.calls.size();
      history += other ? " intersectWith(" : " raise(";
      for (const std::int64_t x : raise) history += std::to_string(x) + " ";
      history += ")";
      Ranges next = model;
      // The model's version of a raise. From [1, 0, 0, 0], a raise of [0, 2] gives [1, 2, 0, 0],
      // which differs and so must notify once.
      for (std::size_t d = 0; d < raise.size(); ++d) next[d] = std::max(next[d], raise[d]);
      if (other) {
        a->intersectWith(kNode, *other);
      } else {
        a->raiseMinRanges(kNode, raise);
      }
      ASSERT_EQ(m.listener.calls.size() - calls, next != model ? 1u : 0u) << history;
      model = next;
      ASSERT_EQ(padded(a->minRanges()), model) << history;
    }
    const Ranges otherRanges = randomRanges();
    auto b = m.nested(otherRanges);
    bool covers = true;
    // The domain includes the other when the other's minimum is at least as large in each
    // dimension: model [1, 2, 0, 0] covers [1, 3] but not [3, 1], because 1 < 2.
    for (std::size_t d = 0; d < 4; ++d) covers = covers && padded(otherRanges)[d] >= model[d];
    ASSERT_EQ(a->includes(*b), covers) << history << " vs " << b->toString();
    ASSERT_EQ(a->equals(*b), padded(otherRanges) == model) << history << " vs " << b->toString();
  }
}

}  // namespace
}  // namespace vorlan
