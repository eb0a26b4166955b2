// The writer behind everything a solve prints for the user.
//
// One message fans out to several targets (the solver's synchronized stream,
// a log file, a text buffer). Targets that are terminals get ANSI colours and
// an in-place progress line. Callers set `messageLevel`, chain print() calls
// and end the line only when `level >= messageLevel`:
//
//   log.messageLevel = 1;
//   log.print("Preprocess model ").print(n).print(" expressions");
//   if (log.level >= log.messageLevel) log.endLine();
//
// Not thread-safe: its owner calls it from one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace vorlan {

// Colour capability of a target.
enum class ColourMode : std::int32_t {
  None = 0,          // not a console
  Plain = 1,         // console without escape-sequence support
  Full = 2,          // colours and the in-place progress line
  ColoursOnly = 3,   // colours without the progress line (never detected)
};

// Argument of ConsoleLogger::progressLine.
struct ProgressRecord {
  enum Kind : std::int32_t { kStart = 0, kUpdate = 1, kEnd = 2 };
  std::int32_t kind = kStart;
  const char* text = "";   // phase name, e.g. "Preprocess model"
  double percent = 0.0;    // 0 at the start, 100 at the end
};

// A field width or a precision applied to every target's stream.
struct StreamFormat {
  enum class Kind { Width, Precision };
  Kind kind;
  std::int32_t value;
};
inline StreamFormat fieldWidth(std::int32_t w) { return {StreamFormat::Kind::Width, w}; }
inline StreamFormat precision(std::int32_t p) { return {StreamFormat::Kind::Precision, p}; }

// The colour mode to use for `buffer`: None unless it is the standard output's
// or standard error's buffer and that descriptor is a terminal; Full when the
// terminal understands escape sequences (TERM set and not "dumb"), else Plain.
ColourMode detectConsoleColourMode(const std::streambuf* buffer);

class ConsoleLogger {
public:
  ConsoleLogger() = default;
  ConsoleLogger(std::int32_t level, std::int32_t messageLevel) : level(level), messageLevel(messageLevel) {}
  ~ConsoleLogger();
  ConsoleLogger(const ConsoleLogger&) = delete;
  ConsoleLogger& operator=(const ConsoleLogger&) = delete;

  // Current verbosity and the detail level of the message being written.
  std::int32_t level = 0;
  std::int32_t messageLevel = 0;

  // Appends a target (no duplicate check). The buffer is not owned.
  void addTarget(std::streambuf* target, ColourMode mode);
  // Removes the first entry for `target`; nothing when there is none.
  //
  // A target's buffer may call back into code that adds or removes targets
  // while a message is being written (a host log writer that changes the
  // log file, say): such changes take effect once the outermost write ends;
  // a removed target receives nothing more, an added one starts with the
  // next message.
  void removeTarget(const std::streambuf* target);
  std::size_t targetCount() const noexcept;
  // Colour mode of target `index`; precondition: index < targetCount() and
  // no write in progress.
  ColourMode targetMode(std::size_t index) const { return targets_[index].mode; }

  // Insert a value into every target when level >= messageLevel.
  ConsoleLogger& print(const char* text);
  ConsoleLogger& print(const std::string& text);
  ConsoleLogger& print(std::int32_t v);
  ConsoleLogger& print(std::uint32_t v);
  ConsoleLogger& print(std::int64_t v);
  ConsoleLogger& print(std::uint64_t v);
  ConsoleLogger& print(StreamFormat format);

  // Newline and flush on every target, whatever the levels.
  void endLine();
  // Flush every target.
  void flush();

  // Styles: an escape sequence on targets of modes Full and ColoursOnly.
  ConsoleLogger& resetStyle();
  ConsoleLogger& bold();
  ConsoleLogger& red();
  ConsoleLogger& green();
  ConsoleLogger& yellow();
  ConsoleLogger& blue();
  ConsoleLogger& cyan();
  ConsoleLogger& boldUnderline();

  // Rewrites the progress line in place on targets of mode Full. Callers
  // call it only when level >= 1.
  void progressLine(const ProgressRecord& record);

private:
  struct Target {
    std::unique_ptr<std::ostream> stream;
    std::streambuf* buffer;
    ColourMode mode;
    bool removed = false;
  };

  template <typename T>
  ConsoleLogger& printValue(const T& value);
  template <typename F>
  void forEachTarget(F&& write, bool (*accepts)(ColourMode) = nullptr);
  ConsoleLogger& writeEscape(const char* code);
  // Applies the additions and removals made while writing.
  void applyPendingChanges();

  std::vector<Target> targets_;
  // Targets added while writing, and the depth of nested writes.
  std::vector<Target> pending_;
  std::int32_t writing_ = 0;
};

// The text `print` writes to a logger of verbosity 1 without colours: the
// short forms of texts handed out as strings.
std::string plainText(const std::function<void(ConsoleLogger&)>& print);

}  // namespace vorlan
