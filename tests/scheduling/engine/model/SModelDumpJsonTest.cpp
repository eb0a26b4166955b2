/*
 * Checks the JSON written for a model and for a solution, the names of the dump files, and the
 * dump functions that put everything on disk. Most tests start from DumpModel, a small closed
 * model with every kind of variable, and parse the written text back with sjson to compare it with
 * the live objects. The solution tests take an SSolution from the model's current state, so any
 * change to the model has to be propagated before that. The file tests work in a directory of
 * their own and compare file contents with what the in-memory writers produce.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/model/SModelDump.h"
#include "scheduling/engine/model/SModelStatistics.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/engine/variables/SValues.h"
#include "SJsonReader.h"

namespace vorlan {
namespace model_dump_json_test {

std::string modelJson(const SModel& model) {
  std::ostringstream out;
  writeModelJson(model, out);
  return out.str();
}

// Binary mode keeps line ends unchanged, so the result can be compared byte for byte with text
// written in memory. A file that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Three present intervals a -> b in a disjunctive with d, an optional one
// made absent, integer, boolean and enumerated variables and one constant
// function with breakpoints (0, 5), (10, 0), (20, 0).
struct DumpModel {
  // The variables, the absence of c, the arc and the disjunctive are all in place before close().
  // The arc goes from the end of a to the start of b with delay 0, so b cannot start before a has
  // ended.
  DumpModel() {
    a = model.createIntervalVar(false, 0, 100, 0, 100, 5, 5);
    b = model.createIntervalVar(false, 0, 100, 0, 100, 3, 3);
    c = model.createIntervalVar(true, 0, 100, 0, 100, 2, 2);
    d = model.createIntervalVar(false, 0, 100, 0, 100, 4, 4);
    x = model.createIntegerVar(false, 1, 9);
    y = model.createIntegerVar(false, -3, 3);
    p = model.createBoolVar(false, 1, 1);
    q = model.createBoolVar(false, 0, 1);
    e = model.createEnumVar(false, 2, 7);
    // The value is 5 on [0, 10) and 0 on [10, 20); the last breakpoint only marks where the
    // function stops.
    f = model.createConstantFunction({{{0, 5}, {10, 0}, {20, 0}}});
    c->setAbsent();
    model.addPrecedenceArc(a->endNode, 0, b->startNode, false);
    model.postDisjoint({a, b, d}, nullptr, nullptr, nullptr);
    model.close();
  }
  SModel model;
  SIntervalVar* a;
  SIntervalVar* b;
  SIntervalVar* c;
  SIntervalVar* d;
  SIntegerRangeVar* x;
  SIntegerRangeVar* y;
  SIntegerBoolVar* p;
  SIntegerBoolVar* q;
  SIntegerEnumVar* e;
  SConstantFunction* f;
};

std::string shortText(const SObject& o) { return o.print(false); }

// --- strings ---------------------------------------------------------------------------

TEST(SModelDumpJson, StringsAreEscapedSoThatTheyReadBackUnchanged) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"v12", R"("v12")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir\\", R"("C:\\dir\\")"},
      {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
      {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {"", R"("")"},
  };
  for (const auto& [raw, escaped] : table) {
    std::ostringstream out;
    writeJsonString(out, raw);
    EXPECT_EQ(out.str(), escaped);
    const sjson::Value back = sjson::parse(out.str());
    ASSERT_TRUE(back.isString());
    EXPECT_EQ(back.text, raw);
  }
  // Every byte value survives the round trip.
  std::string all;
  // Where char is signed, the values from 128 up turn negative in this cast. An escape test that
  // compared them as signed would take them for control characters, and they would not read back
  // unchanged.
  for (int ch = 1; ch < 256; ++ch) all += static_cast<char>(ch);
  std::ostringstream out;
  writeJsonString(out, all);
  EXPECT_EQ(sjson::parse(out.str()).text, all);
}

// --- the model document ------------------------------------------------------------------

TEST(SModelDumpJson, TheModelDocumentParsesAndListsEveryVariableOnce) {
  DumpModel m;
  // The bounds compared below mean something only if closing the model found no contradiction.
  ASSERT_EQ(m.model.rootFlags & SModel::kRootInconsistent, 0);
  const std::string text = modelJson(m.model);
  // The document is written without any blank or line break, which also requires that the printed
  // names contain none.
  EXPECT_EQ(text.find_first_of(" \t\n\r"), std::string::npos) << text;
  const sjson::Value doc = sjson::parse(text);
  ASSERT_TRUE(doc.isObject());
  // The keys are compared as an ordered list, so moving a section of the document fails here just
  // as dropping one does.
  EXPECT_EQ(doc.keys(), (std::vector<std::string>{"version", "intervals", "integers", "bools", "enums",
                                                  "constant_functions", "disjoints", "alternatives", "cumuls",
                                                  "suspended_cumuls", "reservoirs", "couplings", "states",
                                                  "direct_precs"}));
  EXPECT_EQ(doc.at("version").text, "0.1");

  // Each list of the model, in order, one object per variable, each
  // identifier once.
  const auto checkList = [&doc](const char* member, const std::vector<const SObject*>& vars,
                                const std::vector<std::uint32_t>& indices) {
    const sjson::Value& list = doc.at(member);
    ASSERT_TRUE(list.isArray()) << member;
    ASSERT_EQ(list.items.size(), vars.size()) << member;
    // A set keeps one copy of equal texts, so a set as large as the list proves that no identifier
    // occurs twice.
    std::set<std::string> ids;
    std::set<std::string> extIds;
    for (std::size_t i = 0; i < vars.size(); ++i) {
      EXPECT_EQ(list.items[i].at("id").text, vars[i]->print(false)) << member << " " << i;
      EXPECT_EQ(list.items[i].at("extId").text, "e" + std::to_string(indices[i])) << member << " " << i;
      ids.insert(list.items[i].at("id").text);
      extIds.insert(list.items[i].at("extId").text);
    }
    EXPECT_EQ(ids.size(), vars.size()) << member;
    EXPECT_EQ(extIds.size(), vars.size()) << member;
  };
  std::vector<const SObject*> intervals(m.model.intervalVars.begin(), m.model.intervalVars.end());
  std::vector<std::uint32_t> intervalIndices;
  for (const SIntervalVar* v : m.model.intervalVars) intervalIndices.push_back(v->intervalIndex);
  // The model's own absent interval comes first, then a, b, c and d.
  ASSERT_EQ(m.model.intervalVars.size(), 5u);
  ASSERT_EQ(m.model.intervalVars[1], m.a);
  EXPECT_EQ(intervalIndices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  checkList("intervals", intervals, intervalIndices);
  // The numbers behind extId start again at 0 in each list, so "e0" names an interval, an integer,
  // a boolean and an enumerated variable, and is unique only within its list.
  checkList("integers", {m.x, m.y}, {0, 1});
  checkList("bools", {m.p, m.q}, {0, 1});
  checkList("enums", {m.e}, {0});

  // Bounds: a present interval has all six, the absent one none.
  const sjson::Value& a = doc.at("intervals").items[1];
  EXPECT_EQ(a.keys(), (std::vector<std::string>{"id", "extId", "smin", "smax", "lmin", "lmax", "emin", "emax"}));
  // Compared with the live domain instead of 0..100, because propagation may have narrowed the
  // window. The lengths were given as fixed, so they can be written out as 5.
  EXPECT_EQ(a.at("smin").integer(), m.a->domain.startMin);
  EXPECT_EQ(a.at("smax").integer(), m.a->domain.startMax);
  EXPECT_EQ(a.at("lmin").integer(), 5);
  EXPECT_EQ(a.at("lmax").integer(), 5);
  EXPECT_EQ(a.at("emax").integer(), m.a->domain.endMax);
  // Items 0 and 3 are the model's own absent interval and c. They stay in the list without bounds,
  // so an item's position still equals its index.
  EXPECT_EQ(doc.at("intervals").items[0].keys(), (std::vector<std::string>{"id", "extId"}));
  EXPECT_EQ(doc.at("intervals").items[3].keys(), (std::vector<std::string>{"id", "extId"}));
  const sjson::Value& y = doc.at("integers").items[1];
  EXPECT_EQ(y.at("min").integer(), -3);
  EXPECT_EQ(y.at("max").integer(), 3);
  // A boolean fixed at 1 is still written as an object with two equal bounds, not as a bare
  // constant.
  EXPECT_EQ(doc.at("bools").items[0].at("min").integer(), 1);
  EXPECT_EQ(doc.at("bools").items[0].at("max").integer(), 1);
  EXPECT_EQ(doc.at("bools").items[1].at("min").integer(), 0);
  EXPECT_EQ(doc.at("bools").items[1].at("max").integer(), 1);
  EXPECT_EQ(doc.at("enums").items[0].at("min").integer(), 2);
  EXPECT_EQ(doc.at("enums").items[0].at("max").integer(), 7);

  // The constant function: every breakpoint but the last, then the horizon.
  const sjson::Value& functions = doc.at("constant_functions");
  ASSERT_EQ(functions.items.size(), 1u);
  EXPECT_EQ(functions.items[0].at("id").text, shortText(*m.f));
  EXPECT_NE(text.find(R"("xs":[0,10],"ys":[5,0],"horizon":20)"), std::string::npos) << text;

  // The disjunctive over a, b and d, and the one direct precedence a -> b.
  const sjson::Value& disjoints = doc.at("disjoints");
  ASSERT_EQ(disjoints.items.size(), 1u);
  // A disjunctive is named after its constraint id, while its members are listed by the short
  // texts of the intervals.
  EXPECT_EQ(disjoints.items[0].at("id").text, "c" + std::to_string(m.model.disjoints[0]->id));
  std::vector<std::string> members;
  for (const sjson::Value& v : disjoints.items[0].at("intervals").items) members.push_back(v.text);
  EXPECT_EQ(members, (std::vector<std::string>{shortText(*m.a), shortText(*m.b), shortText(*m.d)}));
  const sjson::Value& precs = doc.at("direct_precs");
  ASSERT_EQ(precs.items.size(), 1u);
  // Each direct precedence is an array of two names, the earlier interval first.
  ASSERT_EQ(precs.items[0].items.size(), 2u);
  EXPECT_EQ(precs.items[0].items[0].text, shortText(*m.a));
  EXPECT_EQ(precs.items[0].items[1].text, shortText(*m.b));
  for (const char* empty : {"alternatives", "cumuls", "suspended_cumuls", "reservoirs", "couplings", "states"}) {
    EXPECT_TRUE(doc.at(empty).items.empty()) << empty;
  }
  EXPECT_NE(text.find(R"("alternatives":[],)"), std::string::npos);
}

TEST(SModelDumpJson, AModelWithoutConstantFunctionsWritesAnEmptyArray) {
  SModel model;
  model.createIntervalVar(false, 0, 10, 0, 10, 1, 1);
  const std::string text = modelJson(model);
  EXPECT_NE(text.find(R"("constant_functions":[],)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("direct_precs":[]})"), std::string::npos) << text;
  EXPECT_NO_THROW(sjson::parse(text));
}

TEST(SModelDumpJson, InfiniteBoundsAreTheExtremeSignedValues) {
  SModel model;
  // The two infinities are symmetric: the lower one is -9223372036854775807, one above the
  // smallest signed 64-bit number.
  model.createIntegerVar(false, kSMinusInf, kSPlusInf);
  const std::string text = modelJson(model);
  EXPECT_NE(text.find(R"("min":-9223372036854775807,"max":9223372036854775807)"), std::string::npos) << text;
}

TEST(SModelDumpJson, IntegerReferencesAreBareConstantsOrQuotedShortTexts) {
  SModel model;
  SIntegerVar* two = model.getIntegerConstant(2);
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 4);
  std::ostringstream out;
  // The constant 2 is written without quotes, so a reader of the document can tell a value from
  // the name of a variable.
  writeIntegerJson(out, *two, false);
  out << ',';
  writeIntegerJson(out, *x, false);
  EXPECT_EQ(out.str(), "2,\"" + x->print(false) + "\"");
}

TEST(SModelDumpJson, TheMergerYieldsConstantFunctionsByIncreasingId) {
  SModel model;
  SConstantFunction* f = model.createConstantFunction({{{0, 1}, {5, 0}}});
  // Created between f and g so that its id falls between theirs; the merger has to step over it
  // and still find g.
  model.createConstantArray({1, 2, 3});
  SConstantFunction* g = model.createConstantFunction({{{0, 2}, {7, 0}}});
  // next() hands out one function per call and ends with a null pointer, which stops the loop
  // below.
  SObjectIdMerger merger(model);
  std::vector<const SConstantFunction*> seen;
  while (const SConstantFunction* h = merger.next()) seen.push_back(h);
  EXPECT_EQ(seen, (std::vector<const SConstantFunction*>{f, g}));
}

// --- the solution document -------------------------------------------------------------

TEST(SModelDumpJson, TheSolutionDocumentLeavesAbsentEntriesOut) {
  DumpModel m;
  ASSERT_TRUE(m.model.propagateFromScratch(false));
  // Raises the lower bound of q from 0 to 1, so the solution differs from the bounds q was created
  // with. The change is propagated and checked for a conflict before the solution is taken.
  ASSERT_TRUE(m.q->setMin(1));
  m.model.propagate();
  ASSERT_EQ(m.model.conflict, nullptr);
  const SSolution solution(m.model);
  std::ostringstream out;
  solution.toJson(m.model, out);
  const std::string text = out.str();
  EXPECT_EQ(text.find_first_of(" \t\n\r"), std::string::npos) << text;
  const sjson::Value doc = sjson::parse(text);
  EXPECT_EQ(doc.keys(), (std::vector<std::string>{"version", "objective", "intervals", "integers", "bools", "enums"}));
  EXPECT_EQ(doc.at("objective").text, solution.objectiveValues.toString());
  // The model's absent interval (e0) and c (e3) are left out.
  std::vector<std::string> extIds;
  for (const sjson::Value& v : doc.at("intervals").items) extIds.push_back(v.at("extId").text);
  EXPECT_EQ(extIds, (std::vector<std::string>{"e1", "e2", "e4"}));
  // With the absent intervals left out, position and index no longer agree: item 1 is b, whose
  // index in the solution is 2. Readers therefore have to go by extId.
  const sjson::Value& b = doc.at("intervals").items[1];
  EXPECT_EQ(b.keys(), (std::vector<std::string>{"extId", "smin", "smax", "lmin", "lmax", "emin", "emax"}));
  EXPECT_EQ(b.at("smin").integer(), solution.intervals[2].startMin);
  EXPECT_EQ(b.at("emax").integer(), solution.intervals[2].endMax);
  // a starts at 0 at the earliest and takes 5, and b follows it with delay 0, so b starts at 5 at
  // the earliest.
  EXPECT_EQ(b.at("smin").integer(), 5);
  EXPECT_FALSE(b.has("id"));
  ASSERT_EQ(doc.at("bools").items.size(), 2u);
  EXPECT_EQ(doc.at("bools").items[1].at("min").integer(), 1);
  EXPECT_EQ(doc.at("bools").items[1].at("max").integer(), 1);
  ASSERT_EQ(doc.at("integers").items.size(), 2u);
  EXPECT_EQ(doc.at("integers").items[0].at("min").integer(), 1);
  // x was never fixed, and its full range 1..9 is written; a solution may still hold open ranges.
  EXPECT_EQ(doc.at("integers").items[0].at("max").integer(), 9);
  ASSERT_EQ(doc.at("enums").items.size(), 1u);
  EXPECT_EQ(doc.at("enums").items[0].at("max").integer(), 7);
}

// --- the files -----------------------------------------------------------------------------

TEST(SModelDumpJson, SolutionFileNamesArePaddedButNeverCut) {
  // The task is padded to at least two digits and the count to at least five. Longer numbers keep
  // all their digits, so 1234567 is not shortened.
  EXPECT_EQ(solutionDumpPath("d", 3, 12), "d/task03_sol00012.json");
  EXPECT_EQ(solutionDumpPath("d", 123, 1234567), "d/task123_sol1234567.json");
  // The separator is added even if the directory already ends in one, which gives a doubled slash.
  EXPECT_EQ(solutionDumpPath("d/", 0, 0), "d//task00_sol00000.json");
}

class SModelDumpFiles : public ::testing::Test {
 protected:
  // Process id and test name in the path keep parallel runs and neighbouring tests apart. Whatever
  // an earlier process with the same id left there is removed first, because one test checks that
  // the directory holds exactly the expected files.
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("vorlan-dump-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(SModelDumpFiles, TheModelDumpWritesItsFiveFilesAndNothingElse) {
  DumpModel m;
  const SDumpReport report = dumpModel(dir.string(), m.model);
  // The message is built only when the check fails, so front() is not called on the empty error
  // list of a successful dump.
  EXPECT_TRUE(report.ok()) << report.errors.front();
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"decgraph.dot", "lognet.dot", "precnet.dot", "smodel.json", "smodel.txt"}));
  const std::string listing = readFile(dir / "smodel.txt");
  const std::string statistics = m.model.computeStatistics().toString();
  // The text dump opens with the statistics, exactly as toString() gives them, and the listing of
  // the variables follows.
  EXPECT_EQ(listing.substr(0, statistics.size()), statistics);
  EXPECT_NE(listing.find("Variables:"), std::string::npos);
  // The file must equal the in-memory text byte for byte, so the dump adds nothing, not even a
  // final line break.
  EXPECT_EQ(readFile(dir / "smodel.json"), modelJson(m.model));
  EXPECT_NO_THROW(sjson::parse(readFile(dir / "smodel.json")));
  for (const char* graph : {"precnet.dot", "lognet.dot", "decgraph.dot"}) {
    const std::string dot = readFile(dir / graph);
    EXPECT_EQ(dot.rfind("digraph{rankdir=LR;", 0), 0u) << graph;
    EXPECT_EQ(dot.back(), '}') << graph;
    EXPECT_EQ(dot.find('\n'), std::string::npos) << graph;
  }
}

TEST_F(SModelDumpFiles, ASolutionDumpWritesOneFileNamedByTaskAndCount) {
  DumpModel m;
  // Taken directly from the closed model without fixing any variable, since only the file's name
  // and contents are compared here.
  const SSolution solution(m.model);
  ASSERT_TRUE(dumpSolution(dir.string(), m.model, solution, 3, 12).ok());
  const std::filesystem::path file = dir / "task03_sol00012.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  std::ostringstream expected;
  solution.toJson(m.model, expected);
  EXPECT_EQ(readFile(file), expected.str());
}

TEST_F(SModelDumpFiles, AnUnwritableDirectoryIsReportedFileByFile) {
  DumpModel m;
  // A subdirectory that is never created, so each attempt to open a file in it fails.
  const std::string missing = (dir / "missing").string();
  const SDumpReport report = dumpModel(missing, m.model);
  // Five messages in writing order show that a failure with one file does not keep the others from
  // being tried.
  EXPECT_EQ(report.errors,
            (std::vector<std::string>{"Cannot open the dump file \"" + missing + "/smodel.txt\" for writing",
                                      "Cannot open the dump file \"" + missing + "/smodel.json\" for writing",
                                      "Cannot open the dump file \"" + missing + "/precnet.dot\" for writing",
                                      "Cannot open the dump file \"" + missing + "/lognet.dot\" for writing",
                                      "Cannot open the dump file \"" + missing + "/decgraph.dot\" for writing"}));
  const SSolution solution(m.model);
  const SDumpReport solutionReport = dumpSolution(missing, m.model, solution, 0, 1);
  ASSERT_EQ(solutionReport.errors.size(), 1u);
  EXPECT_EQ(solutionReport.errors[0], "Cannot open the dump file \"" + missing + "/task00_sol00001.json\" for writing");
  // The dump functions do not create the directory themselves; it has to exist before they are
  // called.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace model_dump_json_test
}  // namespace vorlan
