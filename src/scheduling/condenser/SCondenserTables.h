// The constant tables of the condenser: arrays, step-shaped arrays,
// interval sets, matrices, piecewise tables and sequences of the model,
// each interned so that equal constants share one index.
#pragma once

namespace vorlan {

class SCondenserTables {
 public:
};

}  // namespace vorlan
