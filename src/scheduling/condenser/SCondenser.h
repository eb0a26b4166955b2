// The condenser: the scheduling structure recognised in a presolved graph
// (interval, integer, float, list and set variables with their domains,
// presence and membership literals related by a logical network, interned
// constants and condensed nodes), from which the translation builds the
// engine models.
#pragma once

#include "scheduling/condenser/SCondenserTables.h"

namespace vorlan {

class SCondenser : public SCondenserTables {
 public:
};

}  // namespace vorlan
