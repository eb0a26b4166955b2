/*
 * Tests what the domain kinds have in common: the table that maps node kinds to managers, the
 * listeners that managers notify, and the operations to create, copy, transfer and compare
 * domains. Interval and collection family domains serve as concrete examples, and a counting stub
 * shows when the table destroys a manager. A change to a domain reaches the listeners through its
 * manager, so the tests register listeners there, or on a whole table, before making the change.
 */
#include "presolve/domains/PDomain.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "model/NodeKinds.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/DomainRegistry.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/RecordingListener.h"

namespace vorlan {
namespace p_domain_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PDomainTest, RegistryGivesEveryDomainKindItsOwnManager) {
  PDomainManagerTable table;
  registerDomainManagers(table);
  struct Case {
    NodeKind nodeKind;
    // Empty when the table must have no manager for the node kind.
    std::optional<PDomainKind> domainKind;
  };
  using namespace kind;
  // Several node kinds lead to the same domain kind, yet each has a manager object of its own.
  const Case cases[] = {
      {kSum, std::nullopt}, {kInteger, std::nullopt}, {kConstArray, std::nullopt},
      {kInterval, PDomainKind::Interval}, {kRange, PDomainKind::Interval}, {kAtInterval, PDomainKind::Interval},
      {kHull, PDomainKind::Interval}, {kFunHull, PDomainKind::Interval},
      {kIntervalIntersection, PDomainKind::Interval}, {kIntervalFunCall, PDomainKind::Interval},
      {kList, PDomainKind::List}, {kSet, PDomainKind::Set},
      {kAtList, PDomainKind::AtCollection}, {kAtSet, PDomainKind::AtCollection},
      {kIntersection, PDomainKind::CountableSet}, {kUnion, PDomainKind::CountableSet},
      {kDistinct, PDomainKind::CountableSet}, {kFunDistinct, PDomainKind::CountableSet},
      {kArrayOfArrays, PDomainKind::ArrayOfArrays}, {kAtArrayOfArrays, PDomainKind::ArrayOfArrays},
      {kArray, PDomainKind::ValueArray}, {kAtScalarArray, PDomainKind::ValueArray},
      {kAtFunArray, PDomainKind::ValueArray},
      {kFunArray, PDomainKind::CountableArray}, {kPureFunArray, PDomainKind::CountableArray},
      {kArrayFunArray, PDomainKind::CountableArray}, {kSort, PDomainKind::CountableArray},
      {kIntervalArray, PDomainKind::IntervalArray}, {kAtIntervalArray, PDomainKind::IntervalArray},
      {kCollectionFamily, PDomainKind::CollectionFamily},
  };
  for (const Case& c : cases) {
    PDomainManager* manager = table.manager(c.nodeKind);
    if (!c.domainKind) {
      EXPECT_EQ(manager, nullptr) << kernelKindName(c.nodeKind);
      continue;
    }
    ASSERT_NE(manager, nullptr) << kernelKindName(c.nodeKind);
    const std::unique_ptr<PDomain> domain = manager->create();
    EXPECT_EQ(domain->kind(), *c.domainKind) << kernelKindName(c.nodeKind);
    // A new domain must refer to the very manager that was looked up, not just to one of the same
    // type.
    EXPECT_EQ(&domain->manager(), manager) << kernelKindName(c.nodeKind);
  }
  std::set<PDomainManager*> managers;
  std::size_t registered = 0;
  // Scans all node kinds up to and including kMaxNodeKind, so a registration without a row above
  // shows up in the total.
  for (int k = 0; k <= kMaxNodeKind; ++k) {
    if (PDomainManager* m = table.manager(static_cast<NodeKind>(k))) ++registered, managers.insert(m);
  }
  // Equals the number of rows above that name a domain kind; registering another node kind means
  // changing both.
  EXPECT_EQ(registered, 27u);
  EXPECT_EQ(managers.size(), registered);  // no manager object is shared
}

