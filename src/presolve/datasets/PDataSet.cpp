/*
 * Defines out of line the virtual destructors that let owners delete data sets and managers
 * through base pointers.
 */
#include "presolve/datasets/PDataSet.h"

namespace vorlan {

PDataSet::~PDataSet() = default;

PDataSetManager::~PDataSetManager() = default;

}  // namespace vorlan
