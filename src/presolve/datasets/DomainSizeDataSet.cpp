/*
 * Prints the stored domain size as a short braced text.
 */
#include "presolve/datasets/DomainSizeDataSet.h"

namespace vorlan {

std::string DomainSizeDataSet::toString() const { return "{ domain_size = " + std::to_string(domainSize) + " }"; }

}  // namespace vorlan
