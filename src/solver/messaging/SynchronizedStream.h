// The stream through which all of a solver's text leaves it.
//
// Kept out of BSolver.h: only the solver itself and code that writes to the
// stream directly need <mutex> and <streambuf> for it.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <streambuf>
#include <string>

#include "core/TraceContext.h"
#include "solver/BSolver.h"

namespace vorlan {

// The solver's log stream: an in-memory buffer that is a target of the
// logger and the handler of every trace channel. Each flush of the buffer
// and each trace line is one block, delivered whole to the host's log
// writer or else to the standard output. A writer that calls vn_interrupt
// makes the delivery throw InterruptionError.
//
// Deliveries never hold a lock while the writer runs: the writer may call
// back into the library (and even log through it) without deadlocking. A
// block is copied into a queue under the mutex; the thread that finds no
// delivery in progress becomes the delivering thread and sends the queued
// blocks one at a time, in order, until the queue is empty, taking the
// mutex only to take the next block. Other threads, and text logged from
// inside the writer, only queue their blocks and return, so the writer is
// never called concurrently or re-entered for one solver, and no thread
// waits for a writer. When the writer interrupts, the blocks still queued
// go with the next delivery.
//
// Invariants: the put area holds the text written through the logger since
// the last delivery; that text comes from one thread at a time (the
// logger's contract), trace lines from any thread. Under the mutex:
// `delivering_` is true while a thread sends blocks; that thread sends every
// queued block before it stops delivering, unless the writer interrupts it.
class BSolver::SynchronizedStream : public std::streambuf, public TraceHandler {
public:
  explicit SynchronizedStream(BSolver& owner) noexcept : owner_(owner) {}
  SynchronizedStream(const SynchronizedStream&) = delete;
  SynchronizedStream& operator=(const SynchronizedStream&) = delete;

  // Delivers finished trace text as it is, as one block.
  void write(const char* text, std::int32_t length) override;
  // True while some thread sends blocks, the writer's own calls included.
  bool delivering();

protected:
  // Delivers the buffered text (also when there is none) and empties the
  // buffer. Returns 0.
  int sync() override;
  int_type overflow(int_type c) override;

private:
  friend class BSolver;

  // Queues the block and, unless another delivery is in progress, sends
  // the queue.
  void deliver(std::string block);
  // Hands one block to the writer, or to the standard output.
  void send(const std::string& block, LogWriter writer, void* writerData);

  BSolver& owner_;
  std::mutex mutex_;  // guards `queue_`, `delivering_` and the owner's writer fields
  std::deque<std::string> queue_;
  bool delivering_ = false;
  std::string storage_;
};

}  // namespace vorlan
