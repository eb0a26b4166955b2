/*
 * Pins down the two-word value representation and what is built on it: kind tests, conversion to
 * text, class checks and reference counting. A plain Value never counts the object it refers to;
 * storeValue, HeldValue and RefPtr do. The fixture makes a class whose destroy hook increments a
 * global counter, so the counting tests can see exactly when an object dies. The text tests
 * compare valueToString, which makes string objects, with valueText, which gives a std::string.
 */
#include "modeler/runtime/Value.h"

#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace vorlan {
namespace value_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMinInt = std::numeric_limits<std::int64_t>::min();

// Negating a NaN flips its sign bit, which the text conversion shows as "-nan".
double negativeNan() { return -std::numeric_limits<double>::quiet_NaN(); }

// Objects of this class count their destructions.
int gDestroyed = 0;
// Counts first, then hands over to the ordinary destruction, so the instance is still freed.
void countingDestroy(Reference* object) {
  ++gDestroyed;
  VClass::destroyInstance(object);
}

class ValueTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The counter is global and outlives each fixture object, so it has to start from 0 for every
    // test.
    gDestroyed = 0;
    point_.reset();
    point_ = RefPtr<VClass>(new VClass(modeler_, nullptr, "Point"));
    point_->ops().destroy = &countingDestroy;
  }

  // The new object has a count of 0 and nothing owns it yet. Callers put it into a counted holder
  // or slot, whose last release then destroys it.
  Value newPoint() { return Value::fromReference(point_->newInstance()); }

  VModeler modeler_;
  // Declared after modeler_, so the fixture's count on the class is given up before the modeler is
  // destroyed.
  RefPtr<VClass> point_;
};

TEST_F(ValueTest, TagWords) {
  struct Row {
    Value value;
    std::uint64_t payload;
    std::uint64_t tag;
  };
  // The payload alone does not identify a value: the integer 1 and true would share the payload 1,
  // and only the tags 1 and 5 tell them apart. The integer -1 fills the payload with ones.
  const Row rows[] = {
      {Value::nil(), 0, 0},
      {Value::fromInt(-1), ~std::uint64_t{0}, 1},
      {Value::fromInt(7), 7, 1},
      {Value::fromBool(true), 1, 5},
      {Value::fromBool(false), 0, 5},
      {Value::fromDouble(0.5), std::bit_cast<std::uint64_t>(0.5), 2},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.value.payload, r.payload) << r.value.typeName();
    EXPECT_EQ(r.value.tag, r.tag) << r.value.typeName();
  }
  RefPtr<Reference> p(newPoint().asReference());
  const Value ref = Value::fromReference(p.get());
  // The tag of a reference is the address of its class with 3 merged into the low bits. This
  // relies on alignment leaving those bits clear, and referenceClass has to strip them again to
  // return the plain pointer.
  EXPECT_EQ(ref.tag, reinterpret_cast<std::uintptr_t>(point_.get()) | 3u);
  EXPECT_EQ(ref.payload, reinterpret_cast<std::uintptr_t>(p.get()));
  EXPECT_EQ(ref.referenceClass(), point_.get());
  EXPECT_EQ(ref.asReference(), p.get());
}

