#include "model/operators/CollectionQueryOperators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "api/Errors.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace {

std::uint32_t make(BModel& m, std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
  const std::uint32_t e = m.createExpression(code);
  for (std::uint32_t x : operands) m.addOperand(e, x);
  return e;
}

// The operands every case draws from; built before the case's expression.
struct Fixture {
  explicit Fixture(BModel& m)
      : list3(make(m, op::kList, {m.intConstant(3)})),
        otherList3(make(m, op::kList, {m.intConstant(3)})),
        list4(make(m, op::kList, {m.intConstant(4)})),
        set3(make(m, op::kSet, {m.intConstant(3)})),
        otherSet3(make(m, op::kSet, {m.intConstant(3)})),
        interval(make(m, op::kInterval, {m.intConstant(0), m.intConstant(10)})),
        x(make(m, op::kInt, {m.intConstant(0), m.intConstant(5)})),
        lists(make(m, op::kArray, {list3, otherList3})),
        sets(make(m, op::kArray, {set3, otherSet3})) {
    const std::int64_t ints[] = {4, 2, 7};
    intArray = m.createIntConstArray(ints, 3);
  }

  std::uint32_t list3, otherList3, list4, set3, otherSet3, interval, x, lists, sets, intArray = 0;
};

ExprType inferredType(BModel& m, std::uint32_t e) {
  BModelPropagator p(m);
  p.inferType(e);
  return p.typeOf(e);
}

std::string inferenceError(BModel& m, std::uint32_t e) {
  try {
    inferredType(m, e);
  } catch (const BuilderError& error) {
    return error.what();
  }
  return "no error";
}

TEST(CollectionQueryOperatorsTest, ResultTypes) {
  struct Case {
    const char* label;
    std::function<std::uint32_t(BModel&, const Fixture&)> build;
    ExprType expected;
  };
  const Case cases[] = {
      {"count of an interval", [](BModel& m, const Fixture& f) { return make(m, op::kCount, {f.interval}); },
       ExprType::Int},
      {"count of a constArray", [](BModel& m, const Fixture& f) { return make(m, op::kCount, {f.intArray}); },
       ExprType::Int},
      {"count of a two-dimensional array",
       [](BModel& m, const Fixture& f) {
         return make(m, op::kCount, {make(m, op::kArray, {make(m, op::kArray, {f.x}), make(m, op::kArray, {f.x})})});
       },
       ExprType::Int},
      {"count of a set", [](BModel& m, const Fixture& f) { return make(m, op::kCount, {f.set3}); }, ExprType::Int},
      {"count of a family", [](BModel& m, const Fixture& f) { return make(m, op::kCount, {f.lists}); },
       ExprType::Int},
      {"indexOf", [](BModel& m, const Fixture& f) { return make(m, op::kIndexOf, {f.list3, f.x}); }, ExprType::Int},
      {"contains in an interval",
       [](BModel& m, const Fixture& f) { return make(m, op::kContains, {f.interval, m.intConstant(3)}); },
       ExprType::Bool},
      {"contains in a set", [](BModel& m, const Fixture& f) { return make(m, op::kContains, {f.set3, f.x}); },
       ExprType::Bool},
      {"contains in a constArray",
       [](BModel& m, const Fixture& f) { return make(m, op::kContains, {f.intArray, f.x}); }, ExprType::Bool},
      {"contains in an array of constants",
       [](BModel& m, const Fixture& f) {
         const std::uint32_t a = make(m, op::kArray, {m.intConstant(1), m.intConstant(5), m.intConstant(9)});
         return make(m, op::kContains, {a, f.x});
       },
       ExprType::Bool},
      {"contains in a step array",
       [](BModel& m, const Fixture& f) {
         const std::int64_t breakpoints[] = {2, 5};
         const std::int64_t values[] = {1, 3};
         const std::uint32_t steps = make(m, op::kStepArray, {m.createIntConstArray(breakpoints, 2),
                                                              m.createIntConstArray(values, 2)});
         return make(m, op::kContains, {steps, f.x});
       },
       ExprType::Bool},
      {"contains in a family", [](BModel& m, const Fixture& f) { return make(m, op::kContains, {f.sets, f.x}); },
       ExprType::Bool},
      {"contains an interval",
       [](BModel& m, const Fixture& f) {
         return make(m, op::kContains, {f.interval, make(m, op::kRange, {f.x, m.intConstant(8)})});
       },
       ExprType::Bool},
      {"find", [](BModel& m, const Fixture& f) { return make(m, op::kFind, {f.lists, m.intConstant(2)}); },
       ExprType::Int},
      {"partition of a family", [](BModel& m, const Fixture& f) { return make(m, op::kPartition, {f.lists}); },
       ExprType::Bool},
      {"disjoint of one list", [](BModel& m, const Fixture& f) { return make(m, op::kDisjoint, {f.list3}); },
       ExprType::Bool},
      {"cover of lists", [](BModel& m, const Fixture& f) { return make(m, op::kCover, {f.list3, f.otherList3}); },
       ExprType::Bool},
      {"partition of sets",
       [](BModel& m, const Fixture& f) { return make(m, op::kPartition, {f.set3, f.otherSet3, f.set3}); },
       ExprType::Bool},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BModel m;
    const Fixture f(m);
    const std::uint32_t e = c.build(m, f);
    EXPECT_EQ(inferredType(m, e), c.expected);
  }
}

