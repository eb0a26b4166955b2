#include "localsearch/collections/CollectionVarFixedFields.h"

namespace vorlan {

// The report is not written yet.
std::string CollectionVarFixedFields::report(bool /*details*/, bool /*listGroups*/) const { return {}; }

}  // namespace vorlan