// Stub that makes destruction visible; its create and clone functions return null, so it suits
// tests of the table only.
class CountedManager final : public PDomainManager {
public:
  explicit CountedManager(int& destroyed) : destroyed_(destroyed) {}
  ~CountedManager() override { ++destroyed_; }
  std::unique_ptr<PDomain> create() override { return nullptr; }
  std::unique_ptr<PDomain> clone(const PDomain&) override { return nullptr; }
  void assign(const PDomain&, PDomain&) override {}
  // The clone shares the counter, so destroying a copy is counted as well.
  std::unique_ptr<PDomainManager> cloneManager() const override { return std::make_unique<CountedManager>(destroyed_); }
  std::unique_ptr<PDomain> createFull(const PDomain&) override { return nullptr; }

private:
  // Refers to a variable of the test, which must outlive the managers and therefore be declared
  // before the table.
  int& destroyed_;
};

TEST(PDomainTest, RegisteringGrowsTheTableAndReplacesAnEarlierManager) {
  int destroyed = 0;
  PDomainManagerTable table;
  table.registerManager(5, std::make_unique<CountedManager>(destroyed));
  // Registering kind 5 in an empty table creates the slots 0 to 5; unused slots and kinds past the
  // end both answer null.
  EXPECT_EQ(table.size(), 6u);
  EXPECT_EQ(table.manager(4), nullptr);
  EXPECT_EQ(table.manager(200), nullptr);
  PDomainManager* first = table.manager(5);
  table.registerManager(5, std::make_unique<CountedManager>(destroyed));
  EXPECT_EQ(destroyed, 1);
  // The new manager is built before the table drops the old one, so the two addresses cannot
  // coincide.
  EXPECT_NE(table.manager(5), first);
  table.registerManager(2, std::make_unique<CountedManager>(destroyed));
  EXPECT_EQ(table.size(), 6u);

  RecordingListener listener;
  // Reaches every manager registered so far, here those of kinds 2 and 5, and skips the empty
  // slots.
  table.addListener(&listener);
  // The copy keeps the size and the gaps but has new manager objects without listeners.
  const PDomainManagerTable copy = table.cloneManagers();
  EXPECT_EQ(copy.size(), 6u);
  EXPECT_EQ(copy.manager(3), nullptr);
  ASSERT_NE(copy.manager(2), nullptr);
  EXPECT_NE(copy.manager(2), table.manager(2));
  EXPECT_TRUE(copy.manager(2)->listeners().empty());
  EXPECT_TRUE(copy.manager(5)->listeners().empty());
  EXPECT_EQ(table.manager(2)->listeners().size(), 1u);
  EXPECT_EQ(table.manager(5)->listeners().size(), 1u);
  table.removeListener(&listener);
  EXPECT_TRUE(table.manager(2)->listeners().empty());
  EXPECT_TRUE(table.manager(5)->listeners().empty());
}

TEST(PDomainTest, ListenersAreCalledInOrderOncePerRegistration) {
  IntervalDomainManager manager;
  RecordingListener a, b;
  manager.addListener(&a);
  manager.addListener(&b);
  // A second registration of the same listener is kept, so each change calls a twice.
  manager.addListener(&a);
  IntervalDomain d(manager);
  const PNode node(nullptr, 11);
  d.restrictStart(node, {0, 5});
  EXPECT_EQ(a.calls.size(), 2u);
  EXPECT_EQ(b.calls.size(), 1u);
  // Removes both registrations of a at once and leaves b in place.
  manager.removeListener(&a);
  ASSERT_EQ(manager.listeners().size(), 1u);
  EXPECT_EQ(manager.listeners()[0], &b);
  d.restrictStart(node, {1, 5});
  EXPECT_EQ(a.calls.size(), 2u);
  EXPECT_EQ(b.calls.size(), 2u);
  EXPECT_TRUE(b.calls[1] == node);
  EXPECT_TRUE(manager.cloneManager()->listeners().empty());
}

