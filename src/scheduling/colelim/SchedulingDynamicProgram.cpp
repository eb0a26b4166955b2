#include "scheduling/colelim/SchedulingDynamicProgram.h"
