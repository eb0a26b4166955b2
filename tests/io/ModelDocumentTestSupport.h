// Shared support of the model and environment document tests: the table of
// encodings (binary versions 1 to 3, text) with a writer and a reader over
// an in-memory stream, a model holding one of everything the documents
// carry, and a comparison of two models record by record, bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/CVMReader.h"
#include "core/CVMWriter.h"
#include "core/Errors.h"
#include "io/BinaryReader.h"
#include "io/BinaryWriter.h"
#include "io/TextReader.h"
#include "io/TextWriter.h"
#include "model/BExpressionData.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan {

// One encoding: a binary version (1 to 3), or 0 for the text form.
struct Encoding {
  const char* name;
  std::int32_t version;
  bool blobs() const { return version > 1; }
};

inline const std::vector<Encoding>& allEncodings() {
  static const std::vector<Encoding> encodings = {{"v1", 1}, {"v2", 2}, {"v3", 3}, {"text", 0}};
  return encodings;
}

inline const std::vector<Encoding>& blobEncodings() {
  static const std::vector<Encoding> encodings = {{"v2", 2}, {"v3", 3}};
  return encodings;
}

inline void PrintTo(const Encoding& encoding, std::ostream* out) { *out << encoding.name; }

inline std::string encodingName(const testing::TestParamInfo<Encoding>& info) { return info.param.name; }

// The bytes of one document written by `write` in `encoding`.
inline std::string writeDocument(const Encoding& encoding, const std::function<void(CVMWriter&)>& write) {
  std::ostringstream out;
  if (encoding.version == 0) {
    TextWriter::writeHeader(out);
    TextWriter writer(out);
    write(writer);
  } else {
    BinaryWriter writer(out, encoding.version);
    write(writer);
  }
  return out.str();
}

inline void readDocument(const Encoding& encoding, const std::string& bytes,
                         const std::function<void(CVMReader&)>& read) {
  std::istringstream in(bytes);
  if (encoding.version == 0) {
    TextReader reader(in);
    read(reader);
  } else {
    BinaryReader reader(in);
    read(reader);
  }
}

// The message of the exception of type E that `f` throws, or a text saying
// what happened instead.
template <typename E>
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& error) {
    return error.what();
  } catch (const std::exception& other) {
    return std::string("(other exception) ") + other.what();
  }
  return "(no exception)";
}

