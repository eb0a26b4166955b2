/*
 * Checks the byte layout that a LightDff writes for its nodes and objectives, and the rules by
 * which dumpMinlpFile decides whether to create a file. A small hand-built graph is written
 * through a recording writer, and the result is compared with byte strings assembled by hand. The
 * file tests reuse those strings: they register the recording writer as the dump writer, enter a
 * temporary working folder, collect the trace text and then look for stray files. Registration and
 * working folder outlast a single call, so scoped objects put them back for the tests that follow.
 */
#include "nonlinear/dff/DffDump.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "nonlinear/dff/HandBuiltDff.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/dff/RecordingTokenWriter.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace dff_dump_test {

using hand_built_dff::handBuiltDff;
using hand_built_dff::HandNode;
using recording_token_writer::BlobBytes;
using recording_token_writer::RecordingTokenWriter;
using T = DffNodeType;

// A Float decision and a failable Sum constraint of objective group 1 over
// it; objective 0 minimises the Sum, objective 1 maximises the Float.
LightDff twoNodes() {
  // In the Sum, {0} is the operand list (node 0) and {1.5} the constants. After the nodes come the
  // constraint nodes, then the objectives as pairs of node and minimise flag.
  return handBuiltDff({{T::Float, -0.5, 4}, {T::Sum, 0, 1, {0}, {1.5}, false, 1, true}}, {1}, {{1, true}, {0, false}});
}

// The node count, then one record per node: type, lower and upper bound, objective group, flags,
// operand count and operands, constant count and constants. The Float has neither operands nor
// constants, so its record ends in two zero counts. The Sum ends in 1, 0 (one operand, node 0) and
// 1, 1.5 (one constant).
std::string twoNodesBlob() {
  BlobBytes b;
  b.int64(2);
  b.int16(0).real(-0.5).real(4).int64(0).int32(0).int64(0).int64(0);
  b.int16(3).real(0).real(1).int64(1).int32(2 | 4).int64(1).int64(0).int64(1).real(1.5);
  return b.bytes();
}

// The objective count, then for each objective its node and a byte that is 1 for minimise: node 1
// with 1, node 0 with 0.
std::string twoObjectivesBlob() { return BlobBytes().int64(2).int64(1).byte(1).int64(0).byte(0).bytes(); }

TEST(DffDumpTest, TwoNodeGraphBytes) {
  const LightDff dff = twoNodes();
  RecordingTokenWriter writer;
  dff.writeNodes(writer);
  dff.writeObjectives(writer);
  ASSERT_EQ(writer.blobs.size(), 2u);
  EXPECT_TRUE(writer.blobs[0].closed);
  EXPECT_TRUE(writer.blobs[1].closed);
  EXPECT_EQ(writer.blobs[0].bytes, twoNodesBlob());
  EXPECT_EQ(writer.blobs[1].bytes, twoObjectivesBlob());
  // Spelt out: the node record is 8-aligned and its type padded to 8 bytes.
  ASSERT_GE(writer.blobs[0].bytes.size(), 24u);
  // The length is given explicitly because a string built from the bare literal would stop at its
  // first zero byte.
  EXPECT_EQ(writer.blobs[0].bytes.substr(8, 8), std::string("\0\0\0\0\0\0\0\0", 8));
  // 8 bytes of count; 7 fields of 8 bytes for the Float, its type and flags being padded; the same
  // 7 for the Sum plus one operand and one constant, 9 * 8 = 72.
  EXPECT_EQ(writer.blobs[0].bytes.size(), 8u + 56u + 72u);
}

// The supported Float comes first, so the test also shows how much is already written when the
// second node is rejected.
TEST(DffDumpTest, UnsupportedOperatorsStopTheNodeBlob) {
  for (const T type : {T::CompA, T::Ext, T::ExtCall}) {
    SCOPED_TRACE(nodeTypeName(dffCode(type)));
    const LightDff dff = handBuiltDff({{T::Float, 0, 1}, {type, 0, 0}});
    RecordingTokenWriter writer;
    // The exception is caught by hand because its message is checked too; ADD_FAILURE is reached
    // only if nothing was thrown.
    try {
      dff.writeNodes(writer);
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_STREQ(error.what(), "Operator type not supported in writer");
    }
    ASSERT_EQ(writer.blobs.size(), 1u);
    // The count and the first node's record, nothing of the second.
    EXPECT_EQ(writer.blobs[0].bytes,
              BlobBytes().int64(2).int16(0).real(0).real(1).int64(0).int32(0).int64(0).int64(0).bytes());
  }
}

