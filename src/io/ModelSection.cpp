/*
 * Moves the tables of a BModel to and from a document, with records tied to their position in the
 * expression table. Expressions have to be read first, because the operand, constraint, objective
 * and name readers accept only indexes the model already holds; since the whole table exists by
 * then, an operand may refer to an expression further down. An expression is therefore created
 * without its operands, which readOperands attaches afterwards. Where a section has two forms,
 * supportsBlob picks one when writing and isBlob when reading, and both pass through the same
 * index checks.
 */
#include "io/ModelSection.h"

#include <array>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/CVMReader.h"
#include "core/CVMWriter.h"
#include "core/Errors.h"
#include "model/BExpressionData.h"
#include "model/BModel.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"

namespace vorlan {

namespace {

// Kind bytes of the blob form that are no operator code: constants by the
// type of their payload (operator codes stay below them).
constexpr std::uint8_t kDoubleConstantKind = 126;
// Integer constants and integer arrays use op::kConst and op::kConstArray themselves as kind
// bytes, so only the double forms need a byte of their own.
constexpr std::uint8_t kDoubleArrayKind = 125;

// Null when the expression's payload is of another class; the writers use that null as the test
// for the element type.
const BDoubleConstArrayData* doubleArrayOf(const BModel& model, std::uint32_t e) {
  return dynamic_cast<const BDoubleConstArrayData*>(model.data(e));
}

// Null for double arrays. The writers treat a constant array for which both casts give null as an
// empty integer array.
const BIntConstArrayData* intArrayOf(const BModel& model, std::uint32_t e) {
  return dynamic_cast<const BIntConstArrayData*>(model.data(e));
}

// A count of the blob form; negative counts are refused before any loop.
std::uint32_t readCount(BlobReader& blob, const char* what) {
  // The count is stored signed. Without the test below, a stored -1 would become 4294967295 in the
  // cast and drive a loop of that length.
  const std::int32_t count = blob.readInt32();
  if (count < 0) {
    throw FileError("Invalid number of " + std::string(what) + " in the document: " + std::to_string(count) + ".");
  }
  return static_cast<std::uint32_t>(count);
}

// Replaces the operands of e with `operands` (already held to the
// operator's largest count). Records without operands keep their payload (a
// constant's value, a constant array, a host function) untouched.
void setOperands(BModel& model, std::uint32_t e, const std::vector<std::uint32_t>& operands) {
  const std::uint32_t n = static_cast<std::uint32_t>(operands.size());
  // The early return needs both counts to be zero: a record that has operands and receives none
  // still goes through assignOperands, with a count of 0, so its old operands do not survive.
  if (n == 0 && model.operandCount(e) == 0) return;
  model.assignOperands(e, operands.data(), n);
}

// Operators holding a payload in place of operands take none, so this check
// also keeps operands from overwriting a payload.
void checkOperandCount(const BModel& model, std::uint32_t e, std::uint64_t count) {
  // Has to run before setOperands. The count is 64 bits wide so that the size of a collected
  // vector is compared before it is narrowed.
  const Operator& descriptor = operatorDescriptor(model.op(e));
  if (count > descriptor.maxOperands) {
    throw FileError("Number of operands is too large for " + model.displayName(e) + ": at most " +
                    std::to_string(descriptor.maxOperands) + " operands are expected but " + std::to_string(count) +
                    " provided.");
  }
}

// --- expressions, map form ---

enum class SubValueType { None, Int, Double };

// NoValue stands for a missing value property or a value of a kind that is not read. EmptyArray
// stands for a map without leading numbers, whose element type cannot be told from the data.
struct NoValue {};
struct EmptyArray {};
using ExpressionValue =
    std::variant<NoValue, std::int64_t, double, std::vector<std::int64_t>, std::vector<double>, EmptyArray>;

// One record of the map form as read.
struct ExpressionMap {
  // Stays null until a type property is read; createFromMap refuses a record that still has null
  // here.
  const Operator* descriptor = nullptr;
  std::string name;
  // Used for constant arrays only, where it settles the element type even if the array is empty.
  SubValueType subValueType = SubValueType::None;
  ExpressionValue value;
};

// Collects up to the end of the map with one read function, so the type of the first element,
// tested by the caller, decides how the whole array is read.
template <typename T, typename Read>
std::vector<T> readArrayValues(CVMReader& reader, Read read) {
  std::vector<T> values;
  while (!reader.isMapEnd()) values.push_back(read());
  return values;
}

// Turns the value property into the matching variant: a scalar, a vector, or one of the two empty
// markers. It checks nothing against the operator, because the type property may come later in the
// record.
ExpressionValue readExpressionValue(CVMReader& reader) {
  if (reader.isDouble()) return reader.readDouble();
  if (reader.isLongLong()) return reader.readLongLong();
  if (!reader.isMapBegin()) {
    // The value still has to be consumed, or the property loop of readExpressionMap would meet it
    // again.
    reader.skip();
    return NoValue{};
  }
  reader.readMapBegin();
  // Remains EmptyArray when neither test below matches, which is how an array of length zero
  // arrives.
  ExpressionValue value = EmptyArray{};
  if (reader.isDouble()) {
    value = readArrayValues<double>(reader, [&] { return reader.readDouble(); });
  } else if (reader.isLongLong()) {
    value = readArrayValues<std::int64_t>(reader, [&] { return reader.readLongLong(); });
  }
  reader.readMapEnd();
  return value;
}

// Booleans share the integer case, so both are kept as 64-bit values. Other texts are refused
// here, before the record is complete.
SubValueType readSubValueType(CVMReader& reader) {
  const std::string text = reader.readString();
  if (text == "int" || text == "bool") return SubValueType::Int;
  if (text == "double") return SubValueType::Double;
  throw FileError("Unknown subValueType '" + text + "'.");
}

// Gathers the properties in whatever order they come and creates nothing. Creation has to wait for
// the end of the record, because a constant needs type and value together and an array needs
// subValueType as well.
ExpressionMap readExpressionMap(CVMReader& reader) {
  ExpressionMap record;
  reader.readMapBegin();
  while (!reader.isMapEnd()) {
    if (reader.isProperty("type")) {
      reader.readProperty();
      const std::string name = reader.readString();
      record.descriptor = operatorByName(name);
      // An unknown operator name fails even in a record whose position the model already holds,
      // while a missing type is noticed only when the record is to be created.
      if (record.descriptor == nullptr) throw BuilderError("The operator with name '" + name + "' does not exist");
    } else if (reader.isProperty("name")) {
      reader.readProperty();
      record.name = reader.readString();
    } else if (reader.isProperty("subValueType")) {
      reader.readProperty();
      record.subValueType = readSubValueType(reader);
    } else if (reader.isProperty("value")) {
      reader.readProperty();
      record.value = readExpressionValue(reader);
    } else {
      // Properties with other names are passed over, so a record may carry additional data.
      reader.skip();
    }
  }
  reader.readMapEnd();
  return record;
}

// The type held by the variant decides the type of the constant: 2.0 read as a double stays a
// double constant and is not turned into the integer 2.
void createConstant(BModel& model, const ExpressionValue& value) {
  if (const auto* x = std::get_if<double>(&value)) {
    model.newDoubleConstant(*x);
  } else if (const auto* v = std::get_if<std::int64_t>(&value)) {
    model.newIntConstant(*v);
  } else {
    throw FileError("Cannot determine the value type of the constant.");
  }
}

// The declared element type leads and the values must agree with it. The values alone would not
// do, since an empty array does not show whether it holds integers or doubles.
void createConstArray(BModel& model, SubValueType subValueType, const ExpressionValue& value) {
  const auto* ints = std::get_if<std::vector<std::int64_t>>(&value);
  const auto* doubles = std::get_if<std::vector<double>>(&value);
  switch (subValueType) {
    case SubValueType::Int:
      if (doubles != nullptr) throw FileError("The sub-value type property is set to int but the values are doubles.");
      if (ints != nullptr) {
        model.createIntConstArray(ints->data(), static_cast<std::uint32_t>(ints->size()));
      } else {
        // Reached when no integer vector was read, as with an empty or missing value; the result
        // is an array of length 0.
        model.createIntConstArray(nullptr, 0);
      }
      return;
    case SubValueType::Double:
      if (ints != nullptr) throw FileError("The sub-value type property is set to double but the values are integers.");
      if (doubles != nullptr) {
        model.createDoubleConstArray(doubles->data(), static_cast<std::uint32_t>(doubles->size()));
      } else {
        model.createDoubleConstArray(nullptr, 0);
      }
      return;
    // Without subValueType the array is refused, even if its values would show their type.
    case SubValueType::None:
      break;
  }
  throw FileError("Cannot determine the sub-value type of the const array.");
}

// Only the two constant operators carry a payload in the record. The others are created from their
// code alone and get operands later from readOperands.
void createFromMap(BModel& model, const ExpressionMap& record) {
  if (record.descriptor == nullptr) throw FileError("Property 'type' is required to define an expression.");
  switch (record.descriptor->code) {
    case op::kConst: createConstant(model, record.value); break;
    case op::kConstArray: createConstArray(model, record.subValueType, record.value); break;
    default: model.createExpression(static_cast<std::uint8_t>(record.descriptor->code)); break;
  }
}

// Writes one map per expression in index order. The order matters because the records hold no
// index: readers take the position as the index.
void writeExpressionMaps(CVMWriter& writer, const BModel& model) {
  const std::int32_t typeId = writer.declareProperty("type");
  const std::int32_t nameId = writer.declareProperty("name");
  const std::int32_t valueId = writer.declareProperty("value");
  const std::int32_t subValueTypeId = writer.declareProperty("subValueType");
  // One slot per possible value of the 8-bit operator code, with -1 for a name not declared yet.
  // An operator's name is declared at its first use, and later records write only its id.
  std::array<std::int32_t, 256> operatorIds;
  operatorIds.fill(-1);
  writer.beginMap();
  for (std::uint32_t e = 0; e < model.expressionCount(); ++e) {
    const std::uint8_t code = model.op(e);
    if (operatorIds[code] < 0) operatorIds[code] = writer.declareString(operatorName(code));
    writer.beginMap();
    writer.writeProperty(typeId);
    writer.writeStringId(operatorIds[code]);
    if (model.hasName(e)) {
      writer.writeProperty(nameId);
      writer.writeString(model.name(e));
    }
    if (code == op::kConst) {
      writer.writeProperty(valueId);
      // The type decides between writeDouble and writeLongLong, so that the constant is read back
      // with the type it had.
      if (model.type(e) == ExprType::Double) {
        writer.writeDouble(model.doubleValue(e));
      } else {
        writer.writeLongLong(model.intValue(e));
      }
    } else if (code == op::kConstArray) {
      const auto* doubles = doubleArrayOf(model, e);
      const auto* ints = intArrayOf(model, e);
      writer.writeProperty(subValueTypeId);
      writer.writeString(doubles != nullptr ? "double" : "int");
      writer.writeProperty(valueId);
      writer.beginMap();
      // At most one of the two loops runs, because the pointer of the other is null. With both
      // null the map stays empty under the label "int".
      for (std::uint32_t i = 0; doubles != nullptr && i < doubles->size(); ++i) writer.writeDouble((*doubles)[i]);
      for (std::uint32_t i = 0; ints != nullptr && i < ints->size(); ++i) writer.writeLongLong((*ints)[i]);
      writer.endMap();
    }
    writer.endMap();
  }
  writer.endMap();
}

// Record i belongs to expression i. With 3 expressions in the model and 5 records in the document,
// records 0 to 2 only apply their names, while records 3 and 4 are appended and become expressions
// 3 and 4.
void readExpressionMaps(CVMReader& reader, BModel& model) {
  // Taken before the loop because expressionCount grows as records are created; comparing with the
  // growing count would break the split between old and new positions.
  const std::uint32_t existing = model.expressionCount();
  reader.readMapBegin();
  for (std::uint32_t i = 0; reader.isMapBegin(); ++i) {
    const ExpressionMap record = readExpressionMap(reader);
    if (i >= existing) createFromMap(model, record);
    // This comes after the creation, as expression i must exist before it can be named. An empty
    // name counts as none and leaves the present name alone.
    if (!record.name.empty()) model.setName(i, record.name);
  }
  reader.readMapEnd();
}

// --- expressions, blob form ---

void writeExpressionBlob(CVMWriter& writer, const BModel& model) {
  std::unique_ptr<BlobWriter> blob = writer.openBlob();
  // Layout: the number of expressions, then per expression a kind byte and, for constants, the
  // payload. Names are not part of this form; writeNames carries them.
  blob->writeInt32(static_cast<std::int32_t>(model.expressionCount()));
  for (std::uint32_t e = 0; e < model.expressionCount(); ++e) {
    const std::uint8_t code = model.op(e);
    if (code == op::kConst) {
      if (model.type(e) == ExprType::Double) {
        blob->writeByte(kDoubleConstantKind);
        blob->writeDouble(model.doubleValue(e));
      } else {
        blob->writeByte(op::kConst);
        blob->writeInt64(model.intValue(e));
      }
    } else if (code == op::kConstArray) {
      if (const auto* doubles = doubleArrayOf(model, e)) {
        blob->writeByte(kDoubleArrayKind);
        blob->writeInt32(static_cast<std::int32_t>(doubles->size()));
        for (std::uint32_t i = 0; i < doubles->size(); ++i) blob->writeDouble((*doubles)[i]);
      } else {
        const auto* ints = intArrayOf(model, e);
        // The length is written even when it is 0, since the reader expects a count behind the
        // kind byte of an array.
        const std::uint32_t n = ints != nullptr ? ints->size() : 0;
        blob->writeByte(op::kConstArray);
        blob->writeInt32(static_cast<std::int32_t>(n));
        for (std::uint32_t i = 0; i < n; ++i) blob->writeInt64((*ints)[i]);
      }
    } else {
      // The code is the whole record; operands are written by writeOperandBlob.
      blob->writeByte(code);
    }
  }
  blob->close();
}

// The element type is fixed by the record's kind byte, which the caller has already read.
template <typename T, typename Read>
std::vector<T> readBlobArray(BlobReader& blob, Read read) {
  const std::uint32_t n = readCount(blob, "array values");
  std::vector<T> values;  // grows with what is read: the count reserves nothing
  for (std::uint32_t i = 0; i < n; ++i) values.push_back(read());
  return values;
}

// Reads one record and, when `create`, appends its expression.
void readExpressionRecord(BlobReader& blob, BModel& model, bool create) {
  // The payload is read even when create is false. Records carry no length, so leaving a payload
  // unread would make the next kind byte come from the middle of it.
  const std::uint8_t kind = blob.readByte();
  switch (kind) {
    case kDoubleConstantKind: {
      const double x = blob.readDouble();
      if (create) model.newDoubleConstant(x);
      return;
    }
    case op::kConst: {
      const std::int64_t v = blob.readInt64();
      if (create) model.newIntConstant(v);
      return;
    }
    case kDoubleArrayKind: {
      const auto values = readBlobArray<double>(blob, [&] { return blob.readDouble(); });
      if (create) model.createDoubleConstArray(values.data(), static_cast<std::uint32_t>(values.size()));
      return;
    }
    case op::kConstArray: {
      const auto values = readBlobArray<std::int64_t>(blob, [&] { return blob.readInt64(); });
      if (create) model.createIntConstArray(values.data(), static_cast<std::uint32_t>(values.size()));
      return;
    }
    default:
      // Unknown and unassigned codes fail in the operator table.
      if (create) model.createExpression(kind);
      return;
  }
}

// Follows the position rule of readExpressionMaps: records below the number of existing
// expressions are read and dropped, later ones are appended.
void readExpressionBlob(CVMReader& reader, BModel& model) {
  const std::uint32_t existing = model.expressionCount();
  std::unique_ptr<BlobReader> blob = reader.openBlob();
  const std::uint32_t count = readCount(*blob, "expressions");
  for (std::uint32_t i = 0; i < count; ++i) readExpressionRecord(*blob, model, i >= existing);
  blob->close();
}

// --- operands ---

void writeOperandMaps(CVMWriter& writer, const BModel& model) {
  // An expression without operands still gets an empty map, because readOperandMaps matches maps
  // to expressions by position.
  writer.beginMap();
  for (std::uint32_t e = 0; e < model.expressionCount(); ++e) {
    writer.beginMap();
    for (std::uint32_t j = 0; j < model.operandCount(e); ++j) {
      writer.writeLong(static_cast<std::int32_t>(model.operandAt(e, j)));
    }
    writer.endMap();
  }
  writer.endMap();
}

// Operands are stored as the XOR with the operand before them, starting from 0 for each
// expression. Operands 5, 7, 6 become 5, 2, 1, and the reader gets them back as 0^5 = 5, 5^2 = 7,
// 7^1 = 6. XOR is its own inverse and cannot overflow.
void writeOperandBlob(CVMWriter& writer, const BModel& model) {
  std::unique_ptr<BlobWriter> blob = writer.openBlob();
  for (std::uint32_t e = 0; e < model.expressionCount(); ++e) {
    const std::uint32_t n = model.operandCount(e);
    blob->writeInt32(static_cast<std::int32_t>(n));
    std::uint32_t previous = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
      const std::uint32_t x = model.operandAt(e, j);
      blob->writeInt32(static_cast<std::int32_t>(x ^ previous));
      previous = x;
    }
  }
  blob->close();
}

// The loop runs over the model's expressions, not over the document's maps, so the document has to
// supply one map for each expression. The vector is reused between expressions to save
// allocations.
void readOperandMaps(CVMReader& reader, BModel& model) {
  std::vector<std::uint32_t> operands;
  reader.readMapBegin();
  for (std::uint32_t e = 0; e < model.expressionCount(); ++e) {
    operands.clear();
    reader.readMapBegin();
    while (reader.isInt()) operands.push_back(checkExpressionIndex(model, reader.readInt()));
    reader.readMapEnd();
    // The operands are collected before the count is known, so the check comes after reading, but
    // still before the model is changed.
    checkOperandCount(model, e, operands.size());
    setOperands(model, e, operands);
  }
  reader.readMapEnd();
}

void readOperandBlob(CVMReader& reader, BModel& model) {
  std::vector<std::uint32_t> operands;
  std::unique_ptr<BlobReader> blob = reader.openBlob();
  for (std::uint32_t e = 0; e < model.expressionCount(); ++e) {
    const std::uint32_t n = readCount(*blob, "operands");
    // Here the count comes first, so too large a count fails before an operand is read.
    checkOperandCount(model, e, n);
    operands.clear();  // grows with what is read: the count reserves nothing
    std::uint32_t previous = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
      // Undoes the XOR of writeOperandBlob; previous must go back to 0 for each expression, as it
      // does there.
      previous ^= static_cast<std::uint32_t>(blob->readInt32());
      // The unsigned value is widened to 64 bits, so a pattern such as 0xFFFFFFFF is tested as
      // 4294967295 and refused as too large.
      operands.push_back(checkExpressionIndex(model, previous));
    }
    setOperands(model, e, operands);
  }
  blob->close();
}

