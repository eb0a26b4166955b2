/*
 * Builds small optimization models whose objective sums table lookups over set variables, converts
 * them to a kernel, and checks which lookup tables the registry records for each set. `build` does
 * the shared work: a callback adds the reads, the model is converted, and the registry is built
 * over the resulting kernel. The tests then query the registry by the node indexes kept in
 * `Built::sets`, not by model expression ids. Expected array indexes follow the order in which the
 * callback lists its reads.
 */
#include "localsearch/collections/structure/ElementArrayRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/ModelKernel.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan::element_array_registry_test {

// `a` is added before `b`, and callers depend on that order: the set precedes the lambda, the
// argument precedes the body, and the table precedes its index.
std::uint32_t binary(BModel& m, std::uint8_t code, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t e = m.createExpression(code);
  m.addOperand(e, a);
  m.addOperand(e, b);
  return e;
}

// sum(S, i => table[i]) over a fresh argument.
std::uint32_t readSum(BModel& m, std::uint32_t set, std::uint32_t table) {
  // A new argument per call makes two reads of one table separate expressions, so reading it twice
  // really exercises the merging of equal arrays.
  const std::uint32_t i = m.createExpression(op::kArgument);
  return binary(m, op::kSum, set, binary(m, op::kLambdaFunction, i, binary(m, op::kAt, table, i)));
}

// Members are destroyed in reverse order, so the registry goes before the fields and the kernel it
// was constructed from. Keep `kernel` first. Moving a `Built` moves only the pointers, so the
// objects stay at their addresses.
struct Built {
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<CollectionVarFixedFields> fields;
  std::unique_ptr<ElementArrayRegistry> registry;
  std::vector<NodeIndex> sets;
};

// Three sets over 4 values; `write` adds the objective's reads.
Built build(const std::function<std::vector<std::uint32_t>(BModel&, const std::vector<std::uint32_t>&)>& write) {
  BModel m;
  std::vector<std::uint32_t> sets;
  for (int t = 0; t < 3; ++t) {
    const std::uint32_t x = m.createExpression(op::kSet);
    m.addOperand(x, m.intConstant(4));
    sets.push_back(x);
  }
  const std::uint32_t objective = m.createExpression(op::kSum);
  for (const std::uint32_t term : write(m, sets)) m.addOperand(objective, term);
  m.addObjective(objective, ObjectiveDirection::Minimize);
  testing_kernel::ConvertedModel converted(m);
  Built b;
  // The model and its conversion are local to this function, so the expression ids are translated
  // to node indexes here, while `nodeOf` is still available.
  for (const std::uint32_t x : sets) b.sets.push_back(converted.nodeOf[x]);
  b.kernel = converted.kernel();
  b.fields = std::make_unique<CollectionVarFixedFields>(*b.kernel, std::vector<std::vector<std::uint32_t>>{},
                                                        std::vector<std::vector<std::uint32_t>>{});
  b.registry = std::make_unique<ElementArrayRegistry>(*b.kernel, *b.fields);
  b.registry->build();
  return b;
}

TEST(ElementArrayRegistryTest, ArraysReadOverCollectionsWithTheirRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> w{3, -1, 7, 2};
  const std::vector<double> v{1, 1, 5, 0};
  const std::vector<double> undefined{1, nan, 2, 3};
  const std::vector<double> shortTable{1, 2, 3};
  const Built b = build([&](BModel& m, const std::vector<std::uint32_t>& sets) {
    const std::uint32_t wt = m.createDoubleConstArray(w.data(), 4);
    const std::uint32_t vt = m.createDoubleConstArray(v.data(), 4);
    const std::uint32_t nt = m.createDoubleConstArray(undefined.data(), 4);
    const std::uint32_t st = m.createDoubleConstArray(shortTable.data(), 3);
    return std::vector<std::uint32_t>{
        readSum(m, sets[0], wt), readSum(m, sets[0], vt), readSum(m, sets[0], wt),  // w twice: one array
        readSum(m, sets[1], wt), readSum(m, sets[1], nt),                          // NaN: not registered
        readSum(m, sets[2], st)};                                                  // too short
  });
  const ElementArrayRegistry& r = *b.registry;
  // Six reads leave two arrays: w at index 0 and v at index 1. The repeated w adds nothing, and
  // the tables with a NaN or with 3 entries for 4 values are left out.
  ASSERT_EQ(r.arrays().size(), 2u);
  EXPECT_EQ(r.arrayCount(b.sets[0]), 2u);
  EXPECT_EQ(r.arrayCount(b.sets[1]), 1u);
  EXPECT_EQ(r.arrayCount(b.sets[2]), 0u);
  // An index that belongs to none of the sets counts zero arrays.
  EXPECT_EQ(r.arrayCount(12345), 0u);
  EXPECT_EQ(r.maxArrays(), 2u);
  EXPECT_DOUBLE_EQ(r.arrays()[0].minimum, -1);
  EXPECT_DOUBLE_EQ(r.arrays()[0].maximum, 7);
  EXPECT_DOUBLE_EQ(r.arrays()[1].minimum, 0);
  EXPECT_DOUBLE_EQ(r.arrays()[1].maximum, 5);
  EXPECT_DOUBLE_EQ(r.arrays()[0].at(2), 7);
  EXPECT_EQ(r.findSame(r.arrays()[1]), 1u);

  RandomGenerator random(3);
  std::vector<std::uint32_t> common;
  // Set 0 reads w and v, set 1 only w, so the one shared array is index 0. `common` is
  // deliberately reused below: it still holds that 0, so the empty results also show that old
  // content is dropped.
  r.commonArrays(b.sets[0], b.sets[1], 1, random, common);
  EXPECT_EQ(common, std::vector<std::uint32_t>{0});
  // More than either collection has: nothing.
  r.commonArrays(b.sets[0], b.sets[1], 2, random, common);
  EXPECT_TRUE(common.empty());
  r.commonArrays(b.sets[0], b.sets[2], 1, random, common);
  EXPECT_TRUE(common.empty());
  // Exactly as many as set 0 has with itself: both, in its order.
  r.commonArrays(b.sets[0], b.sets[0], 2, random, common);
  EXPECT_EQ(common, (std::vector<std::uint32_t>{0, 1}));
  // Fewer asked than shared: a choice of one of them.
  r.commonArrays(b.sets[0], b.sets[0], 1, random, common);
  // Either index is accepted, so the check does not depend on what the seeded generator draws.
  ASSERT_EQ(common.size(), 1u);
  EXPECT_LT(common[0], 2u);
}

TEST(ElementArrayRegistryTest, NoFunctionOverACollectionNoArray) {
  const Built b = build([](BModel& m, const std::vector<std::uint32_t>& sets) {
    // The set is used by the objective, but without a lambda that reads a table, so even the
    // maximum over all sets is 0.
    const std::uint32_t count = m.createExpression(op::kCount);
    m.addOperand(count, sets[0]);
    return std::vector<std::uint32_t>{count};
  });
  EXPECT_TRUE(b.registry->arrays().empty());
  EXPECT_EQ(b.registry->maxArrays(), 0u);
}

}  // namespace vorlan::element_array_registry_test
