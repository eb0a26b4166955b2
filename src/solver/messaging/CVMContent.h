// The content writers and readers of the solver's objects, over the
// token-stream writer and reader that carry the content of remote calls.
//
// These are interfaces only: the token formats and the writers of models,
// parameters, phases, solutions and statistics belong to the model-format
// layer, and the remote layer joins them to this interface. The remote
// solver writes each call's map and its property names itself and asks
// ModelContentIO for the values.
#pragma once

#include "core/CVMReader.h"
#include "core/CVMWriter.h"

namespace vorlan {

class BMapAttributes;
class BModel;
class BSolution;
class BSolver;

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
  // The parameters set explicitly and the objective thresholds, which
  // depend on the solver's model.
  virtual void writeParameters(CVMWriter& writer, const BSolver& solver) = 0;
  virtual void writePhases(CVMWriter& writer, const BSolver& solver) = 0;
  // The decision values and the touched decisions; `solution` is null when
  // the solver has none yet.
  virtual void writeSolution(CVMWriter& writer, const BSolution* solution) = 0;
  // The number of the host's callbacks of each type.
  virtual void writeCallbacks(CVMWriter& writer, const BSolver& solver) = 0;
  // The whole solution document. Precondition: the solution's model is
  // closed.
  virtual void readSolution(CVMReader& reader, BSolution& solution) = 0;
  // An attribute list that replaces the statistics' entries.
  virtual void readStatistics(CVMReader& reader, BMapAttributes& statistics) = 0;
};

}  // namespace vorlan
