// The content writers and readers of the solver's objects, over the
// token-stream writer and reader that carry the content of remote calls.
//
// These are interfaces only: the token formats and the writers of models,
// parameters, phases, solutions and statistics belong to the model-format
// layer. The remote solver writes each call's map and its property names
// itself and asks ModelContentIO for the values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/CVMReader.h"
#include "core/CVMWriter.h"

namespace vorlan {

class BMapAttributes;
class BModel;
class BParameters;
class BSolution;
class BSolver;
struct CallbackEntry;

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
