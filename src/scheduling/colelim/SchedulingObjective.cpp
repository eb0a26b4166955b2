#include "scheduling/colelim/SchedulingObjective.h"
