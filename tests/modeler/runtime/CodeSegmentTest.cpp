#include "modeler/runtime/CodeSegment.h"

#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vorlan {
namespace code_segment_test {

class CodeSegmentTest : public ::testing::Test {
protected:
  VModeler modeler_;
  RefPtr<VModule> module_{new VModule(modeler_, "m")};
};

TEST_F(CodeSegmentTest, NestedSegmentsAndPatchesAreFound) {
  RefPtr<CodeSegment> outer(CodeSegment::create(modeler_));
  RefPtr<CodeSegment> inner(CodeSegment::create(modeler_));
  EXPECT_EQ(Value::fromReference(outer.get()).typeName(), "CodeSegment");
  EXPECT_EQ(outer->addNested(inner.get()), 0u);
  EXPECT_EQ(outer->addNested(inner.get()), 1u);
  EXPECT_EQ(inner->refCount(), 3u);
  outer->patches = {{4, 17}, {9, 3}};
  struct Row {
    std::uint32_t position;
    int opcode;  // -1: no record
  };
  const Row rows[] = {{4, 17}, {9, 3}, {0, -1}, {5, -1}};
  for (const Row& r : rows) {
    const PatchRecord* p = outer->findPatch(r.position);
    if (r.opcode < 0) {
      EXPECT_EQ(p, nullptr) << r.position;
    } else {
      ASSERT_NE(p, nullptr) << r.position;
      EXPECT_EQ(p->replacedOpcode, r.opcode);
    }
  }
  outer.reset();
  EXPECT_EQ(inner->refCount(), 1u);
}

TEST_F(CodeSegmentTest, UserFunctionHoldsNameSegmentAndUpvalues) {
  RefPtr<CodeSegment> code(CodeSegment::create(modeler_));
  code->parameterCount = 2;
  code->localCount = 4;
  code->upvalueCount = 3;
  RefPtr<UserFunction> anonymous(UserFunction::create(*module_, nullptr, *code));
  EXPECT_EQ(anonymous->name()->view(), "<anonymous>");
  EXPECT_EQ(anonymous->argumentCount(), 2u);
  ASSERT_EQ(anonymous->upvalues().size(), 3u);
  for (const Value& v : anonymous->upvalues()) EXPECT_TRUE(v.isNil());
  EXPECT_EQ(&anonymous->module(), module_.get());
  EXPECT_EQ(Value::fromReference(anonymous.get()).typeName(), "UserFunction");

  VString* fname = modeler_.intern("m.f");
  const std::uint32_t nameCount = fname->refCount();
  {
    RefPtr<UserFunction> f(UserFunction::create(*module_, fname, *code));
    EXPECT_EQ(f->name(), fname);
    EXPECT_EQ(fname->refCount(), nameCount + 1);
    EXPECT_EQ(code->refCount(), 3u);
    storeValue(f->upvalues()[0], Value::fromReference(anonymous.get()));
    EXPECT_EQ(anonymous->refCount(), 2u);
  }
  EXPECT_EQ(fname->refCount(), nameCount);
  EXPECT_EQ(code->refCount(), 2u);
  EXPECT_EQ(anonymous->refCount(), 1u);  // the upvalue was released
}

TEST_F(CodeSegmentTest, StackTraceElementStartsWithLineMinusOne) {
  RefPtr<CodeSegment> code(CodeSegment::create(modeler_));
  RefPtr<UserFunction> f(UserFunction::create(*module_, nullptr, *code));
  {
    RefPtr<StackTraceElement> e(StackTraceElement::create(modeler_, f.get(), 12));
    EXPECT_EQ(e->function(), f.get());
    EXPECT_EQ(e->position(), 12);
    EXPECT_EQ(e->line(), -1);
    EXPECT_EQ(f->refCount(), 2u);
    EXPECT_EQ(Value::fromReference(e.get()).typeName(), "StackTraceElement");
  }
  EXPECT_EQ(f->refCount(), 1u);
  RefPtr<StackTraceElement> native(StackTraceElement::create(modeler_, nullptr, 0));
  EXPECT_EQ(native->function(), nullptr);
  EXPECT_EQ(native->line(), -1);
}

}  // namespace
}  // namespace vorlan
