// The solver's optional log file: a file opened for appending that is one
// of the logger's targets while it is open.
//
// Kept behind a pointer in BSolver, so that the files including BSolver.h
// do not compile <fstream>.
#pragma once

#include <fstream>
#include <string>

namespace vorlan {

class ConsoleLogger;

// Invariant: the file's buffer is a target of `logger_` exactly while the
// file is open.
class LogFile {
public:
  // `logger` must outlive this object.
  explicit LogFile(ConsoleLogger& logger) noexcept : logger_(logger) {}
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Closes the current file, if any, and opens `path` for appending. False
  // when it cannot be opened; no file is open then.
  bool open(const std::string& path);
  // Leaves the logger's targets and closes the file; nothing when none is
  // open.
  void close();
  bool isOpen() const { return file_.is_open(); }

private:
  ConsoleLogger& logger_;
  std::ofstream file_;
};

}  // namespace vorlan
