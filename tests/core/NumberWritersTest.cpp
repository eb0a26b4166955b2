#include "core/NumberWriters.h"
