/*
 * Builds the io module and opens text files for modeler programs and native code. The constructor
 * makes the classes first, then the console streams, then the standard reader and writers over
 * them, and last the open functions. A program's call arrives at a native entry, which picks a
 * form from the arguments and calls the matching overload. The overloads settle the coder and the
 * file mode and meet in two private helpers, which stack a reader or writer on a file stream.
 * Native code reaches the current output and error writers through their globals.
 */
#include "modeler/modules/IoModule.h"

#include <cstdio>
#include <utility>

#include "modeler/modules/BuiltinModules.h"
#include "modeler/modules/CharsetModule.h"
#include "modeler/modules/Charsets.h"
#include "modeler/modules/NativeBinding.h"
#include "modeler/modules/TextReaders.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VException.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

// A coder object shared by several streams: each stream holds one of these,
// which converts through the object itself and keeps it alive.
class SharedDecoder final : public VCharsetDecoder {
 public:
  explicit SharedDecoder(CharsetDecoderObject& object) : object_(&object) {}
  // Any state the coder keeps between calls stays in the shared object, so a call from one stream
  // continues where another stream's call left it.
  int decode(ByteInput& in, ByteOutput& out, bool endOfInput) override {
    return object_->coder().decode(in, out, endOfInput);
  }
  // A clone copies the inner coder and is not another SharedDecoder, so it no longer converts
  // through the shared object.
  std::unique_ptr<VCharsetDecoder> clone() const override { return object_->coder().clone(); }
  // Resets the coder for every stream that shares the object, not just for the one that asked.
  void reset() override { object_->coder().reset(); }

 private:
  RefPtr<CharsetDecoderObject> object_;
};

// The counterpart for writers: files opened with one encoder object encode in turn through its
// coder, while a clone works apart from it.
class SharedEncoder final : public VCharsetEncoder {
 public:
  explicit SharedEncoder(CharsetEncoderObject& object) : object_(&object) {}
  int encode(ByteInput& in, ByteOutput& out) override { return object_->coder().encode(in, out); }
  std::unique_ptr<VCharsetEncoder> clone() const override { return object_->coder().clone(); }
  void reset() override { object_->coder().reset(); }

 private:
  RefPtr<CharsetEncoderObject> object_;
};

// ---- the module functions ----

// The forms of openRead, openWrite and openAppend, tried in this order.
enum class OpenForm { WithCoder, WithCharset, PathOnly };

// The form the arguments fit (exact classes), or the no-overload error.
OpenForm openForm(const BuiltinFunction& f, const Value* arguments, std::int64_t count,
                  const VClass& coderClass) {
  const CharsetModule& charsets = getCharsetModule(f.module().modeler());
  // The count is tested first, so arguments[0] is not read for an empty call, and arguments[1] is
  // read below only when the count is 2.
  if ((count == 1 || count == 2) &&
      arguments[0].isInstanceOf(&f.module().modeler().stringClass())) {
    if (count == 1) return OpenForm::PathOnly;
    if (arguments[1].isInstanceOf(&coderClass)) return OpenForm::WithCoder;
    if (arguments[1].isInstanceOf(&charsets.charsetClass())) return OpenForm::WithCharset;
  }
  // Reached with no argument or more than two, with a first argument that is no String, or with a
  // second one of another class: openRead(path, encoder) ends here, since `coderClass` is then the
  // decoder class. Control must not come back, as there is no form to return.
  throwNoOverload(f.name()->view(), arguments, static_cast<std::size_t>(count));
}

template <class T>
T& objectAt(const Value* arguments, std::int64_t i) {
  // The cast is unchecked: use it only after openForm has matched the class of argument `i`.
  return *static_cast<T*>(arguments[i].asReference());
}

// A new object handed over as a result (count 0, as every result).
void setResult(Value* out, Reference* object) { *out = Value::fromReference(object); }

void openReadEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const auto& f = *static_cast<BuiltinFunction*>(function);
  // The cast holds because the IOModule constructor registers this entry on itself.
  auto& io = static_cast<IOModule&>(f.module());
  const VClass& decoders = getCharsetModule(io.modeler()).decoderClass();
  // Runs before any argument is cast: it throws unless argument 0 is a String and argument 1, if
  // given, has the class the form names.
  const OpenForm form = openForm(f, arguments, count, decoders);
  VString& path = objectAt<VString>(arguments, 0);
  switch (form) {
    case OpenForm::WithCoder:
      return setResult(out, io.openRead(path, objectAt<CharsetDecoderObject>(arguments, 1)));
    case OpenForm::WithCharset:
      return setResult(out, io.openRead(path, objectAt<Charset>(arguments, 1)));
    case OpenForm::PathOnly:
      return setResult(out, io.openRead(path));
  }
}

// openWrite and openAppend: the same forms over the two file modes.
template <FileOutputMode Mode>
void openWriterEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  // One body serves both functions: the constructor instantiates it with Truncate for openWrite
  // and with Append for openAppend.
  const auto& f = *static_cast<BuiltinFunction*>(function);
  auto& io = static_cast<IOModule&>(f.module());
  const VClass& encoders = getCharsetModule(io.modeler()).encoderClass();
  const OpenForm form = openForm(f, arguments, count, encoders);
  VString& path = objectAt<VString>(arguments, 0);
  // Fixed at compile time for each instantiation, so a call of openAppend(path, charset) takes the
  // WithCharset case and there always the openAppend side.
  constexpr bool kAppend = Mode == FileOutputMode::Append;
  switch (form) {
    case OpenForm::WithCoder: {
      auto& encoder = objectAt<CharsetEncoderObject>(arguments, 1);
      return setResult(out, kAppend ? io.openAppend(path, encoder) : io.openWrite(path, encoder));
    }
    case OpenForm::WithCharset: {
      const auto& charset = objectAt<Charset>(arguments, 1);
      return setResult(out, kAppend ? io.openAppend(path, charset) : io.openWrite(path, charset));
    }
    case OpenForm::PathOnly:
      return setResult(out, kAppend ? io.openAppend(path) : io.openWrite(path));
  }
}

}  // namespace

// ---- construction ----

IOModule::IOModule(VModeler& modeler) : VModule(modeler, "io") {
  // Must come first: every ioClass call below reads a handle that this call fills in.
  createIoClasses(*this, classes_);
  stdinStream_ =
      RefPtr<VConsoleInputStream>(new VConsoleInputStream(ioClass(IoClass::ConsoleInputStream), 0));
  stdoutStream_ = RefPtr<VConsoleOutputStream>(
      new VConsoleOutputStream(ioClass(IoClass::ConsoleOutputStream), stdout));
  stderrStream_ = RefPtr<VConsoleOutputStream>(
      new VConsoleOutputStream(ioClass(IoClass::ConsoleOutputStream), stderr));
  // Needs the class handles and the three console streams from above. It runs before the functions
  // are registered, which gives the standard streams the lower global indices.
  declareStandardStreams();
  registerModuleFunction(*this, "openRead", &openReadEntry);
  registerModuleFunction(*this, "openWrite", &openWriterEntry<FileOutputMode::Truncate>);
  registerModuleFunction(*this, "openAppend", &openWriterEntry<FileOutputMode::Append>);
  // Looked up only now that the globals exist; later reads of the current streams go by index
  // instead of by name.
  stdinIndex_ = indexOf("stdin");
  stdoutIndex_ = indexOf("stdout");
  stderrIndex_ = indexOf("stderr");
}

IOModule::~IOModule() = default;

