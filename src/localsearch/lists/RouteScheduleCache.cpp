#include "localsearch/lists/RouteScheduleCache.h"

namespace vorlan {}  // namespace vorlan