TEST(CollectionQueryOperatorsTest, OperandErrors) {
  struct Case {
    std::function<std::uint32_t(BModel&, const Fixture&)> build;
    const char* expected;  // "%" stands for the expression's index
  };
  const Case cases[] = {
      {[](BModel& m, const Fixture& f) { return make(m, op::kCount, {f.list3, f.list3}); },
       "Exactly 1 operands are expected for count#% but 2 provided."},
      {[](BModel& m, const Fixture& f) { return make(m, op::kIndexOf, {f.set3, f.x}); },
       "Operand 0 of indexOf#% must be ordered collection. Type provided: unordered collection."},
      {[](BModel& m, const Fixture& f) { return make(m, op::kFind, {f.lists, f.interval}); },
       "Operand 1 of find#% must be boolean or integer. Type provided: interval."},
      {[](BModel& m, const Fixture& f) {
         return make(m, op::kContains, {make(m, op::kArray, {f.x, m.intConstant(4)}), m.intConstant(3)});
       },
       "Operand 0 of contains#% must be a constant array."},
      {[](BModel& m, const Fixture& f) {
         const std::uint32_t a = make(m, op::kArray, {m.doubleConstant(0.5), m.intConstant(4)});
         return make(m, op::kContains, {a, f.x});
       },
       "Operand 0 of contains#% must be interval. Type provided: one-dimensional double array."},
      {[](BModel& m, const Fixture&) { return make(m, op::kCover, {}); },
       "Exactly 1 operands are expected for cover#% but 0 provided."},
      {[](BModel& m, const Fixture& f) {
         return make(m, op::kDisjoint, {make(m, op::kUnion, {f.set3, f.otherSet3}), f.set3});
       },
       "Operand 0 of disjoint#% must be a collection variable (list or set) but 'union' was found."},
      {[](BModel& m, const Fixture& f) {
         return make(m, op::kPartition, {f.list3, make(m, op::kAt, {f.lists, m.intConstant(0)})});
       },
       "Operand 1 of partition#% must be a collection variable (list or set) but 'at' was found."},
      {[](BModel& m, const Fixture& f) { return make(m, op::kPartition, {f.list3, f.set3}); },
       "Operand 1 of partition#% must be ordered collection. Type provided: unordered collection."},
      {[](BModel& m, const Fixture& f) { return make(m, op::kPartition, {f.list3, f.otherList3, f.list4}); },
       "Operand 2 of partition#% must be a collection of range 3 (as previous operands) but 4 was found."},
  };
  for (const Case& c : cases) {
    BModel m;
    const Fixture f(m);
    const std::uint32_t e = c.build(m, f);
    std::string expected = c.expected;
    expected.replace(expected.find('%'), 1, std::to_string(e));
    EXPECT_EQ(inferenceError(m, e), expected);
  }
}

}  // namespace
}  // namespace vorlan
