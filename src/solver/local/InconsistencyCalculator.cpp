/*
 * Formats the progress line of an inconsistency search from counters that markStart resets and the
 * derived search updates.
 */
#include "solver/local/InconsistencyCalculator.h"

#include "core/ConsoleLogger.h"

namespace vorlan {
namespace {

// Pads to a minimum width and never cuts: 7 becomes two spaces and 7, 1234 stays 1234.
std::string rightAlignedIn3(std::int64_t value) {
  std::string text = std::to_string(value);
  if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
  return text;
}

}  // namespace

void InconsistencyCalculator::markStart() {
  stopwatch_.start();
  stepCount_ = 0;
  // progressText takes a negative size as no set found yet; 0 would print as a found set with 0
  // causes.
  setSize_ = -1;
  necessaryCount_ = 0;
}

std::string InconsistencyCalculator::progressText(std::int64_t elapsedSeconds) const {
  std::string text = "[" + rightAlignedIn3(elapsedSeconds) + " sec, " + rightAlignedIn3(stepCount_) +
                     " steps]: ";
  if (setSize_ < 0) return text + "Searching for inconsistency set...";
  return text + "Found inconsistency set with " + std::to_string(setSize_) + " causes (at least " +
         std::to_string(necessaryCount_) + " of which " + (necessaryCount_ > 1 ? "are" : "is") + " necessary).";
}

ConsoleLogger& InconsistencyCalculator::printProgress(ConsoleLogger& logger) const {
  // Nothing is formatted for a logger that would drop it.
  if (logger.level < logger.messageLevel) return logger;
  return logger.print(progressText(stopwatch_.elapsedSeconds()));
}

}  // namespace vorlan
