#include "modeler/ScanNumber.h"
