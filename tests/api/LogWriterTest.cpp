// The log-writer exports through libvorlan.so: the stored writer, the log
// of a solve reaching it block by block, and writers that call back into
// the library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <type_traits>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SolveTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace log_writer_test {

static_assert(std::is_same_v<VnLogWriter, void (*)(VnOptimizer*, const char*, int, void*)>);
static_assert(std::is_same_v<decltype(&vn_set_log_writer), void (*)(VnOptimizer*, VnLogWriter, void*, int)>);
static_assert(std::is_same_v<decltype(&vn_log_writer), bool (*)(VnOptimizer*, VnLogWriter*, void**, int*)>);

constexpr const char* kUnopenable = "/nonexistent-directory/vorlan.log";

// Records the blocks and whether a call ever began while another ran.
struct Recorder {
  VnOptimizer* optimizer = nullptr;
  std::vector<std::string> blocks;
  std::atomic<int> inside{0};
  bool overlapped = false;
  bool wrongOptimizer = false;

  void enter(VnOptimizer* o, const char* text, int length) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    if (o != optimizer) wrongOptimizer = true;
    blocks.emplace_back(text, static_cast<std::size_t>(length));
  }
  void leave() { inside.fetch_sub(1); }
  std::string joined() const {
    std::string all;
    for (const std::string& b : blocks) all += b;
    return all;
  }
};

void recordingWriter(VnOptimizer* o, const char* text, int length, void* data) {
  auto* r = static_cast<Recorder*>(data);
  r->enter(o, text, length);
  r->leave();
}

// Calls the library back from every block: reads that take no lock and
// may be refused by the state, and, for the first block, a parameter change
// that logs a warning through this same writer.
void callingWriter(VnOptimizer* o, const char* text, int length, void* data) {
  auto* r = static_cast<Recorder*>(data);
  r->enter(o, text, length);
  const bool first = r->blocks.size() == 1;
  const VnState state = vn_state(o);
  vn_attrs_get_int(vn_params(o), "verbosity");  // refused while Running
  vn_nb_expressions(o);
  vn_check_last_error(nullptr);
  if (first && state != VN_STATE_RUNNING) vn_attrs_set_string(vn_params(o), "logFile", kUnopenable);
  r->leave();
}

void interruptingWriter(VnOptimizer* o, const char* text, int length, void* data) {
  auto* r = static_cast<Recorder*>(data);
  r->enter(o, text, length);
  if (vn_state(o) == VN_STATE_RUNNING) vn_interrupt("the writer stops the solve", data);
  r->leave();
}

std::string warningAbout(const std::string& path) {
  return "Warning: Cannot open the log file \"" + path + "\" for appending; no log file is written.\n";
}

class LogWriterTest : public ApiTest {};

TEST_F(LogWriterTest, TheWriterItsDataAndItsColourModeAreReportedBack) {
  OptimizerPtr o = createOptimizer();
  VnLogWriter writer = recordingWriter;
  int marker = 0;
  void* data = &marker;
  int mode = -5;
  EXPECT_FALSE(vn_log_writer(o.get(), &writer, &data, &mode));
  EXPECT_EQ(writer, nullptr);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(mode, 0);

  struct Case {
    VnLogWriter writer;
    int mode;
    int stored;
  };
  const int detected = isatty(STDOUT_FILENO) ? -1 : 0;  // -1: not predictable on a console
  const Case cases[] = {
      {recordingWriter, 2, 2}, {nullptr, 1, 1}, {callingWriter, 0, 0}, {recordingWriter, -1, detected}};
  for (const Case& c : cases) {
    vn_set_log_writer(o.get(), c.writer, &marker, c.mode);
    EXPECT_EQ(vn_log_writer(o.get(), &writer, &data, &mode), c.writer != nullptr);
    EXPECT_EQ(writer, c.writer);
    EXPECT_EQ(data, &marker);
    if (c.stored >= 0) {
      EXPECT_EQ(mode, c.stored) << c.mode;
    }
  }
  EXPECT_TRUE(vn_log_writer(o.get(), nullptr, nullptr, nullptr));  // every output may be left out
  expectNoError();
}

TEST_F(LogWriterTest, TheExportsCheckTheOptimizerAndTheState) {
  EXPECT_FALSE(vn_log_writer(nullptr, nullptr, nullptr, nullptr));
  expectError(VN_ERROR_API, kOptimizerNull, "vn_log_writer");
  vn_set_log_writer(nullptr, recordingWriter, nullptr, 0);
  expectError(VN_ERROR_API, kOptimizerNull, "vn_set_log_writer");

  OptimizerPtr o = createOptimizer();
  buildSmallKnapsack(o.get());
  vn_close(o.get());
  Recorder r;
  r.optimizer = o.get();
  vn_set_log_writer(o.get(), recordingWriter, &r, 0);  // Stopped is allowed too
  EXPECT_TRUE(vn_log_writer(o.get(), nullptr, nullptr, nullptr));
  expectNoError();
}

TEST_F(LogWriterTest, TheLogOfASolveReachesTheWriterOneBlockAtATime) {
  OptimizerPtr o = createOptimizer();
  buildSmallKnapsack(o.get());
  vn_attrs_set_int(vn_params(o.get()), "verbosity", 1);
  Recorder r;
  r.optimizer = o.get();
  vn_set_log_writer(o.get(), recordingWriter, &r, 0);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  ASSERT_FALSE(r.blocks.empty());
  EXPECT_FALSE(r.overlapped);
  EXPECT_FALSE(r.wrongOptimizer);
  EXPECT_NE(r.joined().find("Param"), std::string::npos) << r.joined();
}

TEST_F(LogWriterTest, AWriterThatCallsBackIntoTheLibraryDoesNotDeadlock) {
  OptimizerPtr o = createOptimizer();
  buildSmallKnapsack(o.get());
  vn_attrs_set_int(vn_params(o.get()), "verbosity", 1);
  Recorder r;
  r.optimizer = o.get();
  vn_set_log_writer(o.get(), callingWriter, &r, 0);

  // The warning's writer call logs a second warning from inside the writer:
  // it comes after the first, in a call of its own.
  const std::string path = ::testing::TempDir() + "no-such-dir/first.log";
  vn_attrs_set_string(vn_params(o.get()), "logFile", path.c_str());
  EXPECT_EQ(r.blocks, (std::vector<std::string>{warningAbout(path), warningAbout(kUnopenable)}));

  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  EXPECT_GT(r.blocks.size(), 2u);
  EXPECT_FALSE(r.overlapped);
  EXPECT_FALSE(r.wrongOptimizer);
  EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
}

TEST_F(LogWriterTest, AnInterruptFromTheWriterFailsTheSolve) {
  OptimizerPtr o = createOptimizer();
  buildSmallKnapsack(o.get());
  vn_attrs_set_int(vn_params(o.get()), "verbosity", 1);
  Recorder r;
  r.optimizer = o.get();
  vn_set_log_writer(o.get(), interruptingWriter, &r, 0);
  vn_close(o.get());
  vn_solve(o.get());
  const TakenError e = takeLastError();
  EXPECT_TRUE(e.pending);
  EXPECT_EQ(e.code, VN_ERROR_INTERRUPTED);
  EXPECT_EQ(e.message, "the writer stops the solve");
  EXPECT_EQ(e.data, &r);
  EXPECT_EQ(e.function, "vn_solve");
  EXPECT_EQ(vn_state(o.get()), VN_STATE_STOPPED);
}

}  // namespace
}  // namespace vorlan::test
