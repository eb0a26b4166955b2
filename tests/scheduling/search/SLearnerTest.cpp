#include "scheduling/search/SLearner.h"

#include <gtest/gtest.h>

namespace vorlan::scheduling {

// Every item type the searches use must compile in full.
template class SLearner<unsigned>;
template class SLearner<double>;
template class SLearner<bool>;

}  // namespace vorlan::scheduling