// The graph itself can be written, as the first test shows, so the errors here come from the
// writer's lack of blobs.
TEST(DffDumpTest, WriterWithoutBlobsRefuses) {
  const LightDff dff = twoNodes();
  RecordingTokenWriter writer(false);
  EXPECT_THROW(dff.writeNodes(writer), FileError);
  EXPECT_THROW(dff.writeObjectives(writer), FileError);
}

// Collects the trace text of the "minlp" channel at verbosity 1.
class TraceCollector final : public TraceHandler {
public:
  TraceCollector() {
    // The context keeps a pointer to this object, so the collector must stay in place and outlive
    // the scope that installs its context.
    context_.channel(TraceChannel::Minlp) = {1, this};
  }
  void write(const char* text, std::int32_t length) override { text_.append(text, static_cast<std::size_t>(length)); }
  TraceContext* context() { return &context_; }
  const std::string& text() const { return text_; }

private:
  TraceContext context_;
  std::string text_;
};

// Installs the recording writer as the dump's writer for one test.
class ScopedRecordingDumpWriter {
public:
  ScopedRecordingDumpWriter() {
    // The callback captures this, which is why the class can't be copied and why the destructor
    // registers an empty writer. Passing the stream on lets the test compare the file's content
    // with the expected blobs.
    registerDffDumpWriter([this](std::ostream& out, std::int32_t version) -> std::unique_ptr<CVMWriter> {
      versions.push_back(version);
      return std::make_unique<RecordingTokenWriter>(true, &out);
    });
  }
  ~ScopedRecordingDumpWriter() { registerDffDumpWriter({}); }
  ScopedRecordingDumpWriter(const ScopedRecordingDumpWriter&) = delete;
  ScopedRecordingDumpWriter& operator=(const ScopedRecordingDumpWriter&) = delete;

  std::vector<std::int32_t> versions;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios_base::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes a fresh folder the working folder for one test, and removes it
// afterwards.
class ScopedWorkingFolder {
public:
  ScopedWorkingFolder()
      : saved_(std::filesystem::current_path()),
        folder_(std::filesystem::temp_directory_path() /
                ("vorlan-dff-dump-test-" + std::to_string(static_cast<long long>(::getpid())))) {
    // The process id keeps concurrent test processes apart; anything left under the same name by
    // an earlier run is cleared first.
    std::filesystem::remove_all(folder_);
    // The working folder sits one level down, so a file that escapes through ".." still lands in
    // the temporary folder, where the test can find it.
    std::filesystem::create_directories(folder_ / "work" / "sub");
    std::filesystem::current_path(folder_ / "work");
  }
  ~ScopedWorkingFolder() {
    // Leave the folder before deleting it, so that the process never has a removed working folder.
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(folder_);
  }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

