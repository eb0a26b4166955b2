/*
 * Exercises the solver's callbacks, interruptions, log output, trace channels and parameters,
 * including the defaults read from a configuration. Text goes from the logger or a trace stream
 * through the solver's stream to the standard output, or to a writer once one is installed; an
 * open log file is a further target of the logger. A listener applies parameter changes at once,
 * so the tests set a parameter and then look at the logger level, a channel or the file. Callbacks
 * and writers record what they saw in an object passed as user data. An interrupt request is kept
 * outside the solver, and the tests check that it is cleared once it has become an exception.
 */
#include "solver/BSolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ConfigFile.h"
#include "core/Errors.h"
#include "core/Interrupt.h"
#include "model/BModel.h"
#include "solver/parameters/BParameters.h"
#include "solver/SolverTestSupport.h"
#include "solver/messaging/SynchronizedStream.h"

namespace vorlan {
namespace b_solver_test {

// Sends the standard output into a buffer for the lifetime of a scope.
class StdoutCapture {
public:
  // The rdbuf call installs the new buffer and returns the old one in a single step. Members are
  // initialised in the order of their declaration, so buffer_ already exists when std::cout is
  // pointed at it.
  StdoutCapture() : previous_(std::cout.rdbuf(&buffer_)) {}
  // The destructor body runs before the members are destroyed, so std::cout lets go of buffer_
  // while it is still alive.
  ~StdoutCapture() { std::cout.rdbuf(previous_); }
  std::string text() const { return buffer_.str(); }

private:
  std::stringbuf buffer_;
  std::streambuf* previous_;
};

// Copies the characters unchanged, white space and line ends included. A file that cannot be
// opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Removes what an earlier run may have left under this name: log files are opened for appending,
// and old text would upset the exact comparisons. The result of the removal is ignored because a
// missing file is the usual case.
std::string tempPath(const std::string& name) {
  const std::string path = ::testing::TempDir() + "BSolverTest_" + name;
  std::remove(path.c_str());
  return path;
}

// What the test callbacks saw.
struct CallbackLog {
  // Tag letter followed by the number of the callback type: "A2" is callbackA fired for Display.
  std::vector<std::string> calls;
  // The state read during each call, at the same index as its entry in calls.
  std::vector<VnState> states;
};

// The cast is unchecked, so callbacks that end up here must be registered with a CallbackLog as
// their user data.
void record(const char* tag, BSolver* solver, VnCallbackType type, void* data) {
  auto* log = static_cast<CallbackLog*>(data);
  log->calls.push_back(std::string(tag) + std::to_string(static_cast<int>(type)));
  log->states.push_back(solver->state());
}
void callbackA(BSolver* s, VnCallbackType t, void* d) { record("A", s, t, d); }
void callbackB(BSolver* s, VnCallbackType t, void* d) { record("B", s, t, d); }
void throwingCallback(BSolver*, VnCallbackType, void*) { throw std::runtime_error("host failure"); }
// Returns normally and only leaves a request behind; turning it into an exception is up to the
// code that made the call. The user data goes along, so a test can recognise it in the error.
void interruptingCallback(BSolver*, VnCallbackType, void* data) { requestInterrupt("stop now", data); }
void clearingCallback(BSolver* s, VnCallbackType t, void* d) {
  // Recorded before the registry is emptied, so the log proves that the call took place.
  record("C", s, t, d);
  s->callbacks().clear();
}

// Prints one report line the way the solver's reports do.
void report(BSolver& solver, const std::string& text) {
  ConsoleLogger& log = solver.logger();
  log.messageLevel = 1;
  log.print(text);
  // The line end is guarded separately from the text: with level 0 and messageLevel 1 the report
  // ends no line either, and a silenced report leaves no trace in the output.
  if (log.level >= log.messageLevel) log.endLine();
}

// A local-search trace site: writes only when the calling thread's context
// lets detail `detail` through.
void traceLs(std::int32_t detail, const std::string& text) {
  // A null result is the silent case. std::endl also flushes, and that makes every trace line a
  // delivery of its own to the writer.
  if (auto* os = trace(TraceChannel::Ls, detail)) *os << text << std::endl;
}

TEST(BSolverTest, ConstructionBuildsAFreshSolver) {
  TestSolver solver;
  EXPECT_EQ(solver.state(), VnState::Modeling);
  EXPECT_EQ(solver.logger().level, 1);
  EXPECT_EQ(solver.logger().messageLevel, 1);
  EXPECT_EQ(solver.logger().targetCount(), 1u);
  for (const TraceContext::Entry& entry : solver.traceContext().entries) {
    EXPECT_EQ(entry.verbosity, 0);
    // All channels write to the solver's own stream, so trace lines end up wherever the reports
    // go.
    EXPECT_EQ(entry.handler, &solver.stream());
  }
  const LogOutput& out = solver.logOutput();
  EXPECT_EQ(out.owner, &solver);
  EXPECT_EQ(out.writer, nullptr);
  EXPECT_EQ(out.colourMode, ColourMode::None);
  EXPECT_FALSE(solver.logFileOpen());
  EXPECT_EQ(solver.model().expressionCount(), 0u);
  EXPECT_EQ(solver.solution(), nullptr);
  EXPECT_EQ(solver.statistics(), nullptr);
  EXPECT_EQ(solver.inconsistency().model, &solver.model());
  EXPECT_TRUE(solver.inconsistency().expressions.empty());
  EXPECT_EQ(solver.parameters().getOwner(), &solver);
  EXPECT_EQ(solver.parameters().getInt("verbosity"), 1);
  EXPECT_TRUE(solver.callbacks().empty());
  EXPECT_EQ(solver.lastDisplayTime(), 0);
  EXPECT_EQ(solver.gapDisplayCount(), 0);
}

TEST(BSolverTest, TheModelIsACopyOfTheGivenOne) {
  BModel original;
  original.intConstant(5);
  original.doubleConstant(0.5);
  TestSolver solver(nullptr, &original);
  EXPECT_NE(&solver.model(), &original);
  ASSERT_EQ(solver.model().expressionCount(), 2u);
  EXPECT_EQ(solver.model().intValue(0), 5);
  // Grows the original after the copy was taken; if the two shared their expressions, the count
  // below would be 3.
  original.intConstant(6);
  EXPECT_EQ(solver.model().expressionCount(), 2u);
}

TEST(BSolverTest, StateSwitchPutsThePreviousStateBack) {
  TestSolver solver;
  {
    // A scope guard: it remembers Modeling, switches to Running and puts Modeling back when the
    // block ends.
    BSolver::StateSwitch running(solver, VnState::Running);
    EXPECT_EQ(running.previous(), VnState::Modeling);
    EXPECT_EQ(solver.state(), VnState::Running);
  }
  EXPECT_EQ(solver.state(), VnState::Modeling);

  // The guard must also restore while an exception unwinds the stack, so Stopped may not outlive
  // the failed block.
  EXPECT_THROW(
      {
        BSolver::StateSwitch stopped(solver, VnState::Stopped);
        throw std::runtime_error("close failed");
      },
      std::runtime_error);
  EXPECT_EQ(solver.state(), VnState::Modeling);

  {
    BSolver::StateSwitch stopped(solver, VnState::Stopped);
    // Gives up the restoring, so this time the new state lasts beyond the block.
    stopped.keep();
  }
  EXPECT_EQ(solver.state(), VnState::Stopped);
}

TEST(BSolverTest, ACallbackRunsPausedAndLeavesTheStateAsItWas) {
  TestSolver solver;
  CallbackLog log;
  solver.addCallback(VnCallbackType::Display, callbackA, &log);
  // Starting from Running and not from the initial Modeling shows that the earlier state is put
  // back, not a fixed one.
  solver.exchangeState(VnState::Running);
  // The argument is the entry's index in registration order, not a callback type.
  solver.fireCallback(0);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"A2"}));
  EXPECT_EQ(log.states, (std::vector<VnState>{VnState::Paused}));
  EXPECT_EQ(solver.state(), VnState::Running);
}

