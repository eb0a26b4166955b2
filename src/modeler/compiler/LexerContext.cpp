// The scanner's input: the text of an expression, or a source file decoded
// to UTF-8 through a charset decoder chosen from the file's first block.
#include "modeler/compiler/LexerContext.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "modeler/compiler/Scanner.h"
#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/CharsetModule.h"
#include "modeler/modules/Charsets.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/SymbolTable.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

LexerContext::LexerContext(VModeler& modeler)
    : modeler_(&modeler), builder_(modeler.coreModule().newStringBuilder()) {
  try {
    scanner_ = std::make_unique<ScannerState>();
  } catch (const std::bad_alloc&) {
    throw ModelerError("Cannot initialize the parser or the lexer");
  }
}

// Defined here because the header only forward-declares ScannerState and VCharsetDecoder, and the
// unique_ptr members need the complete types to delete them.
LexerContext::~LexerContext() = default;

void LexerContext::setText(std::string_view text) {
  text_.assign(text);
  textRead_ = 0;
}

void LexerContext::setInputStream(VInputStream& stream, VClass& bufferClass) {
  stream_ = RefPtr<VInputStream>(&stream);
  buffer_ = RefPtr<Buffer>(new Buffer(&bufferClass, Buffer::kStandardCapacity));
  buffer_->flip();  // read mode, nothing pending
}

void LexerContext::setSourceDecoder(std::unique_ptr<VCharsetDecoder> decoder) {
  decoder_ = std::move(decoder);
}

std::size_t LexerContext::readInput(char* destination, std::size_t capacity) {
  // An installed stream takes precedence over any text. Without one, a 10-byte text read with
  // capacity 8 comes back as 8 bytes, then 2, then 0 for the end of input.
  if (stream_) return readDecodedInput(*this, destination, capacity);
  const std::size_t n = std::min(capacity, text_.size() - textRead_);
  std::memcpy(destination, text_.data() + textRead_, n);
  textRead_ += n;
  return n;
}

void LexerContext::reportError(const SourceLocation& location, std::string_view message) {
  if (errorCallback_ != nullptr) errorCallback_(*this, userData_, location, message);
}

VString* LexerContext::finishStringLiteral() {
  // Interning has to come first, because the view looks at the builder's own bytes and the next
  // call drops that builder.
  VString* literal = modeler_->symbols().intern(builder_->view()).string;
  discardStringLiteral();
  return literal;
}

void LexerContext::discardStringLiteral() {
  // Installs a new builder instead of clearing the old one, so a reference taken earlier from
  // stringBuilder() no longer names the builder that collects the next literal.
  builder_ = RefPtr<StringBuilder>(modeler_->coreModule().newStringBuilder());
}

namespace {

// Skips `mark` at the buffer's position when it is there.
bool skipMark(Buffer& buffer, std::string_view mark) {
  // The size test guards memcmp, which would otherwise read past the pending bytes of an empty or
  // very short file.
  if (buffer.remaining() < mark.size() ||
      std::memcmp(buffer.position(), mark.data(), mark.size()) != 0) {
    return false;
  }
  buffer.advance(mark.size());
  return true;
}

// The String held by `v`, or null when it holds none.
VString* stringAt(const VModeler& modeler, const Value& v) {
  return v.isInstanceOf(&modeler.stringClass()) ? static_cast<VString*>(v.asReference())
                                                : nullptr;
}

}  // namespace

