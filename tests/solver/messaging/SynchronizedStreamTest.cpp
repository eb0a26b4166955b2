#include "solver/messaging/SynchronizedStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Errors.h"
#include "core/Interrupt.h"
#include "solver/parameters/BParameters.h"
#include "solver/SolverTestSupport.h"

namespace vorlan {
namespace synchronized_stream_test {

void report(BSolver& solver, const std::string& text) {
  solver.logger().print(text);
  solver.logger().endLine();
}

// A writer that runs a hook on some blocks, and notes a call made while
// another one ran.
struct HookedWriter {
  std::vector<std::string> blocks;
  std::function<void(BSolver&, const std::string&)> hook;
  std::atomic<int> inside{0};
  bool reentered = false;

  static void write(BSolver* solver, const char* text, std::int32_t length, void* data) {
    auto* self = static_cast<HookedWriter*>(data);
    if (self->inside.fetch_add(1) != 0) self->reentered = true;
    self->blocks.emplace_back(text, static_cast<std::size_t>(length));
    if (self->hook) self->hook(*solver, self->blocks.back());
    self->inside.fetch_sub(1);
  }
};

TEST(SynchronizedStreamTest, TextLoggedFromInsideTheWriterFollowsInACallOfItsOwn) {
  TestSolver solver;
  HookedWriter writer;
  writer.hook = [](BSolver& s, const std::string& block) {
    if (block == "outer\n") report(s, "inner");  // would wait for its own lock if the writer ran under it
  };
  solver.setLogWriter(&HookedWriter::write, &writer, 0);
  report(solver, "outer");
  report(solver, "after");
  EXPECT_EQ(writer.blocks, (std::vector<std::string>{"outer\n", "inner\n", "after\n"}));
  EXPECT_FALSE(writer.reentered);
}

TEST(SynchronizedStreamTest, OtherThreadsAreNotHeldUpWhileTheWriterRuns) {
  TestSolver solver;
  solver.parameters().setInt("lsVerbosity", 1);
  HookedWriter writer;
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  bool workerReturned = false;
  bool workerGotThrough = false;
  // While it holds the first block, the writer waits (bounded) for a worker
  // thread to log and return: a worker that had to wait for the writer
  // would not return in time.
  writer.hook = [&](BSolver&, const std::string& block) {
    if (block != "hold\n") return;
    std::unique_lock lock(mutex);
    holding = true;
    changed.notify_all();
    workerGotThrough = changed.wait_for(lock, std::chrono::seconds(20), [&] { return workerReturned; });
  };
  solver.setLogWriter(&HookedWriter::write, &writer, 0);
  std::thread worker([&] {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return holding; });
    }
    BSolver::TraceConfigurator configurator(solver);
    configurator.onThreadStart();
    if (auto* os = trace(TraceChannel::Ls, 1)) *os << "from the worker" << std::endl;
    configurator.onThreadEnd();
    std::lock_guard lock(mutex);
    workerReturned = true;
    changed.notify_all();
  });
  report(solver, "hold");
  worker.join();
  EXPECT_TRUE(workerGotThrough);
  // The worker's line was queued and sent by the thread that was delivering.
  ASSERT_EQ(writer.blocks.size(), 2u);
  EXPECT_EQ(writer.blocks[0], "hold\n");
  EXPECT_EQ(writer.blocks[1], "<ls...> from the worker\n");
  EXPECT_FALSE(writer.reentered);
}

TEST(SynchronizedStreamTest, BlocksQueuedBehindAnInterruptedOneGoWithTheNextDelivery) {
  TestSolver solver;
  HookedWriter writer;
  writer.hook = [](BSolver& s, const std::string& block) {
    if (block != "stop\n") return;
    report(s, "queued");
    requestInterrupt("writer interrupt", nullptr);
  };
  solver.setLogWriter(&HookedWriter::write, &writer, 0);
  EXPECT_THROW(report(solver, "stop"), InterruptionError);
  EXPECT_EQ(writer.blocks, (std::vector<std::string>{"stop\n"}));
  report(solver, "next");
  EXPECT_EQ(writer.blocks, (std::vector<std::string>{"stop\n", "queued\n", "next\n"}));
}

}  // namespace
}  // namespace vorlan
