// The builtin module "io": standard input and output, text files, and the
// stream stack every other text-handling module builds on.
//
// Globals, read-only, in index order: the sixteen classes (Buffer,
// InputStream, OutputStream, FileInputStream, FileOutputStream,
// ConsoleInputStream, ConsoleOutputStream, MemoryInputStream,
// TeeInputStream, TeeOutputStream, Reader, Writer, StreamReader,
// StreamWriter, StringReader, StringWriter), then stdin, stdout, stderr and
// the functions openRead, openWrite, openAppend.
//
// stdin is a UTF-8 stream reader over the console input stream; stdout and
// stderr are UTF-8 writers over the console output streams that flush after
// every operation. None of the three is a native resource. Files are opened
// as plain (not auto-flushing) stream readers and writers that are native
// resources of kind 1 until they are closed, so text never flushed reaches
// its file when the modeler closes its native resources.
//
// Charsets come from the "charset" module: a file opened without one uses
// its default (iso-8859-1); a Charset argument gives fresh coders of that
// charset; a CharsetDecoder or CharsetEncoder argument is used itself, so
// two files opened with the same coder object convert through it in turn.
#pragma once

#include <cstdint>
#include <memory>

#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoClasses.h"
#include "modeler/runtime/VModule.h"

namespace vorlan {

class Charset;
class CharsetDecoderObject;
class CharsetEncoderObject;
class VCharsetDecoder;
class VCharsetEncoder;
class VStreamReader;
class VStreamWriter;
class VWriter;
class VStringReader;
class VModeler;
class VString;

class IOModule final : public VModule {
 public:
  // Builds the classes, the console streams, the standard reader and
  // writers and the functions, in that order (loading the "charset" module
  // when needed). Count 0: the module registry takes the first reference.
  explicit IOModule(VModeler& modeler);
  // Releases the console streams (error, output, input), then the class
  // handles from StringWriter back to Buffer, then the globals.
  ~IOModule() override;

  VClass* ioClass(IoClass c) const noexcept { return classes_[static_cast<std::size_t>(c)].get(); }

  // Indices of the globals stdin, stdout and stderr: native code reads or
  // replaces the current standard streams through them.
  std::uint32_t stdinIndex() const noexcept { return stdinIndex_; }
  std::uint32_t stdoutIndex() const noexcept { return stdoutIndex_; }
  std::uint32_t stderrIndex() const noexcept { return stderrIndex_; }
  // The current standard output (the global stdout) as a writer, held by
  // `held` for the caller since a host may replace the global meanwhile;
  // any other value there raises the cast message naming io.Writer.
  VWriter& standardOutput(HeldValue& held);

  // A registered stream reader over a new file input stream of `path`,
  // decoding with the default charset, a fresh decoder of `charset`, or
  // `decoder` itself. A file that cannot be opened raises the I/O error and
  // creates nothing. Count 0.
  VStreamReader* openRead(VString& path);
  VStreamReader* openRead(VString& path, const Charset& charset);
  VStreamReader* openRead(VString& path, CharsetDecoderObject& decoder);
  // A registered stream writer over a new file output stream of `path`,
  // created or emptied (openWrite) or kept and written at its end
  // (openAppend), encoding with the default charset, a fresh encoder of
  // `charset`, or `encoder` itself. Count 0.
  VStreamWriter* openWrite(VString& path);
  VStreamWriter* openWrite(VString& path, const Charset& charset);
  VStreamWriter* openWrite(VString& path, CharsetEncoderObject& encoder);
  VStreamWriter* openAppend(VString& path);
  VStreamWriter* openAppend(VString& path, const Charset& charset);
  VStreamWriter* openAppend(VString& path, CharsetEncoderObject& encoder);

  // An owned standard-capacity Buffer in write mode. Count 0.
  Buffer* newBuffer() const;
  // A Buffer over the caller's bytes [begin, end), all pending, not owned.
  // Count 0.
  Buffer* newBufferView(const char* begin, const char* end) const;
  // A memory input stream over the caller's bytes, which must outlive it.
  // Count 0.
  VMemoryInputStream* newMemoryInputStream(const char* begin, const char* end) const;
  // A registered stream reader over `stream` with a fresh decoder of
  // `charset`. Count 0.
  VStreamReader* newStreamReader(VInputStream& stream, const Charset& charset) const;
  // A reader of `text`'s own bytes (it counts the String). Count 0.
  VStringReader* newStringReader(VString& text) const;

 private:
  VStreamReader* openReadWith(VString& path, std::unique_ptr<VCharsetDecoder> decoder);
  VStreamWriter* openWriteWith(VString& path, FileOutputMode mode,
                               std::unique_ptr<VCharsetEncoder> encoder);
  void declareStandardStreams();
  std::uint32_t indexOf(const char* global) const;

  // Destroyed in reverse order: the console streams, then the classes.
  IoClassHandles classes_;
  RefPtr<VConsoleInputStream> stdinStream_;
  RefPtr<VConsoleOutputStream> stdoutStream_;
  RefPtr<VConsoleOutputStream> stderrStream_;
  std::uint32_t stdinIndex_ = 0;
  std::uint32_t stdoutIndex_ = 0;
  std::uint32_t stderrIndex_ = 0;
};

// The modeler's module "io", made through the builtin-module registry on
// first use.
IOModule& getIoModule(VModeler& modeler);

}  // namespace vorlan
