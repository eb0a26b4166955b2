// The model sections in every encoding: round trips bit for bit, the
// reader's handling of both forms and of models that already hold
// expressions, and documents that must fail with the reader's messages
// (hand-written ones, and seeded random blob documents that must never do
// worse than a FileError or BuilderError, on reading or on closing).
#include "io/ModelSection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "io/ModelDocumentTestSupport.h"
#include "model/BFunctionData.h"
#include "model/Operator.h"

namespace vorlan {
namespace model_section_test {

using WriteFn = std::function<void(CVMWriter&)>;

// The five section values of a model document; each defaults to an empty map.
struct Sections {
  // The member order matters: sectionsOf fills these by position. An empty function is how a
  // section is marked as not given.
  WriteFn expressions, operands, constraints, objectives, names;
};

void emptyMap(CVMWriter& w) {
  w.beginMap();
  w.endMap();
}

void writeSections(CVMWriter& w, const Sections& s) {
  // The entries point at the members, so the functions are not copied. Their order is the order in
  // which readSections asks for the properties; change the two together.
  const std::pair<const char*, const WriteFn*> all[] = {{"expressions", &s.expressions},
                                                        {"operands", &s.operands},
                                                        {"constraints", &s.constraints},
                                                        {"objectives", &s.objectives},
                                                        {"names", &s.names}};
  w.beginMap();
  for (const auto& [name, write] : all) {
    writePropertyName(w, name);
    // A std::function that was default-made or built from nullptr tests false here, so the section
    // is still present, with no entries. That empty map is written in the blob encodings too, so
    // one document can mix blob and map sections.
    if (*write) {
      (*write)(w);
    } else {
      emptyMap(w);
    }
  }
  w.endMap();
}

// Takes the writers by value and moves them in. An argument left at nullptr becomes an empty
// function, which writeSections turns into an empty map.
Sections withExpressions(WriteFn expressions, WriteFn operands = nullptr, WriteFn constraints = nullptr) {
  Sections s;
  s.expressions = std::move(expressions);
  s.operands = std::move(operands);
  s.constraints = std::move(constraints);
  return s;
}

// The lambdas hold a reference to the model, so the result must not outlive it, and they write the
// model as it is when they run, not as it was when they were made.
Sections sectionsOf(const BModel& model) {
  return {[&](CVMWriter& w) { writeExpressions(w, model); }, [&](CVMWriter& w) { writeOperands(w, model); },
          [&](CVMWriter& w) { writeConstraints(w, model); }, [&](CVMWriter& w) { writeObjectives(w, model); },
          [&](CVMWriter& w) { writeNames(w, model); }};
}

// Expressions come first because the later sections refer to them by index, and those indices are
// checked against the expressions already in the model. The model is filled in place: when a
// section throws, what was read before it stays in the model, which
// CountsBeyondTheDataEndInAFileError relies on.
void readSections(CVMReader& r, BModel& model) {
  r.readMapBegin();
  r.readProperty("expressions");
  readExpressions(r, model);
  r.readProperty("operands");
  readOperands(r, model);
  r.readProperty("constraints");
  readConstraints(r, model);
  r.readProperty("objectives");
  readObjectives(r, model);
  r.readProperty("names");
  readNames(r, model);
  r.readMapEnd();
  r.expectEnd();
}

std::string writeModel(const Encoding& encoding, const BModel& model) {
  return writeDocument(encoding, [&](CVMWriter& w) { writeSections(w, sectionsOf(model)); });
}

// The model is not cleared first. A fresh one receives the document as written; one that already
// holds expressions is merged with it, as the loading tests check.
void readModel(const Encoding& encoding, const std::string& bytes, BModel& model) {
  readDocument(encoding, bytes, [&](CVMReader& r) { readSections(r, model); });
}

// --- writers of hand-made section values ---

// An expression record of the map form: "type", then `more`.
WriteFn exprMap(const std::string& type, const WriteFn& more = nullptr) {
  // Captures by value, here and in the writers below, because the arguments are often temporaries
  // that are gone by the time the writer runs.
  return [=](CVMWriter& w) {
    w.beginMap();
    // An empty type leaves the property out altogether, which gives the bad document of a record
    // without type.
    if (!type.empty()) {
      writePropertyName(w, "type");
      w.writeString(type);
    }
    if (more) more(w);
    w.endMap();
  };
}

// Writes the items one after another and adds no keys itself. With property items the result is a
// keyed record, as in mapOf({property("idx", integer(2))}); with plain values it is a sequence, as
// in mapOf({ints({}), ints({0, 1})}), which holds two operand lists.
WriteFn mapOf(const std::vector<WriteFn>& items) {
  return [=](CVMWriter& w) {
    w.beginMap();
    for (const WriteFn& item : items) item(w);
    w.endMap();
  };
}

// A sequence of bare integers, used both for the operand list of one expression and for the values
// of an integer array.
WriteFn ints(const std::vector<std::int64_t>& values) {
  return [=](CVMWriter& w) {
    w.beginMap();
    for (std::int64_t v : values) w.writeLongLong(v);
    w.endMap();
  };
}

// Makes sense only inside an open map, so its result goes into mapOf or exprMap, or is called
// between beginMap and endMap.
WriteFn property(const std::string& name, const WriteFn& value) {
  return [=](CVMWriter& w) {
    writePropertyName(w, name);
    value(w);
  };
}

WriteFn text(const std::string& s) {
  return [=](CVMWriter& w) { w.writeString(s); };
}

WriteFn integer(std::int64_t v) {
  return [=](CVMWriter& w) { w.writeLongLong(v); };
}

// Goes through writeDouble rather than writeLongLong, so the reader meets a double; the case of an
// int array holding doubles depends on this.
WriteFn real(double x) {
  return [=](CVMWriter& w) { w.writeDouble(x); };
}

// A blob of raw items: each item writes itself into the blob.
using BlobItem = std::function<void(BlobWriter&)>;
// Adds no count and no separators: the items must spell out the layout themselves. For example
// blob({i32(1), byte(op::kBool)}) is a count of one followed by one record. The blob is closed
// before the writer goes on to the next section. Usable only with an encoding that has blobs.
WriteFn blob(const std::vector<BlobItem>& items) {
  return [=](CVMWriter& w) {
    auto b = w.openBlob();
    for (const BlobItem& item : items) item(*b);
    b->close();
  };
}
BlobItem i32(std::int32_t v) {
  return [=](BlobWriter& b) { b.writeInt32(v); };
}
BlobItem byte(std::uint8_t v) {
  return [=](BlobWriter& b) { b.writeByte(v); };
}
BlobItem i64(std::int64_t v) {
  return [=](BlobWriter& b) { b.writeInt64(v); };
}

// Map form: two int constants (0 and 1) then a sum; operands given by `sumOperands`.
Sections twoConstantsAndSum(const std::vector<std::int64_t>& sumOperands) {
  Sections s;
  // The values 3 and 4 are not indices. The records are expressions 0, 1 and 2, the sum being 2,
  // so 3 is the first index out of bounds.
  s.expressions = mapOf({exprMap("const", property("value", integer(3))),
                         exprMap("const", property("value", integer(4))), exprMap("sum")});
  // There is one operand list per expression, in expression order; the constants need their empty
  // lists so that the third one falls to the sum.
  s.operands = mapOf({ints({}), ints({}), ints(sumOperands)});
  return s;
}

// Relies on operatorDescriptor throwing BuilderError for a code it does not know. Any other
// exception passes through and fails the calling test.
bool isRegistered(std::int32_t code) {
  try {
    operatorDescriptor(code);
    return true;
  } catch (const BuilderError&) {
    return false;
  }
}

class ModelSectionTest : public testing::TestWithParam<Encoding> {};

// Runs each test of the suite once per encoding, with encodingName giving the suffix: v1, v2, v3
// or text.
INSTANTIATE_TEST_SUITE_P(Encodings, ModelSectionTest, testing::ValuesIn(allEncodings()), encodingName);

TEST_P(ModelSectionTest, ModelWithEveryKindRoundTripsBitForBit) {
  BModel original;
  buildEveryKindModel(original);
  const std::string bytes = writeModel(GetParam(), original);

  BModel loaded;
  readModel(GetParam(), bytes, loaded);
  expectSameModel(original, loaded);
  // Writing the loaded model again must give the same bytes. This also catches differences in the
  // document that expectSameModel does not look at.
  EXPECT_EQ(writeModel(GetParam(), loaded), bytes);

  // The loaded model must be fit to close as well, and closing must leave both models alike, so
  // the comparison is repeated afterwards.
  original.close();
  loaded.close();
  expectSameModel(original, loaded);
}

TEST_P(ModelSectionTest, ModelOverEveryOperatorCodeRoundTrips) {
  BModel original;
  const std::uint32_t operand = original.newIntConstant(7);
  const std::int64_t values[] = {1, 2};
  // Operator codes fit in one byte, so 0 to 255 covers them; the loop passes over the gaps in the
  // table.
  for (std::int32_t code = 0; code < 256; ++code) {
    if (!isRegistered(code)) continue;
    std::uint32_t e = 0;
    // Constants and constant arrays carry values of their own and are made by their own functions;
    // the other operators start out bare and get their operands below.
    switch (code) {
      case op::kConst: e = original.newDoubleConstant(2.5); break;
      case op::kConstArray: e = original.createIntConstArray(values, 2); break;
      default: e = original.createExpression(static_cast<std::uint8_t>(code)); break;
    }
    // Gives as many operands as the operator allows, but no more than three: none for a constant,
    // two for a comparison such as leq. The operands need not make sense for the operator, since
    // this model is never closed.
    const std::uint32_t operands = std::min<std::uint32_t>(operatorDescriptor(code).maxOperands, 3);
    for (std::uint32_t j = 0; j < operands; ++j) original.addOperand(e, operand);
  }
  // The extra one is the constant 7 made before the loop. The check fails if a registered code
  // lies outside the loop's range or if a pass did not add exactly one record.
  ASSERT_EQ(original.expressionCount(), registeredOperatorCount() + 1);

  BModel loaded;
  readModel(GetParam(), writeModel(GetParam(), original), loaded);
  expectSameModel(original, loaded);
}

TEST_P(ModelSectionTest, WriterChoosesTheBlobFormWhereItIsSupported) {
  BModel model;
  buildEveryKindModel(model);
  const std::string bytes = writeModel(GetParam(), model);
  readDocument(GetParam(), bytes, [&](CVMReader& r) {
    r.readMapBegin();
    for (const char* section : {"expressions", "operands", "constraints", "objectives", "names"}) {
      r.readProperty(section);
      // Objectives and names are written as maps in all four encodings; the other three sections
      // turn into blobs from version 2 on.
      const bool blobForm = std::string(section) == "expressions" || std::string(section) == "operands" ||
                            std::string(section) == "constraints";
      EXPECT_EQ(r.isBlob(), blobForm && GetParam().blobs()) << section;
      // Passes over the value without interpreting it, whichever form it has, so that the next
      // property can be read.
      r.skip();
    }
    r.readMapEnd();
  });
}

TEST_P(ModelSectionTest, IntegerArraysOfZerosAndOnesReadBackAsBooleanArrays) {
  BModel original;
  const std::int64_t bits[] = {1, 0, 1};
  // A single value other than 0 and 1 is enough to make the array an integer array: {1, 0, 1}
  // comes back as BoolArray, {1, 0, 2} as IntArray.
  const std::int64_t two[] = {1, 0, 2};
  original.createIntConstArray(bits, 3);
  original.createIntConstArray(two, 3);
  original.newIntConstant(1);
  BModel loaded;
  readModel(GetParam(), writeModel(GetParam(), original), loaded);
  EXPECT_EQ(dynamic_cast<const BConstArrayData*>(loaded.data(0))->valueType(), ExprType::BoolArray);
  EXPECT_EQ(dynamic_cast<const BConstArrayData*>(loaded.data(1))->valueType(), ExprType::IntArray);
  // The same holds for a single constant: the integer 1 has type Bool after loading.
  EXPECT_EQ(loaded.type(2), ExprType::Bool);
}

TEST_P(ModelSectionTest, LoadingIntoAModelKeepsItsRecordsTakesNamesAndReplacesOperands) {
  BModel document;
  buildEveryKindModel(document);
  BModel loaded;
  loaded.newDoubleConstant(9.5);  // stands where the document has the constant 0
  const std::uint32_t sum = loaded.createExpression(op::kSum);
  loaded.addOperand(sum, 0);
  loaded.addOperand(sum, 0);
  loaded.addOperand(sum, 0);
  loaded.setName(sum, "dropped");

  readModel(GetParam(), writeModel(GetParam(), document), loaded);
  // The two records already present count as the document's expressions 0 and 1, and only those
  // from index 2 on are added. The total is therefore the document's count, not that count plus
  // two.
  ASSERT_EQ(loaded.expressionCount(), document.expressionCount());
  EXPECT_EQ(loaded.doubleValue(0), 9.5);
  EXPECT_EQ(loaded.op(1), op::kSum);
  EXPECT_EQ(loaded.operandCount(1), 0u);  // the document's constant 1 has none
  // Names are replaced as a whole. The document gives expression 1 no name, so "dropped"
  // disappears even though the sum itself stays.
  EXPECT_FALSE(loaded.hasName(1));
  for (std::uint32_t e = 2; e < document.expressionCount(); ++e) {
    EXPECT_EQ(loaded.op(e), document.op(e));
    EXPECT_EQ(loaded.name(e), document.name(e));
  }
  EXPECT_EQ(loaded.constraints(), document.constraints());
  EXPECT_EQ(loaded.objectives(), document.objectives());
}

TEST_P(ModelSectionTest, ListsAreReplacedAndDuplicatesAndUnknownDirectionsHandled) {
  Sections s = twoConstantsAndSum({0, 1});
  // Three records leave a single constraint: the one without "idx" is passed over, and the second
  // mention of expression 2 adds nothing.
  s.constraints = mapOf({mapOf({property("idx", integer(2))}), mapOf({property("other", integer(5))}),
                         mapOf({property("idx", integer(2))})});
  // Directions are matched with regard to case: "MAXIMIZE" is not recognized and ends as Minimize,
  // while "maximize" is. The second record also puts "dir" before "idx", so the order of the
  // properties must not matter.
  s.objectives = mapOf({mapOf({property("idx", integer(2)), property("dir", text("MAXIMIZE"))}),
                        mapOf({property("dir", text("maximize")), property("idx", integer(0))})});
  // A name without an index is ignored rather than refused.
  s.names = mapOf({mapOf({property("name", text("total")), property("idx", integer(2))}),
                   mapOf({property("name", text("orphan"))})});
  BModel model;
  const std::string bytes = writeDocument(GetParam(), [&](CVMWriter& w) { writeSections(w, s); });
  readModel(GetParam(), bytes, model);
  EXPECT_EQ(model.constraints(), std::vector<std::uint32_t>{2});
  ASSERT_EQ(model.objectives(), (std::vector<std::uint32_t>{2, 0}));
  EXPECT_EQ(model.objectiveDirection(0), ObjectiveDirection::Minimize);
  EXPECT_EQ(model.objectiveDirection(1), ObjectiveDirection::Maximize);
  EXPECT_EQ(model.name(2), "total");
  EXPECT_EQ(model.operandCount(2), 2u);

  // A second load replaces the lists and the names as a whole.
  readModel(GetParam(), bytes, model);
  // Had the second load appended, there would be four objectives and six expressions. Records are
  // matched by index, so the three expressions are reused.
  EXPECT_EQ(model.constraints(), std::vector<std::uint32_t>{2});
  EXPECT_EQ(model.objectives().size(), 2u);
  EXPECT_EQ(model.expressionCount(), 3u);
}

// A hand-made document and the failure it must end in.
struct BadDocument {
  const char* what;
  Sections sections;
  // Compared in full, so a change to the wording in a reader or in the model has to be made here
  // too.
  std::string message;
  bool builderError = false;  // BuilderError rather than FileError
  bool blobOnly = false;      // needs an encoding with blobs
};

std::vector<BadDocument> badDocuments() {
  const std::string outOfBounds = "Trying to get an expression with index out of bounds";
  std::vector<BadDocument> cases;
  // The sections come by value and are moved into the case. The two flags default to a FileError
  // that can be tested in all encodings.
  auto add = [&](const char* what, Sections s, const std::string& message, bool builder = false, bool blob = false) {
    cases.push_back({what, std::move(s), message, builder, blob});
  };
  // map form
  add("unknown operator name", withExpressions(mapOf({exprMap("nosuch")})), "The operator with name 'nosuch' does not exist", true);
  add("record without type", withExpressions(mapOf({exprMap("", property("value", integer(1)))})),
      "Property 'type' is required to define an expression.");
  add("constant without value", withExpressions(mapOf({exprMap("const")})), "Cannot determine the value type of the constant.");
  // The text "1" is not converted to a number; a constant needs a real numeric value.
  add("constant with a text value", withExpressions(mapOf({exprMap("const", property("value", text("1")))})),
      "Cannot determine the value type of the constant.");
  add("constant with an array value", withExpressions(mapOf({exprMap("const", property("value", ints({1})))})),
      "Cannot determine the value type of the constant.");
  add("constArray without sub-value type", withExpressions(mapOf({exprMap("constArray", property("value", ints({1})))})),
      "Cannot determine the sub-value type of the const array.");
  add("constArray of int with doubles",
      withExpressions(mapOf({exprMap("constArray", [](CVMWriter& w) {
        property("subValueType", text("int"))(w);
        property("value", mapOf({real(1.5)}))(w);
      })})),
      "The sub-value type property is set to int but the values are doubles.");
  add("constArray of double with integers",
      withExpressions(mapOf({exprMap("constArray", [](CVMWriter& w) {
        property("subValueType", text("double"))(w);
        property("value", ints({1, 2}))(w);
      })})),
      "The sub-value type property is set to double but the values are integers.");
  // No "value" is given here, so the failure comes from the sub-value type alone.
  add("unknown sub-value type", withExpressions(mapOf({exprMap("constArray", property("subValueType", text("float")))})),
      "Unknown subValueType 'float'.");
  add("operand equal to the expression count", twoConstantsAndSum({0, 3}), outOfBounds);
  add("negative operand", twoConstantsAndSum({-1}), outOfBounds);
  {
    Sections s = twoConstantsAndSum({0, 1});
    // Operand 1 is a valid index, so what fails is the number of operands, not the bounds check.
    s.operands = mapOf({ints({1}), ints({}), ints({0, 1})});
    add("operand of a constant", s,
        "Number of operands is too large for const#0: at most 0 operands are expected but 1 provided.");
  }
  {
    Sections s = twoConstantsAndSum({});
    s.expressions = mapOf({exprMap("const", property("value", integer(3))),
                           exprMap("const", property("value", integer(4))), exprMap("leq")});
    // All four indices are valid. The message gives the whole number provided, 4, and not the
    // position of the first operand too many.
    s.operands = mapOf({ints({}), ints({}), ints({0, 1, 0, 1})});
    add("four operands of a comparison", s,
        "Number of operands is too large for leq#2: at most 2 operands are expected but 4 provided.");
  }
  {
    Sections s = twoConstantsAndSum({0, 1});
    s.constraints = mapOf({mapOf({property("idx", integer(-1))})});
    add("negative constraint", s, outOfBounds);
  }
  {
    Sections s = twoConstantsAndSum({0, 1});
    s.objectives = mapOf({mapOf({property("idx", integer(3))})});
    add("objective out of bounds", s, outOfBounds);
  }
  {
    Sections s = twoConstantsAndSum({0, 1});
    s.names = mapOf({mapOf({property("idx", integer(0)), property("name", text("x"))}),
                     mapOf({property("idx", integer(1)), property("name", text("x"))})});
    add("name used twice", s, "An expression with name \"x\" already exists.", true);
  }
  {
    Sections s = twoConstantsAndSum({0, 1});
    s.names = mapOf({mapOf({property("idx", integer(3)), property("name", text("x"))})});
    add("name out of bounds", s, outOfBounds);
  }
  // blob form
  add("negative expression count", withExpressions(blob({i32(-1)})), "Invalid number of expressions in the document: -1.", false,
      true);
  add("unassigned operator code", withExpressions(blob({i32(1), byte(50)})), "The operator 50 is not recognized", true, true);
  add("operator code above the table", withExpressions(blob({i32(1), byte(200)})), "The operator 200 is not recognized", true,
      true);
  add("negative array length", withExpressions(blob({i32(1), byte(op::kConstArray), i32(-3)})),
      "Invalid number of array values in the document: -3.", false, true);
  {
    Sections s;
    s.expressions = blob({i32(2), byte(op::kConst), i64(5), byte(op::kLeq)});
    // The count must be refused before operands are read: none follow it, so reading on would end
    // in the end-of-blob message instead.
    s.operands = blob({i32(0), i32(0x7FFFFFFF)});
    add("huge operand count of a comparison", s,
        "Number of operands is too large for leq#1: at most 2 operands are expected but 2147483647 provided.", false,
        true);
  }
  {
    Sections s;
    s.expressions = blob({i32(2), byte(op::kConst), i64(5), byte(op::kSum)});
    // The layout is a count for each expression followed by its operands, each stored as the XOR
    // with the one before it. The constant has 0 operands and the sum has 2: the first is 0, the
    // second 0 ^ 2 = 2, which equals the expression count.
    s.operands = blob({i32(0), i32(2), i32(0), i32(0 ^ 2)});
    add("operand equal to the expression count, chained", s, outOfBounds, false, true);
  }
  {
    Sections s;
    s.expressions = blob({i32(2), byte(op::kConst), i64(5), byte(op::kSum)});
    s.operands = blob({i32(1), i32(0), i32(1), i32(0)});
    add("operand of a constant, blob", s,
        "Number of operands is too large for const#0: at most 0 operands are expected but 1 provided.", false, true);
  }
  {
    Sections s;
    s.expressions = blob({i32(1), byte(op::kBool)});
    s.operands = blob({i32(0)});
    // A count of one, then index 1, while the document holds only expression 0.
    s.constraints = blob({i32(1), i32(1)});
    add("constraint out of bounds, blob", s, outOfBounds, false, true);
  }
  {
    Sections s;
    s.expressions = blob({i32(1), byte(op::kBool)});
    s.operands = blob({i32(0)});
    s.constraints = blob({i32(-2)});
    add("negative constraint count", s, "Invalid number of constraints in the document: -2.", false, true);
  }
  return cases;
}

TEST_P(ModelSectionTest, BadDocumentsFailWithTheReadersMessage) {
  for (const BadDocument& bad : badDocuments()) {
    if (bad.blobOnly && !GetParam().blobs()) continue;
    SCOPED_TRACE(bad.what);
    const std::string bytes = writeDocument(GetParam(), [&](CVMWriter& w) { writeSections(w, bad.sections); });
    // A new model for each case, since a failed load leaves behind whatever it had read.
    BModel model;
    const auto load = [&] { readModel(GetParam(), bytes, model); };
    if (bad.builderError) {
      // If nothing is thrown, or something of another type, errorOf returns a text saying so, and
      // the comparison fails with that text shown.
      EXPECT_EQ(errorOf<BuilderError>(load), bad.message);
    } else {
      EXPECT_EQ(errorOf<FileError>(load), bad.message);
    }
  }
}

class ModelSectionBlobTest : public testing::TestWithParam<Encoding> {};

INSTANTIATE_TEST_SUITE_P(Encodings, ModelSectionBlobTest, testing::ValuesIn(blobEncodings()), encodingName);

// Counts larger than the data behind them end in the blob reader's own
// failure, after taking only what is there (nothing is reserved by count).
TEST_P(ModelSectionBlobTest, CountsBeyondTheDataEndInAFileError) {
  struct Case {
    const char* what;
    Sections sections;
    // Shows how far reading got. The one complete kBool record stays in the model, whereas a
    // constant array whose values run out is never added, hence 0 for that case.
    std::uint32_t expressionsAfter;
  };
  const Case cases[] = {
      {"expressions", withExpressions(blob({i32(0x7FFFFFFF), byte(op::kBool)})), 1},
      {"array values", withExpressions(blob({i32(1), byte(op::kConstArray), i32(0x7FFFFFFF), i64(1)})), 0},
      {"operands", withExpressions(blob({i32(1), byte(op::kSum)}), blob({i32(0x7FFFFFFF), i32(0)})), 1},
      {"constraints",
       withExpressions(blob({i32(1), byte(op::kBool)}), blob({i32(0)}), blob({i32(0x7FFFFFFF), i32(0)})), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = writeDocument(GetParam(), [&](CVMWriter& w) { writeSections(w, c.sections); });
    BModel model;
    EXPECT_EQ(errorOf<FileError>([&] { readModel(GetParam(), bytes, model); }),
              "Error while reading the BLOB object: end of blob reached");
    EXPECT_EQ(model.expressionCount(), c.expressionsAfter);
  }
}

// What the readers accept still closes or fails with a clear error.
TEST_P(ModelSectionTest, LoadedModelsThatCannotCloseFailWithABuilderError) {
  struct Case {
    const char* what;
    Sections sections;
    // Left empty when only the type of the exception is checked.
    std::string message;
  };
  // The sum is expression 2 and has itself as an operand. That index is in range, so reading
  // accepts it and the cycle shows up on closing.
  Sections cycle = twoConstantsAndSum({0, 2});
  cycle.objectives = mapOf({mapOf({property("idx", integer(2))})});
  Sections bounds;
  bounds.expressions = mapOf({exprMap("const", property("value", integer(3))), exprMap("sum"), exprMap("int")});
  // The int decision has sum#1 and const#0 as its bounds. Both are valid operands to the reader;
  // that a bound must be a constant is checked on closing.
  bounds.operands = mapOf({ints({}), ints({0, 0}), ints({1, 0})});
  bounds.objectives = mapOf({mapOf({property("idx", integer(2))})});
  Sections call;
  call.expressions = mapOf({exprMap("externalFunction"), exprMap("const", property("value", integer(1))),
                            exprMap("call")});
  call.operands = mapOf({ints({}), ints({}), ints({0, 1})});
  call.objectives = mapOf({mapOf({property("idx", integer(2))})});
  const Case cases[] = {
      {"cycle", cycle, "A cycle of length 1 was detected in the model : \n  - sum#2"},
      {"decision bounds that are not constants", bounds, "Boundaries of int#2 must be constants."},
      {"external function without its host function", call, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BModel model;
    // Outside the expectations on purpose of the test: reading has to succeed, and an exception
    // here fails the test at once.
    readModel(GetParam(), writeDocument(GetParam(), [&](CVMWriter& w) { writeSections(w, c.sections); }), model);
    if (c.message.empty()) {
      EXPECT_THROW(model.close(), BuilderError);
    } else {
      EXPECT_EQ(errorOf<BuilderError>([&] { model.close(); }), c.message);
    }
  }
}

// Seeded random blob documents: records of any kind byte, random operand
// counts and indices, random constraints. Reading and closing may fail, but
// only with FileError or BuilderError.
TEST(ModelSectionRandomTest, RandomBlobDocumentsFailOnlyWithDocumentErrors) {
  // The seed is fixed and the output of mt19937 is set by the standard, so the same documents come
  // up in each run and a failure can be repeated.
  std::mt19937 random(20261217);
  const Encoding encoding{"v2", 2};
  int closed = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::uint32_t n = 1 + random() % 8;
    std::vector<BlobItem> records = {i32(static_cast<std::int32_t>(n))};
    std::vector<BlobItem> operands;
    std::string trace = "expressions:";
    for (std::uint32_t e = 0; e < n; ++e) {
      // About a quarter of the records are forced to kind 2, so that operands often have a
      // constant to refer to; the rest are drawn from 0 to 127, assigned or not.
      const std::uint8_t kind = random() % 4 == 0 ? 2 : static_cast<std::uint8_t>(random() % 128);
      trace += " " + std::to_string(kind);
      records.push_back(byte(kind));
      // Some kinds carry data after their byte. It has to be written here, or the bytes that
      // follow would be taken for it. The integers range from -1 to 3.
      if (kind == 2) records.push_back(i64(static_cast<std::int64_t>(random() % 5) - 1));
      if (kind == 126) records.push_back([](BlobWriter& b) { b.writeDouble(1.5); });
      if (kind == 62 || kind == 125) records.push_back(i32(0));
      const std::uint32_t count = random() % 4 == 0 ? 0 : random() % 4;
      operands.push_back(i32(static_cast<std::int32_t>(count)));
      std::uint32_t previous = 0;
      trace += "(";
      for (std::uint32_t j = 0; j < count; ++j) {
        // The range includes n itself, the first index out of bounds, so some documents fail in
        // the bounds check while others get through to closing.
        const std::uint32_t x = random() % (n + 1);
        trace += std::to_string(x) + ",";
        // Same XOR chain as in the hand-made documents, restarted at 0 for each expression.
        // Operands 3 and 1 are stored as 3 and 1 ^ 3 = 2, and reading gives back 2 ^ 3 = 1.
        operands.push_back(i32(static_cast<std::int32_t>(x ^ previous)));
        previous = x;
      }
      trace += ")";
    }
    Sections s;
    s.expressions = blob(records);
    s.operands = blob(operands);
    const std::int64_t objective = random() % (n + 1);
    s.objectives = mapOf({mapOf({property("idx", integer(objective))})});
    s.constraints = blob({i32(1), i32(static_cast<std::int32_t>(random() % (n + 1)))});
    const std::string bytes = writeDocument(encoding, [&](CVMWriter& w) { writeSections(w, s); });
    BModel model;
    try {
      readModel(encoding, bytes, model);
      model.close();
      ++closed;
    } catch (const FileError&) {
    } catch (const BuilderError&) {
    } catch (const std::exception& e) {
      // The trace lists the kinds with their operands, as in "2() 50(0,1,)", so the document can
      // be rebuilt. The loop goes on to the next round.
      ADD_FAILURE() << trace << ": " << e.what();
    }
  }
  // Without this the test would also pass if each document failed while being read and closing
  // never succeeded.
  EXPECT_GT(closed, 0);
}

}  // namespace
}  // namespace vorlan
