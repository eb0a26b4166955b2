#include "modeler/modules/IoClasses.h"

#include <cerrno>
#include <type_traits>

#include "modeler/modules/IoModule.h"
#include "modeler/modules/NativeBinding.h"
#include "modeler/modules/TextReaders.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"

namespace vorlan {

namespace {

// ---- receivers ----

const BuiltinFunction& callee(Reference* function) {
  return *static_cast<BuiltinFunction*>(function);
}

// The receiver as the native object behind it, when its class is exactly the
// io class C (the class whose copy of the method is running).
template <class Native, IoClass C>
Native& receiver(const BuiltinFunction& f, const Value* arguments) {
  const auto& io = static_cast<const IOModule&>(f.module());
  return *static_cast<Native*>(checkSelfClass(f, arguments, io.ioClass(C)));
}

// The value of a method's result: nil for a null String.
Value resultValue(bool b) { return Value::fromBool(b); }
Value resultValue(std::int64_t n) { return Value::fromInt(n); }
Value resultValue(double d) { return Value::fromDouble(d); }
Value resultValue(VString* text) {
  return text != nullptr ? Value::fromReference(text) : Value::nil();
}

// ---- methods ----

// A method without arguments running the operation `op` of the receiver (a
// Native of exactly the io class C); the result is nil for a void operation.
template <class Native, IoClass C, auto op>
void noArgumentMethod(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  Native& self = receiver<Native, C>(callee(function), arguments);
  if constexpr (std::is_void_v<decltype((self.*op)())>) {
    (self.*op)();
    *out = Value::nil();
  } else {
    *out = resultValue((self.*op)());
  }
}

template <IoClass C>
void readerRead(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const std::int64_t n = argAsInt(arguments, 0);
  *out = resultValue(receiver<VReader, C>(callee(function), arguments).read(n));
}

// print and println take any number of values: no count check.
template <IoClass C>
void writerPrint(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  receiver<VWriter, C>(callee(function), arguments).print(arguments, count);
  *out = Value::nil();
}

template <IoClass C>
void writerPrintln(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  receiver<VWriter, C>(callee(function), arguments).println(arguments, count);
  *out = Value::nil();
}

// ---- resource operations of the streams ----

bool streamIsResource(Reference*) { return true; }

template <class Stream>
bool streamCloseResource(Reference* object) {
  static_cast<Stream*>(object)->close();
  return true;
}

// ---- building the classes ----

struct Method {
  const char* name;
  BuiltinEntry entry;
};

template <IoClass C>
constexpr Method kReaderMethods[] = {
    {"close", &noArgumentMethod<VReader, C, &VReader::close>},
    {"eof", &noArgumentMethod<VReader, C, &VReader::eof>},
    {"read", &readerRead<C>},
    {"readInt", &noArgumentMethod<VReader, C, &VReader::readInt>},
    {"readDouble", &noArgumentMethod<VReader, C, &VReader::readDouble>},
    {"readString", &noArgumentMethod<VReader, C, &VReader::readString>},
    {"readln", &noArgumentMethod<VReader, C, &VReader::readln>},
};

template <IoClass C>
constexpr Method kWriterMethods[] = {
    {"close", &noArgumentMethod<VWriter, C, &VWriter::close>},
    {"flush", &noArgumentMethod<VWriter, C, &VWriter::flush>},
    {"print", &writerPrint<C>},
    {"println", &writerPrintln<C>},
};

class ClassBuilder {
 public:
  ClassBuilder(VModule& module, IoClassHandles& handles)
      : module_(module), handles_(handles), core_(module.modeler().coreModule()) {}

  // The class `c` named `name`: a root class (not final) when `base` is `c`
  // itself, otherwise a final subclass of `base` starting with its members.
  VClass& create(IoClass c, const char* name, DestroyOp destroy, IoClass base) {
    VClass* super = base == c ? nullptr : handles_[index(base)].get();
    handles_[index(c)] = createBuiltinClass(module_, name, destroy, super != nullptr, super);
    return *handles_[index(c)];
  }

  template <std::size_t N>
  void methods(VClass& cls, const Method (&table)[N]) {
    for (const Method& m : table) core_.registerBuiltinMethod(cls, m.name, m.entry);
  }

