// Phases, parameters, attribute lists and callback counts. Property names
// that recur within one section (the phase attributes, the attribute
// records, the callback records) are declared once per section and written
// by id; the others are declared where they are written.
#include "io/ParameterDocuments.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/CVMReader.h"
#include "core/CVMWriter.h"
#include "core/Errors.h"
#include "model/BModel.h"
#include "solver/attributes/BMapAttributes.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/BPhase.h"
#include "solver/BSolver.h"

namespace vorlan {

namespace {

// Never written, skipped on reading: the files a solve writes, and how a
// document itself is saved or which process details it records.
constexpr std::array<std::string_view, 8> kLeftOutParameters = {
    "dumpFile",        "dumpKernelFile", "dumpMinlpFile", "dumpRoutingFile", "dumpFloatsRepairLpFile",
    "logFile",         "cvbVersion",     "dumpCommandLine",
};

// Both the length of the list that writeCallbackCounts writes and the bound of its range test, so
// accepted types run from 0 to 6. Raising it lengthens that list in each document.
constexpr std::int32_t kCallbackTypeCount = 7;

// An attribute object's refusal of a value read (out of range, no such
// phase attribute) is a fault of the document: a FileError with the
// object's message.
template <typename Apply>
void refusalsAsFileErrors(Apply apply) {
  // Only ApiError is translated. Whatever other exception the callable throws passes through
  // unchanged. Whatever the callable did before the refusal stays done, as nothing is rolled back
  // here.
  try {
    apply();
  } catch (const ApiError& refused) {
    throw FileError(refused.message());
  }
}

// Declares each property name once per section.
class PropertyIds {
public:
  // Holds the writer by reference, so the writer must outlive this object. The ids belong to that
  // one writer and must not be used with another.
  explicit PropertyIds(CVMWriter& writer) : writer_(writer) {}

