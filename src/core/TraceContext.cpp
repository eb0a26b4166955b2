/*
 * Collects trace text in one buffer and stream per thread and hands it to a handler on flush. A
 * trace call checks the installed context and the channel's verbosity, then points the thread's
 * buffer at that channel's tag and handler before returning the stream. Written text sits untagged
 * in the buffer; tags are inserted only at delivery, so they come from the channel set last.
 */
#include "core/TraceContext.h"

#include <cstring>

namespace vorlan {

namespace {

constexpr std::array<const char*, kTraceChannelCount> kChannelNames = {
    "builder", "pp", "ls", "minlp", "nlp", "vrp", "scheduling", "bb", "cloud",
};

constexpr std::size_t kTagLength = 8;
constexpr std::size_t kTagNameChars = 5;

struct ThreadTraceState {
  ThreadTraceState() {
    // A handler may throw (an interruption raised by the host's log writer):
    // with badbit in the mask the stream rethrows instead of swallowing it.
    stream.exceptions(std::ios::badbit);
  }
  TraceContext* context = nullptr;
  TraceBuffer buffer;
  std::ostream stream{&buffer};
};

ThreadTraceState& threadState() {
  // Built on a thread's first use, so threads share no buffer and need no lock here.
  static thread_local ThreadTraceState state;
  return state;
}

}  // namespace

const char* traceChannelName(TraceChannel channel) noexcept {
  return kChannelNames[static_cast<std::size_t>(channel)];
}

void TraceBuffer::setChannel(const char* channel) {
  if (channel == nullptr) {
    prefix_.clear();
    return;
  }
  // Dots fill the unused name places: "ls" gives "<ls...> " and "scheduling" gives "<sched> ".
  prefix_.assign(kTagLength, '.');
  prefix_[0] = '<';
  for (std::size_t i = 0; i < kTagNameChars && channel[i] != '\0'; ++i) prefix_[1 + i] = channel[i];
  prefix_[6] = '>';
  prefix_[7] = ' ';
}

int TraceBuffer::sync() {
  const char* begin = pbase();
  const char* end = pptr();
  if (begin == end) return 0;

  line_.clear();
  for (const char* p = begin; p < end;) {
    if (!midLine_ && !prefix_.empty()) line_ += prefix_;
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (nl != nullptr) {
      const char* stop = static_cast<const char*>(nl) + 1;
      line_.append(p, stop);
      p = stop;
      midLine_ = false;
    } else {
      line_.append(p, end);
      p = end;
      midLine_ = true;
    }
  }
  // Done before the handler runs, so if it throws, the next flush does not deliver the same text
  // again.
  setp(pbase(), epptr());  // reuse the storage from its start

  if (handler_ != nullptr) handler_->write(line_.c_str(), static_cast<std::int32_t>(line_.size()));
  return 0;
}

TraceBuffer::int_type TraceBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  // Growing may move the storage and setp rewinds the write position, so the used count is saved
  // first and restored with pbump. Sizes go 256, 512, 1024.
  const std::size_t used = static_cast<std::size_t>(pptr() - pbase());
  storage_.resize(storage_.empty() ? 256 : storage_.size() * 2);
  setp(storage_.data(), storage_.data() + storage_.size());
  pbump(static_cast<int>(used));
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

TraceContext* currentTraceContext() noexcept { return threadState().context; }

void setCurrentTraceContext(TraceContext* context) noexcept { threadState().context = context; }

std::ostream& traceStream(const char* channel, TraceHandler* handler) {
  ThreadTraceState& state = threadState();
  state.buffer.setChannel(channel);
  state.buffer.setHandler(handler);
  if (!state.stream.good()) state.stream.clear();  // after a handler threw
  return state.stream;
}

std::ostream* trace(TraceChannel channel, std::int32_t level) {
  const TraceContext* context = currentTraceContext();
  if (context == nullptr) return nullptr;
  const TraceContext::Entry& entry = context->channel(channel);
  // A site of level 2 passes at verbosity 2 or more.
  if (entry.verbosity < level) return nullptr;
  return &traceStream(traceChannelName(channel), entry.handler);
}

}  // namespace vorlan
