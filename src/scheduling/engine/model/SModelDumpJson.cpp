// The model dump files and their JSON documents.
#include <fstream>
#include <functional>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/SConstant.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/model/SModelDump.h"
#include "scheduling/engine/model/SModelStatistics.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/expressions/interval/SIntervalCouplingExpr.h"
#include "scheduling/search/decisions/SDecGraph.h"

namespace vorlan {

namespace model_dump_json {

// "e" + index, the external identifier of a listed variable.
void writeExtId(std::ostream& out, std::uint32_t index) { out << "\"e" << index << '"'; }

void writeKey(std::ostream& out, const char* key) { out << '"' << key << "\":"; }

// The position of a listed integer, boolean or enumerated variable in its
// model list.
std::uint32_t integerExtIndex(const SIntegerVar& var) {
  // The kind selects the cast, as each class keeps its list position in a field of its own. Any
  // other kind, such as a constant, yields UINT32_MAX.
  switch (var.kind()) {
    case SIntegerKind::Range:
      return static_cast<const SIntegerRangeVar&>(var).integerIndex;
    case SIntegerKind::Bool:
      return static_cast<const SIntegerBoolVar&>(var).boolIndex;
    case SIntegerKind::Enumerated:
      return static_cast<const SIntegerEnumVar&>(var).enumIndex;
    default:
      return UINT32_MAX;
  }
}

// The bounds of an integer variable; booleans as 0 or 1 from their flags.
void writeBounds(std::ostream& out, const SIntegerVar& var) {
  std::int64_t lo = var.getMin();
  std::int64_t hi = var.getMax();
  // The two flags record which value is decided: none set gives 0 to 1, trueFlag alone 1 to 1,
  // falseFlag alone 0 to 0.
  if (var.kind() == SIntegerKind::Bool) {
    const SBoolState& state = static_cast<const SIntegerBoolVar&>(var).current;
    lo = state.trueFlag != 0 ? 1 : 0;
    hi = state.falseFlag != 0 ? 0 : 1;
  }
  // Starts with a comma, so the caller must already have written a member of the same object.
  out << ",\"min\":" << lo << ",\"max\":" << hi;
}

// Shared by the model document and the solution document, so both use the same six keys. It begins
// with a comma and therefore has to follow another member.
void writeDomainBounds(std::ostream& out, const SIntervalDomain& d) {
  out << ",\"smin\":" << d.startMin << ",\"smax\":" << d.startMax << ",\"lmin\":" << d.lengthMin
      << ",\"lmax\":" << d.lengthMax << ",\"emin\":" << d.endMin << ",\"emax\":" << d.endMax;
}

template <class T, class F>
void writeArray(std::ostream& out, const std::vector<T>& items, F&& writeItem) {
  // Separators go before each item except the first, so an empty list gives "[]" and no comma is
  // left at the end.
  out << '[';
  bool first = true;
  for (const T& item : items) {
    if (!first) out << ',';
    first = false;
    writeItem(item);
  }
  out << ']';
}

// The solution entries of one kind that are not absent, each as an object
// starting with "extId"; vars and entries are read up to the shorter.
template <class Var, class Entry, class F>
void writeEntries(std::ostream& out, const std::vector<Var*>& vars, const std::vector<Entry>& entries,
                  F&& writeMembers) {
  out << '[';
  bool first = true;
  // Variables and entries are matched by position alone, so a solution has to hold its entries in
  // the order of the model's list.
  for (std::size_t i = 0; i < vars.size() && i < entries.size(); ++i) {
    // Absent entries vanish from the array, so a reader must match by "extId" and not by position.
    // This is also why the comma depends on a flag and not on i being 0: the first entries may be
    // missing.
    if (entries[i].absent != 0) continue;
    out << (first ? "{\"extId\":" : ",{\"extId\":");
    first = false;
    // The key "extId" is already out, so the callback has to write its value first and only then
    // further members.
    writeMembers(vars[i], entries[i]);
    out << '}';
  }
  out << ']';
}

// A constraint family whose members this engine reads only by identity:
// each member is written with its identifier.
void writeConstraintIds(std::ostream& out, const std::vector<SConstraint*>& cts) {
  writeArray(out, cts, [&out](const SConstraint* ct) {
    out << "{\"id\":\"c" << ct->id << "\"}";
  });
}

bool writeFile(const std::string& path, SDumpReport& report, const std::function<void(std::ostream&)>& write) {
  // Opening truncates an existing file at once. A callback that writes nothing therefore leaves an
  // empty file, which counts as success.
  std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file) {
    report.errors.push_back("Cannot open the dump file \"" + path + "\" for writing");
    return false;
  }
  write(file);
  // Output is buffered, so an error such as a full disk may show only when the buffer is written.
  // Without the flush it would surface in the destructor, after the check, and go unreported.
  file.flush();
  if (!file) {
    report.errors.push_back("Cannot write the dump file \"" + path + "\"");
    return false;
  }
  return true;
}

std::string zeroPadded(std::uint64_t value, int width) {
  std::ostringstream out;
  // The width is a minimum: 7 with width 2 gives "07", while 123456 with width 5 keeps all its
  // digits.
  out << std::setw(width) << std::setfill('0') << value;
  return out.str();
}

}  // namespace model_dump_json

