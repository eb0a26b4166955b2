// The property nanable of vorlan.VnExternalContext, read and assigned by
// programs on the context of an external function of the active model.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/runtime/VClass.h"
#include "solver/attributes/BFunctionContext.h"
#include "solver/checked/CheckedModelEditing.h"
#include "solver/checked/CheckedModelOperations.h"
#include "solver/checked/CheckedOperations.h"

namespace vorlan::optimizer_test {
namespace external_context_members_test {

constexpr const char* kInvalid = "error: Cannot call this method on an object that is no longer valid.";
constexpr const char* kModelingOnly =
    "error: This method is only allowed in state Modeling (the model must not be closed).";
constexpr const char* kNoBoolean = "error: A boolean is expected but 'int' was found.";

double doubleZero(BSolver*, const BArguments*, void*) { return 0.0; }
std::int64_t intZero(BSolver*, const BArguments*, void*) { return 0; }

class ExternalContextMembersTest : public OptimizerFixture {
protected:
  // Loads the program with `f`, a double external function, and `g`, an
  // integer one; `fc` and `gc` hold their contexts; the model minimizes a
  // boolean so that it can close.
  VModule& build() {
    VModule& m = load("m",
                      "function setNanable(c, v) { c.nanable = v; }\n"
                      "function contexts() { fc = f.context; gc = g.context; x <- bool(); minimize x; }\n");
    const std::int32_t f = apiCheckedCreateDoubleExternalFunction(&solver(), &doubleZero, nullptr);
    const std::int32_t g = apiCheckedCreateIntExternalFunction(&solver(), &intZero, nullptr);
    setGlobal(m, "f", Value::fromReference(vorlan->activeModel().newNode(f)));
    setGlobal(m, "g", Value::fromReference(vorlan->activeModel().newNode(g)));
    EXPECT_EQ(evaluate(m, "contexts()"), "nil");
    fIndex = f;
    return m;
  }
  bool storedNanable() {
    return apiCheckedGetBoolAttribute(apiCheckedExpressionAttributes(&solver(), fIndex), "nanable");
  }
  std::int32_t fIndex = -1;
};

TEST_F(ExternalContextMembersTest, NanableIsConvertedThenStoredWhileModeling) {
  VModule& m = build();
  const struct {
    const char* statement;  // empty: read only
    const char* result;     // the statement's error, or else fc.nanable afterwards
  } steps[] = {
      {"", "true"},
      {"setNanable(fc, false)", "false"},
      {"setNanable(fc, 2)", kNoBoolean},
      {"", "false"},
      {"setNanable(fc, 1)", "true"},
      {"setNanable(fc, 0)", "false"},
      {"setNanable(fc, nil)", "error: A boolean is expected but 'nil' was found."},
  };
  for (const auto& s : steps) {
    const std::string assigned = *s.statement == '\0' ? "nil" : evaluate(m, s.statement);
    EXPECT_EQ(assigned == "nil" ? evaluate(m, "fc.nanable") : assigned, s.result) << s.statement;
  }
  EXPECT_FALSE(storedNanable());
}

TEST_F(ExternalContextMembersTest, AClosedModelRefusesTheAssignmentAfterTheConversion) {
  VModule& m = build();
  apiCheckedClose(&solver());
  EXPECT_EQ(evaluate(m, "setNanable(fc, 2)"), kNoBoolean);
  EXPECT_EQ(evaluate(m, "setNanable(fc, false)"), kModelingOnly);
  EXPECT_TRUE(storedNanable());
  EXPECT_EQ(evaluate(m, "fc.nanable"), "true");  // reading stays allowed
}

TEST_F(ExternalContextMembersTest, AnIntegerFunctionHasNoNanableSetting) {
  VModule& m = build();
  ASSERT_FALSE(apiCheckedExpressionAttributes(&solver(), fIndex + 1)->isDefined("nanable"));
  const char* missing = "error: The attribute or parameter 'nanable' doesn't exist.";
  EXPECT_EQ(evaluate(m, "gc.nanable"), missing);
  EXPECT_EQ(evaluate(m, "setNanable(gc, true)"), missing);
}

TEST_F(ExternalContextMembersTest, NanableIsAReadWriteProperty) {
  const VClass& contextClass = vorlan->vnClass(VnClass::ExternalContext);
  std::size_t member = 0;
  ASSERT_TRUE(contextClass.findMember(modeler.intern("nanable"), member));
  EXPECT_EQ(contextClass.member(member).kind, MemberKind::Property);
  EXPECT_NE(contextClass.member(member).setter, nullptr);
}

TEST_F(ExternalContextMembersTest, ADeletedOptimizerFailsReadAndAssignment) {
  VModule& m = build();
  optimizer->handle().close();
  EXPECT_EQ(evaluate(m, "fc.nanable"), kInvalid);
  EXPECT_EQ(evaluate(m, "setNanable(fc, true)"), kInvalid);
  EXPECT_EQ(evaluate(m, "setNanable(fc, 2)"), kNoBoolean);  // the conversion comes first
}

}  // namespace external_context_members_test
}  // namespace vorlan::optimizer_test
