/*
 * Checks two lookups on expression types with tables of inputs and expected results: the text that
 * names a set of types, and the type of the elements obtained by iterating over a value. Both
 * tests are pure table loops that need no model, and a failing row prints its mask or type code
 * and does not keep the later rows from running.
 */
#include "model/ExprType.h"

#include <gtest/gtest.h>

namespace vorlan {
namespace expr_type_test {

TEST(ExprTypeTest, TypeListTexts) {
  struct Case {
    TypeMask mask;
    const char* text;
  };
  // A mask that covers a whole group gets the group's short name, and a partial one lists its
  // members: both bool array types read as "bool array", but bool, int and double arrays of one
  // dimension are spelled out. The order of names is fixed and does not follow the arguments, so
  // UnorderedCollection with Interval starts with "interval". Untyped adds no text, just like an
  // empty mask.
  const Case cases[] = {
      {masks::kNumeric, "boolean, integer or double"},
      {maskOf(ExprType::Int), "integer"},
      {maskOf(ExprType::Untyped), ""},
      {0, ""},
      {masks::kIntegral, "boolean or integer"},
      {masks::kCollection, "collection"},
      {maskOf(ExprType::OrderedCollection), "ordered collection"},
      {maskOf(ExprType::UnorderedCollection, ExprType::Interval), "interval or unordered collection"},
      {masks::kArray, "array"},
      {masks::kArray1, "one-dimensional array"},
      {masks::kArrayN, "multidimensional array"},
      {maskOf(ExprType::BoolArray, ExprType::BoolArrayN), "bool array"},
      {maskOf(ExprType::BoolArray, ExprType::IntArray, ExprType::DoubleArray),
       "one-dimensional bool array, one-dimensional int array or one-dimensional double array"},
      {maskOf(ExprType::IntArrayN, ExprType::IntervalArray), "multi-dimensional int array or one-dimensional interval array"},
      {masks::kFamily, "collection array"},
      {maskOf(ExprType::OrderedFamily), "ordered family"},
      {maskOf(ExprType::Function), "function"},
      {masks::kIterable, "interval, collection, one-dimensional bool array, one-dimensional int array or one-dimensional double array"},
      {masks::kAll, "boolean, integer, double, interval, collection, array, collection array or function"},
  };
  for (const Case& c : cases) EXPECT_EQ(typeListText(c.mask), c.text) << std::hex << c.mask;
}

TEST(ExprTypeTest, ElementTypes) {
  struct Case {
    ExprType iterable, element;
  };
  // Collections, intervals and int arrays yield integers, while a family yields collections of its
  // own ordering. The last two rows are types without an element type here, a scalar and a
  // multidimensional array, and they map to themselves.
  const Case cases[] = {
      {ExprType::Interval, ExprType::Int},
      {ExprType::IntArray, ExprType::Int},
      {ExprType::UnorderedCollection, ExprType::Int},
      {ExprType::OrderedCollection, ExprType::Int},
      {ExprType::BoolArray, ExprType::Bool},
      {ExprType::DoubleArray, ExprType::Double},
      {ExprType::IntervalArray, ExprType::Interval},
      {ExprType::UnorderedFamily, ExprType::UnorderedCollection},
      {ExprType::OrderedFamily, ExprType::OrderedCollection},
      {ExprType::Double, ExprType::Double},
      {ExprType::IntArrayN, ExprType::IntArrayN},
  };
  for (const Case& c : cases) EXPECT_EQ(elementTypeOf(c.iterable), c.element) << int(code(c.iterable));
}

}  // namespace
}  // namespace vorlan