TEST(PDomainTest, ManagersCreateCopyAndAssign) {
  CollectionFamilyDomainManager manager, other;
  const std::unique_ptr<PDomain> fresh = manager.create();
  EXPECT_EQ(&fresh->manager(), &manager);
  auto& family = static_cast<CollectionFamilyDomain&>(*fresh);
  EXPECT_EQ(family.domainSize(), 0);
  // Until init gives a size, the number of values has no upper bound.
  EXPECT_EQ(family.nbInValues(), (DoubleInterval{0, kInf}));

  family.init(5);
  family.restrictTotalOccurrence(PNode(), {2, 3});
  // Takes the size 5 from family but not its restriction, so the new domain is full again.
  const std::unique_ptr<PDomain> full = manager.createFull(family);
  EXPECT_EQ(static_cast<CollectionFamilyDomain&>(*full).domainSize(), 5);
  EXPECT_EQ(static_cast<CollectionFamilyDomain&>(*full).nbInValues(), (DoubleInterval{0, 5}));
  EXPECT_TRUE(full->isFull());
  EXPECT_FALSE(family.isFull());

  const std::unique_ptr<PDomain> copy = other.clone(family);
  EXPECT_EQ(&copy->manager(), &other);
  EXPECT_TRUE(copy->equals(family));
  EXPECT_EQ(copy->toString(), family.toString());

  manager.assign(*copy, *full);  // the manager reference comes along
  EXPECT_EQ(&full->manager(), &other);
  EXPECT_TRUE(full->equals(family));
}

TEST(PDomainTest, TransferToAnotherNode) {
  CollectionFamilyDomainManager manager;
  RecordingListener listener;
  manager.addListener(&listener);
  CollectionFamilyDomain like(manager);
  like.init(4);
  const std::unique_ptr<PDomain> full = manager.createFull(like);
  EXPECT_FALSE(full->transferTo(PNode(), nullptr));  // nothing to lose

  CollectionFamilyDomain narrowed(manager);
  narrowed.init(4);
  narrowed.restrictGlobalOccurrence(PNode(), {2, 3});
  // Without a target domain the restriction to 2..3 has nowhere to go, which counts as a loss.
  EXPECT_TRUE(narrowed.transferTo(PNode(), nullptr));
  // A transfer onto itself loses nothing.
  EXPECT_FALSE(narrowed.transferTo(PNode(), &narrowed));

  // Same kind: the target narrows, also down to empty, and nothing is lost.
  CollectionFamilyDomain partition(manager);
  partition.init(4);
  partition.restrictGlobalOccurrence(PNode(), {1, 1});
  // Dropping the calls made during the setup leaves those of the transfer alone to be counted.
  listener.calls.clear();
  const PNode target(nullptr, 8);
  EXPECT_FALSE(narrowed.transferTo(target, &partition));
  // The ranges 2..3 and 1..1 are disjoint, so the target ends up empty. That is still no loss,
  // because the target holds the contradiction.
  EXPECT_TRUE(partition.isEmpty());
  ASSERT_EQ(listener.calls.size(), 1u);
  // The notification names the target node, whose domain changed.
  EXPECT_TRUE(listener.calls[0] == target);

  // Another kind: the conversion decides (a family converts into nothing).
  IntervalDomainManager intervals;
  IntervalDomain interval(intervals);
  // Reports a loss although the source is full, and leaves the target as it was.
  EXPECT_TRUE(full->transferTo(target, &interval));
  EXPECT_TRUE(interval.isFull());
}

TEST(PDomainTest, CoversIsTrueForAnyEmptyArgument) {
  IntervalDomainManager manager;
  IntervalDomain empty(manager), other(manager), full(manager), narrow(manager);
  // A required interval with count 0 cannot have a length of 1 or more, so these three
  // restrictions together make the domain empty.
  empty.requirePresent(PNode());
  empty.restrictCount(PNode(), {0, 0});
  empty.restrictLength(PNode(), {1, 2});
  other.requirePresent(PNode());
  other.restrictCount(PNode(), {0, 0});
  // The lengths 3..4 do not overlap the 1..2 above, so comparing the two field by field would deny
  // inclusion; covers has to recognise the empty argument first.
  other.restrictLength(PNode(), {3, 4});
  narrow.restrictStart(PNode(), {0, 1});
  ASSERT_TRUE(empty.isEmpty());
  ASSERT_TRUE(other.isEmpty());
  EXPECT_TRUE(empty.covers(other));
  EXPECT_TRUE(full.covers(empty));
  // An empty domain covers nothing that still has a value.
  EXPECT_FALSE(empty.covers(full));
  EXPECT_TRUE(full.covers(narrow));
  EXPECT_FALSE(narrow.covers(full));
}

}  // namespace
}  // namespace vorlan