TEST(BSolverTest, ACallbackExceptionPassesWithTheStateRestored) {
  TestSolver solver;
  solver.addCallback(VnCallbackType::TimeTicked, throwingCallback, nullptr);
  solver.exchangeState(VnState::Running);
  // Catching by hand, instead of EXPECT_THROW, lets the test read the message and so confirm that
  // the host's own exception came through.
  try {
    solver.fireCallback(0);
    FAIL() << "the callback's exception was lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "host failure");
  }
  EXPECT_EQ(solver.state(), VnState::Running);
}

TEST(BSolverTest, AnInterruptInsideACallbackSurfacesOnceItReturns) {
  TestSolver solver;
  int data = 0;
  CallbackLog log;
  // Entry 0 makes the request; entry 1 only records and serves further down to fire with an old
  // request pending.
  solver.addCallback(VnCallbackType::IterationTicked, interruptingCallback, &data);
  solver.addCallback(VnCallbackType::Display, callbackA, &log);
  solver.exchangeState(VnState::Running);
  try {
    solver.fireCallback(0);
    FAIL() << "the interruption was lost";
  } catch (const InterruptionError& e) {
    EXPECT_STREQ(e.what(), "stop now");
    EXPECT_EQ(e.data(), &data);
  }
  // Raising the error has also used up the request, so the same interruption cannot surface twice.
  EXPECT_FALSE(interruptRequest().requested);
  EXPECT_EQ(solver.state(), VnState::Running);

  // A request left from earlier host code does not end the next callback.
  requestInterrupt("stale", nullptr);
  // The old request has to be dropped before the callback runs. If it were still there on return,
  // it would be taken for one made by callbackA, which makes none.
  EXPECT_NO_THROW(solver.fireCallback(1));
  EXPECT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(solver.state(), VnState::Running);
}

