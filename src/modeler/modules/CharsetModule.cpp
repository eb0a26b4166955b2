/*
 * Publishes the charset table to programs and resolves charset names to shared Charset objects.
 * The constructor creates the three classes, wraps each table entry in a Charset and only then
 * calls lookup() for the default charset and the constants, so all of them refer to the objects
 * held in charsets_. Script calls arrive at defaultEntry and lookupEntry, which find the module
 * through the function object and hand back one of those objects. A lookup scans the live alias
 * lists, so there is no separate index to keep in step. Coder objects are built from clones, and
 * each object counts its class for as long as it lives.
 */
#include "modeler/modules/CharsetModule.h"

#include <string>
#include <utility>

#include "modeler/modules/BuiltinModules.h"
#include "modeler/modules/NativeBinding.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

// Must name an entry of makeStandardCharsets, because the constructor looks it up and lookup()
// throws on an unknown name.
constexpr std::string_view kDefaultCharsetName = "iso-8859-1";

// The next character of a charset name as lookups compare names: lower-cased
// as Strings are (simple lower-case mapping of every character), '-' and '_'
// skipped; -1 at the end of the name.
std::int64_t nextNameCharacter(const char*& cursor, const char* end) {
  // decodeUtf8 moves the cursor past the character it reads, so the loop advances even when the
  // character is skipped.
  while (cursor < end) {
    const char32_t c = toLowerCodePoint(decodeUtf8(cursor, end));
    if (c != U'-' && c != U'_') return c;
  }
  // Outside the range of char32_t once widened to 64 bits, so the end mark cannot be mistaken for
  // a character.
  return -1;
}

// Walks both names in step without building normalized copies. "ISO_8859-1" and "iso88591" both
// yield i, s, o, 8, 8, 5, 9, 1 and are equal, while "latin" against "latin1" fails when -1 meets
// '1'.
bool sameCharsetName(std::string_view a, std::string_view b) {
  const char* p = a.data();
  const char* q = b.data();
  for (;;) {
    const std::int64_t c = nextNameCharacter(p, a.data() + a.size());
    if (c != nextNameCharacter(q, b.data() + b.size())) return false;
    // Both sides agreed on this step, so a negative value means both names ended together.
    if (c < 0) return true;
  }
}

// The unchecked cast relies on the getter being registered on the Charset class alone; the same
// holds for charsetAliases and charsetText.
bool charsetName(Value* out, Reference* object) {
  *out = Value::fromReference(static_cast<Charset*>(object)->name());
  return true;
}

bool charsetAliases(Value* out, Reference* object) {
  *out = Value::fromReference(static_cast<Charset*>(object)->aliases());
  return true;
}

// Builds a new String on each call, reaching the core module through the object's class because
// the operation receives nothing but the object.
VString* charsetText(Reference* object) {
  const auto& charset = *static_cast<Charset*>(object);
  std::string text = "<charset ";
  text += charset.name()->view();
  text += '>';
  return object->vclass()->modeler().coreModule().newStringFromBytes(
      text.data(), text.data() + text.size());
}

// The cast holds because the entries that call this are registered by the CharsetModule
// constructor on its own module.
const CharsetModule& moduleOf(Reference* function) {
  return static_cast<const CharsetModule&>(static_cast<BuiltinFunction*>(function)->module());
}

// default(): the default charset.
void defaultEntry(Value* out, Reference* function, Value* /*arguments*/, std::int64_t count) {
  checkArgumentCount(0, count);
  *out = Value::fromReference(&moduleOf(function).defaultCharset());
}

// lookup(String name): the charset of that name.
void lookupEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  // The count is checked first, since argument 0 may be read only once it is known to exist.
  checkArgumentCount(1, count);
  const VString* name = argAsString(*static_cast<BuiltinFunction*>(function), arguments, 0);
  *out = Value::fromReference(&moduleOf(function).lookup(name->view()));
}

}  // namespace

// ---- Coder objects -----------------------------------------------------------

CharsetEncoderObject::CharsetEncoderObject(VClass* encoderClass,
                                           std::unique_ptr<VCharsetEncoder> coder)
    : Reference(encoderClass), coder_(std::move(coder)) {
  // Balanced by the release() in the destructor, so the class outlives the object even if the
  // module has already dropped its own reference.
  encoderClass->retain();
}

CharsetEncoderObject::~CharsetEncoderObject() {
  coder_.reset();
  // Comes last because it may give up the final reference to the class.
  vclass()->release();
}

void CharsetEncoderObject::destroyObject(Reference* object) {
  // The cast gives delete the full type, so the coder and the class reference are released too.
  delete static_cast<CharsetEncoderObject*>(object);
}

CharsetDecoderObject::CharsetDecoderObject(VClass* decoderClass,
                                           std::unique_ptr<VCharsetDecoder> coder)
    : Reference(decoderClass), coder_(std::move(coder)) {
  decoderClass->retain();
}

