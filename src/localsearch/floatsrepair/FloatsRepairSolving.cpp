#include "localsearch/floatsrepair/FloatsRepairSolving.h"
