/*
 * Checks the starting state of `CollectionData` views and the transfer of ownership when a pointer
 * array is copied.
 */
#include "localsearch/kernel/CollectionData.h"

#include <gtest/gtest.h>

#include "localsearch/kernel/BitsetCollectionCursor.h"
#include "localsearch/kernel/NodeSet.h"
#include "localsearch/kernel/ValueSource.h"

namespace vorlan {
namespace CollectionDataTest {

TEST(CollectionDataTest, NewViewsAreEmptyWithTheirElementType) {
  const CollectionData<double> numbers;
  const CollectionData<NodeId> nodes;
  const CollectionData<UndefinableVector<double>> vectors;
  EXPECT_EQ(numbers.representation(), CollectionRepresentation::Empty);
  EXPECT_EQ(numbers.elementType(), CollectionElementType::Numbers);
  EXPECT_EQ(nodes.elementType(), CollectionElementType::NodeIds);
  EXPECT_EQ(vectors.elementType(), CollectionElementType::Vectors);
  // Pins the enumerator's numeric value, so inserting or reordering enumerators before it fails
  // here.
  EXPECT_EQ(static_cast<int>(CollectionRepresentation::IndexedSubset), 13);
}

// `copyFrom` changes its source: the pointer vectors move to the target and the source is left
// with null pointers and count 0.
TEST(CollectionDataTest, CopyingAPointerArrayTakesItsVectorsOver) {
  const double a = 1, b = 2, ca = 3, cb = 4;
  // The first list holds the tentative pointers, the second the committed ones, paired by
  // position. The views point at the locals above, which must outlive them; the checks compare
  // addresses, not numbers.
  CollectionData<double> source = CollectionData<double>::ofPointerArray({&a, &b}, {&ca, &cb}, nullptr);
  CollectionData<double> target;
  target.copyFrom(source);
  ASSERT_EQ(target.representation(), CollectionRepresentation::PointerArray);
  EXPECT_EQ(target.pointerArrayFields().count, 2);
  EXPECT_EQ(target.pointerArrayFields().tentative[1], &b);
  EXPECT_EQ(target.pointerArrayFields().committed[0], &ca);
  EXPECT_EQ(source.pointerArrayFields().tentative, nullptr);
  EXPECT_EQ(source.pointerArrayFields().committed, nullptr);
  EXPECT_EQ(source.pointerArrayFields().count, 0);
  // Copying over a PointerArray frees its vectors first (the sanitizer
  // build sees a leak or a double free otherwise).
  target.copyFrom(CollectionData<double>::ofPointerArray({&a}, {&ca}, nullptr));
  // The new single-element array replaces the earlier two elements instead of being appended.
  EXPECT_EQ(target.pointerArrayFields().count, 1);
}

}  // namespace CollectionDataTest
}  // namespace vorlan
