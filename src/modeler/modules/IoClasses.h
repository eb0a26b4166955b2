// The classes of the io module: buffers, byte streams, readers and writers
// as modeler classes, with their resource operations and their methods.
//
// Every stream, reader and writer class answers the try-with-resources
// questions (so the statement, and the modeler's cleanup of native
// resources, close it); a Buffer is no resource. Methods follow the native
// binding order (count, arguments, receiver, work), and each class has its
// own copy of each method, which accepts receivers of exactly that class:
// a program class extending io.Reader inherits methods that refuse its
// instances.
//
// The two tee streams are built here as well. Nothing in the system makes
// them yet: a tee input stream reads from its source and copies every byte
// it delivers to a branch output stream; a tee output stream writes every
// byte to two output streams.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "modeler/modules/ByteStreams.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class VModule;

// The sixteen classes, in the order the io module keeps their handles.
enum class IoClass : std::uint8_t {
  Buffer,
  InputStream,
  OutputStream,
  MemoryInputStream,
  FileInputStream,
  FileOutputStream,
  TeeInputStream,
  TeeOutputStream,
  ConsoleInputStream,
  ConsoleOutputStream,
  Reader,
  Writer,
  StreamReader,
  StreamWriter,
  StringReader,
  StringWriter,
};
inline constexpr std::size_t kIoClassCount = 16;

// The io module's class handles, indexed by IoClass. Destroyed from the last
// (StringWriter) back to the first (Buffer).
using IoClassHandles = std::array<RefPtr<VClass>, kIoClassCount>;

// Creates the sixteen classes of `module` (the io module) in their creation
// order (Buffer; InputStream, OutputStream; the file, console, memory and
// tee streams; Reader, Writer; the stream and string readers and writers),
// each declared at once as the read-only global of its simple name, with
// its destroy and resource operations and its methods. Method entries find
// their class handle through the IOModule of the function, so `module` must
// be that IOModule and `handles` its handle table.
void createIoClasses(VModule& module, IoClassHandles& handles);

// Reads from `source` and writes a copy of every byte read to `branch`
// before returning it. Closing closes the source, then the branch.
class VTeeInputStream final : public VInputStream {
 public:
  // `bufferClass` types the views through which the copies are written.
  VTeeInputStream(VClass* streamClass, VClass* bufferClass, VInputStream& source,
                  VOutputStream& branch);

  std::int64_t read(Buffer& target) override;
  std::int64_t available() override { return source_->available(); }
  void close() override;

 private:
  RefPtr<VClass> bufferClass_;
  RefPtr<VInputStream> source_;
  RefPtr<VOutputStream> branch_;
};

// Writes every byte to `first`, then the same bytes to `second`. The count
// returned is what `first` took. Closing closes `first`, then `second`.
class VTeeOutputStream final : public VOutputStream {
 public:
  VTeeOutputStream(VClass* streamClass, VClass* bufferClass, VOutputStream& first,
                   VOutputStream& second);

  std::int64_t write(Buffer& source) override;
  void close() override;

 private:
  RefPtr<VClass> bufferClass_;
  RefPtr<VOutputStream> first_;
  RefPtr<VOutputStream> second_;
};

}  // namespace vorlan