void IOModule::declareStandardStreams() {
  // Fixed to UTF-8, whatever default the charset module gives to files opened without a charset.
  const Charset& utf8 = getCharsetModule(modeler()).lookup("utf-8");
  // The final false keeps the reader out of the native resources, where opened files pass true, so
  // the modeler's cleanup does not close it. The RefPtr holds the new object, which starts at
  // count 0, while it is being registered.
  const RefPtr<VReader> in(
      new VStreamReader(ioClass(IoClass::StreamReader), *stdinStream_, utf8.newDecoder(), false));
  registerModuleConstant(*this, "stdin", Value::fromReference(in.get()));
  using ConsoleWriter = VAutoFlushWriter<VStreamWriter>;
  // Both console writers carry the StreamWriter handle although their C++ type adds the flushing,
  // so the StreamWriter test in standardOutput and printErrorStreamLine accepts them.
  VClass* writers = ioClass(IoClass::StreamWriter);
  // Output and error each get an encoder of their own, so a partly finished conversion on one does
  // not affect the other.
  const RefPtr<VWriter> out(new ConsoleWriter(writers, *stdoutStream_, utf8.newEncoder(), false));
  registerModuleConstant(*this, "stdout", Value::fromReference(out.get()));
  const RefPtr<VWriter> err(new ConsoleWriter(writers, *stderrStream_, utf8.newEncoder(), false));
  registerModuleConstant(*this, "stderr", Value::fromReference(err.get()));
}

// Expects a global that is already declared; the constructor asks only for the three names that
// declareStandardStreams has registered.
std::uint32_t IOModule::indexOf(const char* global) const {
  std::uint32_t index = 0;
  findGlobal(modeler().intern(global), index);
  return index;
}

// ---- files ----

VStreamReader* IOModule::openReadWith(VString& path, std::unique_ptr<VCharsetDecoder> decoder) {
  // The stream is built first, so a file that cannot be opened throws before there is a reader,
  // and the unique_ptr frees the decoder. The RefPtr releases the stream if building the reader
  // fails; on return it drops its reference and leaves the stream to the reader.
  const RefPtr<VInputStream> file(new VFileInputStream(ioClass(IoClass::FileInputStream), path));
  return new VStreamReader(ioClass(IoClass::StreamReader), *file, std::move(decoder), true);
}

// Shared end of the six write and append overloads; `mode` alone tells the file stream whether to
// empty the file or to write at its end.
VStreamWriter* IOModule::openWriteWith(VString& path, FileOutputMode mode,
                                       std::unique_ptr<VCharsetEncoder> encoder) {
  const RefPtr<VOutputStream> file(
      new VFileOutputStream(ioClass(IoClass::FileOutputStream), path, mode));
  return new VStreamWriter(ioClass(IoClass::StreamWriter), *file, std::move(encoder), true);
}

VStreamReader* IOModule::openRead(VString& path) {
  return openRead(path, getCharsetModule(modeler()).defaultCharset());
}
VStreamReader* IOModule::openRead(VString& path, const Charset& charset) {
  // A fresh decoder for each file, so two files opened with one charset share no decoding state,
  // unlike two opened with one coder object.
  return openReadWith(path, charset.newDecoder());
}
VStreamReader* IOModule::openRead(VString& path, CharsetDecoderObject& decoder) {
  // The wrapper is new for each file, but the coder behind it is the caller's, with whatever state
  // earlier use left in it; nothing resets it here.
  return openReadWith(path, std::make_unique<SharedDecoder>(decoder));
}

VStreamWriter* IOModule::openWrite(VString& path) {
  return openWrite(path, getCharsetModule(modeler()).defaultCharset());
}
VStreamWriter* IOModule::openWrite(VString& path, const Charset& charset) {
  return openWriteWith(path, FileOutputMode::Truncate, charset.newEncoder());
}
VStreamWriter* IOModule::openWrite(VString& path, CharsetEncoderObject& encoder) {
  return openWriteWith(path, FileOutputMode::Truncate, std::make_unique<SharedEncoder>(encoder));
}

