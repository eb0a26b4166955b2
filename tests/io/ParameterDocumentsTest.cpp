/*
 * Checks how solver phases, parameters, objective thresholds, attribute lists and callback counts
 * go into a document and come back. Most tests fill a source, have the writer turn it into a byte
 * string, look at the property paths in those bytes, then read them into a separate target and
 * compare. Where the writer would not produce the input wanted, such as values of a wrong kind or
 * too many phases, the test builds the document by hand. The document tests run once per encoding,
 * so an expectation has to hold for each encoding or branch on it, as the missing category case
 * does.
 */
#include "io/ParameterDocuments.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/CVMReader.h"
#include "core/CVMWriter.h"
#include "io/DocumentTestSolver.h"
#include "io/ModelDocumentTestSupport.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "solver/attributes/BMapAttributes.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/BPhase.h"
#include "solver/BSolver.h"

namespace vorlan {
namespace parameter_documents_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kIntMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int64_t>::max();

// Every property of a document's top-level map, and of its nested maps as
// "outer/inner" (a bare map's under its parent's prefix), in order.
std::vector<std::string> propertyPaths(CVMReader& r, const std::string& prefix = "") {
  // Repeated names are kept, because a document with several phases gives the same path once per
  // phase and the tests compare the full sequence.
  std::vector<std::string> paths;
  // The reader must stand at the start of a map here, which is why the recursive calls below are
  // made only after isMapBegin has returned true.
  r.readMapBegin();
  while (!r.isMapEnd()) {
    if (r.isMapBegin()) {  // a bare map: its properties under the same prefix
      for (const std::string& inner : propertyPaths(r, prefix)) paths.push_back(inner);
      continue;
    }
    if (!r.isProperty()) {
      // A bare value has no name, so it is passed over without a path. The thresholds inside
      // "objectiveBounds" are such values, so that property shows up with nothing beneath it.
      r.skip();
      continue;
    }
    const std::string name = r.readProperty();
    paths.push_back(prefix + name);
    if (r.isMapBegin()) {
      // The outer path was pushed first, so a parent precedes its children: "advancedParams", then
      // "advancedParams/preprocessingEnabled".
      for (const std::string& inner : propertyPaths(r, prefix + name + "/")) paths.push_back(inner);
    } else {
      r.skip();
    }
  }
  r.readMapEnd();
  return paths;
}

// Fixture parameterized by encoding. GetParam() reaches both write and read, so bytes are read
// back in the encoding they were written in. GoogleTest builds a new fixture for each test and
// encoding, so the two solvers start fresh, but loops over cases inside one test share them.
class ParameterDocumentsTest : public testing::TestWithParam<Encoding> {
protected:
  std::string write(const std::function<void(CVMWriter&)>& f) const { return writeDocument(GetParam(), f); }
  void read(const std::string& bytes, const std::function<void(CVMReader&)>& f) const {
    readDocument(GetParam(), bytes, f);
  }
  std::vector<std::string> paths(const std::string& bytes) const {
    std::vector<std::string> result;
    // The callback returns nothing, so the paths leave it through the captured local.
    read(bytes, [&](CVMReader& r) { result = propertyPaths(r); });
    return result;
  }
  // A document {"parameters": <what f writes>} read by readParameters.
  void readParametersWritten(const std::function<void(CVMWriter&)>& f, BSolver& solver) const {
    read(write(f), [&](CVMReader& r) { readParameters(r, solver); });
  }

  // An integer objective (maximized) and a double one (minimized), open.
  void addObjectives(BModel& m) {
    const std::uint32_t x = m.createExpression(op::kInt);
    m.addOperand(x, m.intConstant(0));
    m.addOperand(x, m.intConstant(9));
    const std::uint32_t y = m.createExpression(op::kFloat);
    m.addOperand(y, m.intConstant(0));
    m.addOperand(y, m.intConstant(9));
    // The order of these two calls fixes the indices the tests use: 0 is the integer objective, 1
    // the double one.
    m.addObjective(x, ObjectiveDirection::Maximize);
    m.addObjective(y, ObjectiveDirection::Minimize);
  }