TEST_F(ValueTest, KindTestsAndTypeNames) {
  RefPtr<Reference> p(newPoint().asReference());
  struct Row {
    Value value;
    const char* typeName;
    // integerKind takes in booleans, while isBool excludes the integers. booleanLike accepts
    // booleans and the integers 0 and 1 but not 2, -1 or the double 1.0.
    bool integerKind, isBool, booleanLike, reference;
  };
  const Row rows[] = {
      {Value::nil(), "nil", false, false, false, false},
      {Value::fromBool(true), "bool", true, true, true, false},
      {Value::fromBool(false), "bool", true, true, true, false},
      {Value::fromInt(0), "int", true, false, true, false},
      {Value::fromInt(1), "int", true, false, true, false},
      {Value::fromInt(2), "int", true, false, false, false},
      {Value::fromInt(-1), "int", true, false, false, false},
      {Value::fromDouble(1.0), "double", false, false, false, false},
      {Value::fromReference(p.get()), "Point", false, false, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(valueText(r.value));
    EXPECT_EQ(r.value.typeName(), r.typeName);
    EXPECT_EQ(r.value.isIntegerKind(), r.integerKind);
    EXPECT_EQ(r.value.isBool(), r.isBool);
    EXPECT_EQ(r.value.isBooleanLike(), r.booleanLike);
    EXPECT_EQ(r.value.isReference(), r.reference);
  }
}

TEST_F(ValueTest, ValueToString) {
  struct Row {
    Value value;
    const char* text;
  };
  // Doubles print with at most 15 significant digits and no trailing zeros, so 2.0 reads "2", like
  // the integer. The signs of zero and NaN are kept.
  const Row rows[] = {
      {Value::nil(), "nil"},
      {Value::fromBool(true), "true"},
      {Value::fromBool(false), "false"},
      {Value::fromInt(1), "1"},
      {Value::fromInt(-42), "-42"},
      {Value::fromInt(kMinInt), "-9223372036854775808"},
      {Value::fromDouble(0.1), "0.1"},
      {Value::fromDouble(1e300), "1e+300"},
      {Value::fromDouble(2.0), "2"},
      {Value::fromDouble(-0.0), "-0"},
      {Value::fromDouble(1.0 / 3.0), "0.333333333333333"},
      {Value::fromDouble(negativeNan()), "-nan"},
      {Value::fromDouble(std::numeric_limits<double>::quiet_NaN()), "nan"},
      {Value::fromDouble(kInf), "inf"},
      {Value::fromDouble(-kInf), "-inf"},
  };
  for (const Row& r : rows) {
    RefPtr<VString> s(valueToString(r.value, modeler_));
    EXPECT_EQ(s->view(), r.text) << r.value.typeName();
    EXPECT_EQ(valueText(r.value), r.text) << r.value.typeName();
  }
}

// A host locale with a decimal comma does not reach the texts of doubles.
TEST_F(ValueTest, DoubleTextsIgnoreTheHostLocale) {
  // Copied into a string because later setlocale calls may overwrite the text behind the returned
  // pointer.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    FAIL() << "the locale de_DE.UTF-8 is missing (scripts/install-deps.sh generates it)";
  }
  char probe[16];
  // Records how the C library prints under the new locale; without the comma in this text, the
  // test would prove nothing.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  const std::string local = probe;
  const std::string texts = valueText(Value::fromDouble(1.5)) + " " + valueText(Value::fromDouble(-2.25e-7)) + " " +
                            valueText(Value::fromDouble(1.0 / 3.0));
  // The locale belongs to the whole process. It is restored before the checks, so a failing one
  // cannot leave it set for later tests.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(local, "1,5");  // the locale was in force
  EXPECT_EQ(texts, "1.5 -2.25e-07 0.333333333333333");
}

TEST_F(ValueTest, NilAndBooleansGiveTheInternedTexts) {
  // Pointers are compared, not texts: the conversion must return the very object in the symbol
  // table.
  EXPECT_EQ(valueToString(Value::nil(), modeler_), modeler_.intern("nil"));
  EXPECT_EQ(valueToString(Value::fromBool(true), modeler_), modeler_.intern("true"));
  EXPECT_EQ(valueToString(Value::fromBool(false), modeler_), modeler_.intern("false"));
  // The integers 0 and 1 are not booleans in text.
  RefPtr<VString> one(valueToString(Value::fromInt(1), modeler_));
  EXPECT_NE(one.get(), modeler_.intern("true"));
}

