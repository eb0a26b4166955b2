/*
 * Checks the table that maps a node kind and a sub value type to the manager that creates its data
 * sets. The first test fills a table through registerDataSetManagers, asks each listed manager for
 * a data set and identifies the class by a cast, then counts the registrations over all kinds. The
 * second test uses a manager that counts its destructions to follow ownership through growth,
 * replacement and cloning.
 */
#include "presolve/domains/DataSetRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "model/NodeKinds.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/datasets/NativeDataSet.h"
#include "presolve/datasets/StructureDataSets.h"
#include "presolve/domains/PDataSetManagerTable.h"

namespace vorlan {
namespace data_set_registry_test {

// The cast also accepts a class derived from D, so this proves the kind of data set and not its
// exact class.
template <class D>
bool isA(const PDataSet& d) {
  return dynamic_cast<const D*>(&d) != nullptr;
}

TEST(DataSetRegistryTest, EveryPairGetsItsClassFromAManagerOfItsOwn) {
  PDataSetManagerTable table;
  registerDataSetManagers(table);
  using namespace kind;
  using Check = std::function<bool(const PDataSet&)>;
  struct Case {
    NodeKind nodeKind;
    Check bools, ints, floats;  // empty: no data set
  };
  // An empty function marks a pair without a manager. Calling it would throw, so the loop tests it
  // first and then expects a null manager.
  const Check none;
  const Check domainSize = isA<DomainSizeDataSet>;
  const Check nativeInt = isA<NativeDataSet<std::int64_t>>;
  const Check nativeDouble = isA<NativeDataSet<double>>;
  const Check compactInt = isA<CompactArrayDataSet<std::int64_t>>;
  const Check compactDouble = isA<CompactArrayDataSet<double>>;
  const Case cases[] = {
      {kSum, none, none, none},
      {kConstArray, none, none, none},
      {kInterval, none, none, none},
      {kCompactArraySum, none, none, none},
      {kExternalEval, none, none, none},
      {kSet, domainSize, domainSize, domainSize},
      {kList, domainSize, domainSize, domainSize},
      {kCollectionFamily, domainSize, domainSize, domainSize},
      {kAtSet, domainSize, domainSize, domainSize},
      {kAtList, domainSize, domainSize, domainSize},
      {kExternal, nativeInt, nativeInt, nativeDouble},
      {kArrayExternal, nativeInt, nativeInt, nativeDouble},
      {kBlackBox, nativeInt, nativeInt, nativeDouble},
      {kArrayBlackBox, nativeInt, nativeInt, nativeDouble},
      {kStock, isA<StockDataSet>, isA<StockDataSet>, isA<StockDataSet>},
      {kCompactArray, compactInt, compactInt, compactDouble},
      {kFunCumulative, isA<CumulativeDataSet>, isA<CumulativeDataSet>, isA<CumulativeDataSet>},
      {kFunState, isA<StateDataSet>, isA<StateDataSet>, isA<StateDataSet>},
      {kIntCumul, isA<IntCumulDataSet>, isA<IntCumulDataSet>, isA<IntCumulDataSet>},
      {kIntervalCumul, isA<IntervalCumulDataSet>, isA<IntervalCumulDataSet>, isA<IntervalCumulDataSet>},
      {kStepCumul, isA<StepCumulDataSet>, isA<StepCumulDataSet>, isA<StepCumulDataSet>},
  };
  for (const Case& c : cases) {
    // The sub value type is the index here, so the order of the three pointers has to match the
    // numbering 0 to 2 of the types.
    const Check* checks[] = {&c.bools, &c.ints, &c.floats};
    for (SubValueType t = 0; t < 3; ++t) {
      SCOPED_TRACE(testing::Message() << kernelKindName(c.nodeKind) << ", sub value type " << int{t});
      PDataSetManager* manager = table.manager(c.nodeKind, t);
      if (!*checks[t]) {
        EXPECT_EQ(manager, nullptr);
        continue;
      }
      ASSERT_NE(manager, nullptr);
      EXPECT_TRUE((*checks[t])(*manager->create()));
    }
    EXPECT_EQ(table.manager(c.nodeKind, 3), nullptr);
  }

  std::set<PDataSetManager*> managers;
  std::size_t registered = 0;
  for (int k = 0; k <= kMaxNodeKind; ++k) {
    for (SubValueType t = 0; t < 3; ++t) {
      if (PDataSetManager* m = table.manager(static_cast<NodeKind>(k), t)) ++registered, managers.insert(m);
    }
  }
  // The cases above list 16 kinds with a manager for each of 3 types, and 16 * 3 = 48. An equal
  // count over the whole table therefore shows that no unlisted kind has a registration.
  EXPECT_EQ(registered, 48u);
  EXPECT_EQ(managers.size(), registered);  // no manager object is shared
}

// The counter is held by reference and a cloned manager shares it, so it must outlive the table
// and its copy. The test declares it before both, and locals are destroyed in reverse order. clone
// needs a source that really is a DomainSizeDataSet, because the cast is unchecked.
class CountedDataSetManager final : public PDataSetManager {
public:
  explicit CountedDataSetManager(int& destroyed) : destroyed_(destroyed) {}
  ~CountedDataSetManager() override { ++destroyed_; }
  std::unique_ptr<PDataSet> create() const override { return std::make_unique<DomainSizeDataSet>(); }
  std::unique_ptr<PDataSet> clone(const PDataSet& source) const override {
    return std::make_unique<DomainSizeDataSet>(static_cast<const DomainSizeDataSet&>(source));
  }
  void assign(const PDataSet&, PDataSet&) const override {}
  std::unique_ptr<PDataSetManager> cloneManager() const override {
    return std::make_unique<CountedDataSetManager>(destroyed_);
  }

private:
  int& destroyed_;
};

TEST(DataSetRegistryTest, TableGrowsReplacesAndClones) {
  int destroyed = 0;
  PDataSetManagerTable table;
  EXPECT_EQ(table.manager(0, 0), nullptr);
  // Registering kind 5 in an empty table makes room for the kinds 0 to 5, hence size 6. The slots
  // in between stay null, and a kind past the end also yields null.
  table.registerManager(5, subvalue::kFloat, std::make_unique<CountedDataSetManager>(destroyed));
  EXPECT_EQ(table.size(), 6u);
  EXPECT_EQ(table.manager(5, subvalue::kBool), nullptr);  // a gap in the kind's row
  EXPECT_EQ(table.manager(5, subvalue::kInt), nullptr);
  EXPECT_EQ(table.manager(4, subvalue::kFloat), nullptr);  // a gap among the kinds
  EXPECT_EQ(table.manager(200, subvalue::kFloat), nullptr);
  PDataSetManager* first = table.manager(5, subvalue::kFloat);
  ASSERT_NE(first, nullptr);

  // Replacing destroys the previous manager at once. The new one is built before that happens, so
  // the two cannot share an address.
  table.registerManager(5, subvalue::kFloat, std::make_unique<CountedDataSetManager>(destroyed));
  EXPECT_EQ(destroyed, 1);
  EXPECT_NE(table.manager(5, subvalue::kFloat), first);
  table.registerManager(2, subvalue::kBool, std::make_unique<CountedDataSetManager>(destroyed));
  EXPECT_EQ(table.size(), 6u);

  // Cloning keeps the size and the gaps and gives each filled slot a manager of its own. The
  // originals survive, so the count stays at 1.
  const PDataSetManagerTable copy = table.cloneManagers();
  EXPECT_EQ(copy.size(), 6u);
  EXPECT_EQ(copy.manager(5, subvalue::kInt), nullptr);
  EXPECT_EQ(copy.manager(3, subvalue::kBool), nullptr);
  ASSERT_NE(copy.manager(2, subvalue::kBool), nullptr);
  ASSERT_NE(copy.manager(5, subvalue::kFloat), nullptr);
  EXPECT_NE(copy.manager(2, subvalue::kBool), table.manager(2, subvalue::kBool));
  EXPECT_NE(copy.manager(5, subvalue::kFloat), table.manager(5, subvalue::kFloat));
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace vorlan
