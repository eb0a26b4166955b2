// The modeler C interface: the standard streams of the programs.
//
// A host installs a writer callback and a flusher for io.stdout or
// io.stderr; the modeler wraps them in an auto-flushing writer of the io
// module, so each piece of output reaches the host before the program goes
// on. The writer hands its character buffer to the host as it is (internal
// text, UTF-8) and calls the flusher after each hand-over.
//
// A writer that a new installation replaces is detached: the host may free
// what its callbacks use as soon as the new pair is in place, so a program
// that kept the old writer in a variable gets "Stream closed" from it rather
// than a call into the old callbacks.
#include "vorlan/vorlan.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "api/ErrorGuard.h"
#include "api/ModelerHandles.h"
#include "core/Interrupt.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"
#include "solver/checked/ApiChecks.h"

namespace vorlan {

// A writer whose destination is a pair of host callbacks.
class VExternalWriter : public VAbstractWriter {
public:
  VExternalWriter(VClass* writerClass, VnmWriteCallback writer, VnmFlushCallback flusher, void* userData)
      : VAbstractWriter(writerClass), writer_(writer), flusher_(flusher), userData_(userData) {}

  // The host's callbacks are never called again: every later write raises
  // "Stream closed".
  void detach() noexcept {
    writer_ = nullptr;
    flusher_ = nullptr;
    closeCharacters();
  }

  // Host streams end lines the way the host's console expects them.
  void newLine() override {
    static constexpr char kLineEnd[] = {'\r', '\n'};
    VAbstractWriter::writeChars(kLineEnd, kLineEnd + sizeof kLineEnd);
  }
  // Through the text operation, so an auto-flushing writer flushes there
  // too.
  void printBool(bool value) override { writeCString(value ? "true" : "false"); }
  // Each value through its own operation, so an auto-flushing writer hands
  // every value to the host as soon as it is written.
  void print(const Value* values, std::int64_t count) override {
    VModeler& modeler = vclass()->modeler();
    for (std::int64_t i = 0; i < count; ++i) {
      const Value& v = values[i];
      if (v.isNil()) {
        writeCString("nil");
      } else if (v.isBool()) {
        printBool(v.asBool());
      } else if (v.isInt()) {
        printInt(v.asInt());
      } else if (v.isDouble()) {
        printDouble(v.asDouble());
      } else if (v.isInstanceOf(&modeler.stringClass())) {
        writeString(*static_cast<VString*>(v.asReference()));
      } else {
        const RefPtr<VString> text(valueToString(v, modeler));
        writeString(*text);
      }
    }
  }

protected:
  // Every pending byte goes to the host in one call, an empty range
  // included.
  void encodeChars(Buffer& chars, bool /*endOfInput*/) override {
    if (writer_ == nullptr) throwClosed();
    const auto length = static_cast<std::int32_t>(
        std::min<std::size_t>(chars.remaining(), std::numeric_limits<std::int32_t>::max()));
    clearInterrupt();
    writer_(modelerHandle(&vclass()->modeler()), chars.position(), length, userData_);
    chars.advance(static_cast<std::size_t>(length));
    throwIfInterrupted();
  }
  void writeOut() override {
    if (flusher_ == nullptr) throwClosed();
    clearInterrupt();
    flusher_(modelerHandle(&vclass()->modeler()), userData_);
    throwIfInterrupted();
  }

private:
  [[noreturn]] void throwClosed() {
    closeCharacters();  // every later write reaches here again
    throw ModelerError("Stream closed");
  }

  VnmWriteCallback writer_;
  VnmFlushCallback flusher_;
  void* userData_;
};

}  // namespace vorlan

namespace {

using namespace vorlan;

using HostWriter = VAutoFlushWriter<VExternalWriter>;

constexpr std::int32_t kStandardOutput = 1;
constexpr std::int32_t kStandardError = 2;

// The host writer held by an io global, or null for any other value.
VExternalWriter* asHostWriter(IOModule& io, const Value& value) {
  if (!value.isReference()) return nullptr;
  const VClass* cls = value.asReference()->vclass();
  // Only the writer classes' own objects are native writers; a program's
  // subclass of them is a plain instance.
  if (cls != io.ioClass(IoClass::Writer) && cls != io.ioClass(IoClass::StreamWriter) &&
      cls != io.ioClass(IoClass::StringWriter)) {
    return nullptr;
  }
  return dynamic_cast<VExternalWriter*>(static_cast<VWriter*>(value.asReference()));
}

void setStdStream(VnmModeler* handle, std::int32_t code, VnmWriteCallback writer, VnmFlushCallback flusher,
                  void* userData) {
  VModeler& modeler = checkedModeler(handle);
  checkArgument(reinterpret_cast<const void*>(writer), "writer");
  checkArgument(reinterpret_cast<const void*>(flusher), "flusher");
  const RefPtr<IOModule> io(&getIoModule(modeler));
  const RefPtr<VClass> writerClass(io->ioClass(IoClass::Writer));
  const RefPtr<VWriter> created(new HostWriter(writerClass.get(), writer, flusher, userData));
  if (code != kStandardOutput && code != kStandardError) return;
  const std::uint32_t index = code == kStandardOutput ? io->stdoutIndex() : io->stderrIndex();
  if (VExternalWriter* previous = asHostWriter(*io, io->global(index))) previous->detach();
  io->defineGlobal(index, Value::fromReference(created.get()));
}

}  // namespace

extern "C" VN_API void vnm_set_std_stream(VnmModeler* modeler, int stream, VnmWriteCallback writer,
                                          VnmFlushCallback flusher, void* userData) {
  VN_GUARDED_VOID(setStdStream(modeler, stream, writer, flusher, userData));
}
