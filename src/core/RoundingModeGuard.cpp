#include "core/RoundingModeGuard.h"
