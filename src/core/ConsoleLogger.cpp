#include "core/ConsoleLogger.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include <unistd.h>

namespace vorlan {

namespace {

constexpr char kEscape = 27;

bool hasColours(ColourMode mode) { return mode == ColourMode::Full || mode == ColourMode::ColoursOnly; }
bool showsProgress(ColourMode mode) { return mode == ColourMode::Full; }

}  // namespace

ColourMode detectConsoleColourMode(const std::streambuf* buffer) {
  int fd = -1;
  if (buffer != nullptr && buffer == std::cout.rdbuf()) {
    fd = STDOUT_FILENO;
  } else if (buffer != nullptr && buffer == std::cerr.rdbuf()) {
    fd = STDERR_FILENO;
  } else {
    return ColourMode::None;
  }
  if (isatty(fd) != 1) return ColourMode::None;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return ColourMode::Plain;
  return ColourMode::Full;
}

ConsoleLogger::~ConsoleLogger() = default;

void ConsoleLogger::addTarget(std::streambuf* target, ColourMode mode) {
  auto stream = std::make_unique<std::ostream>(target);
  // With badbit in the mask an exception thrown by the buffer itself (an
  // interruption raised in the host's log writer) reaches the caller instead
  // of being swallowed by the stream; see forEachTarget.
  stream->exceptions(std::ios::badbit);
  (writing_ > 0 ? pending_ : targets_).push_back(Target{std::move(stream), target, mode});
}

std::size_t ConsoleLogger::targetCount() const noexcept {
  std::size_t n = pending_.size();
  for (const Target& t : targets_) n += t.removed ? 0 : 1;
  return n;
}

void ConsoleLogger::applyPendingChanges() {
  std::erase_if(targets_, [](const Target& t) { return t.removed; });
  for (Target& t : pending_) targets_.push_back(std::move(t));
  pending_.clear();
}

// A buffer that refuses characters leaves its target silent (the stream stays
// bad and its failures are dropped) without affecting the other targets; an
// exception thrown by a buffer propagates, and its target is usable again for
// the next message.
//
// Targets are walked by position over the count at the start: a buffer that
// adds or removes targets meanwhile only queues the change (see
// removeTarget), so no entry moves or dies under the walk.
template <typename F>
void ConsoleLogger::forEachTarget(F&& write, bool (*accepts)(ColourMode)) {
  struct WriteScope {
    ConsoleLogger& logger;
    explicit WriteScope(ConsoleLogger& l) : logger(l) { ++logger.writing_; }
    ~WriteScope() {
      if (--logger.writing_ == 0) logger.applyPendingChanges();
    }
  } scope(*this);
  const std::size_t n = targets_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Target& t = targets_[i];
    if (t.removed || (accepts != nullptr && !accepts(t.mode))) continue;
    try {
      write(*t.stream);
    } catch (const std::ios_base::failure&) {
      // the target's buffer refused: it stays silent
    } catch (...) {
      t.stream->clear();
      throw;
    }
  }
}

void ConsoleLogger::removeTarget(const std::streambuf* target) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->buffer == target) {
      pending_.erase(it);
      return;
    }
  }
  for (auto it = targets_.begin(); it != targets_.end(); ++it) {
    if (it->buffer != target || it->removed) continue;
    if (writing_ > 0) {
      it->removed = true;
    } else {
      targets_.erase(it);
    }
    return;
  }
}

template <typename T>
ConsoleLogger& ConsoleLogger::printValue(const T& value) {
  if (level >= messageLevel) forEachTarget([&value](std::ostream& os) { os << value; });
  return *this;
}

ConsoleLogger& ConsoleLogger::print(const char* text) { return printValue(text); }
ConsoleLogger& ConsoleLogger::print(const std::string& text) { return printValue(text); }
ConsoleLogger& ConsoleLogger::print(std::int32_t v) { return printValue(v); }
ConsoleLogger& ConsoleLogger::print(std::uint32_t v) { return printValue(v); }
ConsoleLogger& ConsoleLogger::print(std::int64_t v) { return printValue(v); }
ConsoleLogger& ConsoleLogger::print(std::uint64_t v) { return printValue(v); }

ConsoleLogger& ConsoleLogger::print(StreamFormat format) {
  if (level >= messageLevel) {
    forEachTarget([format](std::ostream& os) {
      if (format.kind == StreamFormat::Kind::Width) {
        os.width(format.value);
      } else {
        os.precision(format.value);
      }
    });
  }
  return *this;
}

void ConsoleLogger::endLine() {
  forEachTarget([](std::ostream& os) {
    os.put('\n');
    os.flush();
  });
}

void ConsoleLogger::flush() {
  forEachTarget([](std::ostream& os) { os.flush(); });
}

ConsoleLogger& ConsoleLogger::writeEscape(const char* code) {
  forEachTarget([code](std::ostream& os) { os << kEscape << code; }, &hasColours);
  return *this;
}

ConsoleLogger& ConsoleLogger::resetStyle() { return writeEscape("[0m"); }
ConsoleLogger& ConsoleLogger::bold() { return writeEscape("[1m"); }
ConsoleLogger& ConsoleLogger::red() { return writeEscape("[31m"); }
ConsoleLogger& ConsoleLogger::green() { return writeEscape("[32m"); }
ConsoleLogger& ConsoleLogger::yellow() { return writeEscape("[33m"); }
ConsoleLogger& ConsoleLogger::blue() { return writeEscape("[34m"); }
ConsoleLogger& ConsoleLogger::cyan() { return writeEscape("[36m"); }
ConsoleLogger& ConsoleLogger::boldUnderline() { return writeEscape("[1m\x1b[4m"); }

void ConsoleLogger::progressLine(const ProgressRecord& record) {
  forEachTarget([&record](std::ostream& os) {
    os << '\r' << kEscape << "[2K";
    if (record.kind != ProgressRecord::kEnd) {
      // std::round rounds halves away from zero.
      os << (record.text ? record.text : "") << ' ' << std::round(record.percent) << '%';
    }
    os.flush();
  }, &showsProgress);
}

std::string plainText(const std::function<void(ConsoleLogger&)>& print) {
  std::stringbuf text;
  ConsoleLogger logger(1, 1);
  logger.addTarget(&text, ColourMode::None);
  print(logger);
  logger.flush();
  return text.str();
}

}  // namespace vorlan