TEST(BSolverTest, FireCallbacksRunsTheEntriesOfOneTypeInOrder) {
  TestSolver solver;
  CallbackLog log;
  solver.addCallback(VnCallbackType::Display, callbackA, &log);
  // Sits between the two Display entries to show that firing filters by type; if it ran as well,
  // the log would hold a third call.
  solver.addCallback(VnCallbackType::TimeTicked, callbackB, &log);
  solver.addCallback(VnCallbackType::Display, callbackB, &log);
  solver.fireCallbacks(VnCallbackType::Display);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"A2", "B2"}));
  EXPECT_EQ(solver.state(), VnState::Modeling);
}

TEST(BSolverTest, FiringSurvivesACallbackThatEmptiesTheRegistry) {
  TestSolver solver;
  CallbackLog log;
  solver.addCallback(VnCallbackType::Display, clearingCallback, &log);
  // Already gone when its turn would come. Firing must therefore look at the current registry
  // after every call; going by a size or position taken beforehand would reach a destroyed entry.
  solver.addCallback(VnCallbackType::Display, callbackA, &log);
  solver.fireCallbacks(VnCallbackType::Display);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"C2"}));
  EXPECT_TRUE(solver.callbacks().empty());
}

TEST(BSolverTest, RegistrationsStartWithTheDefaultTickSettings) {
  TestSolver solver;
  int data = 0;
  CallbackEntry& entry = solver.addCallback(VnCallbackType::TimeTicked, callbackA, &data);
  EXPECT_EQ(entry.type, VnCallbackType::TimeTicked);
  EXPECT_EQ(entry.function, &callbackA);
  EXPECT_EQ(entry.userData, &data);
  EXPECT_EQ(entry.timeBetweenTicks, -1);
  EXPECT_EQ(entry.lastTimeTick, 0);
  EXPECT_EQ(entry.iterationBetweenTicks, -1);
  EXPECT_EQ(entry.lastIterationTick, 0);
  EXPECT_FALSE(entry.option);
  // Written through the returned reference and read back by index, which shows that addCallback
  // hands out the stored entry and not a copy. This is how tick settings are changed after
  // registration.
  entry.timeBetweenTicks = 5;
  entry.option = true;
  EXPECT_EQ(solver.callbacks()[0].timeBetweenTicks, 5);
  EXPECT_TRUE(solver.callbacks()[0].option);
}

