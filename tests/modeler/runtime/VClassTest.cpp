#include "modeler/runtime/VClass.h"

#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorlan {
namespace v_class_test {

// A property backed by a global, so tests see reads and writes.
std::int64_t gPropertyValue = 0;
bool getProperty(Value* out, Reference*) {
  *out = Value::fromInt(gPropertyValue);
  return true;
}
bool setProperty(Reference*, const Value* value) {
  gPropertyValue = value->asInt();
  return true;
}

class VClassTest : public ::testing::Test {
protected:
  VString* name(std::string_view text) { return modeler_.intern(text); }
  RefPtr<VClass> newClass(std::string_view className) {
    RefPtr<VClass> c(new VClass(modeler_, nullptr, className));
    c->ops().destroy = &VClass::destroyInstance;
    return c;
  }
  template <class F>
  std::string messageOf(F&& f) {
    try {
      f();
    } catch (const ModelerError& e) {
      return e.what();
    }
    return "(no error)";
  }

  VModeler modeler_;
};

TEST_F(VClassTest, DefaultOperationsDecline) {
  RefPtr<VClass> c = newClass("Thing");
  RefPtr<Reference> obj(c->newInstance());
  Reference* self = obj.get();
  const ClassOperations& o = c->ops();
  const Value other = Value::fromInt(1);
  Value out = Value::fromInt(99);

  const std::vector<BinaryOp> binary = {
      o.add, o.addRight, o.sub, o.subRight, o.mul, o.mulRight, o.div, o.divRight,
      o.mod, o.modRight, o.logicalAnd, o.logicalAndRight, o.logicalOr, o.logicalOrRight,
      o.lt, o.ltRight, o.le, o.leRight, o.gt, o.gtRight, o.ge, o.geRight,
      o.rangeIncl, o.rangeInclRight, o.rangeExcl, o.rangeExclRight};
  for (std::size_t i = 0; i < binary.size(); ++i) {
    EXPECT_FALSE(binary[i](self, &other, &out)) << "binary entry " << i;
  }
  for (UnaryOp op : {o.pos, o.neg, o.logicalNot, o.iterator, o.linkValue, o.next}) {
    EXPECT_FALSE(op(self, &out));
  }
  EXPECT_FALSE(o.indexGet(self, &other, &out));
  EXPECT_FALSE(o.indexGetDefault(self, &other, &out));
  EXPECT_FALSE(o.indexSet(self, &other, &other));
  std::int64_t size = 0;
  EXPECT_FALSE(o.size(self, &size));
  EXPECT_FALSE(o.ternary(self, &other, &other, &out));
  EXPECT_FALSE(o.modify(self, 0));
  EXPECT_FALSE(o.call(self, nullptr, 0, &out));
  EXPECT_FALSE(o.enter(self));
  EXPECT_FALSE(o.exit(self));
  EXPECT_FALSE(o.nextWithKey(self, &out, &out));
  EXPECT_FALSE(o.memberGet(self, name("missing"), &out));
  EXPECT_FALSE(o.superMemberGet(self, name("missing"), &out));
  EXPECT_FALSE(o.memberSet(self, name("missing"), &other));
  EXPECT_EQ(out, Value::fromInt(99));  // declined operations leave out unset
}

TEST_F(VClassTest, DefaultIdentityEqualityAndAssignment) {
  RefPtr<VClass> c = newClass("Thing");
  RefPtr<Reference> a(c->newInstance());
  RefPtr<Reference> b(c->newInstance());
  const Value va = Value::fromReference(a.get());
  const Value vb = Value::fromReference(b.get());
  struct Row {
    Value other;
    bool equal;
  };
  const Row rows[] = {{va, true}, {vb, false}, {Value::fromInt(1), false}, {Value::nil(), false}};
  for (const Row& r : rows) {
    for (BinaryOp eq : {c->ops().eq, c->ops().eqRight}) {
      Value out;
      ASSERT_TRUE(eq(a.get(), &r.other, &out));  // always handled
      EXPECT_EQ(out, Value::fromBool(r.equal));
    }
    for (BinaryOp ne : {c->ops().ne, c->ops().neRight}) {
      Value out;
      ASSERT_TRUE(ne(a.get(), &r.other, &out));
      EXPECT_EQ(out, Value::fromBool(!r.equal));
    }
  }
  Value out;
  ASSERT_TRUE(c->ops().assignValue(a.get(), &out));
  EXPECT_EQ(out, va);
}

TEST_F(VClassTest, DefaultCompareOrdersByClassThenAddress) {
  RefPtr<VClass> c1 = newClass("A");
  RefPtr<VClass> c2 = newClass("B");
  RefPtr<Reference> a1(c1->newInstance());
  RefPtr<Reference> a2(c1->newInstance());
  RefPtr<Reference> b(c2->newInstance());
  const CompareOp cmp = c1->ops().compare;
  EXPECT_EQ(cmp(a1.get(), a1.get()), 0);
  EXPECT_EQ(cmp(a1.get(), a2.get()), a1.get() < a2.get() ? -1 : 1);
  EXPECT_EQ(cmp(a2.get(), a1.get()), -cmp(a1.get(), a2.get()));
  const int byClass = c1.get() < c2.get() ? -1 : 1;
  EXPECT_EQ(cmp(a1.get(), b.get()), byClass);
  EXPECT_EQ(cmp(b.get(), a2.get()), -byClass);
}

TEST_F(VClassTest, MembersGetIndicesAndCounts) {
  RefPtr<VClass> c = newClass("Point");
  EXPECT_EQ(c->constructorIndex(), -1);
  EXPECT_EQ(c->constructorFunction(), nullptr);
  EXPECT_EQ(c->addField(name("x")), 0u);
  EXPECT_EQ(c->addMethod(name("norm")), 1u);
  EXPECT_EQ(c->addConstructor(), 2u);
  EXPECT_EQ(c->addField(name("y")), 3u);
  EXPECT_EQ(c->addProperty(name("size"), &getProperty), 4u);
  EXPECT_EQ(c->fieldCount(), 2);
  EXPECT_EQ(c->methodCount(), 1);
  EXPECT_EQ(c->propertyCount(), 1);
  EXPECT_EQ(c->constructorIndex(), 2);
  EXPECT_EQ(c->memberName(2)->view(), "<constructor>");
  EXPECT_EQ(c->member(3).fieldIndex, 1u);
  std::size_t index = 99;
  ASSERT_TRUE(c->findMember(name("y"), index));
  EXPECT_EQ(index, 3u);
  // A String of the same bytes that is not the interned one finds it too.
  RefPtr<VString> probe(VString::fromText(&modeler_.stringClass(), "norm"));
  ASSERT_TRUE(c->findMember(probe.get(), index));
  EXPECT_EQ(index, 1u);
  EXPECT_FALSE(c->findMember(name("z"), index));

  // A re-declared name points at the new record; the old one stays.
  EXPECT_EQ(c->addMethod(name("x")), 5u);
  ASSERT_TRUE(c->findMember(name("x"), index));
  EXPECT_EQ(index, 5u);
  EXPECT_EQ(c->memberCount(), 6u);
  EXPECT_EQ(c->member(0).kind, MemberKind::Field);
}

TEST_F(VClassTest, MemberReadsAndStores) {
  RefPtr<VClass> c = newClass("Point");
  c->addField(name("x"));
  const std::size_t method = c->addMethod(name("norm"));
  c->addProperty(name("size"), &getProperty);
  c->addProperty(name("weight"), &getProperty, &setProperty);
  RefPtr<VClass> fnClass = newClass("Fn");
  RefPtr<Reference> fn(fnClass->newInstance());
  c->setMemberFunction(method, fn.get());
  EXPECT_EQ(fn->refCount(), 2u);

  RefPtr<Reference> obj(c->newInstance());
  Reference* self = obj.get();
  const ClassOperations& o = c->ops();
  Value out;
  ASSERT_TRUE(o.memberGet(self, name("x"), &out));
  EXPECT_TRUE(out.isNil());  // fields start nil

  const Value seven = Value::fromInt(7);
  ASSERT_TRUE(o.memberSet(self, name("x"), &seven));
  ASSERT_TRUE(o.memberGetDefault(self, name("x"), &out));
  EXPECT_EQ(out, seven);

  ASSERT_TRUE(o.memberGet(self, name("norm"), &out));
  EXPECT_EQ(out, Value::fromReference(fn.get()));  // the function, not bound

  gPropertyValue = 11;
  ASSERT_TRUE(o.memberGet(self, name("size"), &out));
  EXPECT_EQ(out, Value::fromInt(11));
  ASSERT_TRUE(o.memberSet(self, name("weight"), &seven));
  EXPECT_EQ(gPropertyValue, 7);

  EXPECT_EQ(messageOf([&] { o.memberSet(self, name("norm"), &seven); }),
            "Cannot assign a value to the member 'norm'. A method with the same name is already "
            "declared.");
  EXPECT_EQ(messageOf([&] { o.memberSet(self, name("size"), &seven); }),
            "Cannot assign a value to the readonly member 'size'.");
  EXPECT_EQ(gPropertyValue, 7);  // the refused store changed nothing
}

TEST_F(VClassTest, FieldsHoldReferences) {
  RefPtr<VClass> c = newClass("Box");
  c->addField(name("content"));
  RefPtr<VClass> itemClass = newClass("Item");
  RefPtr<Reference> item(itemClass->newInstance());
  const Value v = Value::fromReference(item.get());
  {
    RefPtr<Reference> box(c->newInstance());
    EXPECT_EQ(c->refCount(), 2u);  // the holder and the instance
    ASSERT_TRUE(c->ops().memberSet(box.get(), name("content"), &v));
    EXPECT_EQ(item->refCount(), 2u);
  }
  EXPECT_EQ(item->refCount(), 1u);  // the destroyed box released its field
  EXPECT_EQ(c->refCount(), 1u);
}

TEST_F(VClassTest, SubclassFieldsFollowTheInheritedOnes) {
  RefPtr<VClass> base = newClass("Base");
  base->addField(name("a"));
  base->addMethod(name("m"));
  base->addField(name("b"));
  base->addConstructor();
  RefPtr<VClass> derived(new VClass(modeler_, nullptr, *base, "Derived"));
  derived->ops().destroy = &VClass::destroyInstance;
  EXPECT_EQ(base->refCount(), 2u);
  EXPECT_EQ(derived->superClass(), base.get());
  EXPECT_EQ(derived->memberCount(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(derived->member(i).inherited);
  EXPECT_FALSE(base->member(0).inherited);
  EXPECT_EQ(derived->constructorIndex(), 3);
  EXPECT_EQ(derived->methodCount(), 1);

  const std::size_t c = derived->addField(name("c"));
  EXPECT_EQ(derived->member(c).fieldIndex, 2u);
  EXPECT_EQ(derived->fieldCount(), 3);
  EXPECT_EQ(base->fieldCount(), 2);

  RefPtr<Reference> obj(derived->newInstance());
  const char* fields[] = {"a", "b", "c"};
  for (std::int64_t i = 0; i < 3; ++i) {
    const Value v = Value::fromInt(i + 10);
    ASSERT_TRUE(derived->ops().memberSet(obj.get(), name(fields[i]), &v));
  }
  Value* slots = VClass::instanceFields(obj.get());
  for (std::int64_t i = 0; i < 3; ++i) EXPECT_EQ(slots[i], Value::fromInt(i + 10));
  Value out;
  ASSERT_TRUE(derived->ops().superMemberGet(obj.get(), name("b"), &out));
  EXPECT_EQ(out, Value::fromInt(11));
  EXPECT_FALSE(derived->ops().superMemberGet(obj.get(), name("c"), &out));

  obj.reset();
  derived.reset();
  EXPECT_EQ(base->refCount(), 1u);  // the destroyed subclass released its super class
}

TEST_F(VClassTest, StaticMembersThroughTheMetaclass) {
  RefPtr<VClass> c = newClass("Config");
  const std::size_t limit = c->addStaticMember(name("limit"));
  std::size_t index = 9;
  ASSERT_TRUE(c->findStaticMember(name("limit"), index));
  EXPECT_EQ(index, limit);
  EXPECT_TRUE(c->staticMember(limit).value.isNil());

  const ClassOperations& meta = c->vclass()->ops();
  EXPECT_EQ(c->vclass(), &modeler_.metaclass());
  const Value three = Value::fromInt(3);
  ASSERT_TRUE(meta.memberSet(c.get(), name("limit"), &three));
  Value out;
  ASSERT_TRUE(meta.memberGet(c.get(), name("limit"), &out));
  EXPECT_EQ(out, three);
  ASSERT_TRUE(meta.memberGetDefault(c.get(), name("limit"), &out));
  EXPECT_FALSE(meta.memberGet(c.get(), name("other"), &out));
  EXPECT_FALSE(meta.memberSet(c.get(), name("other"), &three));

  RefPtr<VString> text(valueToString(Value::fromReference(c.get()), modeler_));
  EXPECT_EQ(text->view(), "<type Config>");
  EXPECT_EQ(Value::fromReference(c.get()).typeName(), "type");
}

TEST_F(VClassTest, MetaclassHoldsNoReferenceOnItself) {
  VClass& meta = modeler_.metaclass();
  EXPECT_EQ(meta.vclass(), &meta);
  EXPECT_EQ(meta.name(), "type");
  // The modeler's reference and one per class (the core classes).
  const std::uint32_t base = meta.refCount();
  EXPECT_EQ(base, kCoreClassCount + 1);
  {
    RefPtr<VClass> c = newClass("Temp");
    EXPECT_EQ(meta.refCount(), base + 1);
  }
  EXPECT_EQ(meta.refCount(), base);
}

TEST_F(VClassTest, SetMemberFunctionReleasesThePrevious) {
  RefPtr<VClass> fnClass = newClass("Fn");
  RefPtr<Reference> f1(fnClass->newInstance());
  RefPtr<Reference> f2(fnClass->newInstance());
  RefPtr<VClass> c = newClass("C");
  const std::size_t ctor = c->addConstructor();
  c->setMemberFunction(ctor, f1.get());
  EXPECT_EQ(c->constructorFunction(), f1.get());
  c->setMemberFunction(ctor, f2.get());
  EXPECT_EQ(f1->refCount(), 1u);
  EXPECT_EQ(f2->refCount(), 2u);
  EXPECT_EQ(c->memberFunction(ctor), f2.get());
  c.reset();
  EXPECT_EQ(f2->refCount(), 1u);
}

}  // namespace
}  // namespace vorlan
