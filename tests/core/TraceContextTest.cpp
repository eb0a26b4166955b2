#include "core/TraceContext.h"