// Every case fills a new registry, removes one entry and identifies what is left by its user data.
// A removal takes the first match only, and one without a match returns false and changes nothing.
TEST(BSolverTest, RemovingCallbacks) {
  int d1 = 0, d2 = 0;
  struct Entry {
    VnCallbackType type;
    CallbackFunction function;
    void* data;
  };
  struct Case {
    const char* what;
    std::vector<Entry> registered;
    Entry removed;
    // Chooses the overload: true also compares the user data, false matches type and function
    // alone and ignores removed.data.
    bool withData;
    bool result;
    std::vector<void*> remainingData;  // user data of what is left, in order
  };
  const auto D = VnCallbackType::Display;
  const auto T = VnCallbackType::TimeTicked;
  // In the second case both entries match, since user data is not compared: the first one, with
  // d1, goes and d2 stays. The three cases after it differ from the registered entry in exactly
  // one part each, and that is enough to prevent the removal.
  const Case cases[] = {
      {"same function twice, removed once", {{D, callbackA, &d1}, {D, callbackA, &d1}}, {D, callbackA, &d1}, true,
       true, {&d1}},
      {"any user data", {{D, callbackA, &d1}, {D, callbackA, &d2}}, {D, callbackA, nullptr}, false, true, {&d2}},
      {"other user data", {{D, callbackA, &d1}}, {D, callbackA, &d2}, true, false, {&d1}},
      {"other type", {{D, callbackA, &d1}}, {T, callbackA, &d1}, false, false, {&d1}},
      {"other function", {{D, callbackA, &d1}}, {D, callbackB, &d1}, false, false, {&d1}},
      {"later entries keep their order",
       {{D, callbackB, &d1}, {D, callbackA, &d2}, {T, callbackB, &d2}, {D, callbackB, &d2}},
       {D, callbackB, &d1}, true, true, {&d2, &d2, &d2}},
  };
  for (const Case& c : cases) {
    TestSolver solver;
    for (const Entry& e : c.registered) solver.addCallback(e.type, e.function, e.data);
    const bool removed = c.withData ? solver.removeCallback(c.removed.type, c.removed.function, c.removed.data)
                                    : solver.removeCallback(c.removed.type, c.removed.function);
    EXPECT_EQ(removed, c.result) << c.what;
    std::vector<void*> remaining;
    for (const CallbackEntry& e : solver.callbacks()) remaining.push_back(e.userData);
    EXPECT_EQ(remaining, c.remainingData) << c.what;
  }
}

TEST(BSolverTest, WithoutAWriterReportsAndTraceLinesGoToTheStandardOutput) {
  TestSolver solver;
  // The solver already exists when the standard output is redirected. That its text still lands in
  // the capture shows that the destination is looked up on delivery, not fixed at construction.
  StdoutCapture capture;
  report(solver, "Model: 3 expressions");
  // The channel name turns into the line's prefix: "ls" gives "<ls...> ".
  traceStream("ls", &solver.stream()) << "moves: 4" << std::endl;
  EXPECT_EQ(capture.text(), "Model: 3 expressions\n<ls...> moves: 4\n");
}

TEST(BSolverTest, AWriterReceivesEachFlushedBlockOnce) {
  TestSolver solver;
  RecordingWriter writer;
  StdoutCapture capture;
  solver.setLogWriter(&RecordingWriter::write, &writer, 0);
  EXPECT_EQ(solver.logOutput().writer, &RecordingWriter::write);
  EXPECT_EQ(solver.logOutput().writerData, &writer);

  // The pieces are held back until the line ends, so "a" and 1 arrive together as the single block
  // "a1\n".
  solver.logger().print("a").print(std::int32_t{1});
  solver.logger().endLine();
  report(solver, "second");
  traceStream("pp", &solver.stream()) << "trace" << std::endl;
  solver.stream().pubsync();  // nothing buffered: still one delivery

  EXPECT_EQ(writer.blocks, (std::vector<std::string>{"a1\n", "second\n", "<pp...> trace\n", ""}));
  // The writer takes the place of the standard output; text is not sent to both.
  EXPECT_EQ(capture.text(), "");
}

TEST(BSolverTest, TheWriterColourModeDecidesTheEscapes) {
  struct Case {
    std::int32_t mode;
    ColourMode stored;
    const char* text;
  };
  // Mode -1 asks for detection, whose outcome depends on where the tests run. The expected values
  // of the last case are therefore worked out with the same function.
  const ColourMode detected = detectConsoleColourMode(std::cout.rdbuf());
  const bool colours = detected == ColourMode::Full;
  // Modes 0 and 1 are stored as different values but produce the same plain text. Only Full writes
  // escape sequences: 31 for red before the text and 0 to reset the style after it.
  const Case cases[] = {
      {0, ColourMode::None, "x\n"},
      {1, ColourMode::Plain, "x\n"},
      {2, ColourMode::Full, "\x1b[31mx\x1b[0m\n"},
      {-1, detected, colours ? "\x1b[31mx\x1b[0m\n" : "x\n"},
  };
  for (const Case& c : cases) {
    TestSolver solver;
    RecordingWriter writer;
    solver.setLogWriter(&RecordingWriter::write, &writer, c.mode);
    EXPECT_EQ(solver.logOutput().colourMode, c.stored) << c.mode;
    EXPECT_EQ(solver.logger().targetCount(), 1u);
    solver.logger().red().print("x").resetStyle();
    solver.logger().endLine();
    EXPECT_EQ(writer.joined(), c.text) << c.mode;
  }
}

