/*
 * Converts between a solver and one map document, the same way for the binary and the text
 * encoding. The four stream functions at the end differ only in the reader or writer they build;
 * they meet in writeEnvironmentDocument and readEnvironmentDocument, which hand each named section
 * to its own function. Writing follows a fixed order, while reading dispatches on the name once
 * the expressions are in. Sections are applied to the solver as they are read, with no step that
 * undoes earlier ones.
 */
#include "io/EnvironmentDocument.h"

#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "core/CVMReader.h"
#include "core/CVMWriter.h"
#include "core/Errors.h"
#include "io/BinaryReader.h"
#include "io/BinaryWriter.h"
#include "io/ModelSection.h"
#include "io/ParameterDocuments.h"
#include "io/SolutionDocument.h"
#include "io/TextReader.h"
#include "io/TextWriter.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "solver/attributes/BGlobalAttributes.h"
#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

namespace {

std::uint32_t processorSignature() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Zero from __get_cpuid means the leaf is not available; control then falls through to the same
  // 0 that other processors give.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) return eax;
#endif
  return 0;
}

// The arguments of this process joined by spaces; empty where the system
// does not give them.
std::string processCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  // The system ends each argument with a NUL. The trailing ones are gone by now, so only
  // separators become spaces: "app\0-v\0" was cut to "app\0-v" and turns into "app -v".
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

void readSolutionSection(CVMReader& reader, BSolver& solver) {
  // Must come before solution() is asked for. Sections read after this one meet a closed model.
  if (solver.state() == VnState::Modeling) solver.close();
  BSolution* solution = solver.solution();
  if (solution == nullptr) throw FileError("The solver has no solution to load the values into.");
  // The bounds a solve proved come back with the values: a saved and
  // reloaded solve keeps its status and bounds.
  readDecisionValuesAndBounds(reader, *solution);
}

// One section after "expressions"; false when the name is not a section.
bool readSection(CVMReader& reader, BSolver& solver) {
  BModel& model = solver.model();
  // isProperty only looks at the name; readProperty consumes it, so that the section function
  // starts at the value.
  if (reader.isProperty("operands")) {
    reader.readProperty();
    readOperands(reader, model);
  } else if (reader.isProperty("constraints")) {
    reader.readProperty();
    readConstraints(reader, model);
  } else if (reader.isProperty("objectives")) {
    reader.readProperty();
    readObjectives(reader, model);
  } else if (reader.isProperty("names")) {
    reader.readProperty();
    readNames(reader, model);
  } else if (reader.isProperty("phases")) {
    reader.readProperty();
    readPhases(reader, solver);
  } else if (reader.isProperty("parameters")) {
    reader.readProperty();
    readParameters(reader, solver);
  } else if (reader.isProperty("solution")) {
    reader.readProperty();
    readSolutionSection(reader, solver);
  } else {
    // The unknown name has not been consumed, so the caller's skip starts from it.
    return false;
  }
  return true;
}

}  // namespace

EnvironmentInfo processEnvironmentInfo(const BParameters& parameters) {
  EnvironmentInfo info;
  info.version = BGlobalAttributes::versionText();
  info.cpuid = processorSignature();
  if (parameters.get(param::dumpCommandLine)) info.commandLine = processCommandLine();
  return info;
}

void writeEnvironmentInfo(CVMWriter& writer, const EnvironmentInfo& info) {
  writer.beginMap();
  writePropertyName(writer, "version");
  writer.writeString(info.version);
  writePropertyName(writer, "cpuid");
  // Widening the unsigned 32-bit value keeps it from turning negative: 0x80000000 goes out as
  // 2147483648.
  writer.writeLongLong(info.cpuid);
  writePropertyName(writer, "commandLine");
  writer.writeString(info.commandLine);
  writer.endMap();
}

void writeEnvironmentDocument(CVMWriter& writer, BSolver& solver) {
  writeEnvironmentDocument(writer, solver, processEnvironmentInfo(solver.parameters()));
}

void writeEnvironmentDocument(CVMWriter& writer, BSolver& solver, const EnvironmentInfo& info) {
  const BModel& model = solver.model();
  writer.beginMap();
  writePropertyName(writer, "info");
  writeEnvironmentInfo(writer, info);
  // Has to follow the info directly, because the reader demands this name before it enters its
  // free-order loop.
  writePropertyName(writer, "expressions");
  writeExpressions(writer, model);
  writePropertyName(writer, "operands");
  writeOperands(writer, model);
  writePropertyName(writer, "constraints");
  writeConstraints(writer, model);
  writePropertyName(writer, "objectives");
  writeObjectives(writer, model);
  writePropertyName(writer, "names");
  writeNames(writer, model);
  if (model.closed()) {
    writePropertyName(writer, "phases");
    writePhases(writer, solver);
    if (solver.parameters().get(param::dumpParameters)) {
      writePropertyName(writer, "parameters");
      writeParameters(writer, solver);
    }
    // Without a solution the section is left out altogether, so a reload does not reach the error
    // that readSolutionSection raises.
    if (BSolution* solution = solver.solution()) {
      writePropertyName(writer, "solution");
      writeSolutionDocument(writer, *solution);
    }
  }
  writer.endMap();
}

void readEnvironmentDocument(CVMReader& reader, BSolver& solver) {
  reader.readMapBegin();
  if (reader.isProperty("info")) {
    reader.readProperty();
    reader.skip();
  }
  reader.readProperty("expressions");
  readExpressions(reader, solver.model());
  // No record is kept of the sections seen: one that occurs twice is applied twice, and one that
  // is absent is simply not applied.
  while (!reader.isMapEnd()) {
    if (!readSection(reader, solver)) reader.skip();
  }
  reader.readMapEnd();
}

void saveEnvironmentBinary(std::ostream& out, BSolver& solver) {
  BinaryWriter writer(out, solver.parameters().get(param::cvbVersion));
  writeEnvironmentDocument(writer, solver);
}

void saveEnvironmentText(std::ostream& out, BSolver& solver) {
  // The header goes straight to the stream before the writer exists, so it stands ahead of the
  // map.
  TextWriter::writeHeader(out);
  TextWriter writer(out);
  writeEnvironmentDocument(writer, solver);
}

void loadEnvironmentBinary(std::istream& in, BSolver& solver) {
  BinaryReader reader(in);
  readEnvironmentDocument(reader, solver);
}

void loadEnvironmentText(std::istream& in, BSolver& solver) {
  // Nothing here takes the header line off the stream, so the reader receives it along with the
  // map.
  TextReader reader(in);
  readEnvironmentDocument(reader, solver);
}

}  // namespace vorlan