  DocumentTestSolver source_;
  DocumentTestSolver target_;
};

// Three phases cover the cases: one with a time limit, one disabled after its time limit was set,
// and one with two other attributes set.
TEST_P(ParameterDocumentsTest, PhasesRoundTripAndADisabledPhaseHoldsOnlyItsFlag) {
  addObjectives(source_.model());
  addObjectives(target_.model());
  source_.addPhase().params().setInt("timeLimit", 10);
  BPhaseParameters& disabled = source_.addPhase().params();
  disabled.setInt("timeLimit", 20);
  disabled.setBool("enabled", false);
  BPhaseParameters& third = source_.addPhase().params();
  third.setLlong("iterationLimit", 5000);
  third.setInt("optimizedObjective", 0);
  const std::string bytes = write([&](CVMWriter& w) { writePhases(w, source_); });

  // Four paths, then one, then four. An enabled phase writes its four properties even when they
  // were not set: the first phase set timeLimit alone, yet iterationLimit and optimizedObjective
  // appear too.
  EXPECT_THAT(paths(bytes), testing::ElementsAre("isEnabled", "timeLimit", "iterationLimit", "optimizedObjective",
                                                 "isEnabled", "isEnabled", "timeLimit", "iterationLimit",
                                                 "optimizedObjective"));
  // The target already has one phase. Reading fills it in place and adds two more, which gives a
  // count of 3 rather than 4, and 10 replaces 99.
  target_.addPhase().params().setInt("timeLimit", 99);
  read(bytes, [&](CVMReader& r) { readPhases(r, target_); });
  ASSERT_EQ(target_.nbPhases(), 3);
  EXPECT_EQ(target_.phase(0).params().timeLimit(), 10);
  EXPECT_FALSE(target_.phase(1).params().enabled());
  EXPECT_EQ(target_.phase(1).params().timeLimit(), 2147483647);  // not carried by a disabled phase
  EXPECT_TRUE(target_.phase(2).params().enabled());
  EXPECT_EQ(target_.phase(2).params().iterationLimit(), 5000);
  EXPECT_EQ(target_.phase(2).params().optimizedObjective(), 0);
  // The first phase never set this attribute. It comes back as 1, the index of the last of the two
  // objectives.
  EXPECT_EQ(target_.phase(0).params().optimizedObjective(), 1);
}

TEST_P(ParameterDocumentsTest, ReadingADisabledPhaseLeavesItsOtherAttributes) {
  // The value is set beforehand, so that a read which reset the phase, rather than just clearing
  // its flag, would lose the 7.
  target_.addPhase().params().setInt("timeLimit", 7);
  const std::string bytes = write([](CVMWriter& w) {
    w.beginMap();
    w.beginMap();
    writePropertyName(w, "isEnabled");
    w.writeBool(false);
    // Once the flag is false, the rest of the phase's map is skipped, even a name that no phase
    // has. In a phase that is not disabled such a name ends the read, as
    // ValuesTheAttributesRefuseEndTheRead shows with gapLimit.
    writePropertyName(w, "unknown");
    w.writeString("skipped");
    w.endMap();
    w.endMap();
  });
  read(bytes, [&](CVMReader& r) { readPhases(r, target_); });
  EXPECT_FALSE(target_.phase(0).params().enabled());
  EXPECT_EQ(target_.phase(0).params().timeLimit(), 7);
}

TEST_P(ParameterDocumentsTest, ReaderRefusesMorePhasesThanASolverTakes) {
  const std::string bytes = write([](CVMWriter& w) {
    w.beginMap();
    // The bound is inclusive, so the document holds one phase too many: 20001 maps for a limit of
    // 20000. Empty maps are enough, since each counts as a phase.
    for (std::int32_t i = 0; i <= BSolver::kMaxPhases; ++i) {
      w.beginMap();
      w.endMap();
    }
    w.endMap();
  });
  EXPECT_EQ(failureOf([&] { read(bytes, [&](CVMReader& r) { readPhases(r, target_); }); }),
            "FileError: The document holds more than 20000 phases.");
  // The failure comes at the surplus phase, and those read before it stay in the solver. A failed
  // read is not rolled back.
  EXPECT_EQ(target_.nbPhases(), BSolver::kMaxPhases);
}

// What decides whether a parameter is written is that it was set, not that its value differs from
// the default.
TEST_P(ParameterDocumentsTest, ParametersSetExplicitlyRoundTripAndOthersAreNotWritten) {
  BParameters& p = source_.parameters();
  p.setInt("seed", 0);  // its default, but set
  p.setDouble("gapLimit", 0.1);
  // Setting the log file opens it: a temporary one, not one in the
  // working folder.
  const std::string logFile = ::testing::TempDir() + "ParameterDocumentsTest_solve.log";
  p.setString("logFile", logFile);
  // Too large for 32 bits, so a reader or writer that narrowed the value would be caught.
  p.setLlong("iterationLimit", 1234567890123);
  p.setBool("preprocessingEnabled", false);
  p.setIntArray("movePathWeights", {3, 1, 2});
  p.setString("dumpFile", "next.cvb");
  p.setInt("cvbVersion", 3);
  const std::string bytes = write([&](CVMWriter& w) { writeParameters(w, source_); });

  // The order is the writer's, not that of the calls above: iterationLimit was set after gapLimit
  // but comes before it. The log file, dump file and format version were set too and are absent.
  EXPECT_THAT(paths(bytes), testing::ElementsAre("seed", "iterationLimit", "gapLimit", "objectiveBounds",
                                                 "advancedParams", "advancedParams/preprocessingEnabled",
                                                 "advancedParams/movePathWeights"));
  // A different value in the target proves that the 0 in the document is really applied. Without
  // it, a skipped seed would still read as 0.
  target_.parameters().setInt("seed", 5);
  read(bytes, [&](CVMReader& r) { readParameters(r, target_); });
  const BParameters& q = target_.parameters();
  EXPECT_EQ(q.getInt("seed"), 0);
  EXPECT_EQ(q.getDouble("gapLimit"), 0.1);
  EXPECT_EQ(q.getLlong("iterationLimit"), 1234567890123);
  EXPECT_FALSE(q.getBool("preprocessingEnabled"));
  EXPECT_EQ(q.getIntArray("movePathWeights"), (std::vector<std::int32_t>{3, 1, 2}));
  EXPECT_FALSE(q.isSet("timeLimit"));
  EXPECT_FALSE(q.isSet("logFile"));
}

// Every parameter a document never carries: set in the source, the writer
// leaves it out; given anyway in a hand-made document, at the top level and
// among the advanced parameters, the reader skips it.
TEST_P(ParameterDocumentsTest, ParametersLeftOutAreNeitherWrittenNorRead) {
  const std::vector<std::string> leftOut = {"dumpFile",        "dumpKernelFile", "dumpMinlpFile",
                                            "dumpRoutingFile", "dumpFloatsRepairLpFile", "logFile",
                                            "cvbVersion",      "dumpCommandLine"};
  // The kind written follows the parameter's own type. A value of a wrong kind could be skipped
  // for that reason alone, and the test would then pass without proving that the name is left out.
  const auto writeValue = [this](CVMWriter& w, const std::string& name) {
    writePropertyName(w, name);
    switch (source_.parameters().getType(name)) {
      case AttributeType::String:
        w.writeString("/tmp/chosen-by-the-document");
        break;
      case AttributeType::Bool:
        w.writeBool(true);
        break;
      default:
        w.writeLong(3);
    }
  };
  BParameters& p = source_.parameters();
  for (const std::string& name : leftOut) {
    switch (p.getType(name)) {
      case AttributeType::String:
        p.setString(name, "/tmp/" + name);
        break;
      case AttributeType::Bool:
        p.setBool(name, true);
        break;
      default:
        p.setInt(name, 3);
    }
  }
  const std::vector<std::string> written = paths(write([&](CVMWriter& w) { writeParameters(w, source_); }));
  // Both properties are written even when they have nothing to carry, so this is the smallest list
  // of paths for a parameter document.
  EXPECT_THAT(written, testing::ElementsAre("objectiveBounds", "advancedParams"));

  readParametersWritten(
      [&](CVMWriter& w) {
        w.beginMap();
        for (const std::string& name : leftOut) writeValue(w, name);
        writePropertyName(w, "advancedParams");
        w.beginMap();
        for (const std::string& name : leftOut) writeValue(w, name);
        w.endMap();
        w.endMap();
      },
      target_);
  for (const std::string& name : leftOut) {
    EXPECT_TRUE(isParameterLeftOut(name)) << name;
    EXPECT_FALSE(target_.parameters().isSet(name)) << name;
  }
  // A counterexample: a predicate that returned true for each name would pass the loop above.
  EXPECT_FALSE(isParameterLeftOut("gapLimit"));
}

// Kinds are matched strictly, apart from integers given for booleans. A value that doesn't fit is
// dropped without an error and leaves its parameter unset.
TEST_P(ParameterDocumentsTest, ValuesOfTheWrongKindAreSkippedOrConverted) {
  readParametersWritten(
      [](CVMWriter& w) {
        w.beginMap();
        writePropertyName(w, "preprocessingEnabled");  // advanced, read at the top level too
        w.writeLong(0);
        writePropertyName(w, "lsCheckEnabled");
        // Neither 0 nor 1, to show that a nonzero integer is taken as true.
        w.writeLong(2);
        writePropertyName(w, "timeLimit");
        w.writeString("ten");
        writePropertyName(w, "gapLimit");
        // An integer is not widened for a double parameter, so gapLimit stays unset instead of
        // becoming 1.0.
        w.writeLong(1);
        writePropertyName(w, "movePathWeights");
        // A lone integer is not taken as an array of one element.
        w.writeLong(1);
        writePropertyName(w, "noSuchParameter");
        w.beginMap();
        w.writeLong(1);
        w.endMap();
        w.writeLong(17);  // a bare value
        // Placed last on purpose: seed is read correctly only if each skip above consumed exactly
        // its own value, including the nested map and the bare 17.
        writePropertyName(w, "seed");
        w.writeLong(4);
        w.endMap();
      },
      target_);
  const BParameters& q = target_.parameters();
  EXPECT_FALSE(q.getBool("preprocessingEnabled"));
  EXPECT_TRUE(q.getBool("lsCheckEnabled"));
  EXPECT_FALSE(q.isSet("timeLimit"));
  EXPECT_FALSE(q.isSet("gapLimit"));
  EXPECT_FALSE(q.isSet("movePathWeights"));
  EXPECT_EQ(q.getInt("seed"), 4);
}

// In contrast to a wrong kind, a value of the right kind that the attribute rejects, or a phase
// attribute that doesn't exist, stops the read with a FileError carrying the attribute's message.
TEST_P(ParameterDocumentsTest, ValuesTheAttributesRefuseEndTheRead) {
  struct Case {
    const char* name;
    std::function<void(CVMWriter&)> write;
    std::function<void(CVMReader&, BSolver&)> read;
    const char* expected;
  };
  const Case cases[] = {
      {"NegativeTimeLimit",
       [](CVMWriter& w) {
         w.beginMap();
         writePropertyName(w, "timeLimit");
         w.writeLong(-1);
         w.endMap();
       },
       [](CVMReader& r, BSolver& s) { readParameters(r, s); }, "FileError: timeLimit must be positive."},
      {"PhaseAttributeThatDoesNotExist",
       [](CVMWriter& w) {
         w.beginMap();
         w.beginMap();
         // gapLimit is a parameter of the solver but not of a phase, so the same name that
         // readParameters accepts fails here.
         writePropertyName(w, "gapLimit");
         w.writeDouble(0.5);
         w.endMap();
         w.endMap();
       },
       [](CVMReader& r, BSolver& s) { readPhases(r, s); },
       "FileError: The attribute or parameter 'gapLimit' doesn't exist."},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since the cases share one test body.
    SCOPED_TRACE(c.name);
    const std::string bytes = write(c.write);
    EXPECT_EQ(failureOf([&] { read(bytes, [&](CVMReader& r) { c.read(r, target_); }); }), c.expected);
  }
}

TEST_P(ParameterDocumentsTest, ThresholdsAreWrittenByObjectiveTypeAndRead) {
  addObjectives(source_.model());
  source_.model().close();
  BModel& m = source_.model();
  // Only objective 0 gets a threshold, so the document must fill in a value for objective 1.
  m.setIntObjectiveThreshold(0, 7);
  std::vector<std::string> kinds;
  std::int64_t intThreshold = 0;
  double doubleThreshold = 0;
  const std::string bytes = write([&](CVMWriter& w) { writeParameters(w, source_); });
  read(bytes, [&](CVMReader& r) {
    r.readMapBegin();
    // No parameter was set, so "objectiveBounds" is the first property and can be asked for by
    // name at once.
    r.readProperty("objectiveBounds");
    r.readMapBegin();
    // The two reads follow the objectives' types, integer then double. Changing the order in
    // addObjectives means changing it here as well.
    intThreshold = r.readLongLong();
    doubleThreshold = r.readDouble();
    r.readMapEnd();
    // Passes over "advancedParams" together with its map, so that the end of the top-level map
    // comes next.
    r.skip();
    r.readMapEnd();
  });
  EXPECT_EQ(intThreshold, 7);
  EXPECT_EQ(doubleThreshold, -kInf);  // minimized, no double threshold

  addObjectives(target_.model());
  read(bytes, [&](CVMReader& r) { readParameters(r, target_); });
  // The kind stored follows the value read: 2 for the integer threshold, 3 for the double one,
  // even though the latter is just the filled-in minus infinity.
  EXPECT_EQ(target_.model().thresholdKind(0), 2);
  EXPECT_EQ(target_.model().intObjectiveThreshold(0), 7);
  EXPECT_EQ(target_.model().thresholdKind(1), 3);
  EXPECT_EQ(target_.model().doubleObjectiveThreshold(1), -kInf);
}

// Same path as the previous test, but with a source model that was never closed and the threshold
// on the double objective instead.
TEST_P(ParameterDocumentsTest, OpenModelThresholdsFollowTheKindStored) {
  addObjectives(source_.model());
  source_.model().setDoubleObjectiveThreshold(1, 2.5);
  const std::string bytes = write([&](CVMWriter& w) { writeParameters(w, source_); });
  addObjectives(target_.model());
  read(bytes, [&](CVMReader& r) { readParameters(r, target_); });
  // Objective 0 had no threshold and is maximized, so the largest integer stands in for it, as
  // minus infinity does for a minimized double objective.
  EXPECT_EQ(target_.model().intObjectiveThreshold(0), kIntMax);
  EXPECT_EQ(target_.model().thresholdKind(1), 3);
  EXPECT_EQ(target_.model().doubleObjectiveThreshold(1), 2.5);
}

TEST_P(ParameterDocumentsTest, ThresholdListsUnderEitherNameAreStoredWhole) {
  addObjectives(target_.model());
  readParametersWritten(
      [](CVMWriter& w) {
        w.beginMap();
        // The writer uses "objectiveBounds"; the reader accepts this name for the same list.
        writePropertyName(w, "objectiveThresholds");
        w.beginMap();
        // The smallest integer is stored as kIntMin + 1, which equals -kIntMax and so is the
        // lowest value that can be negated without overflow.
        w.writeLongLong(kIntMin);
        w.writeLongLong(1);
        w.writeDouble(0.5);
        w.endMap();
        w.endMap();
      },
      target_);
  const BModel& m = target_.model();
  EXPECT_EQ(m.thresholdKind(0), 2);
  EXPECT_EQ(m.intObjectiveThreshold(0), kIntMin + 1);
  EXPECT_EQ(m.thresholdKind(1), 1);
  // The model has two objectives, yet the third entry is kept at index 2. The length of the list
  // is not checked against the model while it is read.
  EXPECT_EQ(m.thresholdKind(2), 3);
  EXPECT_EQ(m.doubleObjectiveThreshold(2), 0.5);
}

TEST_P(ParameterDocumentsTest, AttributeValuesOfEveryTypeRoundTrip) {
  BMapAttributes source(nullptr);
  // The values are chosen to be easily damaged: the lowest 64-bit integer, a negative zero, and a
  // string with a quote and a line break that a text format has to escape.
  source.addBool("b", true).addInt("i", -3).addLlong("l", kIntMin).addDouble("d", -0.0).addString("s", "a\"b\n");
  source.define("ba", ParameterEntry::make(std::vector<bool>{true, false, true}));
  source.define("ia", ParameterEntry::make(std::vector<std::int32_t>{1, -2}));
  source.define("la", ParameterEntry::make(std::vector<std::int64_t>{kIntMax}));
  // Infinity has no ordinary decimal form, and 1e-310 is below the smallest normal double, so it
  // is lost if subnormal numbers are flushed to zero.
  source.define("da", ParameterEntry::make(std::vector<double>{kInf, 1e-310}));
  source.define("sa", ParameterEntry::make(std::vector<std::string>{"", "x y"}));
  std::vector<std::string> names;
  source.getNames(names);
  const std::string bytes = write([&](CVMWriter& w) {
    w.beginMap();
    for (const std::string& name : names) {
      writePropertyName(w, name);
      writeAttributeValue(w, source, name);
    }
    w.endMap();
  });

  BMapAttributes target(nullptr);
  // readAttributeValue is given a name but no type, so the target must first hold an entry of the
  // matching type under each name.
  for (const std::string& name : names) target.define(name, ParameterEntry::make(emptyValue(source.getType(name))));
  read(bytes, [&](CVMReader& r) {
    r.readMapBegin();
    while (!r.isMapEnd()) {
      const std::string name = r.readProperty();
      readAttributeValue(r, target, name);
    }
    r.readMapEnd();
  });
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(target.entry(name).currentValue, source.entry(name).currentValue);
  }
  // The loop's comparison treats -0.0 and 0.0 as equal, so a lost sign is visible only in the
  // bits.
  EXPECT_EQ(bitsOf(target.getDouble("d")), bitsOf(-0.0));
}