// Interrupts every delivery whose text contains "stop".
struct InterruptingWriter {
  std::vector<std::string> blocks;
  static void write(BSolver*, const char* text, std::int32_t length, void* data) {
    auto* self = static_cast<InterruptingWriter*>(data);
    // Stored before the request is made, so the list also holds the block that caused the
    // interruption.
    self->blocks.emplace_back(text, static_cast<std::size_t>(length));
    if (self->blocks.back().find("stop") != std::string::npos) requestInterrupt("writer says stop", self);
  }
};

TEST(BSolverTest, AnInterruptInsideTheWriterSurfacesAsInterruptionError) {
  TestSolver solver;
  InterruptingWriter writer;
  solver.setLogWriter(&InterruptingWriter::write, &writer, 0);

  std::ostream direct(&solver.stream());
  direct << "please stop";
  try {
    // Syncing the buffer directly lets the exception reach the test. A flush through the plain
    // ostream would catch it and, by default, merely set the stream's bad bit.
    solver.stream().pubsync();
    FAIL() << "the interruption was lost";
  } catch (const InterruptionError& e) {
    EXPECT_STREQ(e.what(), "writer says stop");
    EXPECT_EQ(e.data(), &writer);
  }
  EXPECT_FALSE(interruptRequest().requested);

  // The interrupted text is not delivered a second time.
  direct << "next";
  // The buffer must have been emptied although the delivery ended in an exception. Otherwise this
  // block would be "please stopnext", which contains "stop" and would interrupt again.
  solver.stream().pubsync();
  EXPECT_EQ(writer.blocks, (std::vector<std::string>{"please stop", "next"}));

  // Here the error has to come out of std::endl itself, so the trace stream must pass exceptions
  // on where the plain ostream above would swallow them.
  EXPECT_THROW(traceStream("ls", &solver.stream()) << "stop here" << std::endl, InterruptionError);
  EXPECT_FALSE(interruptRequest().requested);
}

TEST(BSolverTest, TraceLinesOfWorkerThreadsReachTheWriterOneBlockAtATime) {
  // Notices overlapping calls but does not prevent them: blocks is filled without a lock, so this
  // writer relies on the solver's stream to let one thread in at a time.
  struct SerialWriter {
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    std::vector<std::string> blocks;
    static void write(BSolver*, const char* text, std::int32_t length, void* data) {
      auto* self = static_cast<SerialWriter*>(data);
      // exchange returns the previous value, so true means that another thread has entered and not
      // yet left.
      if (self->inside.exchange(true)) self->overlapped = true;
      self->blocks.emplace_back(text, static_cast<std::size_t>(length));
      self->inside = false;
    }
  };
  TestSolver solver;
  SerialWriter writer;
  solver.setLogWriter(&SerialWriter::write, &writer, 0);

  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  // The trace context belongs to a thread, so every worker has to install it before its first
  // trace line and take it off at the end. Without that step the solver's channels would not be
  // the ones consulted.
  auto work = [&](int t) {
    BSolver::TraceConfigurator configurator(solver);
    configurator.onThreadStart();
    for (int i = 0; i < kLines; ++i) traceLs(2, "thread " + std::to_string(t) + " line " + std::to_string(i));
    configurator.onThreadEnd();
  };
  auto runAll = [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    for (std::thread& th : threads) th.join();
  };

  runAll();  // "lsVerbosity" still 0: detail 2 is silent
  EXPECT_TRUE(writer.blocks.empty());

  // Changed between the two runs, while no worker is alive, so no thread reads the verbosity
  // during the change. A value of 2 is just enough to let detail 2 through.
  solver.parameters().setInt("lsVerbosity", 2);
  runAll();
  EXPECT_FALSE(writer.overlapped);
  // Four threads with 200 lines each make 800 blocks, one for every line. The order between
  // threads is left open, so only the number and the form of the blocks are checked.
  ASSERT_EQ(writer.blocks.size(), static_cast<std::size_t>(kThreads * kLines));
  // The whole block has to match, so two lines joined in one delivery, or one line broken up by
  // another, would fail. One digit is enough for the thread number, which runs from 0 to 3.
  const std::regex line("<ls\\.\\.\\.> thread [0-9] line [0-9]+\n");
  for (const std::string& block : writer.blocks) EXPECT_TRUE(std::regex_match(block, line)) << block;
}