// --- constraints ---

void addConstraintOnce(BModel& model, std::int64_t index) {
  // The 64-bit index takes both the signed numbers of the map form and the unsigned ones of the
  // blob form. An index listed twice adds one constraint, since the flag is already set the second
  // time.
  const std::uint32_t e = checkExpressionIndex(model, index);
  if ((model.flags(e) & exprflags::kConstraint) == 0) model.addConstraint(e);
}

void writeConstraintMaps(CVMWriter& writer, const BModel& model) {
  const std::int32_t idxId = writer.declareProperty("idx");
  writer.beginMap();
  for (std::uint32_t e : model.constraints()) {
    writer.beginMap();
    writer.writeProperty(idxId);
    writer.writeLong(static_cast<std::int32_t>(e));
    writer.endMap();
  }
  writer.endMap();
}

// The XOR chain runs through the whole list and is not restarted: constraints 10 and 12 are stored
// as 10 and 10^12 = 6.
void writeConstraintBlob(CVMWriter& writer, const BModel& model) {
  std::unique_ptr<BlobWriter> blob = writer.openBlob();
  blob->writeInt32(static_cast<std::int32_t>(model.constraints().size()));
  std::uint32_t previous = 0;
  for (std::uint32_t e : model.constraints()) {
    blob->writeInt32(static_cast<std::int32_t>(e ^ previous));
    previous = e;
  }
  blob->close();
}

