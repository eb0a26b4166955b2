// The environment document in every encoding: which sections it holds, the
// "info" map (no command line unless asked), a round trip of model, phases,
// parameters and solution into a fresh solver that saves the same bytes
// again, the reader's tolerance of unknown sections, its required first
// section, and the four stream entry points.
#include "io/EnvironmentDocument.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/ConfigFile.h"
#include "io/DocumentTestSolver.h"
#include "io/ModelDocumentTestSupport.h"
#include "io/ModelSection.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "solver/attributes/BGlobalAttributes.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/BPhase.h"

namespace vorlan {
namespace environment_document_test {

const EnvironmentInfo kFixedInfo{"15.0.20261008-Linux64", 0x000906EA, ""};

// The names of the top-level properties of a document.
std::vector<std::string> sectionsOf(const Encoding& encoding, const std::string& bytes) {
  std::vector<std::string> names;
  readDocument(encoding, bytes, [&](CVMReader& r) {
    r.readMapBegin();
    while (!r.isMapEnd()) {
      names.push_back(r.readProperty());
      r.skip();
    }
    r.readMapEnd();
  });
  return names;
}

std::string save(const Encoding& encoding, BSolver& solver, const EnvironmentInfo& info = kFixedInfo) {
  return writeDocument(encoding, [&](CVMWriter& w) { writeEnvironmentDocument(w, solver, info); });
}

void load(const Encoding& encoding, const std::string& bytes, BSolver& solver) {
  readDocument(encoding, bytes, [&](CVMReader& r) { readEnvironmentDocument(r, solver); });
}

// A closed model of every kind with decision values, two phases (the second
// disabled) and two parameters set.
EveryKindModel buildEnvironment(DocumentTestSolver& solver) {
  const EveryKindModel k = buildEveryKindModel(solver.model());
  solver.close();
  BSolution& solution = *solver.solution();
  solution.setIntChecked(k.boolDecision, 1);
  solution.setIntChecked(k.intDecision, 7);
  solution.setDoubleChecked(k.floatDecision, 0.25);
  solver.addPhase().params().setInt("timeLimit", 12);
  solver.addPhase().params().setBool("enabled", false);
  solver.parameters().setInt("timeLimit", 30);
  solver.parameters().setInt("seed", 5);
  return k;
}

class EnvironmentDocumentTest : public testing::TestWithParam<Encoding> {};

INSTANTIATE_TEST_SUITE_P(Encodings, EnvironmentDocumentTest, testing::ValuesIn(allEncodings()), encodingName);

TEST_P(EnvironmentDocumentTest, OpenModelGivesOnlyTheModelSections) {
  DocumentTestSolver solver;
  buildEveryKindModel(solver.model());
  EXPECT_EQ(sectionsOf(GetParam(), save(GetParam(), solver)),
            (std::vector<std::string>{"info", "expressions", "operands", "constraints", "objectives", "names"}));
}

TEST_P(EnvironmentDocumentTest, ClosedModelAddsPhasesParametersUnlessLeftOutAndSolution) {
  DocumentTestSolver solver;
  buildEnvironment(solver);
  const std::vector<std::string> model = {"info", "expressions", "operands", "constraints", "objectives", "names"};
  std::vector<std::string> all = model;
  all.insert(all.end(), {"phases", "parameters", "solution"});
  EXPECT_EQ(sectionsOf(GetParam(), save(GetParam(), solver)), all);

  solver.parameters().setBool("dumpParameters", false);
  std::vector<std::string> withoutParameters = model;
  withoutParameters.insert(withoutParameters.end(), {"phases", "solution"});
  EXPECT_EQ(sectionsOf(GetParam(), save(GetParam(), solver)), withoutParameters);
}

TEST_P(EnvironmentDocumentTest, EnvironmentRoundTripsIntoAFreshSolverAndSavesTheSameBytes) {
  DocumentTestSolver original;
  const EveryKindModel k = buildEnvironment(original);
  const std::string bytes = save(GetParam(), original);

  DocumentTestSolver loaded;
  load(GetParam(), bytes, loaded);
  ASSERT_TRUE(loaded.model().closed());  // the solution section closed it
  expectSameModel(original.model(), loaded.model());
  ASSERT_NE(loaded.solution(), nullptr);
  EXPECT_EQ(loaded.solution()->intValue(k.boolDecision), 1);
  EXPECT_EQ(loaded.solution()->intValue(k.intDecision), 7);
  EXPECT_EQ(bitsOf(loaded.solution()->doubleValue(k.floatDecision)), bitsOf(0.25));
  ASSERT_EQ(loaded.nbPhases(), 2);
  EXPECT_EQ(loaded.phase(0).params().timeLimit(), 12);
  EXPECT_FALSE(loaded.phase(1).params().enabled());
  EXPECT_EQ(loaded.parameters().getInt("timeLimit"), 30);
  EXPECT_EQ(loaded.parameters().getInt("seed"), 5);

  EXPECT_EQ(save(GetParam(), loaded), bytes);
}

// A bound proven for the saved solution travels in the file and comes back
// with the decision values: a saved and reloaded solve keeps its bounds
// (and so its status), tighter than what the loaded solver's own close
// proves.
TEST_P(EnvironmentDocumentTest, LoadKeepsTheBoundsProvenForTheSavedSolution) {
  DocumentTestSolver original;
  const EveryKindModel k = buildEnvironment(original);
  BSolution& solved = *original.solution();
  ASSERT_FALSE(solved.dualBounds().isIntObjective(0));
  BDualBounds proven = solved.dualBounds();
  proven.setDouble(0, 3.5);  // the objective is maximized: a proven upper bound
  solved.setDualBounds(proven);
  ASSERT_EQ(solved.dualBounds().getDouble(0), 3.5);
  const std::string bytes = save(GetParam(), original);

  DocumentTestSolver fresh;
  buildEveryKindModel(fresh.model());
  fresh.close();
  ASSERT_NE(fresh.solution()->dualBounds().getDouble(0), 3.5);  // the close alone proves less

  DocumentTestSolver loaded;
  load(GetParam(), bytes, loaded);
  ASSERT_NE(loaded.solution(), nullptr);
  EXPECT_EQ(loaded.solution()->intValue(k.boolDecision), 1);
  EXPECT_EQ(loaded.solution()->intValue(k.intDecision), 7);
  EXPECT_EQ(bitsOf(loaded.solution()->doubleValue(k.floatDecision)), bitsOf(0.25));
  EXPECT_EQ(bitsOf(loaded.solution()->dualBounds().getDouble(0)), bitsOf(3.5));
  EXPECT_EQ(loaded.solution()->dualBounds().infeasibility(), solved.dualBounds().infeasibility());
  // Saved again, the file is the same.
  EXPECT_EQ(save(GetParam(), loaded), bytes);
}

TEST_P(EnvironmentDocumentTest, ReaderIgnoresInfoAndSkipsUnknownSections) {
  DocumentTestSolver original;
  buildEveryKindModel(original.model());
  const std::string bytes = writeDocument(GetParam(), [&](CVMWriter& w) {
    const BModel& m = original.model();
    w.beginMap();
    writePropertyName(w, "info");
    w.beginMap();
    writePropertyName(w, "version");
    w.writeLongLong(99);  // not even a text: the reader never looks
    writePropertyName(w, "extra");
    w.beginMap();
    w.writeNil();
    w.endMap();
    w.endMap();
    writePropertyName(w, "expressions");
    writeExpressions(w, m);
    writePropertyName(w, "future");
    w.beginMap();
    writePropertyName(w, "nested");
    w.writeString("value");
    w.endMap();
    writePropertyName(w, "operands");
    writeOperands(w, m);
    writePropertyName(w, "names");
    writeNames(w, m);
    writePropertyName(w, "objectives");
    writeObjectives(w, m);
    writePropertyName(w, "constraints");
    writeConstraints(w, m);
    writePropertyName(w, "count");
    w.writeInt(3);
    w.endMap();
  });
  DocumentTestSolver loaded;
  load(GetParam(), bytes, loaded);
  expectSameModel(original.model(), loaded.model());
  EXPECT_FALSE(loaded.model().closed());
}

TEST_P(EnvironmentDocumentTest, ExpressionsMustFollowInfo) {
  DocumentTestSolver original;
  buildEveryKindModel(original.model());
  const std::string bytes = writeDocument(GetParam(), [&](CVMWriter& w) {
    w.beginMap();
    writePropertyName(w, "names");
    writeNames(w, original.model());
    w.endMap();
  });
  DocumentTestSolver loaded;
  const std::string expected =
      GetParam().version == 0 ? "At line 3: unexpected property 'names', expecting 'expressions'"
                              : "Unexpected property. Expected property 'expressions'. Property found 'names'";
  EXPECT_EQ(errorOf<FileError>([&] { load(GetParam(), bytes, loaded); }), expected);
}

// The entry points take their version from the parameter "cvbVersion" (the
// text form has its own header line) and read back what they wrote.
TEST_P(EnvironmentDocumentTest, EntryPointsSaveAndLoadThroughStreams) {
  DocumentTestSolver original;
  buildEnvironment(original);
  std::ostringstream out;
  std::string header;
  if (GetParam().version == 0) {
    saveEnvironmentText(out, original);
    header = "<CVM01>\n";
  } else {
    original.parameters().setInt("cvbVersion", GetParam().version);
    saveEnvironmentBinary(out, original);
    header = "<CVB0" + std::to_string(GetParam().version) + ">";
  }
  ASSERT_TRUE(out.good());
  EXPECT_EQ(out.str().substr(0, header.size()), header);

  DocumentTestSolver loaded;
  std::istringstream in(out.str());
  if (GetParam().version == 0) {
    loadEnvironmentText(in, loaded);
  } else {
    loadEnvironmentBinary(in, loaded);
  }
  expectSameModel(original.model(), loaded.model());
  EXPECT_EQ(loaded.nbPhases(), 2);
}

// Every prefix of a document ends in a FileError (a text document may lose
// its last line end unnoticed).
TEST_P(EnvironmentDocumentTest, EveryTruncationFailsWithAFileError) {
  DocumentTestSolver original;
  buildEnvironment(original);
  const std::string bytes = save(GetParam(), original);
  std::size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == '\n') --end;
  for (std::size_t length = 0; length < end; ++length) {
    DocumentTestSolver loaded;
    const std::string message =
        errorOf<FileError>([&] { load(GetParam(), bytes.substr(0, length), loaded); });
    ASSERT_EQ(message.find("(no exception)"), std::string::npos) << "prefix of " << length << " bytes";
    ASSERT_EQ(message.find("(other exception)"), std::string::npos) << "prefix of " << length << ": " << message;
  }
}

// A changed byte anywhere either still loads or fails with the error of the
// layer that refused it; never anything worse.
TEST_P(EnvironmentDocumentTest, ChangedBytesFailOnlyWithDocumentErrors) {
  DocumentTestSolver original;
  buildEnvironment(original);
  const std::string bytes = save(GetParam(), original);
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    for (unsigned char mask : {0x01, 0xFF}) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ mask);
      DocumentTestSolver loaded;
      try {
        load(GetParam(), changed, loaded);
      } catch (const FileError&) {
      } catch (const BuilderError&) {
      } catch (const ApiError&) {
      } catch (const std::exception& e) {
        ADD_FAILURE() << "byte " << at << " ^ " << int{mask} << ": " << e.what();
      }
    }
  }
}

