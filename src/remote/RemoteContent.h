// The values of the remote calls written and read with the model-format
// documents: the model sections, the parameters, phases and callback counts
// of the solver, the decision values that go out with a solve, and the
// solution document and statistics that come back.
#pragma once

#include "solver/messaging/CVMContent.h"

namespace vorlan {

class RemoteContentIO final : public ModelContentIO {
public:
  void writeExpressions(CVMWriter& writer, const BModel& model) override;
  void writeOperands(CVMWriter& writer, const BModel& model) override;
  void writeConstraints(CVMWriter& writer, const BModel& model) override;
  void writeObjectives(CVMWriter& writer, const BModel& model) override;
  void writeNames(CVMWriter& writer, const BModel& model) override;
  void writeParameters(CVMWriter& writer, const BSolver& solver) override;
  void writePhases(CVMWriter& writer, const BSolver& solver) override;
  // A solver without a solution sends nil.
  void writeSolution(CVMWriter& writer, const BSolution* solution) override;
  void writeCallbacks(CVMWriter& writer, const BSolver& solver) override;
  void readSolution(CVMReader& reader, BSolution& solution) override;
  void readStatistics(CVMReader& reader, BMapAttributes& statistics) override;
};

}  // namespace vorlan
