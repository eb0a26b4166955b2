#include "core/SkipList.h"
