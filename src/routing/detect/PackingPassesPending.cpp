// Passes of the packing detector that are not written yet: each leaves the
// candidates as they are. A pass moves to its own file when it is written,
// and its definition here goes.
#include "routing/detect/PackingDetector.h"

namespace vorlan {

void PackingDetector::chooseObjective() {}
void PackingDetector::findGroupPrecedences() {}
void PackingDetector::findPairPrecedences() {}
void PackingDetector::findExclusions() {}
void PackingDetector::findPairConflicts() {}
void PackingDetector::findSetConflicts() {}
void PackingDetector::findItemClassLimits() {}
void PackingDetector::findMaxColorsLimits() {}
void PackingDetector::findAllDifferentColors() {}
void PackingDetector::groupItems() {}
void PackingDetector::findBinTypes() {}

}  // namespace vorlan