void readConstraintMaps(CVMReader& reader, BModel& model) {
  reader.readMapBegin();
  while (!reader.isMapEnd()) {
    // Tells a missing idx from an idx of 0; a map without idx adds nothing.
    bool found = false;
    std::int32_t index = 0;
    reader.readMapBegin();
    while (!reader.isMapEnd()) {
      if (reader.isProperty("idx")) {
        reader.readProperty();
        index = reader.readInt();
        found = true;
      } else {
        reader.skip();
      }
    }
    reader.readMapEnd();
    if (found) addConstraintOnce(model, index);
  }
  reader.readMapEnd();
}

void readConstraintBlob(CVMReader& reader, BModel& model) {
  std::unique_ptr<BlobReader> blob = reader.openBlob();
  const std::uint32_t count = readCount(*blob, "constraints");
  // Must start at 0 and carry over from one constraint to the next, matching writeConstraintBlob.
  std::uint32_t previous = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    previous ^= static_cast<std::uint32_t>(blob->readInt32());
    addConstraintOnce(model, previous);
  }
  blob->close();
}

}  // namespace

// The shared gate for indexes taken from a document. The comparison is done in 64 bits, so
// negative and very large values are refused before the narrowing cast.
std::uint32_t checkExpressionIndex(const BModel& model, std::int64_t index) {
  if (index < 0 || index >= static_cast<std::int64_t>(model.expressionCount())) {
    throw FileError("Trying to get an expression with index out of bounds");
  }
  return static_cast<std::uint32_t>(index);
}

