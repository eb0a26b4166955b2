/*
 * Passes each part of a remote call to the model-format function that writes or reads it, so that
 * calls and documents share one encoding. The class keeps no state: a method works only on the
 * writer or reader and the object it is given.
 */
#include "remote/RemoteContent.h"

#include "io/ModelSection.h"
#include "io/ParameterDocuments.h"
#include "io/SolutionDocument.h"

namespace vorlan {

void RemoteContentIO::writeExpressions(CVMWriter& writer, const BModel& model) {
  // The namespace must be spelled out here and in the methods like it. The member of the same name
  // hides the free function, so an unqualified call would call this method again without end.
  vorlan::writeExpressions(writer, model);
}

void RemoteContentIO::writeOperands(CVMWriter& writer, const BModel& model) { vorlan::writeOperands(writer, model); }

void RemoteContentIO::writeConstraints(CVMWriter& writer, const BModel& model) {
  vorlan::writeConstraints(writer, model);
}

void RemoteContentIO::writeObjectives(CVMWriter& writer, const BModel& model) {
  vorlan::writeObjectives(writer, model);
}

void RemoteContentIO::writeNames(CVMWriter& writer, const BModel& model) { vorlan::writeNames(writer, model); }

void RemoteContentIO::writeParameters(CVMWriter& writer, const BSolver& solver) {
  vorlan::writeParameters(writer, solver);
}

void RemoteContentIO::writePhases(CVMWriter& writer, const BSolver& solver) { vorlan::writePhases(writer, solver); }

void RemoteContentIO::writeSolution(CVMWriter& writer, const BSolution* solution) {
  // Nil still fills the place of the value, so the surrounding document stays well formed when
  // there is no solution.
  if (solution == nullptr) {
    writer.writeNil();
    return;
  }
  writeDecisionValues(writer, *solution);
}

void RemoteContentIO::writeCallbacks(CVMWriter& writer, const BSolver& solver) {
  writeCallbackCounts(writer, solver);
}

void RemoteContentIO::readSolution(CVMReader& reader, BSolution& solution) {
  readSolutionDocument(reader, solution);
}

void RemoteContentIO::readStatistics(CVMReader& reader, BMapAttributes& statistics) {
  readAttributeList(reader, statistics);
}

}  // namespace vorlan