inline std::uint64_t bitsOf(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

inline std::vector<std::uint64_t> constArrayBits(const BModel& model, std::uint32_t e) {
  std::vector<std::uint64_t> bits;
  if (const auto* d = dynamic_cast<const BDoubleConstArrayData*>(model.data(e))) {
    for (std::uint32_t i = 0; i < d->size(); ++i) bits.push_back(bitsOf((*d)[i]));
  } else if (const auto* v = dynamic_cast<const BIntConstArrayData*>(model.data(e))) {
    for (std::uint32_t i = 0; i < v->size(); ++i) bits.push_back(static_cast<std::uint64_t>((*v)[i]));
  }
  return bits;
}

// Every record (operator, type, flags, operands, constant bits, array values
// and their kind), the decision, constraint and objective lists with their
// directions, and every name.
inline void expectSameModel(const BModel& expected, const BModel& actual) {
  ASSERT_EQ(actual.expressionCount(), expected.expressionCount());
  for (std::uint32_t e = 0; e < expected.expressionCount(); ++e) {
    SCOPED_TRACE("expression " + std::to_string(e));
    EXPECT_EQ(actual.op(e), expected.op(e));
    EXPECT_EQ(actual.type(e), expected.type(e));
    EXPECT_EQ(actual.flags(e), expected.flags(e));
    ASSERT_EQ(actual.operandCount(e), expected.operandCount(e));
    for (std::uint32_t j = 0; j < expected.operandCount(e); ++j) EXPECT_EQ(actual.operandAt(e, j), expected.operandAt(e, j));
    if (expected.op(e) == op::kConst) {
      EXPECT_EQ(static_cast<std::uint64_t>(actual.intValue(e)), static_cast<std::uint64_t>(expected.intValue(e)));
    }
    if (expected.op(e) == op::kConstArray) {
      const auto* data = dynamic_cast<const BConstArrayData*>(actual.data(e));
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(data->valueType(), dynamic_cast<const BConstArrayData*>(expected.data(e))->valueType());
      EXPECT_EQ(constArrayBits(actual, e), constArrayBits(expected, e));
    }
    EXPECT_EQ(actual.hasName(e), expected.hasName(e));
    EXPECT_EQ(actual.name(e), expected.name(e));
  }
  EXPECT_EQ(actual.decisions(), expected.decisions());
  EXPECT_EQ(actual.constraints(), expected.constraints());
  ASSERT_EQ(actual.objectives(), expected.objectives());
  for (std::uint32_t p = 0; p < expected.objectives().size(); ++p) {
    EXPECT_EQ(actual.objectiveDirection(p), expected.objectiveDirection(p));
  }
}

// Indices of the model of buildEveryKindModel.
struct EveryKindModel {
  std::uint32_t boolDecision, intDecision, floatDecision, sum, constraint, objective;
};

// A model with every decision kind, the constants 0, 1, 2, 0.1, -0.0,
// 1e300, infinity and NaN, boolean, integer, double and empty constant
// arrays, names holding quotes, backslashes, newlines and UTF-8, a
// constraint, an expression with operands out of line and both objective
// directions. It closes.
inline EveryKindModel buildEveryKindModel(BModel& m) {
  EveryKindModel k{};
  const std::uint32_t zero = m.newIntConstant(0);
  const std::uint32_t one = m.newIntConstant(1);
  const std::uint32_t two = m.newIntConstant(2);
  const std::uint32_t ten = m.newIntConstant(10);
  const std::uint32_t tenth = m.newDoubleConstant(0.1);
  m.newDoubleConstant(-0.0);
  const std::uint32_t huge = m.newDoubleConstant(1e300);
  m.newDoubleConstant(std::numeric_limits<double>::infinity());
  m.newDoubleConstant(std::numeric_limits<double>::quiet_NaN());
  const std::int64_t ints[] = {2, -7, 5};
  const std::int64_t bits[] = {0, 1, 1};
  const double doubles[] = {0.5, -0.0, std::numeric_limits<double>::quiet_NaN(), 1e-310};
  const std::uint32_t intArray = m.createIntConstArray(ints, 3);
  m.createIntConstArray(bits, 3);
  m.createDoubleConstArray(doubles, 4);
  m.createIntConstArray(nullptr, 0);
  m.createDoubleConstArray(nullptr, 0);

  k.boolDecision = m.createExpression(op::kBool);
  k.intDecision = m.createExpression(op::kInt);
  m.addOperand(k.intDecision, zero);
  m.addOperand(k.intDecision, ten);
  k.floatDecision = m.createExpression(op::kFloat);
  m.addOperand(k.floatDecision, tenth);
  m.addOperand(k.floatDecision, huge);
  for (std::uint8_t code : {op::kInterval, op::kOptionalInterval}) {
    const std::uint32_t interval = m.createExpression(code);
    m.addOperand(interval, zero);
    m.addOperand(interval, ten);
  }
  for (std::uint8_t code : {op::kList, op::kSet}) m.addOperand(m.createExpression(code), ten);

  k.sum = m.createExpression(op::kSum);
  for (std::uint32_t x : {k.boolDecision, k.intDecision, two, one, k.boolDecision}) m.addOperand(k.sum, x);
  const std::uint32_t at = m.createExpression(op::kAt);
  m.addOperand(at, intArray);
  m.addOperand(at, k.intDecision);
  k.constraint = m.createExpression(op::kLeq);
  m.addOperand(k.constraint, k.sum);
  m.addOperand(k.constraint, ten);
  m.addConstraint(k.constraint);
  k.objective = m.createExpression(op::kProd);
  m.addOperand(k.objective, k.floatDecision);
  m.addOperand(k.objective, at);
  m.addObjective(k.objective, ObjectiveDirection::Maximize);
  m.addObjective(k.sum, ObjectiveDirection::Minimize);

  m.setName(k.boolDecision, "say \"hi\"");
  m.setName(k.intDecision, "back\\slash");
  m.setName(k.floatDecision, "two\nlines\ttab");
  m.setName(k.sum, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
  m.setName(ten, "{ten}: [x] = 'y'");
  return k;
}

}  // namespace vorlan