TEST_F(ValueTest, ReferencesPrintThroughTheirClass) {
  RefPtr<Reference> p(newPoint().asReference());
  const std::string expected =
      "<Point instance at " + std::to_string(reinterpret_cast<std::intptr_t>(p.get())) + ">";
  RefPtr<VString> s(valueToString(Value::fromReference(p.get()), modeler_));
  EXPECT_EQ(s->view(), expected);
  EXPECT_EQ(valueText(Value::fromReference(p.get())), expected);

  RefPtr<VString> text(VString::fromText(&modeler_.stringClass(), "h\xC3\xA9llo"));
  RefPtr<VString> copy(valueToString(Value::fromReference(text.get()), modeler_));
  EXPECT_EQ(copy->view(), text->view());
  EXPECT_EQ(valueText(Value::fromReference(text.get())), "h\xC3\xA9llo");
  // Neither conversion keeps a count on the source string, so only the test's own holder remains.
  EXPECT_EQ(text->refCount(), 1u);
}

TEST_F(ValueTest, CheckClass) {
  RefPtr<Reference> p(newPoint().asReference());
  RefPtr<VClass> other(new VClass(modeler_, nullptr, "Other"));
  other->ops().destroy = &VClass::destroyInstance;
  RefPtr<Reference> o(other->newInstance());

  EXPECT_NO_THROW(Value::fromReference(p.get()).checkClass(*point_));
  struct Row {
    Value value;
    const char* message;
  };
  const Row rows[] = {
      {Value::fromInt(3), "Cannot cast 'int' to 'Point'."},
      {Value::fromBool(true), "Cannot cast 'bool' to 'Point'."},
      {Value::nil(), "Cannot cast 'nil' to 'Point'."},
      {Value::fromReference(o.get()), "Cannot cast 'Other' to 'Point'."},
  };
  for (const Row& r : rows) {
    try {
      r.value.checkClass(*point_);
      // Reached only when checkClass returns without throwing.
      ADD_FAILURE() << "no error for " << r.message;
    } catch (const ModelerError& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
}

TEST_F(ValueTest, StoringCountsAndTheLastReleaseDestroys) {
  Value slot;
  const Value p = newPoint();
  EXPECT_EQ(p.asReference()->refCount(), 0u);  // new objects start at 0
  storeValue(slot, p);
  EXPECT_EQ(p.asReference()->refCount(), 1u);
  // The count is 1 here, so releasing the old value before retaining the new one would destroy the
  // object in the middle of the store.
  storeValue(slot, slot);  // over itself: still alive
  EXPECT_EQ(p.asReference()->refCount(), 1u);
  Value second;
  storeValue(second, p);
  EXPECT_EQ(p.asReference()->refCount(), 2u);
  storeValue(second, Value::fromInt(5));
  EXPECT_EQ(p.asReference()->refCount(), 1u);
  EXPECT_EQ(gDestroyed, 0);
  // Gives up the last count, which runs the destroy hook at once, and leaves the slot nil.
  clearValue(slot);
  EXPECT_TRUE(slot.isNil());
  EXPECT_EQ(gDestroyed, 1);
  retainValue(Value::fromInt(1));  // scalars: no-ops
  releaseValue(Value::fromDouble(1.5));
}

TEST_F(ValueTest, HoldersCountAndRelease) {
  const Value p = newPoint();
  {
    HeldValue held(p);
    HeldValue copy = held;
    EXPECT_EQ(p.asReference()->refCount(), 2u);
    copy.set(Value::nil());
    EXPECT_EQ(p.asReference()->refCount(), 1u);
    RefPtr<Reference> ptr(p.asReference());
    // A move hands over the count without changing it: held and moved make 2, and ptr is left
    // empty.
    RefPtr<Reference> moved = std::move(ptr);
    EXPECT_FALSE(ptr);
    EXPECT_EQ(p.asReference()->refCount(), 2u);
    moved.reset();
    EXPECT_FALSE(moved);
    EXPECT_EQ(gDestroyed, 0);
  }
  // Leaving the block released held, the last owner. p now refers to a destroyed object, so only
  // the counter may be looked at.
  EXPECT_EQ(gDestroyed, 1);
}

}  // namespace
}  // namespace vorlan
