// The environment document: a solver's model and, once the model is
// closed, its phases, the parameters that were set and the current
// solution, as one top-level map written through a CVMWriter and read
// through a CVMReader, in the binary (CVB) or the text (CVM) encoding.
//
// Layout, in the order written: "info" (version, processor signature,
// command line), "expressions", "operands", "constraints", "objectives",
// "names" (the model sections, io/ModelSection.h), then for a closed model
// "phases", "parameters" (unless the parameter "dumpParameters" is false)
// and "solution". The reader ignores "info", requires "expressions" next,
// then takes the other sections in any order and skips what it does not
// know; a "solution" closes a model still being built before its values
// are applied.
//
// The process command line can hold secrets: it is stored only when the
// parameter "dumpCommandLine" is true, and is an empty text otherwise.
//
// Loading adds to the solver's current model (see readExpressions); all
// failures throw (FileError, or BuilderError from the model) and what was
// applied before stays.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace vorlan {

class BParameters;
class BSolver;
class CVMReader;
class CVMWriter;

// What "info" holds.
struct EnvironmentInfo {
  std::string version;      // major.minor.builddate-platform
  std::uint32_t cpuid = 0;  // EAX of CPUID leaf 1; 0 where there is none
  std::string commandLine;  // empty unless asked for
};

// The facts of this build and process; the command line only when the
// parameter "dumpCommandLine" is true.
EnvironmentInfo processEnvironmentInfo(const BParameters& parameters);

// Writes the whole document (one top-level map) with the info of this
// process, or with `info` (fixed facts make the bytes reproducible).
void writeEnvironmentDocument(CVMWriter& writer, BSolver& solver);
void writeEnvironmentDocument(CVMWriter& writer, BSolver& solver, const EnvironmentInfo& info);
void writeEnvironmentInfo(CVMWriter& writer, const EnvironmentInfo& info);

// Reads one document into the solver. Input after its top-level map is not
// examined.
void readEnvironmentDocument(CVMReader& reader, BSolver& solver);

// The entry points of the file formats, on a stream the caller opened and
// closes. Binary saves in the version of the parameter "cvbVersion"; text
// saves start with the "<CVM01>" line. Stream failures are left in the
// stream's state for the caller to check.
void saveEnvironmentBinary(std::ostream& out, BSolver& solver);
void saveEnvironmentText(std::ostream& out, BSolver& solver);
void loadEnvironmentBinary(std::istream& in, BSolver& solver);
void loadEnvironmentText(std::istream& in, BSolver& solver);

}  // namespace vorlan