  // The working folder, absolute.
  std::string work() const { return (folder_ / "work").string(); }

private:
  std::filesystem::path saved_;
  std::filesystem::path folder_;
};

struct DumpCase {
  const char* name;
  bool set;
  std::string path;  // "@" is replaced by the absolute working folder
  bool withDff;
  bool unsupported;
  bool written;
  std::string trace;
};

// Starts with the bracket that closes the file name in the message.
const char* const kRefused = "] is not a relative path inside the working folder\n";

TEST(DffDumpTest, DumpMinlpFileWritesOnlyWhenAskedAndTracesFailures) {
  ScopedWorkingFolder folder;
  // The absolute case points inside the working folder and is still refused. The backslash case is
  // refused even though a backslash is an ordinary file name character on POSIX systems.
  const std::vector<DumpCase> cases = {
      {"not set", false, "", true, false, false, ""},
      {"set empty", true, "", true, false, false, ""},
      {"written", true, "model.minlp", true, false, true, ""},
      {"two dots", true, "a.b.minlp", true, false, true, ""},
      {"only the extension", true, ".minlp", true, false, true, ""},
      {"in a sub folder", true, "sub/model.minlp", true, false, true, ""},
      {"unwritable", true, "missing/model.minlp", true, false, false,
       "<minlp> Cannot dump the DFF: Cannot open file [missing/model.minlp]\n"},
      // Another extension writes nothing and says nothing.
      {"other extension", true, "model.txt", true, false, false, ""},
      {"upper case", true, "model.MINLP", true, false, false, ""},
      {"no dot", true, "model", true, false, false, ""},
      {"extension not last", true, "model.minlp.txt", true, false, false, ""},
      {"dot in a folder name", true, "sub.minlp/model", true, false, false, ""},
      // A name that would leave the working folder is refused.
      {"absolute", true, "@/abs.minlp", true, false, false,
       "<minlp> Cannot dump the DFF: the file name [@/abs.minlp" + std::string(kRefused)},
      {"up a folder", true, "../up.minlp", true, false, false,
       "<minlp> Cannot dump the DFF: the file name [../up.minlp" + std::string(kRefused)},
      {"up inside", true, "sub/../../inside.minlp", true, false, false,
       "<minlp> Cannot dump the DFF: the file name [sub/../../inside.minlp" + std::string(kRefused)},
      {"up on a backslash", true, "..\\back.minlp", true, false, false,
       "<minlp> Cannot dump the DFF: the file name [..\\back.minlp" + std::string(kRefused)},
      {"no DFF", true, "none.minlp", false, false, false, "<minlp> Cannot dump the DFF: No model given\n"},
      {"unsupported operator", true, "ext.minlp", true, true, false,
       "<minlp> Cannot dump the DFF: Operator type not supported in writer\n"},
  };
  const auto expand = [&](std::string text) {
    // The search resumes behind the inserted folder, so an "@" in the folder's own name is not
    // expanded again and the loop ends.
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.work().size())) {
      text.replace(at, 1, folder.work());
    }
    return text;
  };
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = expand(c.path);
    BParameters parameters(nullptr);
    parameters.registerParameters();
    if (c.set) parameters.setString("dumpMinlpFile", path);
    const LightDff dff = c.unsupported ? handBuiltDff({{T::Float, 0, 1}, {T::Ext, 0, 0}}, {}, {{0}}) : twoNodes();
    ScopedRecordingDumpWriter writer;
    TraceCollector trace;
    bool written = false;
    {
      ScopedTraceContext scope(trace.context());
      // Failures must show up as a false result and a trace line, not as an exception.
      EXPECT_NO_THROW(written = dumpMinlpFile(c.withDff ? &dff : nullptr, parameters));
    }
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(trace.text(), expand(c.trace));
    if (c.written) {
      // A single entry shows that the writer was created once, for version 2.
      EXPECT_EQ(writer.versions, std::vector<std::int32_t>{2});
      EXPECT_EQ(readFile(path), twoNodesBlob() + twoObjectivesBlob());
      // Removed so that the listing below expects the same two folders in every case.
      std::filesystem::remove(path);
    }
    // Nothing else was written, here or one folder up.
    std::vector<std::string> left;
    // Starts at the parent of the working folder and descends, so it also finds escaped files and
    // partial files left by a failed dump.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(folder.work()) / "..")) {
      left.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"sub", "work"}));
  }
}

// No writer is registered during either call, so the first message also shows that the model is
// checked before the writer.
TEST(DffDumpTest, WriteDffDumpNeedsAModelAndAWriter) {
  std::ostringstream out;
  try {
    writeDffDump(nullptr, out);
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_STREQ(error.what(), "No model given");
  }
  const LightDff dff = twoNodes();
  try {
    writeDffDump(&dff, out);
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_STREQ(error.what(), "No binary token writer is registered.");
  }
}

}  // namespace dff_dump_test
}  // namespace vorlan