TEST(BSolverTest, TheTraceConfiguratorInstallsTheChannelsForAThreadsLifetime) {
  TestSolver solver;
  // Both pointers start out as the opposite of what is expected, so the checks cannot pass unless
  // the worker really assigned them.
  TraceContext* during = nullptr;
  TraceContext* after = &solver.traceContext();
  std::thread worker([&] {
    BSolver::TraceConfigurator configurator(solver);
    configurator.onThreadStart();
    during = currentTraceContext();
    configurator.onThreadEnd();
    after = currentTraceContext();
  });
  // Joining first makes the worker's assignments visible here and keeps the two threads from
  // touching the pointers at the same time.
  worker.join();
  EXPECT_EQ(during, &solver.traceContext());
  EXPECT_EQ(after, nullptr);
}

TEST(BSolverTest, VerbosityParametersReachTheLoggerAndTheChannels) {
  struct Case {
    const char* parameter;
    int channel;  // -1: the logger's level
  };
  const Case cases[] = {
      {"verbosity", -1},
      {"builderVerbosity", static_cast<int>(TraceChannel::Builder)},
      {"preprocessingVerbosity", static_cast<int>(TraceChannel::Preprocessing)},
      {"lsVerbosity", static_cast<int>(TraceChannel::Ls)},
      {"minlpVerbosity", static_cast<int>(TraceChannel::Minlp)},
      {"nlpVerbosity", static_cast<int>(TraceChannel::Nlp)},
      {"vrpVerbosity", static_cast<int>(TraceChannel::Vrp)},
      {"schedulingVerbosity", static_cast<int>(TraceChannel::Scheduling)},
      {"bbVerbosity", static_cast<int>(TraceChannel::Bb)},
      {"cloudVerbosity", static_cast<int>(TraceChannel::Cloud)},
  };
  for (const Case& c : cases) {
    TestSolver solver;
    solver.parameters().setInt(c.parameter, 2);
    // A channel's parameter must leave the logger at its initial level of 1; only the row marked
    // -1 raises it to 2.
    EXPECT_EQ(solver.logger().level, c.channel < 0 ? 2 : 1) << c.parameter;
    // No index equals -1, so for "verbosity" this loop demands that all channels stay at 0. For
    // the other rows it demands 2 in exactly one place, which would reveal a parameter wired to
    // the wrong channel.
    for (int i = 0; i < static_cast<int>(kTraceChannelCount); ++i) {
      EXPECT_EQ(solver.traceContext().entries[i].verbosity, i == c.channel ? 2 : 0) << c.parameter << " " << i;
    }
  }

  // The same value given to parameters that are not verbosities must reach neither the logger nor
  // a channel.
  TestSolver solver;
  solver.parameters().setInt("seed", 2);
  solver.parameters().setInt("gapDisplayPeriod", 2);
  EXPECT_EQ(solver.logger().level, 1);
  for (const TraceContext::Entry& entry : solver.traceContext().entries) EXPECT_EQ(entry.verbosity, 0);
}

TEST(BSolverTest, VerbosityZeroSilencesReportsAtOnce) {
  TestSolver solver;
  RecordingWriter writer;
  solver.setLogWriter(&RecordingWriter::write, &writer, 0);
  report(solver, "shown");
  solver.parameters().setInt("verbosity", 0);
  report(solver, "hidden");
  // Pushes out whatever might still be buffered, so a report that was delayed and not dropped
  // would show up in the comparison.
  solver.logger().flush();
  EXPECT_EQ(writer.joined(), "shown\n");
}

