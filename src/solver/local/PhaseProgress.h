// Progress events of the local solver's phases ("Preprocess model",
// "Initialize solver", ...) on the solver log.
#pragma once

#include <cstdint>

#include "core/ConsoleLogger.h"

namespace vorlan {

// One progress event of `phase` (`kind` a ProgressRecord::Kind, `percent`
// from 0 to 100); only a log whose verbosity is above 0 shows it.
inline void sendProgress(ConsoleLogger& log, std::int32_t kind, const char* phase, double percent) {
  if (log.level <= 0) return;
  log.messageLevel = 1;
  log.progressLine({kind, phase, percent});
}

}  // namespace vorlan