CharsetDecoderObject::~CharsetDecoderObject() {
  coder_.reset();
  vclass()->release();
}

void CharsetDecoderObject::destroyObject(Reference* object) {
  delete static_cast<CharsetDecoderObject*>(object);
}

// ---- Charset -----------------------------------------------------------------

Charset::Charset(VClass* charsetClass, VModeler& modeler, CharsetInfo&& info)
    : Reference(charsetClass),
      name_(modeler.intern(info.name)),
      aliases_(modeler.coreModule().newMap()),
      encoder_(std::move(info.encoder)),
      decoder_(std::move(info.decoder)) {
  // The initializers moved only the two coders out of info, so its alias strings are still intact
  // for the loop below.
  charsetClass->retain();
  // Storing the name as the first alias lets lookup() search one list and never compare the name
  // separately.
  aliases_->add(Value::fromReference(name_.get()));
  for (const std::string& alias : info.aliases) {
    aliases_->add(Value::fromReference(modeler.coreModule().newString(alias.c_str())));
  }
}

Charset::~Charset() {
  encoder_.reset();
  decoder_.reset();
  aliases_.reset();
  name_.reset();
  vclass()->release();
}

void Charset::destroyObject(Reference* object) { delete static_cast<Charset*>(object); }

// ---- The module --------------------------------------------------------------

CharsetModule::CharsetModule(VModeler& modeler) : VModule(modeler, "charset") {
  // The classes come first because every Charset is constructed with, and retains, charsetClass_.
  encoderClass_ = createBuiltinClass(*this, "CharsetEncoder", CharsetEncoderObject::destroyObject, true);
  decoderClass_ = createBuiltinClass(*this, "CharsetDecoder", CharsetDecoderObject::destroyObject, true);
  charsetClass_ = createBuiltinClass(*this, "Charset", Charset::destroyObject, true);
  CoreModule& core = modeler.coreModule();
  core.registerBuiltinProperty(*charsetClass_, "name", charsetName);
  core.registerBuiltinProperty(*charsetClass_, "aliases", charsetAliases);
  charsetClass_->ops().toString = charsetText;

  std::vector<CharsetInfo> table = makeStandardCharsets();
  charsets_.reserve(table.size());
  for (CharsetInfo& info : table) {
    charsets_.emplace_back(new Charset(charsetClass_.get(), modeler, std::move(info)));
  }
  // Has to follow the loop, since lookup() searches charsets_.
  defaultCharset_ = RefPtr<Charset>(&lookup(kDefaultCharsetName));

  registerModuleConstant(*this, "ISO_8859_1", Value::fromReference(&lookup("iso-8859-1")));
  registerModuleConstant(*this, "UTF_8", Value::fromReference(&lookup("utf-8")));
  registerModuleFunction(*this, "default", defaultEntry);
  registerModuleFunction(*this, "lookup", lookupEntry);
}

CharsetModule::~CharsetModule() {
  // Newest first: the default, the charsets, then the classes.
  defaultCharset_.reset();
  // Only the module's references go here. A charset still held elsewhere keeps its class alive
  // through its own count.
  charsets_.clear();
  charsetClass_.reset();
  decoderClass_.reset();
  encoderClass_.reset();
}

// The first match wins, so an alias added to a later charset cannot take over a name that an
// earlier one answers to, whereas one added to an earlier charset hides the same name further
// down.
Charset& CharsetModule::lookup(std::string_view name) const {
  for (const RefPtr<Charset>& charset : charsets_) {
    VMap::Cursor cursor(*charset->aliases());
    Value key;
    Value alias;
    while (cursor.next(key, alias)) {
      // Programs can append values of other types to the live list, so the type is tested before
      // the cast to VString.
      if (!alias.isInstanceOf(&modeler().stringClass())) continue;
      if (sameCharsetName(static_cast<VString*>(alias.asReference())->view(), name)) {
        return *charset;
      }
    }
  }
  throw ModelerError("Cannot find charset with name '" + std::string(name) + "'");
}

// The clone gives the object conversion state of its own, so two streams using one charset do not
// disturb each other.
CharsetEncoderObject* CharsetModule::newEncoderObject(const Charset& charset) const {
  return new CharsetEncoderObject(encoderClass_.get(), charset.newEncoder());
}

CharsetDecoderObject* CharsetModule::newDecoderObject(const Charset& charset) const {
  return new CharsetDecoderObject(decoderClass_.get(), charset.newDecoder());
}

CharsetModule& getCharsetModule(VModeler& modeler) {
  // The cast depends on the builtin registry tying the name "charset" to this class.
  return static_cast<CharsetModule&>(modeler.getBuiltinModule("charset"));
}

}  // namespace vorlan
