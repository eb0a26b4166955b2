/*
 * Checks which operand types the collection query operators accept and what type each result has,
 * without evaluating anything. A shared fixture creates lists, sets, an interval and arrays in a
 * model, and each case adds one expression on top of them. Accepted expressions are paired with
 * their result type, and rejected ones with the full error message. The wording and operand
 * positions in those messages are therefore part of the tested behaviour, and changing either in
 * the operators means changing the cases here.
 */
#include "model/operators/CollectionQueryOperators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/ModelTestSupport.h"

namespace vorlan {
namespace collection_query_operators_test {

using M = ModelBuilder;

// The operands every case draws from; built before the case's expression.
struct Fixture {
  // Two lists and two sets share the domain size 3, so they can be combined in one coverage test.
  // The list of size 4 exists to break that rule.
  explicit Fixture(M& m)
      : list3(m.list(3)),
        otherList3(m.list(3)),
        list4(m.list(4)),
        set3(m.set(3)),
        otherSet3(m.set(3)),
        interval(m.intervalDecision(0, 10)),
        x(m.intDecision(0, 5)),
        lists(m.node(op::kArray, {list3, otherList3})),
        sets(m.node(op::kArray, {set3, otherSet3})),
        intArray(m.intArray({4, 2, 7})) {}

  // Members are initialized in the order declared here, whatever the order of the initializer
  // list. The lists and sets arrays read the indices of earlier members, so they must stay after
  // them.
  std::uint32_t list3, otherList3, list4, set3, otherSet3, interval, x, lists, sets, intArray;
};

// Counts and positions are integers, while contains and the coverage tests are boolean. Coverage
// tests accept several collections or one family, and also a single list or the same set given
// twice.
TEST(CollectionQueryOperatorsTest, ResultTypes) {
  const std::vector<TypeCase<Fixture>> cases = {
      {"count of an interval", [](M& m, const Fixture& f) { return m.node(op::kCount, {f.interval}); },
       ExprType::Int},
      {"count of a constArray", [](M& m, const Fixture& f) { return m.node(op::kCount, {f.intArray}); },
       ExprType::Int},
      {"count of a two-dimensional array",
       [](M& m, const Fixture& f) {
         // The operand of count may have more than one dimension; the result is still a single
         // integer.
         return m.node(op::kCount, {m.node(op::kArray, {m.node(op::kArray, {f.x}), m.node(op::kArray, {f.x})})});
       },
       ExprType::Int},
      {"count of a set", [](M& m, const Fixture& f) { return m.node(op::kCount, {f.set3}); }, ExprType::Int},
      {"count of a family", [](M& m, const Fixture& f) { return m.node(op::kCount, {f.lists}); },
       ExprType::Int},
      {"indexOf", [](M& m, const Fixture& f) { return m.node(op::kIndexOf, {f.list3, f.x}); }, ExprType::Int},
      {"contains in an interval",
       [](M& m, const Fixture& f) { return m.node(op::kContains, {f.interval, m.integer(3)}); },
       ExprType::Bool},
      {"contains in a set", [](M& m, const Fixture& f) { return m.node(op::kContains, {f.set3, f.x}); },
       ExprType::Bool},
      {"contains in a constArray",
       [](M& m, const Fixture& f) { return m.node(op::kContains, {f.intArray, f.x}); }, ExprType::Bool},
      {"contains in an array of constants",
       [](M& m, const Fixture& f) {
         // An array node built from constants is accepted just like a constArray. What matters is
         // that every element is constant, not which operator made the array.
         const std::uint32_t a = m.node(op::kArray, {m.integer(1), m.integer(5), m.integer(9)});
         return m.node(op::kContains, {a, f.x});
       },
       ExprType::Bool},
      {"contains in a step array",
       [](M& m, const Fixture& f) {
         const std::uint32_t steps = m.node(op::kStepArray, {m.intArray({2, 5}), m.intArray({1, 3})});
         return m.node(op::kContains, {steps, f.x});
       },
       ExprType::Bool},
      {"contains in a family", [](M& m, const Fixture& f) { return m.node(op::kContains, {f.sets, f.x}); },
       ExprType::Bool},
      {"contains an interval",
       [](M& m, const Fixture& f) {
         // An interval as second operand selects the containment test between intervals. Its
         // bounds need not be constant: here the start is the decision x.
         return m.node(op::kContains, {f.interval, m.node(op::kRange, {f.x, m.integer(8)})});
       },
       ExprType::Bool},
      {"find", [](M& m, const Fixture& f) { return m.node(op::kFind, {f.lists, m.integer(2)}); },
       ExprType::Int},
      {"partition of a family", [](M& m, const Fixture& f) { return m.node(op::kPartition, {f.lists}); },
       ExprType::Bool},
      {"disjoint of one list", [](M& m, const Fixture& f) { return m.node(op::kDisjoint, {f.list3}); },
       ExprType::Bool},
      {"cover of lists", [](M& m, const Fixture& f) { return m.node(op::kCover, {f.list3, f.otherList3}); },
       ExprType::Bool},
      {"partition of sets",
       [](M& m, const Fixture& f) { return m.node(op::kPartition, {f.set3, f.otherSet3, f.set3}); },
       ExprType::Bool},
  };
  expectTypes(cases);
}

// The % stands where the node index appears in the message, as that index depends on the nodes
// built before. Operand positions count from 0.
TEST(CollectionQueryOperatorsTest, OperandErrors) {
  const std::vector<ErrorCase<Fixture>> cases = {
      {"count of two lists",
       [](M& m, const Fixture& f) { return m.node(op::kCount, {f.list3, f.list3}); },
       "Exactly 1 operands are expected for count#% but 2 provided."},
      {"indexOf in a set",
       [](M& m, const Fixture& f) { return m.node(op::kIndexOf, {f.set3, f.x}); },
       "Operand 0 of indexOf#% must be ordered collection. Type provided: unordered collection."},
      {"find of an interval",
       [](M& m, const Fixture& f) { return m.node(op::kFind, {f.lists, f.interval}); },
       "Operand 1 of find#% must be boolean or integer. Type provided: interval."},
      {"contains in an array of a decision",
       [](M& m, const Fixture& f) {
         // The decision x is an integer, so the element type is fine. The array is refused only
         // because x is not a constant.
         return m.node(op::kContains, {m.node(op::kArray, {f.x, m.integer(4)}), m.integer(3)});
       },
       "Operand 0 of contains#% must be a constant array."},
      {"contains in an array of a double",
       [](M& m, const Fixture& f) {
         // One double among the elements makes the whole array a double array, even though the
         // other element is an integer.
         const std::uint32_t a = m.node(op::kArray, {m.real(0.5), m.integer(4)});
         return m.node(op::kContains, {a, f.x});
       },
       "Operand 0 of contains#% must be interval. Type provided: one-dimensional double array."},
      {"cover()",
       [](M& m, const Fixture&) { return m.node(op::kCover, {}); },
       "Exactly 1 operands are expected for cover#% but 0 provided."},
      {"disjoint of a union",
       [](M& m, const Fixture& f) {
         // The union has the right type, an unordered collection, but it is computed from other
         // sets. Coverage tests need the list or set variables themselves.
         return m.node(op::kDisjoint, {m.node(op::kUnion, {f.set3, f.otherSet3}), f.set3});
       },
       "Operand 0 of disjoint#% must be a collection variable (list or set) but 'union' was found."},
      {"partition of an element of a family",
       [](M& m, const Fixture& f) {
         // Selecting from a family is refused in the same way, even though both members of the
         // family are list variables.
         return m.node(op::kPartition, {f.list3, m.node(op::kAt, {f.lists, m.integer(0)})});
       },
       "Operand 1 of partition#% must be a collection variable (list or set) but 'at' was found."},
      {"partition of a list and a set",
       [](M& m, const Fixture& f) { return m.node(op::kPartition, {f.list3, f.set3}); },
       "Operand 1 of partition#% must be ordered collection. Type provided: unordered collection."},
      {"partition of lists of different domains",
       [](M& m, const Fixture& f) { return m.node(op::kPartition, {f.list3, f.otherList3, f.list4}); },
       "Operand 2 of partition#% must be a collection of range 3 (as previous operands) but 4 was found."},
  };
  // The first operand of a coverage test fixes the kind and the domain size for the rest. A set
  // after a list fails on its type, and with sizes 3, 3 and 4 the error names operand 2, the first
  // that differs.
  expectTypeErrors(cases);
}

}  // namespace
}  // namespace vorlan
