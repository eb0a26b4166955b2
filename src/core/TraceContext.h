// Per-thread trace lines with a channel tag.
//
// Every engine writes its diagnostics through the calling thread's trace
// stream. A solver owns a TraceContext (one verbosity and one receiver per
// channel) and installs it on every thread that works for it. A trace site
// is one line: trace() hands out the stream only when the channel lets the
// site's level through, so nothing is formatted while the channel is quiet:
//
//   if (auto* os = trace(TraceChannel::Ls, 2)) *os << "moves: " << n << std::endl;
//
// std::endl flushes, and each flush is one delivery to the channel's handler.
//
// Each delivered line starts with an 8-character tag: '<', at most the first
// five characters of the channel name padded with '.', then "> ".
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>

namespace vorlan {

// Receives finished trace text: one or more tagged lines, each ending with
// '\n', possibly followed by the start of an unfinished line. `text` is
// NUL-terminated but receivers must use `length`. May be called from several
// threads at once; implementations serialise themselves.
class TraceHandler {
public:
  virtual ~TraceHandler() = default;
  virtual void write(const char* text, std::int32_t length) = 0;
};

// The nine channels of a solver, in table order.
enum class TraceChannel : std::uint8_t {
  Builder,
  Preprocessing,
  Ls,
  Minlp,
  Nlp,
  Vrp,
  Scheduling,
  Bb,
  Cloud,
};

inline constexpr std::size_t kTraceChannelCount = 9;

// Tag name of a channel ("builder", "pp", "ls", ...).
const char* traceChannelName(TraceChannel channel) noexcept;

// A solver's channel table, shared read-only by all threads working for it.
// Verbosities start at 0 (silent); handlers are not owned.
struct TraceContext {
  struct Entry {
    std::int32_t verbosity = 0;
    TraceHandler* handler = nullptr;
  };
  std::array<Entry, kTraceChannelCount> entries{};

  Entry& channel(TraceChannel c) noexcept { return entries[static_cast<std::size_t>(c)]; }
  const Entry& channel(TraceChannel c) const noexcept { return entries[static_cast<std::size_t>(c)]; }
};

// Growable in-memory output buffer that tags every line and hands the text
// of each flush to a TraceHandler in one call. The storage is kept and reused
// from one delivery to the next.
//
// Invariant: `midLine_` is true when the last delivered text did not end with
// a newline; the next delivery then continues that line without a tag, even
// for another channel.
class TraceBuffer : public std::streambuf {
public:
  TraceBuffer() = default;

  // Sets the tag from a channel name (null: no tag). Rebuilt in place.
  void setChannel(const char* channel);
  void setHandler(TraceHandler* handler) noexcept { handler_ = handler; }

  const std::string& prefix() const noexcept { return prefix_; }
  TraceHandler* handler() const noexcept { return handler_; }
  bool midLine() const noexcept { return midLine_; }

protected:
  // Delivers the text written since the last delivery. Always succeeds;
  // exceptions thrown by the handler propagate.
  int sync() override;
  int_type overflow(int_type c) override;

private:
  std::string storage_;
  TraceHandler* handler_ = nullptr;
  std::string prefix_;
  std::string line_;
  bool midLine_ = false;
};

// The calling thread's installed context, or null.
TraceContext* currentTraceContext() noexcept;

// Installs `context` (may be null) on the calling thread.
void setCurrentTraceContext(TraceContext* context) noexcept;

// Prepares the calling thread's trace stream for `channel` (may be null for
// untagged lines) and `handler` (may be null: the text is dropped), and
// returns it. Text written before and not yet flushed stays in the buffer.
std::ostream& traceStream(const char* channel, TraceHandler* handler);

// The calling thread's trace stream for `channel`, tagged with the channel's
// name and delivering to the handler of the installed context, when a
// context is installed and the channel's verbosity is at least `level`;
// null otherwise.
std::ostream* trace(TraceChannel channel, std::int32_t level = 1);

// Installs a context for the lifetime of a scope and restores the previous
// one on exit, exceptions included.
class ScopedTraceContext {
public:
  explicit ScopedTraceContext(TraceContext* context) noexcept : previous_(currentTraceContext()) {
    setCurrentTraceContext(context);
  }
  ~ScopedTraceContext() { setCurrentTraceContext(previous_); }
  ScopedTraceContext(const ScopedTraceContext&) = delete;
  ScopedTraceContext& operator=(const ScopedTraceContext&) = delete;

private:
  TraceContext* previous_;
};

}  // namespace vorlan
