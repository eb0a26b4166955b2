/*
 * Pins down the text, hash and equality of a data set holding one integer, using fixed values,
 * then its manager's create, clone, assign and cloneManager.
 */
#include "presolve/datasets/DomainSizeDataSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace vorlan {
namespace domain_size_data_set_test {

TEST(DomainSizeDataSetTest, TextHashAndEquality) {
  struct Case {
    std::int64_t size;
    const char* text;
    // The size itself as an unsigned 64-bit word, without mixing: -3 becomes 2^64 - 3, which is
    // ~2.
    std::uint64_t hash;
  };
  const Case cases[] = {
      {7, "{ domain_size = 7 }", 7},
      {0, "{ domain_size = 0 }", 0},
      {-3, "{ domain_size = -3 }", ~std::uint64_t{2}},
  };
  for (const Case& c : cases) {
    const DomainSizeDataSet d(c.size);
    EXPECT_EQ(d.toString(), c.text);
    EXPECT_EQ(d.hash(), c.hash) << c.size;
    EXPECT_TRUE(d.equals(DomainSizeDataSet(c.size))) << c.size;
    EXPECT_FALSE(d.equals(DomainSizeDataSet(c.size + 1))) << c.size;
  }
}

TEST(DomainSizeDataSetTest, ManagerCreatesCopiesAndAssigns) {
  DomainSizeDataSetManager manager;
  const std::unique_ptr<PDataSet> fresh = manager.create();
  EXPECT_EQ(fresh->toString(), "{ domain_size = 0 }");
  const DomainSizeDataSet source(12);
  const std::unique_ptr<PDataSet> copy = manager.clone(source);
  EXPECT_TRUE(copy->equals(source));
  // Source first, target second: the default 0 in fresh becomes 12.
  manager.assign(*copy, *fresh);
  EXPECT_EQ(static_cast<const DomainSizeDataSet&>(*fresh).domainSize, 12);
  const std::unique_ptr<PDataSetManager> other = manager.cloneManager();
  ASSERT_NE(other, nullptr);
  // A separate manager, not the same object handed back, and it too creates size 0.
  EXPECT_NE(other.get(), &manager);
  EXPECT_EQ(other->create()->toString(), "{ domain_size = 0 }");
}

}  // namespace
}  // namespace vorlan