TEST_P(ParameterDocumentsTest, AttributeListReplacesTheContent) {
  BMapAttributes statistics(nullptr);
  // Neither entry is in the document, so both must be gone after the read, "kept" included.
  statistics.addLlong("old", 1).addInt("kept", 2);
  const std::string bytes = write([](CVMWriter& w) {
    // Writes one attribute record in the order the reader expects: name, category, type, value.
    // The value comes from a callback because its form varies, from a plain number to a nested map
    // for an array.
    const auto record = [&w](const char* name, const char* category, const char* type,
                             const std::function<void()>& value) {
      w.beginMap();
      writePropertyName(w, "name");
      w.writeString(name);
      writePropertyName(w, "category");
      w.writeString(category);
      writePropertyName(w, "type");
      w.writeString(type);
      writePropertyName(w, "value");
      value();
      w.endMap();
    };
    w.beginMap();
    record("iterations", "", "long", [&w] { w.writeLongLong(123456789012); });
    record("moves", "ls", "double[]", [&w] {
      w.beginMap();
      w.writeDouble(0.5);
      w.writeDouble(1.5);
      w.endMap();
    });
    // A string under type "int": the entry is still created, with value 0 and not set, so a bad
    // value costs its content but not its place in the list.
    record("mismatch", "", "int", [&w] { w.writeString("skipped"); });
    w.endMap();
  });
  read(bytes, [&](CVMReader& r) { readAttributeList(r, statistics); });
  std::vector<std::string> names;
  statistics.getNames(names);
  // The names come back in document order.
  EXPECT_THAT(names, testing::ElementsAre("iterations", "moves", "mismatch"));
  EXPECT_EQ(statistics.getLlong("iterations"), 123456789012);
  EXPECT_EQ(statistics.getCategory("moves"), "ls");
  EXPECT_EQ(statistics.getDoubleArray("moves"), (std::vector<double>{0.5, 1.5}));
  EXPECT_EQ(statistics.getInt("mismatch"), 0);
  EXPECT_FALSE(statistics.isSet("mismatch"));
}

