// Text writers. The operations of VAbstractWriter call each other by
// qualified name, so that a writer deriving from one of them (the
// auto-flushing writer) adds its own behaviour once per public operation
// and not again for the steps it is made of; only print and newLine are
// reached virtually from println, and flush from every write that fills the
// buffer.
#include "modeler/modules/TextWriters.h"

#include <algorithm>
#include <cstring>

#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

// The result is a copy of the buffer's two ends, so an encoder that moves it leaves the buffer
// where it was; encodeChars must advance the buffer afterwards.
ByteInput pendingOf(const Buffer& b) {
  return {reinterpret_cast<const uint8_t*>(b.position()),
          reinterpret_cast<const uint8_t*>(b.limit())};
}

ByteOutput freeSpaceOf(const Buffer& b) {
  return {reinterpret_cast<uint8_t*>(b.position()), reinterpret_cast<uint8_t*>(b.limit())};
}

}  // namespace

// ---- VWriter ----

VWriter::VWriter(VClass* writerClass) : Reference(writerClass) { writerClass->retain(); }

// Runs after the derived parts and their embedded buffers are destroyed, so the writer's own count
// keeps the class alive while they go.
VWriter::~VWriter() { vclass()->release(); }

// ---- VAbstractWriter ----

VAbstractWriter::VAbstractWriter(VClass* writerClass)
    : VWriter(writerClass), chars_(writerClass, Buffer::kStandardCapacity) {}

VAbstractWriter::~VAbstractWriter() = default;

void VAbstractWriter::encodePending(bool endOfInput) {
  chars_.flip();
  try {
    encodeChars(chars_, endOfInput);
  } catch (...) {
    chars_.compact();  // back to write mode, the characters not encoded kept
    throw;
  }
  chars_.compact();  // an unfinished trailing character moves to the front
}

// closeCharacters has to come last: the compact inside encodePending gives the buffer free space
// again, which would let a write after close succeed unnoticed until the buffer filled.
void VAbstractWriter::close() {
  encodePending(true);
  writeOut();
  closeCharacters();
}

bool VAbstractWriter::closeResource() {
  close();
  return true;
}

void VAbstractWriter::flush() {
  encodePending(false);
  writeOut();
}

// clear moves the position to the start and flip then sets the limit there, so remaining() is 0
// and the next putChar or writeChars has to call flush first.
void VAbstractWriter::closeCharacters() noexcept {
  chars_.clear();
  chars_.flip();
}

// May leave the buffer exactly full; the check at the start of the next write makes room then.
void VAbstractWriter::putChar(char c) {
  if (chars_.remaining() == 0) flush();
  *chars_.position() = c;
  chars_.advance(1);
}

void VAbstractWriter::newLine() {
  static constexpr char kLineFeed = '\n';
  VAbstractWriter::writeChars(&kLineFeed, &kLineFeed + 1);
}

void VAbstractWriter::writeChars(const char* first, const char* last) {
  while (first != last) {
    if (chars_.remaining() == 0) flush();  // closed: raises or reopens
    const std::size_t n =
        std::min(chars_.remaining(), static_cast<std::size_t>(last - first));
    std::memcpy(chars_.position(), first, n);
    chars_.advance(n);
    first += n;
    // Flushing here means a full buffer is handed on at once. With an empty 65,536-byte buffer,
    // 70,000 bytes go as 65,536, a flush, then 4,464 that stay pending.
    if (chars_.remaining() == 0) flush();
  }
}

void VAbstractWriter::writeCString(const char* text) {
  VAbstractWriter::writeChars(text, text + std::strlen(text));
}

void VAbstractWriter::writeString(const VString& text) {
  VAbstractWriter::writeChars(text.data(), text.end());
}

void VAbstractWriter::printBool(bool value) {
  VAbstractWriter::writeCString(value ? "true" : "false");
}

void VAbstractWriter::printInt(std::int64_t value) {
  // The magnitude as unsigned, so that the smallest value has one too.
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    putChar('-');
    // Unsigned negation wraps, so -42, held as 2^64 - 42, becomes 42, and the smallest value
    // becomes 2^63.
    magnitude = 0 - magnitude;
  }
  // The largest magnitude, 2^63, has 19 digits, so 20 bytes are enough; the sign has already gone
  // out through putChar.
  char digits[20];
  char* p = digits + sizeof digits;
  // Digits are stored from the end backwards, lowest first. Testing after the first pass makes 0
  // print as "0".
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  VAbstractWriter::writeChars(p, digits + sizeof digits);
}

void VAbstractWriter::printDouble(double value) {
  char buffer[32];
  for (const char c : doubleText(value, buffer)) putChar(c);
}

void VAbstractWriter::writeBuffer(Buffer& chars) {
  // The characters written earlier go first, which keeps the output in the order of the calls.
  encodePending(false);
  encodeChars(chars, false);
}

void VAbstractWriter::writeBuilder(const StringBuilder& builder) {
  const std::string_view bytes = builder.view();
  VAbstractWriter::writeChars(bytes.data(), bytes.data() + bytes.size());
}

