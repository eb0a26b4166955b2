#include "nonlinear/DffEnvironment.h"

#include "model/BModel.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

DffEnvironment::DffEnvironment(BCorvane& solver) : state_(solver.model()), solver_(solver), model_(solver.model()) {}

DffEnvironment::~DffEnvironment() = default;

const BParameters& DffEnvironment::parameters() const noexcept { return solver_.parameters(); }

void DffEnvironment::dualBounds(BDualBounds& bounds) const { bounds = state_.dualBounds(); }

}  // namespace vorlan