  template <IoClass C>
  void inputStream(const char* name, IoClass base) {
    stream<C, VInputStream>(name, base);
  }
  template <IoClass C>
  void outputStream(const char* name, IoClass base) {
    stream<C, VOutputStream>(name, base);
  }
  template <IoClass C>
  void reader(const char* name, IoClass base) {
    methods(textClass<VReader>(C, name, base), kReaderMethods<C>);
  }
  template <IoClass C>
  void writer(const char* name, IoClass base) {
    methods(textClass<VWriter>(C, name, base), kWriterMethods<C>);
  }

 private:
  static std::size_t index(IoClass c) { return static_cast<std::size_t>(c); }

  template <IoClass C, class Stream>
  void stream(const char* name, IoClass base) {
    VClass& cls = create(C, name, &Stream::destroyObject, base);
    cls.ops().enter = &streamIsResource;
    cls.ops().exit = &streamCloseResource<Stream>;
    core_.registerBuiltinMethod(cls, "close", &noArgumentMethod<Stream, C, &Stream::close>);
  }
  // A reader or writer class, whose instances are `Text` objects.
  template <class Text>
  VClass& textClass(IoClass c, const char* name, IoClass base) {
    VClass& cls = create(c, name, &destroyNativeObject<Text>, base);
    cls.ops().enter = &nativeIsResource<Text>;
    cls.ops().exit = &nativeCloseResource<Text>;
    return cls;
  }

  VModule& module_;
  IoClassHandles& handles_;
  CoreModule& core_;
};

}  // namespace

void createIoClasses(VModule& module, IoClassHandles& handles) {
  using enum IoClass;
  ClassBuilder b(module, handles);
  b.create(Buffer, "Buffer", &vorlan::Buffer::destroyObject, Buffer).setFinal(true);
  b.inputStream<InputStream>("InputStream", InputStream);
  b.outputStream<OutputStream>("OutputStream", OutputStream);
  b.inputStream<FileInputStream>("FileInputStream", InputStream);
  b.outputStream<FileOutputStream>("FileOutputStream", OutputStream);
  b.inputStream<ConsoleInputStream>("ConsoleInputStream", InputStream);
  b.outputStream<ConsoleOutputStream>("ConsoleOutputStream", OutputStream);
  b.inputStream<MemoryInputStream>("MemoryInputStream", InputStream);
  b.inputStream<TeeInputStream>("TeeInputStream", InputStream);
  b.outputStream<TeeOutputStream>("TeeOutputStream", OutputStream);
  b.reader<Reader>("Reader", Reader);
  b.writer<Writer>("Writer", Writer);
  b.reader<StreamReader>("StreamReader", Reader);
  b.writer<StreamWriter>("StreamWriter", Writer);
  b.reader<StringReader>("StringReader", Reader);
  b.writer<StringWriter>("StringWriter", Writer);
}

// ---- tee streams ----

namespace {

// Writes the bytes [first, last) to `stream`, a view Buffer at a time, until
// all are taken; a stream that takes nothing is an I/O failure.
void writeFully(VOutputStream& stream, VClass* bufferClass, const char* first, const char* last) {
  Buffer view(bufferClass, first, last);
  while (view.remaining() != 0) {
    if (stream.write(view) == 0) throwIoError(EIO);
  }
}

// Runs both closes even when the first fails; the first failure is rethrown.
template <class A, class B>
void closeBoth(A& a, B& b) {
  try {
    a.close();
  } catch (...) {
    b.close();
    throw;
  }
  b.close();
}

}  // namespace

VTeeInputStream::VTeeInputStream(VClass* streamClass, VClass* bufferClass, VInputStream& source,
                                 VOutputStream& branch)
    : VInputStream(streamClass), bufferClass_(bufferClass), source_(&source), branch_(&branch) {}

std::int64_t VTeeInputStream::read(Buffer& target) {
  const char* first = target.position();
  const std::int64_t n = source_->read(target);
  if (n > 0) writeFully(*branch_, bufferClass_.get(), first, first + n);
  return n;
}

void VTeeInputStream::close() { closeBoth(*source_, *branch_); }

VTeeOutputStream::VTeeOutputStream(VClass* streamClass, VClass* bufferClass, VOutputStream& first,
                                   VOutputStream& second)
    : VOutputStream(streamClass), bufferClass_(bufferClass), first_(&first), second_(&second) {}

std::int64_t VTeeOutputStream::write(Buffer& source) {
  const char* begin = source.position();
  const std::int64_t n = first_->write(source);
  if (n > 0) writeFully(*second_, bufferClass_.get(), begin, begin + n);
  return n;
}

void VTeeOutputStream::close() { closeBoth(*first_, *second_); }

}  // namespace vorlan