void writeExpressions(CVMWriter& writer, const BModel& model) {
  if (writer.supportsBlob()) {
    writeExpressionBlob(writer, model);
  } else {
    writeExpressionMaps(writer, model);
  }
}

void writeOperands(CVMWriter& writer, const BModel& model) {
  if (writer.supportsBlob()) {
    writeOperandBlob(writer, model);
  } else {
    writeOperandMaps(writer, model);
  }
}

void writeConstraints(CVMWriter& writer, const BModel& model) {
  if (writer.supportsBlob()) {
    writeConstraintBlob(writer, model);
  } else {
    writeConstraintMaps(writer, model);
  }
}

// List order is kept, as the maps are written by position. The direction texts are declared at
// their first use: slot 0 holds the id of "minimize", slot 1 that of "maximize".
void writeObjectives(CVMWriter& writer, const BModel& model) {
  const std::int32_t idxId = writer.declareProperty("idx");
  const std::int32_t dirId = writer.declareProperty("dir");
  std::int32_t directionIds[2] = {-1, -1};
  writer.beginMap();
  for (std::uint32_t position = 0; position < model.objectives().size(); ++position) {
    const bool maximize = model.objectiveDirection(position) == ObjectiveDirection::Maximize;
    // A reference into the array, so that an id declared now is found again by the next objective
    // of the same direction.
    std::int32_t& directionId = directionIds[maximize ? 1 : 0];
    if (directionId < 0) directionId = writer.declareString(maximize ? "maximize" : "minimize");
    writer.beginMap();
    writer.writeProperty(idxId);
    writer.writeLong(static_cast<std::int32_t>(model.objectives()[position]));
    writer.writeProperty(dirId);
    writer.writeStringId(directionId);
    writer.endMap();
  }
  writer.endMap();
}