void detectSourceEncoding(LexerContext& context) {
  Buffer& buffer = *context.byteBuffer();
  buffer.clear();
  context.inputStream()->read(buffer);
  buffer.flip();

  VModeler& modeler = context.modeler();
  CharsetModule& charsets = getCharsetModule(modeler);
  Charset* charset = &charsets.defaultCharset();
  if (skipMark(buffer, "\xEF\xBB\xBF")) charset = &charsets.lookup("utf-8");
  if (skipMark(buffer, "\xFF\xFE")) charset = &charsets.lookup("utf-16le");
  if (skipMark(buffer, "\xFE\xFF")) charset = &charsets.lookup("utf-16be");

  // The declaration is looked for in the raw bytes, before any decoding. Looking does not advance
  // the buffer, so readDecodedInput later starts with this same block, just behind a skipped mark
  // and with the declaration line included.
  const RefPtr<VString> head(
      VString::fromBytes(&modeler.stringClass(), buffer.position(), buffer.limit()));
  const RefPtr<VMap> lines(VString::split(&modeler.mapClass(), *head, "\n"));
  // There is no early exit: when both lines name a charset the second wins, and a declaration also
  // overrides the charset chosen by a mark. The minimum covers input of fewer than two lines.
  for (std::int64_t line = 0; line < std::min<std::int64_t>(lines->count(), 2); ++line) {
    Charset* declared = nullptr;
    if (parseCodingDeclaration(context, lines->get(Value::fromInt(line)), declared)) {
      charset = declared;
    }
  }

  std::unique_ptr<VCharsetDecoder> decoder = charset->newDecoder();
  decoder->malformedAction = CoderAction::kReport;
  decoder->unmappableAction = CoderAction::kReport;
  context.setSourceDecoder(std::move(decoder));
}

// Traced on "# -*- coding: utf-8 -*-": "coding" is found at 6, the text from 12 on is ": utf-8
// -*-", and the first word behind the colon is "utf-8". "# encoding = utf-8" matches too, since
// "coding" may sit inside a word, while "# coding style" fails at the separator test. `charset` is
// written only on success.
bool parseCodingDeclaration(LexerContext& context, const Value& line, Charset*& charset) {
  VModeler& modeler = context.modeler();
  const VString* text = stringAt(modeler, line);
  if (text == nullptr) return false;
  const RefPtr<VString> trimmed(VString::trim(*text));
  if (VString::indexOfText(*trimmed, "#") != 0) return false;
  const std::int64_t coding = VString::indexOfText(*trimmed, "coding");
  if (coding < 0) return false;
  const RefPtr<VString> afterCoding(VString::substring(*trimmed, coding + 6));
  const RefPtr<VString> rest(VString::trim(*afterCoding));
  const std::string_view restText = rest->view();
  if (restText.empty() || (restText.front() != ':' && restText.front() != '=')) return false;
  const RefPtr<VString> value(VString::substring(*rest, 1));
  const RefPtr<VMap> words(VString::splitWhitespace(&modeler.mapClass(), *value));
  if (words->count() == 0) return false;
  const VString* name = stringAt(modeler, words->get(Value::fromInt(0)));
  if (name == nullptr) return false;
  charset = &getCharsetModule(modeler).lookup(name->view());
  return true;
}

std::size_t readDecodedInput(LexerContext& context, char* destination, std::size_t capacity) {
  Buffer& buffer = *context.byteBuffer();
  VCharsetDecoder& decoder = *context.sourceDecoder();
  auto* out = reinterpret_cast<std::uint8_t*>(destination);
  ByteOutput output{out, out + capacity};
  // Decodes the pending bytes and writes back how far the decoder read.
  auto decode = [&](bool endOfInput) {
    // The input range is rebuilt on each call because compacting and reading move the buffer's
    // position and limit. The output range is shared by all calls, so each one appends behind the
    // last.
    ByteInput input{reinterpret_cast<const std::uint8_t*>(buffer.position()),
                    reinterpret_cast<const std::uint8_t*>(buffer.limit())};
    const int result = decoder.decode(input, output, endOfInput);
    buffer.advance(static_cast<std::size_t>(
        input.position - reinterpret_cast<const std::uint8_t*>(buffer.position())));
    return result;
  };
  int result = decode(false);
  // A result of 1 asks for more bytes. Compacting keeps the undecoded tail, such as the first byte
  // of a character split between two blocks, and the new bytes land behind it. A read of 0 means
  // the stream has ended: the tail is decoded once more with the end flag set, and the loop stops
  // whatever the result.
  while (result == 1) {
    buffer.compact();
    const std::int64_t read = context.inputStream()->read(buffer);
    buffer.flip();
    result = decode(read == 0);
    if (read == 0) break;
  }
  return static_cast<std::size_t>(output.position - out);
}

}  // namespace vorlan
