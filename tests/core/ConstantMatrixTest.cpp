#include "core/ConstantMatrix.h"