// Unnamed expressions are left out, so position no longer tells the index and each map has to
// carry its idx.
void writeNames(CVMWriter& writer, const BModel& model) {
  const std::int32_t idxId = writer.declareProperty("idx");
  const std::int32_t nameId = writer.declareProperty("name");
  writer.beginMap();
  for (std::uint32_t e = 0; e < model.expressionCount(); ++e) {
    if (!model.hasName(e)) continue;
    writer.beginMap();
    writer.writeProperty(idxId);
    writer.writeLong(static_cast<std::int32_t>(e));
    writer.writeProperty(nameId);
    writer.writeString(model.name(e));
    writer.endMap();
  }
  writer.endMap();
}

void readExpressions(CVMReader& reader, BModel& model) {
  if (reader.isBlob()) {
    readExpressionBlob(reader, model);
  } else {
    readExpressionMaps(reader, model);
  }
}

void readOperands(CVMReader& reader, BModel& model) {
  if (reader.isBlob()) {
    readOperandBlob(reader, model);
  } else {
    readOperandMaps(reader, model);
  }
}

// The old list is emptied before reading. addConstraintOnce depends on removeConstraintAt clearing
// the constraint flag; otherwise a constraint present before and in the document would be skipped.
void readConstraints(CVMReader& reader, BModel& model) {
  // Runs from the back so that a removal does not shift positions still to be visited. The test
  // comes before the decrement takes effect in the body, so the unsigned counter also handles an
  // empty list.
  for (std::size_t position = model.constraints().size(); position-- > 0;) {
    model.removeConstraintAt(static_cast<std::uint32_t>(position));
  }
  if (reader.isBlob()) {
    readConstraintBlob(reader, model);
  } else {
    readConstraintMaps(reader, model);
  }
}

