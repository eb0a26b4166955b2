/*
 * Exercises TinyVector with two inline elements by filling it past each capacity step and
 * comparing its contents with a std::vector that received the same values. contents() makes that
 * comparison possible by copying the range from begin() to end(). The cases cover growth,
 * clearing, copies and moves, at sizes on both sides of the inline limit.
 */
#include "diagrams/TinyVector.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vorlan::tiny_vector_test {

using Vector = TinyVector<unsigned, 2>;

std::vector<unsigned> contents(const Vector& v) { return std::vector<unsigned>(v.begin(), v.end()); }

TEST(TinyVector, StaysInlineUpToNThenDoublesItsCapacity) {
  struct Step {
    unsigned size;
    unsigned capacity;
    bool isInline;
  };
  const Step steps[] = {{1, 2, true}, {2, 2, true}, {3, 4, false}, {4, 4, false}, {5, 8, false}, {9, 16, false}};
  Vector v;
  EXPECT_EQ(v.capacity(), 2u);
  EXPECT_TRUE(v.empty());
  std::vector<unsigned> expected;
  for (const Step& step : steps) {
    // The vector is carried from step to step, so going from size 5 to 9 passes the full capacity
    // of 8 and must double it to 16.
    while (v.size() < step.size) {
      expected.push_back(v.size() * 7 + 1);
      v.push_back(expected.back());
    }
    EXPECT_EQ(v.capacity(), step.capacity) << "size " << step.size;
    EXPECT_EQ(v.isInline(), step.isInline) << "size " << step.size;
    EXPECT_EQ(contents(v), expected) << "size " << step.size;
  }
  // Clearing keeps the buffer.
  v.clear();
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.capacity(), 16u);
  v.push_back(5);
  EXPECT_EQ(contents(v), std::vector<unsigned>{5});
}

TEST(TinyVector, AppendingItsOwnElementWhileGrowing) {
  Vector v;
  v.push_back(3);
  v.push_back(4);
  v.push_back(v[0]);  // the source lives in the inline buffer being left
  EXPECT_EQ(contents(v), (std::vector<unsigned>{3, 4, 3}));
}

TEST(TinyVector, CopiesAndMovesKeepTheElements) {
  // Sizes 0 to 2 fit the inline buffer, while 3 and 10 need a larger one.
  for (unsigned n : {0u, 1u, 2u, 3u, 10u}) {
    Vector v;
    for (unsigned i = 0; i < n; ++i) v.push_back(i * i);
    const std::vector<unsigned> expected = contents(v);
    Vector copy(v);
    EXPECT_EQ(contents(copy), expected) << n;
    EXPECT_EQ(copy, v);
    Vector assigned;
    // The old element must disappear, even when the source is empty.
    assigned.push_back(99);
    assigned = v;
    EXPECT_EQ(contents(assigned), expected) << n;
    Vector moved(std::move(copy));
    EXPECT_EQ(contents(moved), expected) << n;
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from vector is empty
    Vector moveAssigned;
    // Five elements take the target past its inline buffer, so the move replaces a grown one.
    for (int i = 0; i < 5; ++i) moveAssigned.push_back(1);
    moveAssigned = std::move(moved);
    EXPECT_EQ(contents(moveAssigned), expected) << n;
    std::vector<Vector> many(3, v);  // copies in a growing vector
    many.resize(40);
    EXPECT_EQ(contents(many[2]), expected) << n;
  }
}

}  // namespace vorlan::tiny_vector_test