void VAbstractWriter::print(const Value* values, std::int64_t count) {
  VModeler& modeler = vclass()->modeler();
  for (std::int64_t i = 0; i < count; ++i) {
    const Value& v = values[i];
    if (v.isNil()) {
      VAbstractWriter::writeCString("nil");
    } else if (v.isBool()) {
      VAbstractWriter::printBool(v.asBool());
    } else if (v.isInt()) {
      VAbstractWriter::printInt(v.asInt());
    } else if (v.isDouble()) {
      VAbstractWriter::printDouble(v.asDouble());
    } else if (v.isInstanceOf(&modeler.stringClass())) {
      VAbstractWriter::writeString(*static_cast<VString*>(v.asReference()));
    } else {
      // Holds a reference to the text until its bytes are copied, then drops it at the end of this
      // iteration.
      RefPtr<VString> text(valueToString(v, modeler));
      VAbstractWriter::writeString(*text);
    }
  }
}

void VAbstractWriter::println(const Value* values, std::int64_t count) {
  print(values, count);
  newLine();
}

// ---- VStringWriter ----

VStringWriter::VStringWriter(VClass* writerClass)
    : VAbstractWriter(writerClass),
      text_(std::make_unique<Buffer>(writerClass, Buffer::kStandardCapacity)) {}

// The view points into text_, which encodeChars may replace when it grows, so use it before
// writing to this writer again.
std::string_view VStringWriter::text() {
  flush();
  return {text_->start(), static_cast<std::size_t>(text_->position() - text_->start())};
}

void VStringWriter::encodeChars(Buffer& chars, bool /*endOfInput*/) {
  const std::size_t pending = chars.remaining();
  if (text_->remaining() < pending) {
    const std::size_t held = static_cast<std::size_t>(text_->position() - text_->start());
    const std::size_t capacity = static_cast<std::size_t>(text_->capacityEnd() - text_->start());
    // Doubling alone may not do, since writeBuffer passes a caller's buffer of any size. With
    // 60,000 bytes held in 65,536, 10,000 pending give 131,072, while 200,000 pending give
    // 260,000.
    auto grown = std::make_unique<Buffer>(vclass(), std::max(2 * capacity, held + pending));
    std::memcpy(grown->start(), text_->start(), held);
    grown->advance(held);
    text_ = std::move(grown);
  }
  std::memcpy(text_->position(), chars.position(), pending);
  text_->advance(pending);
  // Everything is consumed, even a character cut at the end: its remaining bytes are appended
  // right behind it by the next call.
  chars.advance(pending);
}

// ---- VStreamWriter ----

VStreamWriter::VStreamWriter(VClass* writerClass, VOutputStream& stream,
                             std::unique_ptr<VCharsetEncoder> encoder, bool registered)
    : VAbstractWriter(writerClass), stream_(&stream), encoder_(std::move(encoder)),
      bytes_(writerClass, Buffer::kStandardCapacity), registered_(registered) {
  if (registered_) writerClass->modeler().registerNativeResource(this, 1);
}

VStreamWriter::~VStreamWriter() {
  try {
    VStreamWriter::close();
  } catch (...) {
    // A destroyed writer has nobody to report a failed final write to.
  }
}

void VStreamWriter::close() {
  if (!stream_) return;
  if (registered_) vclass()->modeler().unregisterNativeResource(this);
  // Needs stream_ still set, because writeOut raises without it.
  VAbstractWriter::close();
  // Emptying stream_ before the stream is closed leaves this writer closed even if that call
  // raises; the local reference is dropped on return.
  RefPtr<VOutputStream> stream = std::move(stream_);
  stream->close();
}

void VStreamWriter::encodeChars(Buffer& chars, bool /*endOfInput*/) {
  for (;;) {
    // Both views are rebuilt on each pass, because writeOut compacts bytes_ and so moves its free
    // space.
    ByteInput in = pendingOf(chars);
    ByteOutput out = freeSpaceOf(bytes_);
    const int status = encoder_->encode(in, out);
    chars.advance(static_cast<std::size_t>(reinterpret_cast<const char*>(in.position) -
                                           chars.position()));
    // Must precede writeOut, whose flip takes the position as the end of the bytes to write.
    bytes_.advance(static_cast<std::size_t>(reinterpret_cast<char*>(out.position) -
                                            bytes_.position()));
    if (status == 1) return;
    writeOut();
  }
}

void VStreamWriter::writeOut() {
  if (!stream_) {
    // The compact in encodePending has just reopened the character buffer, so it is closed again
    // before raising.
    closeCharacters();  // every later write reaches here again
    throw ModelerError("Stream closed");
  }
  bytes_.flip();
  try {
    stream_->write(bytes_);
  } catch (...) {
    bytes_.compact();  // the bytes not written stay for the next time
    throw;
  }
  bytes_.compact();
}

// The header declares this instantiation extern, so the template's members are generated here for
// the files that include it.
template class VAutoFlushWriter<VStreamWriter>;

}  // namespace vorlan