  // The first use of a name declares it and keeps the id; later uses find the id in the map. With
  // three phases, "isEnabled" is declared once and written three times, provided that one instance
  // serves the whole section.
  void write(const std::string& name) {
    // The 0 is only a placeholder that marks the slot as new; the next line replaces it before the
    // id is written.
    auto [it, inserted] = ids_.try_emplace(name, 0);
    if (inserted) it->second = writer_.declareProperty(name);
    writer_.writeProperty(it->second);
  }

private:
  CVMWriter& writer_;
  std::unordered_map<std::string, std::int32_t> ids_;
};

template <typename T, typename Write>
void writeArray(CVMWriter& writer, const std::vector<T>& values, Write write) {
  // An array has no element count in the document: it is a map of bare values without property
  // names, and the map's end marks the last one. An empty vector gives an empty map, which
  // readArray turns back into an empty vector.
  writer.beginMap();
  for (const T& v : values) write(v);
  writer.endMap();
}

// Reads a map of elements with `read` until its end; false, with the value
// skipped, when the current token is no map.
template <typename T, typename Read>
bool readArray(CVMReader& reader, std::vector<T>& values, Read read) {
  // Nothing has been consumed at this point, so the skip drops the whole foreign value and the
  // caller goes on at the token after it.
  if (!reader.isMapBegin()) {
    reader.skip();
    return false;
  }
  reader.readMapBegin();
  while (!reader.isMapEnd()) values.push_back(read());
  reader.readMapEnd();
  return true;
}

// The parameters set explicitly, of the standard ones (category empty) or
// the advanced ones, without those left out.
void writeSetParameters(CVMWriter& writer, const BParameters& parameters, bool advanced) {
  // Names are gathered first, then filtered. One call handles one half of the parameters, so a
  // full document needs two calls, with advanced false and then true.
  std::vector<std::string> names;
  parameters.getNames(names);
  for (const std::string& name : names) {
    if (!parameters.isSet(name) || isParameterLeftOut(name)) continue;
    // The comparison picks the half. With advanced false, an empty category gives true == false,
    // so the parameter is kept, while a filled category gives false == false and is passed over.
    // With advanced true both results turn round.
    if (parameters.getCategory(name).empty() == advanced) continue;
    writePropertyName(writer, name);
    writeAttributeValue(writer, parameters, name);
  }
}

// One bare value per objective: the threshold by the objective's type.
void writeThresholds(CVMWriter& writer, const BModel& model) {
  writer.beginMap();
  for (std::uint32_t k = 0; k < model.objectives().size(); ++k) {
    const ExprType type = model.type(model.objectives()[k]);
    // An untyped objective meets both this test and the integral one when its threshold kind is 3.
    // The double branch below is tried first, so such an objective still writes exactly one value.
    const bool isDouble =
        type == ExprType::Double || (type == ExprType::Untyped && model.thresholdKind(k) == 3);
    const bool isIntegral = type == ExprType::Bool || type == ExprType::Int || type == ExprType::Untyped;
    if (isDouble) {
      writer.writeDouble(model.doubleObjectiveThreshold(k));
    } else if (isIntegral) {
      writer.writeLongLong(model.intObjectiveThreshold(k));
    }
  }
  writer.endMap();
}

// A threshold has no name in the document: its position is the objective's index. The first value
// goes to objective 0, the second to objective 1, and the first token that is neither a double nor
// a long long ends the loop.
void readThresholds(CVMReader& reader, BModel& model) {
  reader.readMapBegin();
  for (std::uint32_t i = 0; reader.isDouble() || reader.isLongLong(); ++i) {
    // The kind of the token chooses the setter here, not the objective's type in the model.
    if (reader.isDouble()) {
      model.setDoubleObjectiveThreshold(i, reader.readDouble());
    } else {
      // The lowest value, -9223372036854775808, is stored as -9223372036854775807; every other
      // integer is stored as read.
      std::int64_t g = reader.readLongLong();
      // The undefined integer is no threshold: the smallest one is.
      if (g == std::numeric_limits<std::int64_t>::min()) ++g;
      model.setIntObjectiveThreshold(i, g);
    }
  }
  reader.readMapEnd();
}

// A parameter's value when it may be read, else the value skipped.
void readParameterValue(CVMReader& reader, BParameters& parameters, const std::string& name) {
  // The name has already been consumed by the caller, so one of the two branches must consume the
  // value. Otherwise the value would be taken for the next entry. The category is not tested, so a
  // standard parameter found among the advanced ones is set too.
  if (parameters.isDefined(name) && !isParameterLeftOut(name)) {
    readAttributeValue(reader, parameters, name);
  } else {
    reader.skip();
  }
}

// Entries may come in any order, and a repeated name sets its value again. Settings absent from
// the map keep what the phase already holds. Refusals by the setters are translated by the caller,
// readPhases.
void readPhase(CVMReader& reader, BPhaseParameters& phase) {
  reader.readMapBegin();
  while (!reader.isMapEnd()) {
    if (!reader.isProperty()) {
      reader.skip();
      continue;
    }
    const std::string name = reader.readProperty();
    if (name == "iterationLimit") {
      phase.setLlong(name, reader.readLongLong());
    } else if (name == "gapLimit") {
      phase.setDouble(name, reader.readDouble());
    } else if (name == "timeLimit" || name == "optimizedObjective") {
      phase.setInt(name, reader.readInt());
    } else if (name == "isEnabled") {
      // The document's name differs from the parameter's name: "isEnabled" in the map is "enabled"
      // in the phase. writePhases makes the opposite change, so both must be altered together.
      phase.setBool("enabled", reader.readBool());
    } else {
      // Skips the value of an unknown name, which keeps names and values in step for the next turn
      // of the loop.
      reader.skip();
    }
  }
  reader.readMapEnd();
}

// A record has a fixed order: name, category, type, value. The type must come before the value
// because it decides how the attribute is defined and whether the value is read.
void readAttributeRecord(CVMReader& reader, BMapAttributes& attributes) {
  reader.readMapBegin();
  reader.readProperty("name");
  const std::string name = reader.readString();
  if (name.empty()) throw FileError("Name of the attribute cannot be empty");
  reader.readProperty("category");
  std::string category = reader.readString();
  reader.readProperty("type");
  const AttributeType type = attributeTypeCode(reader.readString());
  reader.readProperty("value");
  // A name already defined keeps its type and category; the record's category is then dropped. A
  // new name starts with an empty value of the record's type, which the read below replaces if the
  // token fits.
  if (!attributes.isDefined(name)) attributes.define(name, ParameterEntry::make(emptyValue(type), std::move(category)));
  // When a name occurs twice, a second record of the same type replaces the value, while one of a
  // different type is skipped. An Int "x" followed by a String "x" therefore stays the Int.
  if (attributes.getType(name) == type) {
    readAttributeValue(reader, attributes, name);
  } else {
    reader.skip();
  }
  reader.readMapEnd();
}

// One value of an attribute, by its type; a token of another kind is skipped.
void readTypedValue(CVMReader& reader, BAttributes& attributes, const std::string& name) {
  // The type the attribute is defined with decides, not the token. It is the reading counterpart
  // of writeAttributeValue, so a new type needs a case in both.
  switch (attributes.getType(name)) {
    case AttributeType::Bool:
      if (reader.isBool()) {
        attributes.setBool(name, reader.readBool());
      } else if (reader.isInt()) {
        // A boolean may also be stored as an integer: 0 is false, and any other number, such as 2
        // or -1, is true.
        attributes.setBool(name, reader.readInt() != 0);
      } else {
        reader.skip();
      }
      return;
    case AttributeType::Int:
      if (reader.isInt()) return attributes.setInt(name, reader.readInt());
      return reader.skip();
    case AttributeType::Llong:
      if (reader.isLongLong()) return attributes.setLlong(name, reader.readLongLong());
      return reader.skip();
    case AttributeType::Double:
      if (reader.isDouble()) return attributes.setDouble(name, reader.readDouble());
      return reader.skip();
    case AttributeType::String:
      if (reader.isString()) return attributes.setString(name, reader.readString());
      return reader.skip();
    case AttributeType::BoolArray: {
      std::vector<bool> values;
      // Elements are collected in a local vector and set in one call after the map's end was read.
      // If an element fails to read, the attribute keeps its former array. The other array cases
      // work the same way.
      if (readArray(reader, values, [&] { return reader.readBool(); })) attributes.setBoolArray(name, values);
      return;
    }
    case AttributeType::IntArray: {
      std::vector<std::int32_t> values;
      if (readArray(reader, values, [&] { return reader.readInt(); })) attributes.setIntArray(name, values);
      return;
    }
    case AttributeType::LlongArray: {
      std::vector<std::int64_t> values;
      if (readArray(reader, values, [&] { return reader.readLongLong(); })) attributes.setLlongArray(name, values);
      return;
    }
    case AttributeType::DoubleArray: {
      std::vector<double> values;
      if (readArray(reader, values, [&] { return reader.readDouble(); })) attributes.setDoubleArray(name, values);
      return;
    }
    case AttributeType::StringArray: {
      std::vector<std::string> values;
      if (readArray(reader, values, [&] { return reader.readString(); })) attributes.setStringArray(name, values);
      return;
    }
  }
}

}  // namespace

// The match is exact, including case. Writing and reading both ask here, so a name added to the
// list disappears from new documents and is ignored in old ones.
bool isParameterLeftOut(const std::string& name) {
  for (std::string_view leftOut : kLeftOutParameters) {
    if (name == leftOut) return true;
  }
  return false;
}

AttributeType attributeTypeCode(const std::string& typeName) {
  // Inverts storedTypeName by trying each code from 0 up. This relies on the type codes being
  // contiguous and StringArray being the last; a type added after it would not be found until this
  // bound moves.
  for (std::uint8_t code = 0; code <= static_cast<std::uint8_t>(AttributeType::StringArray); ++code) {
    const auto type = static_cast<AttributeType>(code);
    if (typeName == storedTypeName(type)) return type;
  }
  throw FileError("Type of attribute '" + typeName + "' not supported");
}

void writeAttributeValue(CVMWriter& writer, const BAttributes& attributes, const std::string& name) {
  switch (attributes.getType(name)) {
    case AttributeType::Bool:
      writer.writeBool(attributes.getBool(name));
      break;
    case AttributeType::Int:
      writer.writeLong(attributes.getInt(name));
      break;
    case AttributeType::Llong:
      writer.writeLongLong(attributes.getLlong(name));
      break;
    case AttributeType::Double:
      writer.writeDouble(attributes.getDouble(name));
      break;
    case AttributeType::String:
      writer.writeString(attributes.getString(name));
      break;
    case AttributeType::BoolArray:
      writeArray(writer, attributes.getBoolArray(name), [&](bool v) { writer.writeBool(v); });
      break;
    case AttributeType::IntArray:
      writeArray(writer, attributes.getIntArray(name), [&](std::int32_t v) { writer.writeLong(v); });
      break;
    case AttributeType::LlongArray:
      writeArray(writer, attributes.getLlongArray(name), [&](std::int64_t v) { writer.writeLongLong(v); });
      break;
    case AttributeType::DoubleArray:
      writeArray(writer, attributes.getDoubleArray(name), [&](double v) { writer.writeDouble(v); });
      break;
    case AttributeType::StringArray:
      writeArray(writer, attributes.getStringArray(name), [&](const std::string& v) { writer.writeString(v); });
      break;
  }
}

void readAttributeValue(CVMReader& reader, BAttributes& attributes, const std::string& name) {
  refusalsAsFileErrors([&] { readTypedValue(reader, attributes, name); });
}

void writePhases(CVMWriter& writer, const BSolver& solver) {
  PropertyIds properties(writer);
  std::vector<std::string> names;
  writer.beginMap();
  for (std::int32_t i = 0; i < solver.nbPhases(); ++i) {
    const BPhaseParameters& phase = solver.phase(i).params();
    writer.beginMap();
    properties.write("isEnabled");
    writer.writeBool(phase.enabled());
    // A disabled phase stores only its flag, so its other settings do not survive a round trip
    // through the document.
    if (phase.enabled()) {
      phase.getNames(names);
      for (const std::string& name : names) {
        // The flag was already written above under its document name, so it must not be written a
        // second time.
        if (name == "enabled") continue;
        properties.write(name);
        writeAttributeValue(writer, phase, name);
      }
    }
    writer.endMap();
  }
  writer.endMap();
}

// Maps are matched to phases by position. With one phase in the solver and three maps in the
// document, the first map updates phase 0 and the next two add phases 1 and 2. Phases beyond the
// document's count are left as they are.
void readPhases(CVMReader& reader, BSolver& solver) {
  reader.readMapBegin();
  for (std::int32_t i = 0; reader.isMapBegin(); ++i) {
    if (i >= solver.nbPhases()) {
      // Each phase costs far more than the two tokens of an empty map.
      if (i >= BSolver::kMaxPhases) {
        throw FileError("The document holds more than " + std::to_string(BSolver::kMaxPhases) + " phases.");
      }
      solver.addPhase();
    }
    refusalsAsFileErrors([&] { readPhase(reader, solver.phase(i).params()); });
  }
  reader.readMapEnd();
}

// Standard parameters lie directly in the outer map, next to two named entries that hold maps of
// their own. readParameters tells them apart by name and accepts them in any order.
void writeParameters(CVMWriter& writer, const BSolver& solver) {
  writer.beginMap();
  writeSetParameters(writer, solver.parameters(), false);
  writePropertyName(writer, "objectiveBounds");
  writeThresholds(writer, solver.model());
  writePropertyName(writer, "advancedParams");
  writeAdvancedParameters(writer, solver.parameters());
  writer.endMap();
}

void writeAdvancedParameters(CVMWriter& writer, const BParameters& parameters) {
  writer.beginMap();
  writeSetParameters(writer, parameters, true);
  writer.endMap();
}

void readParameters(CVMReader& reader, BSolver& solver) {
  BParameters& parameters = solver.parameters();
  reader.readMapBegin();
  while (!reader.isMapEnd()) {
    // Both names lead to the same reader, though writeParameters uses only the first. These tests
    // only look at the current token; the readProperty call consumes it. They must precede the
    // general branch, which would treat the names as parameters.
    if (reader.isProperty("objectiveBounds") || reader.isProperty("objectiveThresholds")) {
      reader.readProperty();
      readThresholds(reader, solver.model());
    } else if (reader.isProperty("advancedParams")) {
      reader.readProperty();
      readAdvancedParameters(reader, parameters);
    } else if (reader.isProperty()) {
      const std::string name = reader.readProperty();
      readParameterValue(reader, parameters, name);
    } else {
      reader.skip();
    }
  }
  reader.readMapEnd();
}

void readAdvancedParameters(CVMReader& reader, BParameters& parameters) {
  reader.readMapBegin();
  // Unlike readParameters, this loop stops at the first token that is not a property, and the
  // map's end is then expected there.
  while (reader.isProperty()) {
    const std::string name = reader.readProperty();
    readParameterValue(reader, parameters, name);
  }
  reader.readMapEnd();
}

void readAttributeList(CVMReader& reader, BMapAttributes& attributes) {
  // The old entries go before anything is read, so a failure midway leaves the records read so
  // far, not the former list.
  attributes.clearEntries();
  reader.readMapBegin();
  while (!reader.isMapEnd()) readAttributeRecord(reader, attributes);
  reader.readMapEnd();
}

void writeCallbackCounts(CVMWriter& writer, const BSolver& solver) {
  std::array<std::int32_t, kCallbackTypeCount> counts{};
  for (const CallbackEntry& entry : solver.callbacks()) {
    const auto type = static_cast<std::int32_t>(entry.type);
    // Entries with an option set are not counted, and a type outside the array is ignored, which
    // also keeps the index in bounds.
    if (!entry.option && type >= 0 && type < kCallbackTypeCount) ++counts[static_cast<std::size_t>(type)];
  }
  PropertyIds properties(writer);
  writer.beginMap();
  // Every type gets a record, even with a count of zero. Three counted callbacks of types 2, 2 and
  // 5 give the counts 0, 0, 2, 0, 0, 1, 0.
  for (std::int32_t type = 0; type < kCallbackTypeCount; ++type) {
    writer.beginMap();
    properties.write("type");
    writer.writeLong(type);
    properties.write("count");
    writer.writeLong(counts[static_cast<std::size_t>(type)]);
    writer.endMap();
  }
  writer.endMap();
}

}  // namespace vorlan
