// count() and the size slot of vorlan.VnCollection: the solver's element
// count while the object is current, the validity message once the data it
// points to may be gone.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/optimizer/ValueObjects.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "solver/checked/CheckedModelEditing.h"
#include "solver/checked/CheckedOperations.h"

namespace vorlan::optimizer_test {
namespace collection_count_test {

constexpr const char* kInvalid = "error: Cannot call this method on an object that is no longer valid.";

// l: a list decision over 4 values; s: the intersection of l with itself,
// a collection that is no decision.
constexpr const char* kProgram =
    "function build() { l <- list(4); s <- intersection(l, l); x <- bool(); minimize x; }\n"
    "function setList(value) { l.value = value; }\n"
    "function keep() { lv = l.value; sv = s.value; }\n";

class CollectionCountTest : public OptimizerFixture {
protected:
  VModule& closedProgram() {
    VModule& m = load("m", kProgram);
    EXPECT_EQ(evaluate(m, "build()"), "nil");
    apiCheckedClose(&solver());  // the solution is readable from now on
    return m;
  }
  // The size slot's answer for the collection held in `global`, or the
  // message of its error.
  std::string sizeOf(VModule& m, const char* global) {
    const HeldValue collection = value(m, global);
    Reference* object = collection.get().asReference();
    try {
      std::int64_t size = -1;
      if (!object->vclass()->ops().size(object, &size)) return "(declined)";
      return std::to_string(size);
    } catch (const ModelerError& e) {
      return std::string("error: ") + e.what();
    }
  }
};

TEST_F(CollectionCountTest, CountAndSizeFollowTheSolutionWhileCurrent) {
  VModule& m = closedProgram();
  ASSERT_EQ(evaluate(m, "keep()"), "nil");
  EXPECT_EQ(evaluate(m, "lv.count()"), "0");
  EXPECT_EQ(sizeOf(m, "lv"), "0");
  // Writing a value moves the generation on: the decision's collection
  // stays in place and sees the new elements, the other one is stale.
  ASSERT_EQ(evaluate(m, "setList({2, 0, 3})"), "nil");
  EXPECT_EQ(evaluate(m, "lv.count()"), "3");
  EXPECT_EQ(sizeOf(m, "lv"), "3");
  EXPECT_EQ(evaluate(m, "l.value.count()"), "3");
  EXPECT_EQ(evaluate(m, "sv.count()"), kInvalid);
  EXPECT_EQ(sizeOf(m, "sv"), kInvalid);
  EXPECT_EQ(evaluate(m, "s.value.count()"), "3");
}

TEST_F(CollectionCountTest, ReopeningTheModelMakesSolutionCollectionsStale) {
  VModule& m = closedProgram();
  ASSERT_EQ(evaluate(m, "keep()"), "nil");
  EXPECT_EQ(evaluate(m, "sv.count()"), "0");
  setGlobal(m, "model", Value::fromReference(&vorlan->activeModel()));
  ASSERT_EQ(evaluate(m, "model.open()"), "nil");
  EXPECT_EQ(evaluate(m, "sv.count()"), kInvalid);
  ASSERT_EQ(evaluate(m, "model.close()"), "nil");
  EXPECT_EQ(evaluate(m, "sv.count()"), kInvalid);
  EXPECT_EQ(evaluate(m, "lv.count()"), "0");
}

TEST_F(CollectionCountTest, ANewSolveMakesSolutionCollectionsStale) {
  VModule& m = closedProgram();
  BAttributes* parameters = apiCheckedParameters(&solver());
  apiCheckedSetIntAttribute(parameters, "verbosity", 0);
  apiCheckedSetIntAttribute(parameters, "timeLimit", 1);
  apiCheckedSetLlongAttribute(parameters, "iterationLimit", 100);
  setGlobal(m, "o", Value::fromReference(optimizer.get()));
  ASSERT_EQ(evaluate(m, "keep()"), "nil");
  ASSERT_EQ(evaluate(m, "o.solve()"), "nil");
  EXPECT_EQ(evaluate(m, "sv.count()"), kInvalid);
  const std::string count = evaluate(m, "l.value.count()");
  EXPECT_EQ(evaluate(m, "lv.count()"), count);
  EXPECT_EQ(evaluate(m, "s.value.count()"), count);  // the intersection of l with itself
}

TEST_F(CollectionCountTest, ADeletedOptimizerFailsEveryCount) {
  VModule& m = closedProgram();
  ASSERT_EQ(evaluate(m, "keep()"), "nil");
  optimizer->handle().close();
  EXPECT_EQ(evaluate(m, "lv.count()"), kInvalid);
  EXPECT_EQ(sizeOf(m, "lv"), kInvalid);
  EXPECT_EQ(evaluate(m, "sv.count()"), kInvalid);
}

TEST_F(CollectionCountTest, CountChecksItsArgumentsThenItsReceiver) {
  VModule& m = closedProgram();
  ASSERT_EQ(evaluate(m, "keep()"), "nil");
  EXPECT_EQ(evaluate(m, "lv.count(1)"), "error: 0 argument(s) were expected but 1 were provided.");
  VClass& collectionClass = vorlan->vnClass(VnClass::Collection);
  std::size_t member = 0;
  ASSERT_TRUE(collectionClass.findMember(modeler.intern("count"), member));
  EXPECT_EQ(member, 0U);  // the first member of the class
  EXPECT_EQ(collectionClass.member(member).kind, MemberKind::Method);
  auto* function = static_cast<BuiltinFunction*>(collectionClass.memberFunction(member));
  std::vector<Value> arguments = {Value::fromInt(7)};  // the receiver only
  Value out;
  try {
    function->entry()(&out, function, arguments.data() + 1, 0);
    ADD_FAILURE() << "no error";
  } catch (const ModelerError& e) {
    EXPECT_STREQ(e.what(),
                 "Function 'vorlan.count' cannot be applied on type 'int'. Type 'vorlan.VnCollection' is "
                 "expected.");
  }
}

}  // namespace collection_count_test
}  // namespace vorlan::optimizer_test
