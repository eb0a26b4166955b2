#include "localsearch/lists/DarpStructure.h"

#include "localsearch/lists/ListMoveStructure.h"

namespace vorlan {

bool DarpStructure::empty() const noexcept { return owner_->routing().darpData().empty(); }

}  // namespace vorlan
