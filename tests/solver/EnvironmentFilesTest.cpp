#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/EnvironmentFiles.h"
#include "solver/SolveTestSupport.h"

namespace vorlan {
namespace environment_files_test {

// One call of an installed operation, as the operation saw it.
struct Call {
  std::string operation;
  std::string path;
  bool advancedFormats;
  TraceContext* context;
  VnState state;
};

// Installs operations that journal their calls and throw `failure` when
// it is not empty.
struct JournalingFiles {
  std::vector<Call> calls;
  std::string failure;
  ScopedEnvironmentFiles scope{operation("save"), operation("load")};

  EnvironmentFileOperation operation(std::string name) {
    return [this, name](BSolver& solver, const std::string& path, bool advanced) {
      calls.push_back({name, path, advanced, currentTraceContext(), solver.state()});
      if (!failure.empty()) throw FileError(failure);
    };
  }
};

TEST(EnvironmentFilesTest, WithoutRegisteredFormatsSaveAndLoadRefuse) {
  BCorvane solver;
  EXPECT_THROW(
      {
        try {
          solver.saveEnvironment("model.vnb");
        } catch (const FileError& e) {
          EXPECT_STREQ(e.what(), "Saving an environment is not available: no file format is registered.");
          throw;
        }
      },
      FileError);
  EXPECT_THROW(
      {
        try {
          solver.loadEnvironment("model.vnb");
        } catch (const FileError& e) {
          EXPECT_STREQ(e.what(), "Loading an environment is not available: no file format is registered.");
          throw;
        }
      },
      FileError);
}

// Both operations get the path as given and "useAdvancedFormats", run with
// the solver's trace context installed, and the caller's context comes
// back afterwards, also when the operation throws.
TEST(EnvironmentFilesTest, SolverOperationsPassPathAndAdvancedFlagUnderTheSolversTraceContext) {
  struct Case {
    const char* name;
    bool advanced;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"plain", false, ""},
      {"advanced formats", true, ""},
      {"failing", false, "Cannot open file [dir/a.cvm]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalingFiles files;
    files.failure = c.failure;
    BCorvane solver;
    solver.parameters().setBool("useAdvancedFormats", c.advanced);
    TraceContext outer;
    ScopedTraceContext scope(&outer);
    for (const char* operation : {"save", "load"}) {
      std::string message;
      try {
        if (std::string(operation) == "save") {
          solver.saveEnvironment("dir/a.cvm");
        } else {
          solver.loadEnvironment("dir/a.cvm");
        }
      } catch (const FileError& e) {
        message = e.what();
      }
      EXPECT_EQ(message, c.failure);
      EXPECT_EQ(currentTraceContext(), &outer);
    }
    ASSERT_EQ(files.calls.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(files.calls[i].operation, i == 0 ? "save" : "load");
      EXPECT_EQ(files.calls[i].path, "dir/a.cvm");
      EXPECT_EQ(files.calls[i].advancedFormats, c.advanced);
      EXPECT_EQ(files.calls[i].context, &solver.traceContext());
    }
  }
}

// A solve saves to "dumpFile" when it was set to a file name, while
// Running and before any task runs; an explicitly empty name saves nothing.
TEST(EnvironmentFilesTest, SolveSavesToTheDumpFileFirst) {
  struct Case {
    const char* name;
    std::string dumpFile;
    std::size_t saves;
  };
  const std::vector<Case> cases = {
      {"a file name", "out/model.vnb.gz", 1},
      {"explicitly empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalingFiles files;
    BCorvane solver;
    solver.parameters().setInt("verbosity", 0);
    BModel& m = solver.model();
    const std::uint32_t x = m.createExpression(op::kBool);
    m.addObjective(x, ObjectiveDirection::Maximize);
    solvetest::closeWithoutPresolve(solver);
    solver.parameters().setString("dumpFile", c.dumpFile);
    solver.solve();
    ASSERT_EQ(files.calls.size(), c.saves);
    if (c.saves == 0) continue;
    EXPECT_EQ(files.calls[0].operation, "save");
    EXPECT_EQ(files.calls[0].path, c.dumpFile);
    EXPECT_EQ(files.calls[0].state, VnState::Running);
  }
}

}  // namespace
}  // namespace vorlan
