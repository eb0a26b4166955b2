#include "core/ConsoleLogger.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <unistd.h>

namespace vorlan {

namespace {

constexpr char kEscape = 27;

bool hasColours(ColourMode mode) { return mode == ColourMode::Full || mode == ColourMode::ColoursOnly; }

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
  targets_.push_back(Target{std::make_unique<std::ostream>(target), target, mode});
}

void ConsoleLogger::removeTarget(const std::streambuf* target) {
  for (auto it = targets_.begin(); it != targets_.end(); ++it) {
    if (it->buffer == target) {
      targets_.erase(it);
      return;
    }
  }
}

template <typename T>
ConsoleLogger& ConsoleLogger::printValue(const T& value) {
  if (level >= messageLevel) {
    for (Target& t : targets_) *t.stream << value;
  }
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
    for (Target& t : targets_) {
      if (format.kind == StreamFormat::Kind::Width) {
        t.stream->width(format.value);
      } else {
        t.stream->precision(format.value);
      }
    }
  }
  return *this;
}

void ConsoleLogger::endLine() {
  for (Target& t : targets_) {
    t.stream->put('\n');
    t.stream->flush();
  }
}

void ConsoleLogger::flush() {
  for (Target& t : targets_) t.stream->flush();
}

ConsoleLogger& ConsoleLogger::writeEscape(const char* code) {
  for (Target& t : targets_) {
    if (hasColours(t.mode)) *t.stream << kEscape << code;
  }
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
  for (Target& t : targets_) {
    if (t.mode != ColourMode::Full) continue;
    std::ostream& os = *t.stream;
    os << '\r' << kEscape << "[2K";
    if (record.kind != ProgressRecord::kEnd) {
      // std::round rounds halves away from zero.
      os << (record.text ? record.text : "") << ' ' << std::round(record.percent) << '%';
    }
    os.flush();
  }
}

}  // namespace vorlan
