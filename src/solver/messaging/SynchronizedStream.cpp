#include "solver/messaging/SynchronizedStream.h"

#include <cstddef>
#include <iostream>
#include <utility>

#include "core/Interrupt.h"

namespace vorlan {

void BSolver::SynchronizedStream::write(const char* text, std::int32_t length) {
  deliver(std::string(text, static_cast<std::size_t>(length)));
}

bool BSolver::SynchronizedStream::delivering() {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivering_;
}

int BSolver::SynchronizedStream::sync() {
  std::string block(pbase(), pptr());
  // Rewound before the delivery: text whose delivery throws (an interrupt
  // from the writer) must not be sent again with the next block, and text
  // logged from inside the writer starts a new block.
  setp(pbase(), epptr());
  deliver(std::move(block));
  return 0;
}

BSolver::SynchronizedStream::int_type BSolver::SynchronizedStream::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const std::ptrdiff_t used = pptr() - pbase();
  storage_.resize(storage_.empty() ? 256 : storage_.size() * 2);
  setp(storage_.data(), storage_.data() + storage_.size());
  pbump(static_cast<int>(used));
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

void BSolver::SynchronizedStream::deliver(std::string block) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(block));
    if (delivering_) return;  // the delivering thread sends it after the blocks before it
    delivering_ = true;
  }
  // Gives up the delivery when the writer throws; the blocks left in the
  // queue go with the next delivery.
  struct Release {
    SynchronizedStream& stream;
    bool done = false;
    ~Release() {
      if (done) return;
      std::lock_guard<std::mutex> lock(stream.mutex_);
      stream.delivering_ = false;
    }
  } release{*this};
  for (;;) {
    std::string next;
    LogWriter writer = nullptr;
    void* writerData = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) {
        delivering_ = false;
        release.done = true;
        return;
      }
      next = std::move(queue_.front());
      queue_.pop_front();
      writer = owner_.logOutput_.writer;
      writerData = owner_.logOutput_.writerData;
    }
    send(next, writer, writerData);
  }
}

void BSolver::SynchronizedStream::send(const std::string& block, LogWriter writer, void* writerData) {
  const auto length = static_cast<std::int32_t>(block.size());
  if (writer != nullptr) {
    callHost([&] { writer(&owner_, block.c_str(), length, writerData); });
    return;
  }
  if (std::streambuf* console = std::cout.rdbuf()) {
    console->sputn(block.data(), length);
    console->pubsync();
  }
}

}  // namespace vorlan