TEST_P(ParameterDocumentsTest, AttributeListFailures) {
  struct Case {
    const char* name;
    const char* attributeName;
    bool withCategory;
    const char* type;
    const char* expected;  // null: the reader's expected-property message
  };
  const Case cases[] = {
      {"EmptyName", "", true, "int", "FileError: Name of the attribute cannot be empty"},
      {"UnknownType", "x", true, "float", "FileError: Type of attribute 'float' not supported"},
      {"MissingCategory", "x", false, "int", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = write([&](CVMWriter& w) {
      w.beginMap();
      w.beginMap();
      writePropertyName(w, "name");
      w.writeString(c.attributeName);
      if (c.withCategory) {
        writePropertyName(w, "category");
        w.writeString("");
      }
      writePropertyName(w, "type");
      w.writeString(c.type);
      writePropertyName(w, "value");
      w.writeLong(1);
      w.endMap();
      w.endMap();
    });
    BMapAttributes attributes(nullptr);
    const std::string failure = failureOf([&] { read(bytes, [&](CVMReader& r) { readAttributeList(r, attributes); }); });
    if (c.expected != nullptr) {
      EXPECT_EQ(failure, c.expected);
    } else if (GetParam().version == 0) {
      EXPECT_THAT(failure, testing::MatchesRegex("FileError: At line [0-9]+: unexpected property 'type', "
                                                 "expecting 'category'"));
    } else {
      EXPECT_EQ(failure, "FileError: Unexpected property. Expected property 'category'. Property found 'type'");
    }
  }
}

TEST_P(ParameterDocumentsTest, CallbackCountsCountRegistrationsWithoutTheHostFlag) {
  const CallbackFunction f = [](BSolver*, VnCallbackType, void*) {};
  source_.addCallback(VnCallbackType::TimeTicked, f, nullptr);
  // The flag is set on the registration that addCallback returns. This one is not counted, so
  // three TimeTicked registrations give 2.
  source_.addCallback(VnCallbackType::TimeTicked, f, nullptr).option = true;
  source_.addCallback(VnCallbackType::TimeTicked, f, nullptr);
  source_.addCallback(VnCallbackType::SolveEnded, f, nullptr);
  const std::string bytes = write([&](CVMWriter& w) { writeCallbackCounts(w, source_); });
  std::vector<std::pair<std::int32_t, std::int32_t>> counts;
  read(bytes, [&](CVMReader& r) {
    r.readMapBegin();
    while (!r.isMapEnd()) {
      r.readMapBegin();
      // Each record must be read in this order, type before count, because readProperty with a
      // name fails on a different one.
      r.readProperty("type");
      const std::int32_t type = r.readLong();
      r.readProperty("count");
      counts.emplace_back(type, r.readLong());
      r.readMapEnd();
    }
    r.readMapEnd();
  });
  // Types without a registration are listed too, with a count of 0. TimeTicked is type 3 with 2
  // and SolveEnded is type 6 with 1.
  EXPECT_THAT(counts, testing::ElementsAre(testing::Pair(0, 0), testing::Pair(1, 0), testing::Pair(2, 0),
                                           testing::Pair(3, 2), testing::Pair(4, 0), testing::Pair(5, 0),
                                           testing::Pair(6, 1)));
}

// Runs each TEST_P above once per encoding, with encodingName supplying the suffix of the test's
// name. A new TEST_P in this fixture is covered without further registration.
INSTANTIATE_TEST_SUITE_P(Encodings, ParameterDocumentsTest, testing::ValuesIn(allEncodings()), encodingName);

// Not parameterized, as no document is involved: the type names are the same strings that
// attribute lists carry under "type".
TEST(AttributeTypeCodeTest, NamesAndTheirTypes) {
  const std::pair<const char*, AttributeType> cases[] = {
      {"bool", AttributeType::Bool},         {"int", AttributeType::Int},
      {"long", AttributeType::Llong},        {"double", AttributeType::Double},
      {"string", AttributeType::String},     {"bool[]", AttributeType::BoolArray},
      {"int[]", AttributeType::IntArray},    {"long[]", AttributeType::LlongArray},
      {"double[]", AttributeType::DoubleArray}, {"string[]", AttributeType::StringArray},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(attributeTypeCode(name), type) << name;
  // The 64-bit type is spelled "long" in documents. The enumerator's own name, Llong, is no alias
  // for it.
  EXPECT_EQ(failureOf([] { attributeTypeCode("llong"); }), "FileError: Type of attribute 'llong' not supported");
}

}  // namespace
}  // namespace vorlan
