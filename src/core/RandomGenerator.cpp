#include "core/RandomGenerator.h"
