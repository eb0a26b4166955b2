// The exports that change an optimizer's state, called at the same moment
// from several threads, and vn_delete_optimizer called from inside one of
// the optimizer's own calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SolveTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace state_change_test {

constexpr const char* kDeleteRefused =
    "Cannot delete the optimizer while it is running or inside one of its own callbacks.";
constexpr int kThreads = 8;
constexpr int kRounds = 12;

// One contender: the export it calls, its name and the message of its state
// check.
struct Contender {
  void (*call)(VnOptimizer*);
  const char* function;
  const char* refusal;
};

const Contender kSolve{vn_solve, "vn_solve", kStoppedOnly};
const Contender kClose{vn_close, "vn_close", kModelingOnly};
const Contender kOpen{vn_open, "vn_open", kStoppedOnly};
const Contender kComputeIis{vn_compute_iis, "vn_compute_iis", kStoppedOnly};

// Holds the winner of a round inside its first log block until every other
// contender has been answered, so that the winner's operation is still
// under way when they call. The wait is bounded so that a broken claim
// fails the counts below rather than hanging the test.
struct RoundGate {
  std::mutex mutex;
  std::condition_variable answered;
  int refused = 0;
  int expectedRefusals = 0;
  bool armed = false;  // only the calls of a round are held, not those of its preparation
  int holds = 0;

  void arm(int refusals) {
    std::lock_guard lock(mutex);
    refused = 0;
    expectedRefusals = refusals;
    armed = true;
  }
  void disarm() {
    std::lock_guard lock(mutex);
    armed = false;
  }
  void noteRefusal() {
    {
      std::lock_guard lock(mutex);
      ++refused;
    }
    answered.notify_all();
  }
  void holdOnce() {
    std::unique_lock lock(mutex);
    if (!armed) return;
    armed = false;
    ++holds;
    answered.wait_for(lock, std::chrono::seconds(60), [&] { return refused >= expectedRefusals; });
  }
};

void holdingWriter(VnOptimizer*, const char*, int, void* data) { static_cast<RoundGate*>(data)->holdOnce(); }

struct RaceCase {
  const char* name;
  bool closedBefore;
  std::vector<Contender> contenders;  // thread i calls contenders[i % size]
  bool winnerLogs;                    // the winner's operation writes to the log (and is held)
};

// The optimizer as the round needs it: closed or open, with a stopped
// solver.
void prepare(VnOptimizer* o, bool closed) {
  if (closed && !vn_is_closed(o)) vn_close(o);
  if (!closed && vn_is_closed(o)) vn_open(o);
  expectNoError();
}

class ConcurrentStateChangeTest : public ApiTest {};

TEST_F(ConcurrentStateChangeTest, OfSimultaneousStateChangesExactlyOneRunsAndTheOthersAreRefused) {
  const RaceCase cases[] = {
      {"solve", true, {kSolve}, true},
      {"close", false, {kClose}, false},
      {"open", true, {kOpen}, false},
      {"compute_iis", true, {kComputeIis}, true},
      {"solve against open", true, {kSolve, kOpen}, false},
      {"compute_iis against solve", true, {kComputeIis, kSolve}, true},
  };
  for (const RaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    OptimizerPtr o = createOptimizer();
    buildSmallKnapsack(o.get());
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 1);
    RoundGate gate;
    vn_set_log_writer(o.get(), holdingWriter, &gate, 0);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      prepare(o.get(), c.closedBefore);
      gate.arm(kThreads - 1);
      std::latch start(kThreads);
      std::vector<std::string> errors(kThreads);  // "" for a success, else "<function>: <message>"
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          const Contender& contender = c.contenders[static_cast<std::size_t>(t) % c.contenders.size()];
          start.arrive_and_wait();
          contender.call(o.get());
          const TakenError e = takeLastError();
          if (!e.pending) return;
          errors[static_cast<std::size_t>(t)] = e.function + ": " + e.message;
          gate.noteRefusal();
        });
      }
      for (std::thread& thread : threads) thread.join();
      gate.disarm();

      int successes = 0;
      for (int t = 0; t < kThreads; ++t) {
        const Contender& contender = c.contenders[static_cast<std::size_t>(t) % c.contenders.size()];
        const std::string& error = errors[static_cast<std::size_t>(t)];
        if (error.empty()) {
          ++successes;
        } else {
          EXPECT_EQ(error, std::string(contender.function) + ": " + contender.refusal) << "thread " << t;
        }
      }
      EXPECT_EQ(successes, 1);
      const VnState state = vn_state(o.get());
      EXPECT_TRUE(state == VN_STATE_STOPPED || state == VN_STATE_MODELING) << state;
    }
    if (c.winnerLogs) {
      EXPECT_GT(gate.holds, 0) << "no round held its winner: the race was not tested";
    }

    // Still usable: a solve from a freshly closed model, then a reopen.
    prepare(o.get(), true);
    vn_solve(o.get());
    expectNoError();
    EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
    vn_open(o.get());
    expectNoError();
    EXPECT_EQ(vn_state(o.get()), VN_STATE_MODELING);
  }
}

// --- deletion from inside the optimizer's own calls ---

// What a deleting callback or writer saw: the state at its first call and
// the answer to its deletion.
struct DeleteAttempt {
  std::atomic<int> calls{0};
  VnState state = VN_STATE_MODELING;
  TakenError error;
  VnOptimizer* expected = nullptr;
  bool wrongOptimizer = false;

