// The ".minlp" dump of a light DFF: a binary token stream at format version
// 2 holding two blobs, the nodes (LightDff::writeNodes) and the objectives
// (LightDff::writeObjectives).
//
// The binary token writer belongs to the file formats, a layer above the
// engines: the C interface installs a factory for it here once, before the
// first optimizer is created, and the dump writes through the CVMWriter it
// returns.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace vorlan {

class BParameters;
class CVMWriter;
class LightDff;

// Opens the binary token writer over `out` at format `version` (which
// writes the format's header).
using DffDumpWriterFactory = std::function<std::unique_ptr<CVMWriter>(std::ostream& out, std::int32_t version)>;

// Installs the factory (empty: removes it). Written only by the
// registration and by tests, while no dump runs.
void registerDffDumpWriter(DffDumpWriterFactory factory);

// Writes the dump of `dff` to `out`. Throws FileError "No model given" when
// `dff` is null, "No binary token writer is registered." when no factory is
// installed, and the errors of the writer and of LightDff::writeNodes.
void writeDffDump(const LightDff* dff, std::ostream& out);

// The dump the mixed-integer environment asks for: when "dumpMinlpFile" is
// set to a file name whose text from its last "." on is ".minlp" (exactly),
// writes the dump of `dff` there. Any other name writes nothing, silently.
// The name comes with the model, so it must be a relative path that does
// not go up a folder ("..", on "/" or "\\"): another is refused.
// Never throws for the dump's own failures (no DFF, a refused name, a file
// that cannot be opened or written, an operator the writer does not
// support): each is one line on the "minlp" channel at level 1, "Cannot
// dump the DFF: " and the reason, and the result is false. True when the
// file was written.
bool dumpMinlpFile(const LightDff* dff, const BParameters& parameters);

}  // namespace vorlan
