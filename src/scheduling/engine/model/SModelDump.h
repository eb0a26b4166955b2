// The model dump: files describing an engine model and the solutions its
// tasks find, written for analysis outside the solver.
//
// The dump directory is the user's; every file name inside it is built
// here (nothing of a model's names reaches a path). The documents are:
//   d + "/smodel.txt"    statistics report and full model listing
//   d + "/smodel.json"   the model document (writeModelJson)
//   d + "/precnet.dot"   the precedence network (writePrecNetDot)
//   d + "/lognet.dot"    the logical network (writeLogNetDot)
//   d + "/decgraph.dot"  the decision graph (writeDecGraphDot)
//   d + "/taskTT_solSSSSS.json"  a solution document (SSolution::toJson)
//
// JSON documents are single-line objects without blanks; every string is
// escaped, so they always parse. DOT files are one line each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace vorlan {

class SIntegerVar;
class SIntervalVar;
class SConstantFunction;
class SConstraint;
class SLogNet;
class SModel;
class SObject;
class SPrecNet;
class SSolution;
namespace scheduling {
class SDecGraph;
struct SDecNode;
}  // namespace scheduling

// --- writing the files --------------------------------------------------------

// What one dump call could not write: one message per file, naming it.
struct SDumpReport {
  std::vector<std::string> errors;
  bool ok() const noexcept { return errors.empty(); }
};

// Writes the five model files into `directory` (used unchanged: the file
// names, each starting with "/", are appended to it). A file that cannot be
// opened or written is reported and the others are still written.
SDumpReport dumpModel(const std::string& directory, const SModel& model);

// The solution file name: directory + "/task" + task (at least 2 digits)
// + "_sol" + count (at least 5 digits) + ".json", zero-padded on the left.
std::string solutionDumpPath(const std::string& directory, std::uint32_t task, std::uint64_t count);
// Writes one solution document into that file.
SDumpReport dumpSolution(const std::string& directory, const SModel& model, const SSolution& solution,
                         std::uint32_t task, std::uint64_t count);

// --- JSON -------------------------------------------------------------------------

// s as a JSON string: quoted, with quotes, backslashes and control
// characters escaped.
void writeJsonString(std::ostream& out, const std::string& s);

// The model document.
void writeModelJson(const SModel& model, std::ostream& out);

// An interval: the full object ("id", "extId", and its bounds unless it is
// absent), or its quoted short text.
void writeIntervalJson(std::ostream& out, const SIntervalVar& var, bool full);
// An integer variable: the full object ("id", "extId", "min", "max"), or
// the integer reference (the bare value of a constant, else the quoted
// short text).
void writeIntegerJson(std::ostream& out, const SIntegerVar& var, bool full);
// A state constraint: "id" only (its entries are not readable from here).
void writeStateJson(std::ostream& out, const SConstraint& ct);
// A constant function: the full object ("id", "xs", "ys", "horizon"), or
// its quoted short text.
void writeConstantFunctionJson(std::ostream& out, const SConstantFunction& f, bool full);
// Arrays of quoted short texts.
void writeIntervalList(std::ostream& out, const std::vector<SIntervalVar*>& vars);
void writeConstantFunctionList(std::ostream& out, const std::vector<const SConstantFunction*>& functions);
void writeSuspendedCumulsJson(std::ostream& out, const SModel& model);
// The direct precedences of the model's precedence network as ["a","b"]
// pairs: a must end before b starts.
void writeDirectPrecedencesJson(std::ostream& out, const SModel& model);

// Walks the model's objects and static objects together by increasing
// object id and yields the constant functions only.
class SObjectIdMerger {
 public:
  explicit SObjectIdMerger(const SModel& model) noexcept;
  // The next constant function, null once both lists are exhausted.
  const SConstantFunction* next();

 private:
  const std::vector<std::unique_ptr<SObject>>* first_;
  const std::vector<std::unique_ptr<SObject>>* second_;
  std::size_t i_ = 0;
  std::size_t j_ = 0;
};

// --- DOT ----------------------------------------------------------------------------

// The 12-colour palette entry k mod 12.
const char* paletteColour(std::uint32_t k) noexcept;

// A colour in the CMYK space, each component in [0, 1].
struct CmykColour {
  double c = 0;
  double m = 0;
  double y = 0;
  double k = 0;
  // "#rrggbb" (the "#" optional); malformed text throws as std::stoul does.
  static CmykColour fromHex(const std::string& text);
  // "#rrggbb" in lowercase hexadecimal.
  std::string toHex() const;
};

// The CMYK average of the colours, the sums divided by `count` (which may
// exceed the number of colours: the missing ones count as white).
std::string averageColours(const std::vector<std::string>& colours, std::size_t count);
// The fill colour of a decision node: "#ffffff" without decisions, else the
// average of its decisions' colours over all its decisions.
std::string decisionColour(const scheduling::SDecNode& node);

void writePrecNetDot(const SPrecNet& net, std::ostream& out);
// Opens `fileName` and writes the graph; false (nothing written) when the
// file cannot be opened.
bool writeLogNetDot(const SLogNet& net, const std::string& fileName);
void writeLogNetDot(const SLogNet& net, std::ostream& out);
void writeDecGraphDot(const scheduling::SDecGraph& graph, std::ostream& out);

}  // namespace vorlan
