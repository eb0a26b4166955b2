#include "localsearch/floatsrepair/FloatsRepairUpdater.h"

#include "localsearch/floatsrepair/FloatsRepairSolving.h"