// --- the JSON values ---------------------------------------------------------------

void writeJsonString(std::ostream& out, const std::string& s) {
  static const char* const kHex = "0123456789abcdef";
  out << '"';
  for (const char ch : s) {
    // Plain char may be signed, and bytes from 0x80 on would then be negative and pass the control
    // character test below. As unsigned values they are copied unchanged, which keeps UTF-8
    // sequences whole.
    const auto u = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out << "\\\"";
        break;
      case '\\':
        out << "\\\\";
        break;
      case '\n':
        out << "\\n";
        break;
      case '\r':
        out << "\\r";
        break;
      case '\t':
        out << "\\t";
        break;
      case '\b':
        out << "\\b";
        break;
      case '\f':
        out << "\\f";
        break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out << "\\u00" << kHex[u >> 4] << kHex[u & 0xf];
        } else {
          out << ch;
        }
    }
  }
  out << '"';
}

void writeIntervalJson(std::ostream& out, const SIntervalVar& var, bool full) {
  using namespace model_dump_json;
  if (!full) {
    writeJsonString(out, var.print(false));
    return;
  }
  out << "{\"id\":";
  // The "id" is the same text that the short form writes, so a name in another array of the
  // document can be looked up among these objects.
  writeJsonString(out, var.print(false));
  out << ",\"extId\":";
  writeExtId(out, var.intervalIndex);
  // An absent interval has no bounds members at all; the missing "smin" is how a reader recognises
  // it.
  if (!var.isAbsent()) writeDomainBounds(out, var.domain);
  out << '}';
}

void writeIntegerJson(std::ostream& out, const SIntegerVar& var, bool full) {
  using namespace model_dump_json;
  if (!full) {
    // A constant becomes a bare JSON number and any other variable a string, so a reader can tell
    // the two by their type.
    if (var.kind() == SIntegerKind::Constant) {
      out << var.getMin();
    } else {
      writeJsonString(out, var.print(false));
    }
    return;
  }
  out << "{\"id\":";
  writeJsonString(out, var.print(false));
  out << ",\"extId\":";
  writeExtId(out, integerExtIndex(var));
  writeBounds(out, var);
  out << '}';
}

void writeStateJson(std::ostream& out, const SConstraint& ct) { out << "{\"id\":\"c" << ct.id << "\"}"; }

void writeConstantFunctionJson(std::ostream& out, const SConstantFunction& f, bool full) {
  if (!full) {
    writeJsonString(out, f.print(false));
    return;
  }
  out << "{\"id\":";
  writeJsonString(out, f.print(false));
  const auto& points = f.breakpoints;
  // The last breakpoint only closes the final step. Breakpoints (0,5), (10,2), (20,0) give xs
  // [0,10], ys [5,2] and horizon 20; the last value is not written. The test for an empty list
  // keeps the subtraction from wrapping around.
  const std::size_t steps = points.empty() ? 0 : points.size() - 1;
  out << ",\"xs\":[";
  for (std::size_t i = 0; i < steps; ++i) out << (i == 0 ? "" : ",") << points[i].first;
  out << "],\"ys\":[";
  for (std::size_t i = 0; i < steps; ++i) out << (i == 0 ? "" : ",") << points[i].second;
  out << "],\"horizon\":";
  // A function always has two breakpoints at least (its constructor checks).
  out << (points.empty() ? 0 : points.back().first) << '}';
}

void writeIntervalList(std::ostream& out, const std::vector<SIntervalVar*>& vars) {
  // The pointers are dereferenced without a test, so the list must not contain null.
  model_dump_json::writeArray(out, vars, [&out](const SIntervalVar* v) { writeIntervalJson(out, *v, false); });
}

void writeConstantFunctionList(std::ostream& out, const std::vector<const SConstantFunction*>& functions) {
  model_dump_json::writeArray(out, functions,
                              [&out](const SConstantFunction* f) { writeConstantFunctionJson(out, *f, false); });
}