TEST(EnvironmentInfoTest, InfoHoldsTheVersionAndProcessorAndNoCommandLineUnlessAsked) {
  DocumentTestSolver solver;
  const EnvironmentInfo info = processEnvironmentInfo(solver.parameters());
  EXPECT_EQ(info.version, BGlobalAttributes::versionText());
  EXPECT_EQ(info.commandLine, "");

  solver.parameters().setBool("dumpCommandLine", true);
  const std::string argv0 = testing::internal::GetArgvs().at(0);
  const EnvironmentInfo asked = processEnvironmentInfo(solver.parameters());
  EXPECT_EQ(asked.commandLine.substr(0, argv0.size()), argv0);
  EXPECT_EQ(asked.cpuid, info.cpuid);
}

TEST(EnvironmentInfoTest, InfoMapIsWrittenInOrderWithTheGivenFacts) {
  const Encoding encoding{"v1", 1};
  const EnvironmentInfo info{"1.2.20260101-Linux64", 0xFFFFFFFFu, "prog --key=secret"};
  const std::string bytes = writeDocument(encoding, [&](CVMWriter& w) { writeEnvironmentInfo(w, info); });
  readDocument(encoding, bytes, [&](CVMReader& r) {
    r.readMapBegin();
    r.readProperty("version");
    EXPECT_EQ(r.readString(), info.version);
    r.readProperty("cpuid");
    EXPECT_EQ(r.readLongLong(), 0xFFFFFFFFLL);  // unsigned, not sign-extended
    r.readProperty("commandLine");
    EXPECT_EQ(r.readString(), info.commandLine);
    r.readMapEnd();
  });
}

TEST(EnvironmentInfoTest, SavedDocumentsHoldTheCommandLineOnlyWhenAsked) {
  DocumentTestSolver solver;
  buildEveryKindModel(solver.model());
  const std::string argv0 = testing::internal::GetArgvs().at(0);
  std::ostringstream byDefault;
  saveEnvironmentBinary(byDefault, solver);
  EXPECT_EQ(byDefault.str().find(argv0), std::string::npos);

  solver.parameters().setBool("dumpCommandLine", true);
  std::ostringstream asked;
  saveEnvironmentBinary(asked, solver);
  EXPECT_NE(asked.str().find(argv0), std::string::npos);
}

}  // namespace
}  // namespace vorlan