TEST(BSolverTest, TheLogFileReceivesReportsAppendedToItsContent) {
  const std::string path = tempPath("append.log");
  // The temporary stream is closed at the end of this statement, so its line is in the file before
  // the solver opens it.
  std::ofstream(path) << "earlier run\n";
  TestSolver solver;
  RecordingWriter writer;
  solver.setLogWriter(&RecordingWriter::write, &writer, 0);

  solver.parameters().setString("logFile", path);
  EXPECT_TRUE(solver.logFileOpen());
  // The file joins the writer and does not replace it, which is why the first report appears in
  // both places below.
  EXPECT_EQ(solver.logger().targetCount(), 2u);
  report(solver, "first report");
  // This second setting closes the file and removes its target, so the content can be read while
  // the solver still exists, and the next report goes to the writer alone.
  solver.parameters().setString("logFile", "");
  EXPECT_FALSE(solver.logFileOpen());
  EXPECT_EQ(solver.logger().targetCount(), 1u);
  report(solver, "after closing");

  EXPECT_EQ(readFile(path), "earlier run\nfirst report\n");
  EXPECT_EQ(writer.joined(), "first report\nafter closing\n");
  std::remove(path.c_str());
}

TEST(BSolverTest, ALogFileThatCannotBeOpenedIsWarnedAbout) {
  TestSolver solver;
  RecordingWriter writer;
  solver.setLogWriter(&RecordingWriter::write, &writer, 0);
  // Opening a file for appending can create the file but not the directories above it, so this
  // path has to fail.
  const std::string path = ::testing::TempDir() + "BSolverTest_missing_dir/sub/run.log";
  EXPECT_NO_THROW(solver.parameters().setString("logFile", path));
  EXPECT_FALSE(solver.logFileOpen());
  // A file that failed to open must not stay behind as a target; the warning itself then goes to
  // the writer like other log text.
  EXPECT_EQ(solver.logger().targetCount(), 1u);
  EXPECT_EQ(writer.joined(),
            "Warning: Cannot open the log file \"" + path + "\" for appending; no log file is written.\n");

  // A later good path still works.
  const std::string good = tempPath("after_missing.log");
  solver.parameters().setString("logFile", good);
  EXPECT_TRUE(solver.logFileOpen());
  std::remove(good.c_str());
}

TEST(BSolverTest, WarningsFollowWarningLevelAndVerbosity) {
  struct Case {
    std::int32_t warningLevel;
    std::int32_t verbosity;
    std::int32_t mode;
    const char* text;
  };
  // A warning needs both settings above 0: the third row is silenced by warningLevel, the fourth
  // by verbosity. With full colours, codes 1 and 33 make the text bold and yellow, and a single
  // reset ends both before the line break.
  const Case cases[] = {
      {1, 1, 0, "Warning: careful\n"},
      {2, 2, 2, "\x1b[1m\x1b[33mWarning: careful\x1b[0m\n"},
      {0, 1, 0, ""},
      {1, 0, 2, ""},
  };
  for (const Case& c : cases) {
    TestSolver solver;
    RecordingWriter writer;
    solver.setLogWriter(&RecordingWriter::write, &writer, c.mode);
    solver.parameters().setInt("warningLevel", c.warningLevel);
    solver.parameters().setInt("verbosity", c.verbosity);
    solver.warn("careful");
    // Without the flush, a warning held in the buffer would look the same as a suppressed one in
    // the two rows that expect no text.
    solver.logger().flush();
    EXPECT_EQ(writer.joined(), c.text) << c.warningLevel << " " << c.verbosity;
  }
}

TEST(BSolverTest, DestroyingTheSolverClosesTheLogFile) {
  const std::string path = tempPath("close.log");
  {
    // The path comes from the configuration, so the file is already open when the constructor
    // returns. The inner block exists to end the solver's life before the file is read.
    TestSolver solver(configFromText("[DEFAULT_PARAMETERS]\nlogFile = " + path + "\n"));
    RecordingWriter writer;
    solver.setLogWriter(&RecordingWriter::write, &writer, 0);
    ASSERT_TRUE(solver.logFileOpen());
    solver.logger().print("unflushed tail");  // only the file's close writes it out
  }
  EXPECT_EQ(readFile(path), "unflushed tail");
  std::remove(path.c_str());
}