void writeSuspendedCumulsJson(std::ostream& out, const SModel& model) {
  model_dump_json::writeConstraintIds(out, model.suspendedCumuls);
}

void writeDirectPrecedencesJson(std::ostream& out, const SModel& model) {
  std::vector<SIntervalVar*> firsts;
  std::vector<SIntervalVar*> seconds;
  // Fills two parallel lists, where position i of both makes one pair. Without a network both stay
  // empty and the result is "[]".
  if (model.precNet != nullptr) model.precNet->collectEndStartPairs(firsts, seconds);
  out << '[';
  for (std::size_t i = 0; i < firsts.size(); ++i) {
    if (i != 0) out << ',';
    out << '[';
    writeIntervalJson(out, *firsts[i], false);
    out << ',';
    writeIntervalJson(out, *seconds[i], false);
    out << ']';
  }
  out << ']';
}

// --- the object-id merger ---------------------------------------------------------

SObjectIdMerger::SObjectIdMerger(const SModel& model) noexcept
    : first_(&model.objects), second_(&model.staticObjects) {}

const SConstantFunction* SObjectIdMerger::next() {
  // One step of a two-way merge, with positions that persist between calls. Both lists must be
  // sorted by id for the order to hold: ids 1, 4 and 2, 3 come out as 1, 2, 3, 4. The merger only
  // points at the model's lists, so the model has to outlive it.
  while (i_ < first_->size() || j_ < second_->size()) {
    const SObject* a = i_ < first_->size() ? (*first_)[i_].get() : nullptr;
    const SObject* b = j_ < second_->size() ? (*second_)[j_].get() : nullptr;
    const SObject* taken = nullptr;
    // On equal ids the model's own object goes first and the static one follows in the next round.
    if (b == nullptr || (a != nullptr && a->id <= b->id)) {
      taken = a;
      ++i_;
    } else {
      taken = b;
      ++j_;
    }
    // Each cast is covered by the test before it: the category permits reading the constant type,
    // and the constant type permits the function cast. Skipped objects are already consumed, so
    // the loop moves on.
    if (taken->category() != SCategory::Constant) continue;
    const auto* constant = static_cast<const SConstant*>(taken);
    if (constant->constantType() != SConstantType::Function) continue;
    return static_cast<const SConstantFunction*>(constant);
  }
  return nullptr;
}

// --- the documents -------------------------------------------------------------------

void writeModelJson(const SModel& model, std::ostream& out) {
  using namespace model_dump_json;
  out << "{\"version\":\"0.1\",\"intervals\":";
  writeArray(out, model.intervalVars, [&out](const SIntervalVar* v) { writeIntervalJson(out, *v, true); });
  out << ",\"integers\":";
  writeArray(out, model.integerVars, [&out](const SIntegerRangeVar* v) { writeIntegerJson(out, *v, true); });
  out << ",\"bools\":";
  writeArray(out, model.boolVars, [&out](const SIntegerBoolVar* v) { writeIntegerJson(out, *v, true); });
  out << ",\"enums\":";
  writeArray(out, model.enumVars, [&out](const SIntegerEnumVar* v) { writeIntegerJson(out, *v, true); });

  out << ",\"constant_functions\":[";
  // The functions arrive one at a time and not as a vector, so this array handles its commas
  // itself instead of using writeArray.
  SObjectIdMerger merger(model);
  bool first = true;
  while (const SConstantFunction* f = merger.next()) {
    if (!first) out << ',';
    first = false;
    writeConstantFunctionJson(out, *f, true);
  }
  out << ']';

  out << ",\"disjoints\":";
  writeArray(out, model.disjoints, [&out](const SConstraint* ct) {
    out << "{\"id\":\"c" << ct->id << "\",\"intervals\":";
    // The list is typed by the constraint base class, so the concrete type is tested at run time.
    // A different class still gets the "intervals" key, with an empty array, and all entries keep
    // the same shape.
    const auto* disjoint = dynamic_cast<const SDisjointBaseCt*>(ct);
    if (disjoint != nullptr) {
      writeIntervalList(out, disjoint->intervals);
    } else {
      out << "[]";
    }
    out << '}';
  });
  // The alternative and cumul constraint classes keep their members to
  // themselves: they are written by identifier.
  out << ",\"alternatives\":";
  writeConstraintIds(out, model.alternatives);
  out << ",\"cumuls\":";
  writeConstraintIds(out, model.intervalCumuls);
  out << ",\"suspended_cumuls\":";
  writeSuspendedCumulsJson(out, model);
  out << ",\"reservoirs\":";
  // The keys follow the document's vocabulary, not the field names: integerCumuls appears as
  // "reservoirs" and intervalCumuls as "cumuls".
  writeConstraintIds(out, model.integerCumuls);
  out << ",\"couplings\":";
  writeArray(out, model.couplings, [&out](const SConstraint* ct) {
    out << "{\"id\":\"c" << ct->id << "\",\"intervals\":";
    const auto* coupling = dynamic_cast<const SIntervalCouplingExpr*>(ct);
    if (coupling != nullptr) {
      // The coupling's candidates are written under "intervals", the same key the disjoints use.
      writeIntervalList(out, coupling->candidates);
    } else {
      out << "[]";
    }
    out << '}';
  });
  out << ",\"states\":";
  writeArray(out, model.states, [&out](const SConstraint* ct) { writeStateJson(out, *ct); });
  out << ",\"direct_precs\":";
  writeDirectPrecedencesJson(out, model);
  out << '}';
}