  void attempt(VnOptimizer* o) {
    if (o != expected) wrongOptimizer = true;
    if (calls++ > 0) return;
    state = vn_state(o);
    vn_delete_optimizer(o);
    error = takeLastError();
  }
};

void deletingCallback(VnOptimizer* o, VnCallbackType, void* data) { static_cast<DeleteAttempt*>(data)->attempt(o); }
void deletingWriter(VnOptimizer* o, const char*, int, void* data) { static_cast<DeleteAttempt*>(data)->attempt(o); }

enum class Trigger { Close, Solve, ParameterWarning };

struct DeleteCase {
  const char* place;
  int callbackType;  // -1: the log writer deletes
  Trigger trigger;
  VnState seen;      // the state inside the call
  VnState after;     // the state once the trigger returned
};

class DeleteInsideOwnCallTest : public ApiTest {};

TEST_F(DeleteInsideOwnCallTest, IsRefusedAndTheCallAndTheOptimizerCarryOn) {
  const DeleteCase cases[] = {
      {"solve started callback", VN_CALLBACK_SOLVE_STARTED, Trigger::Solve, VN_STATE_PAUSED, VN_STATE_STOPPED},
      {"solve ended callback", VN_CALLBACK_SOLVE_ENDED, Trigger::Solve, VN_STATE_PAUSED, VN_STATE_STOPPED},
      {"phase started callback", VN_CALLBACK_PHASE_STARTED, Trigger::Solve, VN_STATE_PAUSED, VN_STATE_STOPPED},
      {"phase ended callback", VN_CALLBACK_PHASE_ENDED, Trigger::Solve, VN_STATE_PAUSED, VN_STATE_STOPPED},
      {"iteration ticked callback", VN_CALLBACK_ITERATION_TICKED, Trigger::Solve, VN_STATE_PAUSED,
       VN_STATE_STOPPED},
      {"log writer during the close", -1, Trigger::Close, VN_STATE_STOPPED, VN_STATE_STOPPED},
      {"log writer during the solve", -1, Trigger::Solve, VN_STATE_RUNNING, VN_STATE_STOPPED},
      {"log writer of a warning while modeling", -1, Trigger::ParameterWarning, VN_STATE_MODELING,
       VN_STATE_MODELING},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.place);
    OptimizerPtr o = createOptimizer();
    const int objective = buildSmallKnapsack(o.get());
    vn_add_phase(o.get());  // for the phase callbacks
    DeleteAttempt attempt;
    attempt.expected = o.get();
    if (c.callbackType >= 0) {
      const VnCallbackOptions options{1, 1, false};
      vn_add_callback_2(o.get(), c.callbackType, deletingCallback, &options, &attempt);
    } else {
      vn_attrs_set_int(vn_params(o.get()), "verbosity", 1);
      vn_attrs_set_int(vn_params(o.get()), "preprocessingVerbosity", 1);  // the close traces its steps
      vn_set_log_writer(o.get(), deletingWriter, &attempt, 0);
    }
    if (c.trigger == Trigger::Solve) vn_close(o.get());
    expectNoError();
    attempt.calls = 0;  // only the trigger's calls count
    switch (c.trigger) {
      case Trigger::Close: vn_close(o.get()); break;
      case Trigger::Solve: vn_solve(o.get()); break;
      case Trigger::ParameterWarning:
        vn_attrs_set_string(vn_params(o.get()), "logFile", "/nonexistent-directory/vorlan.log");
        break;
    }
    expectNoError();  // the call that ran the host code was not disturbed

    ASSERT_GT(attempt.calls, 0) << "the host code never ran";
    EXPECT_FALSE(attempt.wrongOptimizer);
    EXPECT_EQ(attempt.state, c.seen);
    EXPECT_TRUE(attempt.error.pending);
    EXPECT_EQ(attempt.error.code, VN_ERROR_API);
    EXPECT_EQ(attempt.error.message, kDeleteRefused);
    EXPECT_EQ(attempt.error.function, "vn_delete_optimizer");
    EXPECT_EQ(vn_state(o.get()), c.after);

    // The optimizer is whole: it still closes, solves and reads its model.
    vn_set_log_writer(o.get(), nullptr, nullptr, 0);
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
    vn_attrs_set_int(vn_params(o.get()), "preprocessingVerbosity", 0);
    if (!vn_is_closed(o.get())) vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    EXPECT_EQ(vn_nb_objectives(o.get()), 1);
    EXPECT_EQ(vn_objective(o.get(), 0), objective);
  }
}

TEST_F(DeleteInsideOwnCallTest, OutsideItsOwnCallsTheOptimizerIsDeleted) {
  // A deletion refused from inside is no lasting mark: once the call is over
  // the same optimizer is deleted (the sanitizer builds see it freed).
  VnOptimizer* o = vn_create_optimizer();
  buildSmallKnapsack(o);
  DeleteAttempt attempt;
  attempt.expected = o;
  vn_add_callback(o, VN_CALLBACK_SOLVE_ENDED, deletingCallback, &attempt);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  EXPECT_EQ(attempt.error.message, kDeleteRefused);
  vn_delete_optimizer(o);
  expectNoError();
}

}  // namespace
}  // namespace vorlan::test
