#include "scheduling/colelim/SchedulingDDProblem.h"
