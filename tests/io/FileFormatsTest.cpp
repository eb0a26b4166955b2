// The choice of a format by file name, the refusals of load and save, the
// safe replacement of the saved file, and the round trip of a whole
// environment through files of every encoding, plain and gzip-compressed.
#include "io/FileFormats.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "io/DocumentTestSolver.h"
#include "io/FileTestSupport.h"
#include "io/ModelDocumentTestSupport.h"
#include "model/BFunctionData.h"
#include "model/BSolution.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/BPhase.h"

namespace vorlan {
namespace file_formats_test {

const std::string kUnsupported = " files are not supported anymore: please use Vorlan formalism for a better experience.";

// The data of a host function that returns an integer.
class IntFunctionData final : public BFunctionData {
public:
  ExprType returnType() const override { return ExprType::Int; }
  void validate() override {}
  std::unique_ptr<BExpressionData> clone() const override { return std::make_unique<IntFunctionData>(); }
};

// A closed model of every kind with decision values (the touched set), two
// phases (the second disabled) and parameters set.
EveryKindModel buildEnvironment(DocumentTestSolver& solver) {
  const EveryKindModel k = buildEveryKindModel(solver.model());
  solver.close();
  BSolution& solution = *solver.solution();
  solution.setIntChecked(k.boolDecision, 1);
  solution.setDoubleChecked(k.floatDecision, 0.25);
  solver.addPhase().params().setInt("timeLimit", 12);
  solver.addPhase().params().setBool("enabled", false);
  solver.parameters().setInt("timeLimit", 30);
  solver.parameters().setDouble("gapLimit", 0.1);
  return k;
}

// Lowers the process's file-size limit for a scope: a write past `bytes`
// fails with EFBIG, as a full disk fails with ENOSPC (the signal the kernel
// sends along is ignored meanwhile).
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit previous_{};
  sighandler_t previousHandler_;
};

TEST(FileFormatsTest, ExtensionIsTheTextAfterTheLastDot) {
  struct Case {
    std::string path, rest, extension;
  };
  const std::vector<Case> cases = {
      {"model.vnb", "model", "vnb"},       {"a.b/model", "a", "b/model"}, {"model", "model", ""},
      {"dir/model.vnb.gz", "dir/model.vnb", "gz"}, {"model.", "model", ""},    {".hidden", "", "hidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ExtensionSplit split = splitExtension(c.path);
    EXPECT_EQ(split.rest, c.rest);
    EXPECT_EQ(split.extension, c.extension);
  }
}

TEST(FileFormatsTest, FindMatchesExtensionsIgnoringCaseAndHidesAdvancedOnlyFormats) {
  struct Case {
    std::string extension;
    const char* found;          // display name; null: nothing
    const char* foundAdvanced;  // the same with advanced formats
  };
  const std::vector<Case> cases = {
      {"vnb", "Vorlan Binary Model", "Vorlan Binary Model"},
      {"VNB", "Vorlan Binary Model", "Vorlan Binary Model"},
      {"cvb", "Vorlan Binary Model", "Vorlan Binary Model"},
      {"Sol", "Vorlan Solution file", "Vorlan Solution file"},
      {"cvp", "Vorlan Program", "Vorlan Program"},
      {"cvm", "Vorlan Text Model", "Vorlan Text Model"},
      {"qps", "Quadratic Program", "Quadratic Program"},
      {"dot", nullptr, "DOT (Graphviz)"},
      {"gz", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"txt", nullptr, nullptr},
  };
  FileFormatRegistry registry;
  ASSERT_EQ(registry.formats().size(), 8u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    for (bool advanced : {false, true}) {
      registry.setAdvancedFormats(advanced);
      const FileFormat* format = registry.find(c.extension);
      const char* expected = advanced ? c.foundAdvanced : c.found;
      if (expected == nullptr) {
        EXPECT_EQ(format, nullptr);
      } else {
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->name, expected);
      }
    }
  }
}

// Every refusal comes before the file is touched: nothing is created.
TEST(FileFormatsTest, LoadAndSaveRefuseFormatsTheyCannotServe) {
  ScratchFolder folder;
  struct Case {
    std::string path;
    bool advanced;
    std::string loadError, saveError;
  };
  const auto notRecognized = [](const std::string& direction, const std::string& path) {
    return "The " + direction + " file format is not recognized for [" + path + "]";
  };
  std::vector<Case> cases;
  for (const std::string path : {"model.gz", "model", "a.b/model", "model.txt.gz"}) {
    cases.push_back({path, false, notRecognized("input", path), notRecognized("output", path)});
  }
  cases.push_back({"model.sol", false, notRecognized("input", "model.sol"), ""});
  // An LP file has a reader (here the file is missing) but no writer.
  cases.push_back({"model.lp", true, "Cannot open file [model.lp]", notRecognized("output", "model.lp")});
  cases.push_back({"model.mps", true, "Cannot open file [model.mps]", notRecognized("output", "model.mps")});
  cases.push_back({"model.lp", false, "LP" + kUnsupported, notRecognized("output", "model.lp")});
  cases.push_back({"model.mps", false, "MPS" + kUnsupported, notRecognized("output", "model.mps")});
  cases.push_back({"model.Qps.gz", false, "QPS" + kUnsupported, notRecognized("output", "model.Qps.gz")});
  cases.push_back({"model.cvm", false, "CVM" + kUnsupported, "CVM" + kUnsupported});
  cases.push_back({"model.CVM.gz", false, "CVM" + kUnsupported, "CVM" + kUnsupported});
  cases.push_back({"model.dot", false, notRecognized("input", "model.dot"), notRecognized("output", "model.dot")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileFormatRegistry registry;
    registry.setAdvancedFormats(c.advanced);
    DocumentTestSolver solver;
    const std::string path = folder.file(c.path);
    const auto shown = [&](const std::string& message) {
      // The messages show the path as given.
      std::string text = message;
      const std::size_t at = text.find(c.path + "]");
      if (at != std::string::npos) text.replace(at, c.path.size(), path);
      return "FileError: " + text;
    };
    EXPECT_EQ(failureOf([&] { registry.load(solver, path); }), shown(c.loadError));
    if (!c.saveError.empty()) {
      EXPECT_EQ(failureOf([&] { registry.save(solver, path); }), shown(c.saveError));
    }
  }
  EXPECT_TRUE(folder.entries().empty());
}

TEST(FileFormatsTest, SavingAModelWithAnExternalFunctionFailsWhateverThePath) {
  DocumentTestSolver solver;
  solver.model().addFunctionExpression(std::make_unique<IntFunctionData>());
  FileFormatRegistry registry;
  for (const char* path : {"model.vnb", "model.sol", "model.unknown", "model"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(failureOf([&] { registry.save(solver, path); }),
              "FileError: The output file format cannot handle external functions");
  }
}

TEST(FileFormatsTest, FilesThatCannotBeOpenedAreNamedAsGiven) {
  ScratchFolder folder;
  FileFormatRegistry registry;
  DocumentTestSolver solver;
  for (const std::string name : {"missing.vnb", "missing.vnb.gz", "no/folder/x.vnb", "no/folder/x.vnb.gz"}) {
    SCOPED_TRACE(name);
    const std::string path = folder.file(name);
    EXPECT_EQ(failureOf([&] { registry.load(solver, path); }), "FileError: Cannot open file [" + path + "]");
    if (name.rfind("no/", 0) == 0) {
      EXPECT_EQ(failureOf([&] { registry.save(solver, path); }), "FileError: Cannot open file [" + path + "]");
    }
  }
  EXPECT_TRUE(folder.entries().empty());
}

// The round trip of the whole environment through a file of every
// encoding, plain and compressed: the fresh solver holds the same model bit
// for bit, the same touched decision values, phases and parameters, and
// saves the same bytes again; a compressed file holds exactly the bytes of
// the plain one.
struct RoundTrip {
  Encoding encoding;
  bool gzip;
};

class FileRoundTripTest : public testing::TestWithParam<RoundTrip> {};

std::vector<RoundTrip> allRoundTrips() {
  std::vector<RoundTrip> trips;
  for (const Encoding& encoding : allEncodings()) {
    for (bool gzip : {false, true}) trips.push_back({encoding, gzip});
  }
  return trips;
}

INSTANTIATE_TEST_SUITE_P(Files, FileRoundTripTest, testing::ValuesIn(allRoundTrips()),
                         [](const testing::TestParamInfo<RoundTrip>& info) {
                           return std::string(info.param.encoding.name) + (info.param.gzip ? "_gzip" : "_plain");
                         });

TEST_P(FileRoundTripTest, EnvironmentLoadsIntoAFreshSolverAndSavesTheSameBytes) {
  const RoundTrip& trip = GetParam();
  ScratchFolder folder;
  const std::string extension = trip.encoding.version == 0 ? "cvm" : "vnb";
  const std::string name = "env." + extension;
  const std::string path = folder.file(name + (trip.gzip ? ".gz" : ""));
  FileFormatRegistry registry;
  registry.setAdvancedFormats(trip.encoding.version == 0);

  DocumentTestSolver original;
  const EveryKindModel k = buildEnvironment(original);
  if (trip.encoding.version != 0) original.parameters().setInt("cvbVersion", trip.encoding.version);
  registry.save(original, path);

  DocumentTestSolver loaded;
  registry.load(loaded, path);
  expectSameModel(original.model(), loaded.model());
  ASSERT_NE(loaded.solution(), nullptr);
  for (std::uint32_t e : original.model().decisions()) {
    SCOPED_TRACE("decision " + std::to_string(e));
    EXPECT_EQ(loaded.solution()->isAssigned(e), original.solution()->isAssigned(e));
  }
  EXPECT_EQ(loaded.solution()->intValue(k.boolDecision), 1);
  EXPECT_EQ(bitsOf(loaded.solution()->doubleValue(k.floatDecision)), bitsOf(0.25));
  ASSERT_EQ(loaded.nbPhases(), 2);
  EXPECT_EQ(loaded.phase(0).params().timeLimit(), 12);
  EXPECT_TRUE(loaded.phase(0).params().enabled());
  EXPECT_FALSE(loaded.phase(1).params().enabled());
  EXPECT_EQ(loaded.parameters().getInt("timeLimit"), 30);
  EXPECT_EQ(bitsOf(loaded.parameters().getDouble("gapLimit")), bitsOf(0.1));

  // The version is a setting of the saving solver, not of the document.
  if (trip.encoding.version != 0) loaded.parameters().setInt("cvbVersion", trip.encoding.version);
  const std::string again = folder.file("again." + extension + (trip.gzip ? ".gz" : ""));
  registry.save(loaded, again);
  EXPECT_EQ(readBytes(again), readBytes(path));

  if (trip.gzip) {
    const std::string plain = folder.file(name);
    registry.save(original, plain);
    EXPECT_EQ(inflateGzip(readBytes(path)), readBytes(plain));
  }
}

// A file named .gz whose content is not compressed loads as it is.
TEST(FileFormatsTest, AnUncompressedFileNamedGzLoads) {
  ScratchFolder folder;
  FileFormatRegistry registry;
  DocumentTestSolver original;
  buildEveryKindModel(original.model());
  registry.save(original, folder.file("env.vnb"));
  std::filesystem::rename(folder.file("env.vnb"), folder.file("env.vnb.gz"));
  DocumentTestSolver loaded;
  registry.load(loaded, folder.file("env.vnb.gz"));
  expectSameModel(original.model(), loaded.model());
}

// A compressed environment that was cut (by 1 to 20 bytes: the trailer's
// length and CRC, then the end of the data) or had one byte changed (in the
// header fields zlib checks, in the data, in the trailer) is refused with
// one message, and the solver receives nothing of it.
TEST(FileFormatsTest, ATruncatedOrCorruptCompressedFileLoadsNothing) {
  ScratchFolder folder;
  FileFormatRegistry registry;
  DocumentTestSolver original;
  buildEnvironment(original);
  const std::string sound = folder.file("sound.vnb.gz");
  registry.save(original, sound);
  const std::string bytes = readBytes(sound);
  ASSERT_GT(bytes.size(), 60u);
  {
    DocumentTestSolver loaded;
    registry.load(loaded, sound);
    expectSameModel(original.model(), loaded.model());
  }

  struct Case {
    std::string name;
    std::string file;
  };
  std::vector<Case> cases;
  for (std::size_t cut = 1; cut <= 20; ++cut) {
    cases.push_back({"cut by " + std::to_string(cut), bytes.substr(0, bytes.size() - cut)});
  }
  const auto flip = [&](const std::string& where, std::size_t at) {
    std::string file = bytes;
    file[at] = static_cast<char>(file[at] ^ 0xff);
    cases.push_back({where + " byte " + std::to_string(at) + " changed", file});
  };
  flip("header", 2);  // the compression method
  flip("header", 3);  // the flags
  for (const std::size_t at : {std::size_t{10}, std::size_t{11}, bytes.size() / 2, bytes.size() - 12}) flip("data", at);
  for (std::size_t at = bytes.size() - 8; at < bytes.size(); ++at) flip("trailer", at);

  const std::string path = folder.file("env.vnb.gz");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(path, c.file);
    DocumentTestSolver loaded;
    EXPECT_EQ(failureOf([&] { registry.load(loaded, path); }),
              "FileError: The compressed file [" + path + "] is truncated or corrupt.");
    EXPECT_EQ(loaded.model().expressionCount(), 0u);
    EXPECT_EQ(loaded.nbPhases(), 0);
    EXPECT_EQ(loaded.parameters().getInt("timeLimit"), DocumentTestSolver().parameters().getInt("timeLimit"));
  }
}

// A failed save leaves the previous file as it was and no temporary file
// behind: when the disk refuses a write (plain and compressed), and when
// the writer itself fails.
TEST(FileFormatsTest, AFailedSaveKeepsThePreviousFileAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::string file;
    bool openModel;  // the solution file needs a closed model
    rlim_t limit;    // 0: none
    std::string message;
  };
  const std::vector<Case> cases = {
      {"disk full, plain", "env.vnb", false, 64, "Error while writing file [@]: File too large"},
      {"disk full, gzip", "env.vnb.gz", false, 16, "Error while writing file [@]: File too large"},
      {"writer fails", "env.sol", true, 0, "The solution is not available before the model is closed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const std::string path = folder.file(c.file);
    const std::string previous = "previous content that must survive";
    writeBytes(path, previous);
    DocumentTestSolver solver;
    buildEnvironment(solver);
    DocumentTestSolver open;
    buildEveryKindModel(open.model());
    FileFormatRegistry registry;
    std::string failure;
    {
      std::unique_ptr<FileSizeLimit> limit;
      if (c.limit != 0) limit = std::make_unique<FileSizeLimit>(c.limit);
      failure = failureOf([&] { registry.save(c.openModel ? open : solver, path); });
    }
    std::string expected = c.message;
    if (const std::size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, path);
    EXPECT_EQ(failure, "FileError: " + expected);
    EXPECT_EQ(readBytes(path), previous);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{c.file});
  }
}

TEST(FileFormatsTest, AFolderInTheWayIsNotReplaced) {
  ScratchFolder folder;
  const std::string path = folder.file("env.vnb");
  std::filesystem::create_directories(path + "/inside");
  DocumentTestSolver solver;
  buildEveryKindModel(solver.model());
  FileFormatRegistry registry;
  EXPECT_EQ(failureOf([&] { registry.save(solver, path); }),
            "FileError: Cannot replace file [" + path + "]: Is a directory");
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"env.vnb"});
  EXPECT_TRUE(std::filesystem::is_directory(path + "/inside"));
}

// Replacing a file keeps its permissions, and saving through a symbolic
// link replaces the file it names, not the link.
TEST(FileFormatsTest, ReplacingKeepsPermissionsAndFollowsLinks) {
  ScratchFolder folder;
  const std::string target = folder.file("real.vnb");
  const std::string link = folder.file("link.vnb");
  writeBytes(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  std::filesystem::create_symlink(target, link);
  DocumentTestSolver solver;
  buildEveryKindModel(solver.model());
  FileFormatRegistry registry;
  registry.save(solver, link);

  EXPECT_TRUE(std::filesystem::is_symlink(link));
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(readBytes(target).substr(0, 7), "<CVB02>");
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"link.vnb", "real.vnb"}));
}

// The solution file is a saved format without a reader.
TEST(FileFormatsTest, TheSolutionFileIsWrittenAsText) {
  ScratchFolder folder;
  DocumentTestSolver solver;
  buildEnvironment(solver);
  FileFormatRegistry registry;
  registry.save(solver, folder.file("best.sol"));
  EXPECT_EQ(readBytes(folder.file("best.sol")).substr(0, 7), "status\n");
}

}  // namespace
}  // namespace vorlan