// Empties the list from the back like readConstraints, then adds the objectives in document order.
// Unlike constraints, an expression listed twice is passed to addObjective twice.
void readObjectives(CVMReader& reader, BModel& model) {
  for (std::size_t position = model.objectives().size(); position-- > 0;) {
    model.removeObjectiveAt(static_cast<std::uint32_t>(position));
  }
  reader.readMapBegin();
  while (!reader.isMapEnd()) {
    bool found = false;
    std::int32_t index = 0;
    ObjectiveDirection direction = ObjectiveDirection::Minimize;
    reader.readMapBegin();
    while (!reader.isMapEnd()) {
      if (reader.isProperty("idx")) {
        reader.readProperty();
        index = reader.readInt();
        found = true;
      } else if (reader.isProperty("dir")) {
        reader.readProperty();
        // Any text other than "maximize" means minimize, as does a missing dir.
        direction = reader.readString() == "maximize" ? ObjectiveDirection::Maximize : ObjectiveDirection::Minimize;
      } else {
        reader.skip();
      }
    }
    reader.readMapEnd();
    if (found) model.addObjective(checkExpressionIndex(model, index), direction);
  }
  reader.readMapEnd();
}

// Names set earlier, including those readExpressionMaps took from its records, are cleared first,
// so what this section lists is what remains.
void readNames(CVMReader& reader, BModel& model) {
  model.clearNames();
  reader.readMapBegin();
  while (!reader.isMapEnd()) {
    bool hasIndex = false;
    bool hasName = false;
    std::int32_t index = 0;
    std::string name;
    reader.readMapBegin();
    while (!reader.isMapEnd()) {
      if (reader.isProperty("idx")) {
        reader.readProperty();
        index = reader.readInt();
        hasIndex = true;
      } else if (reader.isProperty("name")) {
        reader.readProperty();
        name = reader.readString();
        hasName = true;
      } else {
        reader.skip();
      }
    }
    reader.readMapEnd();
    // A pair missing either half is ignored. The index is checked only now, so an idx without a
    // name is not refused even if it is out of range.
    if (hasIndex && hasName) model.setName(checkExpressionIndex(model, index), name);
  }
  reader.readMapEnd();
}

}  // namespace vorlan
