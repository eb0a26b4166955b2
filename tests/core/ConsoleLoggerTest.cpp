#include "core/ConsoleLogger.h"
