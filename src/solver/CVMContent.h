// The token-stream writer and reader that carry the content of remote calls,
// and the content writers and readers of the solver's objects.
//
// These are interfaces only: the token formats and the writers of models,
// parameters, phases, solutions and statistics belong to the model-format
// layer. The remote solver writes each call's map and its property names
// itself and asks ModelContentIO for the values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlan {

class BMapAttributes;
class BModel;
class BParameters;
class BSolution;
class BSolver;
struct CallbackEntry;

class CVMWriter {
public:
  virtual ~CVMWriter() = default;

  virtual void beginMap() = 0;
  virtual void endMap() = 0;
  // A property name is declared once (its id is returned) and written by id.
  virtual std::int32_t declareProperty(const std::string& name) = 0;
  virtual void writeProperty(std::int32_t id) = 0;
  virtual void writeBool(bool value) = 0;
  virtual void writeInt(std::int64_t value) = 0;
  virtual void writeString(const std::string& value) = 0;
  virtual void writeNil() = 0;
  virtual bool supportsBlobs() const = 0;
};

// Declares and writes a property name.
inline void writePropertyName(CVMWriter& writer, const std::string& name) {
  writer.writeProperty(writer.declareProperty(name));
}

// Reads tokens written by a CVMWriter. Every read throws when the next token
// is not of the kind asked for.
class CVMReader {
public:
  virtual ~CVMReader() = default;

  virtual void readBeginMap() = 0;
  virtual void readEndMap() = 0;
  virtual bool isEndMap() = 0;
  // Reads a property name and requires it to be `expected`.
  virtual void readProperty(const std::string& expected) = 0;
  virtual std::int64_t readInt() = 0;
  virtual std::string readString() = 0;
  virtual void readNil() = 0;
};

// Writes and reads the values of the solver's objects. Every reader checks
// what it reads against the objects it fills (indices, types, domains) and
// throws rather than store a value out of range.
class ModelContentIO {
public:
  virtual ~ModelContentIO() = default;

  // The model's parts; the expressions in their blob form when the writer
  // supports blobs.
  virtual void writeExpressions(CVMWriter& writer, const BModel& model) = 0;
  virtual void writeOperands(CVMWriter& writer, const BModel& model) = 0;
  virtual void writeConstraints(CVMWriter& writer, const BModel& model) = 0;
  virtual void writeObjectives(CVMWriter& writer, const BModel& model) = 0;
  virtual void writeNames(CVMWriter& writer, const BModel& model) = 0;
  virtual void writeParameters(CVMWriter& writer, const BParameters& parameters) = 0;
  virtual void writePhases(CVMWriter& writer, const BSolver& solver) = 0;
  // `solution` is null when the solver has none yet.
  virtual void writeSolution(CVMWriter& writer, BSolution* solution) = 0;
  virtual void writeCallbacks(CVMWriter& writer, const std::vector<CallbackEntry>& callbacks) = 0;
  // Precondition: the solution's model is closed.
  virtual void readSolution(CVMReader& reader, BSolution& solution) = 0;
  virtual void readStatistics(CVMReader& reader, BMapAttributes& statistics) = 0;
};

}  // namespace vorlan