TEST(BSolverTest, DefaultParametersComeFromTheConfiguration) {
  // Only lines under [DEFAULT_PARAMETERS] count: TIMEOUT stands before that section and seed in
  // another one. The value of iterationLimit does not fit into 32 bits, so it must be kept as a
  // 64-bit number from the text to getLlong.
  TestSolver solver(configFromText(
      "TIMEOUT = 30\n"
      "[DEFAULT_PARAMETERS]\n"
      "timeLimit = 60\n"
      "iterationLimit = 5000000000\n"
      "gapLimit = 0.01\n"
      "verbosity = 0\n"
      "lsVerbosity = 3\n"
      "useAdvancedFormats = true\n"
      "dumpFile = model.vn\n"
      "noSuchParameter = 12\n"
      "[OTHER]\n"
      "seed = 9\n"));
  const BParameters& p = solver.parameters();
  EXPECT_EQ(p.getInt("timeLimit"), 60);
  EXPECT_EQ(p.getLlong("iterationLimit"), 5000000000LL);
  EXPECT_EQ(p.getDouble("gapLimit"), 0.01);
  EXPECT_TRUE(p.getBool("useAdvancedFormats"));
  EXPECT_EQ(p.getString("dumpFile"), "model.vn");
  EXPECT_TRUE(p.isSet("timeLimit"));
  EXPECT_EQ(p.getInt("seed"), 0);
  // isSet tells a value that was given from a default, so the seed under [OTHER] leaves no mark
  // here, whereas timeLimit above counts as set.
  EXPECT_FALSE(p.isSet("seed"));
  // A name the solver does not know is passed over: the construction goes on, and the name is not
  // kept in undefinedNames either.
  EXPECT_FALSE(p.isDefined("noSuchParameter"));
  EXPECT_TRUE(p.undefinedNames().empty());
  // The listener was in place: the defaults took effect at once.
  EXPECT_EQ(solver.logger().level, 0);
  EXPECT_EQ(solver.traceContext().channel(TraceChannel::Ls).verbosity, 3);
}

TEST(BSolverTest, WithoutTheSectionEveryParameterKeepsItsDefault) {
  // The printed parameters of a solver built without a configuration are the baseline, so a change
  // in any parameter that toString prints is noticed, not just one in verbosity.
  const std::string fresh = TestSolver().parameters().toString();
  // The second text sets verbosity in a different section and the third outside of any section.
  // Neither may be taken for a default.
  for (const char* text : {"", "[OTHER]\nverbosity = 0\n", "verbosity = 0\n"}) {
    TestSolver solver(configFromText(text));
    EXPECT_EQ(solver.parameters().toString(), fresh) << text;
    EXPECT_FALSE(solver.parameters().isSet("verbosity")) << text;
  }
}

TEST(BSolverTest, ARefusedDefaultEndsTheConstruction) {
  // What the section itself says about values that do not fit their type.
  ConfigSection section;
  // The expected messages are fetched from ConfigSection at run time. The test thus checks that
  // the constructor passes the error on unchanged, without fixing its wording here.
  auto sectionError = [&](auto read) {
    try {
      read();
    } catch (const SystemError& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  const std::string notAnInt = sectionError([&] { section.toInt("timeLimit", "abc"); });
  // A whole number such as "1" is refused for a double, whereas "0.01" is accepted in the
  // configuration test above.
  const std::string notADouble = sectionError([&] { section.toDouble("gapLimit", "1"); });

  struct Case {
    const char* line;
    bool systemError;
    std::string message;
  };
  // The first three values convert but break a rule of their parameter, which gives an ApiError.
  // The last two fail earlier, when the text is converted to the parameter's type, and give a
  // SystemError.
  const Case cases[] = {
      {"gapLimit = -0.5", false, "gapLimit must be positive."},
      {"nbThreads = 2000", false, "nbThreads must be an integer between 0 and 1024."},
      {"verbosity = 4", false, "Verbosity must be 0, 1 or 2."},
      {"timeLimit = abc", true, notAnInt},
      {"gapLimit = 1", true, notADouble},
  };
  for (const Case& c : cases) {
    std::string message = "(no error)";
    // Needed besides the message: if neither the direct read nor the construction threw, both
    // texts would be "(no error)" and compare equal, but this flag would still be false where true
    // is expected.
    bool systemError = false;
    try {
      // The error leaves the constructor, so no solver comes into being; a refused default is
      // neither skipped nor replaced by the built-in value.
      TestSolver solver(configFromText(std::string("[DEFAULT_PARAMETERS]\n") + c.line + "\n"));
    } catch (const ApiError& e) {
      message = e.what();
    } catch (const SystemError& e) {
      message = e.what();
      systemError = true;
    }
    EXPECT_EQ(message, c.message) << c.line;
    EXPECT_EQ(systemError, c.systemError) << c.line;
  }
}

}  // namespace
}  // namespace vorlan