VStreamWriter* IOModule::openAppend(VString& path) {
  return openAppend(path, getCharsetModule(modeler()).defaultCharset());
}
VStreamWriter* IOModule::openAppend(VString& path, const Charset& charset) {
  // The encoder starts afresh even when the file already holds text; no state carries over from
  // the writer that produced that text.
  return openWriteWith(path, FileOutputMode::Append, charset.newEncoder());
}
VStreamWriter* IOModule::openAppend(VString& path, CharsetEncoderObject& encoder) {
  return openWriteWith(path, FileOutputMode::Append, std::make_unique<SharedEncoder>(encoder));
}

// ---- objects for other subsystems ----

Buffer* IOModule::newBuffer() const {
  return new Buffer(ioClass(IoClass::Buffer), Buffer::kStandardCapacity);
}

Buffer* IOModule::newBufferView(const char* begin, const char* end) const {
  // The Buffer refers to the caller's bytes, so they must stay alive and in place as long as it is
  // in use.
  return new Buffer(ioClass(IoClass::Buffer), begin, end);
}

VMemoryInputStream* IOModule::newMemoryInputStream(const char* begin, const char* end) const {
  return new VMemoryInputStream(ioClass(IoClass::MemoryInputStream), ioClass(IoClass::Buffer),
                                begin, end);
}

VStreamReader* IOModule::newStreamReader(VInputStream& stream, const Charset& charset) const {
  // Passes true as for an opened file, so this reader too is a native resource, although its
  // stream comes from the caller.
  return new VStreamReader(ioClass(IoClass::StreamReader), stream, charset.newDecoder(), true);
}

VStringReader* IOModule::newStringReader(VString& text) const {
  return new VStringReader(ioClass(IoClass::StringReader), text);
}

IOModule& getIoModule(VModeler& modeler) {
  // The cast relies on the registry giving an IOModule for this name.
  return static_cast<IOModule&>(modeler.getBuiltinModule("io"));
}

// ---- the error stream for stack traces ----

void printErrorStreamLine(VModeler& modeler, const Value& text) {
  // The line goes to whatever writer the stderr global holds at this moment, so it follows a
  // stream that was replaced.
  IOModule& io = getIoModule(modeler);
  // Held: the global may be replaced while the writer is in use.
  const HeldValue held(io.global(io.stderrIndex()));
  const Value& writerValue = held.get();
  // Each test matches one exact class, so a test for Writer alone would refuse the standard
  // stderr, which has the StreamWriter class.
  const bool isWriter = writerValue.isInstanceOf(io.ioClass(IoClass::Writer)) ||
                        writerValue.isInstanceOf(io.ioClass(IoClass::StreamWriter)) ||
                        writerValue.isInstanceOf(io.ioClass(IoClass::StringWriter));
  // Raises the cast message for nil, a reader or another unfit value. The cast below is valid only
  // because control does not come back in that case.
  if (!isWriter) writerValue.checkClass(*io.ioClass(IoClass::Writer));
  auto& writer = *static_cast<VWriter*>(writerValue.asReference());
  writer.print(&text, 1);
  writer.newLine();
  // The standard stderr flushes by itself, but the global may hold a plain writer, such as one
  // from openWrite, in which the line would otherwise wait.
  writer.flush();
}

// The returned reference is good only while `held` keeps this value: setting or destroying `held`
// may release the writer.
VWriter& IOModule::standardOutput(HeldValue& held) {
  // Taken before the checks, so the tests and the result concern the same object even if the
  // global is replaced in between.
  held.set(global(stdoutIndex_));
  const Value& value = held.get();
  const bool isWriter = value.isInstanceOf(ioClass(IoClass::Writer)) ||
                        value.isInstanceOf(ioClass(IoClass::StreamWriter)) ||
                        value.isInstanceOf(ioClass(IoClass::StringWriter));
  // On a refusal `held` still has the unfit value, which is released with it.
  if (!isWriter) value.checkClass(*ioClass(IoClass::Writer));
  return *static_cast<VWriter*>(value.asReference());
}

}  // namespace vorlan
