// The conversions between the optimizer's public handles and the objects
// they stand for, shared by the exports. A handle is the address of its
// object: a VnOptimizer that of a BSolver, a VnPhase that of a BPhase, and
// so on. Nothing here checks the handle; the checked operations refuse null.
#pragma once

#include "vorlan/vorlan.h"

namespace vorlan {
class BArray;
class BAttributes;
class BCollection;
class BEvaluationPoint;
class BPhase;
class BSolution;
class BSolver;
}  // namespace vorlan

namespace vorlan::handles {

inline BSolver* solverOf(VnOptimizer* optimizer) { return reinterpret_cast<BSolver*>(optimizer); }
inline BPhase* phaseOf(VnPhase* phase) { return reinterpret_cast<BPhase*>(phase); }
inline BSolution* solutionOf(VnSolution* solution) { return reinterpret_cast<BSolution*>(solution); }
inline BAttributes* attrsOf(VnAttributes* attrs) { return reinterpret_cast<BAttributes*>(attrs); }
inline BEvaluationPoint* pointOf(VnEvaluationPoint* point) { return reinterpret_cast<BEvaluationPoint*>(point); }

inline VnOptimizer* handleOf(BSolver* solver) { return reinterpret_cast<VnOptimizer*>(solver); }
inline VnPhase* handleOf(BPhase* phase) { return reinterpret_cast<VnPhase*>(phase); }
inline VnSolution* handleOf(BSolution* solution) { return reinterpret_cast<VnSolution*>(solution); }
inline VnAttributes* handleOf(BAttributes* attrs) { return reinterpret_cast<VnAttributes*>(attrs); }
inline VnEvaluationPoint* handleOf(BEvaluationPoint* point) { return reinterpret_cast<VnEvaluationPoint*>(point); }
inline VnArray* handleOf(BArray* array) { return reinterpret_cast<VnArray*>(array); }
// The host reads a solution's collections and arrays only through the
// collection and array exports, which refuse to change a solution's values.
inline VnCollection* handleOf(const BCollection* collection) {
  return reinterpret_cast<VnCollection*>(const_cast<BCollection*>(collection));
}
inline VnArray* handleOf(const BArray* array) { return reinterpret_cast<VnArray*>(const_cast<BArray*>(array)); }

}  // namespace vorlan::handles
