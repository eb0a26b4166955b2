#include "core/SizeClassArena.h"