void SSolution::toJson(const SModel& model, std::ostream& out) const {
  using namespace model_dump_json;
  out << "{\"version\":\"0.1\",\"objective\":";
  // The objective is a JSON string holding the printed values, not a number.
  writeJsonString(out, objectiveValues.toString());

  out << ",\"intervals\":";
  // The bounds come from the stored solution and not from the variables, whose current domains may
  // differ. The model supplies only the identifiers.
  writeEntries(out, model.intervalVars, intervals, [&out](const SIntervalVar* var, const SIntervalDomain& d) {
    writeExtId(out, var->intervalIndex);
    writeDomainBounds(out, d);
  });
  out << ",\"integers\":";
  writeEntries(out, model.integerVars, integers, [&out](const SIntegerRangeVar* var, const IntegerEntry& e) {
    writeExtId(out, var->integerIndex);
    out << ",\"min\":" << e.min << ",\"max\":" << e.max;
  });
  out << ",\"bools\":";
  writeEntries(out, model.boolVars, booleans, [&out](const SIntegerBoolVar* var, const BoolEntry& e) {
    writeExtId(out, var->boolIndex);
    // Reads the flags the same way as writeBounds, so a decided boolean has equal bounds.
    out << ",\"min\":" << (e.trueFlag != 0 ? 1 : 0) << ",\"max\":" << (e.falseFlag != 0 ? 0 : 1);
  });
  out << ",\"enums\":";
  writeEntries(out, model.enumVars, enums, [&out](const SIntegerEnumVar* var, const EnumEntry& e) {
    writeExtId(out, var->enumIndex);
    // Only the two ends of the enumerated domain are written.
    out << ",\"min\":" << e.domain.min << ",\"max\":" << e.domain.max;
  });
  out << '}';
}

// --- the files -----------------------------------------------------------------------

SDumpReport dumpModel(const std::string& directory, const SModel& model) {
  using namespace model_dump_json;
  SDumpReport report;
  // The result of each call is ignored here, because failures collect in the report and must not
  // stop the files that follow.
  writeFile(directory + "/smodel.txt", report, [&model](std::ostream& out) {
    out << model.computeStatistics().toString();
    model.printModel(out, true);
  });
  writeFile(directory + "/smodel.json", report, [&model](std::ostream& out) { writeModelJson(model, out); });
  writeFile(directory + "/precnet.dot", report, [&model](std::ostream& out) {
    // A model without this network gives an empty file and no error; the same holds for the two
    // graphs below.
    if (model.precNet != nullptr) writePrecNetDot(*model.precNet, out);
  });
  writeFile(directory + "/lognet.dot", report, [&model](std::ostream& out) {
    if (model.logNet != nullptr) writeLogNetDot(*model.logNet, out);
  });
  writeFile(directory + "/decgraph.dot", report, [&model](std::ostream& out) {
    if (model.decGraph != nullptr) writeDecGraphDot(*model.decGraph, out);
  });
  return report;
}

std::string solutionDumpPath(const std::string& directory, std::uint32_t task, std::uint64_t count) {
  using namespace model_dump_json;
  // Directory "out", task 3 and count 12 give "out/task03_sol00012.json".
  return directory + "/task" + zeroPadded(task, 2) + "_sol" + zeroPadded(count, 5) + ".json";
}

SDumpReport dumpSolution(const std::string& directory, const SModel& model, const SSolution& solution,
                         std::uint32_t task, std::uint64_t count) {
  SDumpReport report;
  // The name depends only on directory, task and count, so a second call with the same three
  // replaces the earlier file. The callback runs before writeFile returns, which makes capturing
  // by reference sufficient.
  model_dump_json::writeFile(solutionDumpPath(directory, task, count), report,
                             [&model, &solution](std::ostream& out) { solution.toJson(model, out); });
  return report;
}

}  // namespace vorlan
