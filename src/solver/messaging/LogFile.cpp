/*
 * Pairs the opening and closing of an appended file with adding and removing its buffer among the
 * logger's targets.
 */
#include "solver/messaging/LogFile.h"

#include "core/ConsoleLogger.h"

namespace vorlan {

LogFile::~LogFile() { close(); }

bool LogFile::open(const std::string& path) {
  close();
  file_.clear();  // a failed open or close leaves failbit behind
  file_.open(path, std::ios::out | std::ios::app);
  if (!file_.is_open()) return false;
  logger_.addTarget(file_.rdbuf(), detectConsoleColourMode(file_.rdbuf()));
  return true;
}

void LogFile::close() {
  if (!file_.is_open()) return;
  // Goes before the close, so that the logger holds no closed file's buffer.
  logger_.removeTarget(file_.rdbuf());
  file_.close();
}

}  // namespace vorlan
