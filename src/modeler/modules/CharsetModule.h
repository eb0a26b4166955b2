// The builtin module "charset": the character sets programs may name for
// files, consoles and web bodies.
//
// The module owns one Charset object per supported charset (the table of
// makeStandardCharsets, in its order). Each holds a prototype encoder and a
// prototype decoder that never convert anything themselves: whoever opens a
// text stream looks the charset up and clones the prototypes, wrapped as
// CharsetEncoderObject / CharsetDecoderObject when the coder must be a
// modeler value of its own.
//
// Globals, in declaration order: the classes CharsetEncoder, CharsetDecoder
// and Charset, the constants ISO_8859_1 and UTF_8, the functions default()
// and lookup(name). Nothing changes after construction except a charset's
// alias list, which the "aliases" property hands out live: a String a
// program appends to it becomes a further name for later lookups.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "modeler/modules/Charsets.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class VClass;
class VMap;
class VModeler;
class VString;

// An encoder as a modeler object (class charset.CharsetEncoder): owns its
// coder and counts its class. Count 0 at creation.
class CharsetEncoderObject final : public Reference {
public:
  CharsetEncoderObject(VClass* encoderClass, std::unique_ptr<VCharsetEncoder> coder);
  ~CharsetEncoderObject();
  static void destroyObject(Reference* object);

  VCharsetEncoder& coder() const noexcept { return *coder_; }

private:
  std::unique_ptr<VCharsetEncoder> coder_;  // never null
};

// A decoder as a modeler object (class charset.CharsetDecoder): owns its
// coder and counts its class. Count 0 at creation.
class CharsetDecoderObject final : public Reference {
public:
  CharsetDecoderObject(VClass* decoderClass, std::unique_ptr<VCharsetDecoder> coder);
  ~CharsetDecoderObject();
  static void destroyObject(Reference* object);

  VCharsetDecoder& coder() const noexcept { return *coder_; }

private:
  std::unique_ptr<VCharsetDecoder> coder_;  // never null
};

// One supported charset (class charset.Charset). Read-only properties
// "name" and "aliases"; text form "<charset NAME>".
class Charset final : public Reference {
public:
  // A charset named `info.name` (interned) whose alias list holds the name
  // then info.aliases; takes the prototypes out of `info`. Count 0.
  Charset(VClass* charsetClass, VModeler& modeler, CharsetInfo&& info);
  ~Charset();
  static void destroyObject(Reference* object);

  // The canonical name, an interned String.
  VString* name() const noexcept { return name_.get(); }
  // The alias list (a map used as a list): the name at 0, then the extra
  // aliases, then whatever programs appended.
  VMap* aliases() const noexcept { return aliases_.get(); }
  const VCharsetEncoder& encoderPrototype() const noexcept { return *encoder_; }
  const VCharsetDecoder& decoderPrototype() const noexcept { return *decoder_; }
  // Fresh coders for a stream: clones of the prototypes.
  std::unique_ptr<VCharsetEncoder> newEncoder() const { return encoder_->clone(); }
  std::unique_ptr<VCharsetDecoder> newDecoder() const { return decoder_->clone(); }

private:
  RefPtr<VString> name_;
  RefPtr<VMap> aliases_;
  std::unique_ptr<VCharsetEncoder> encoder_;
  std::unique_ptr<VCharsetDecoder> decoder_;
};

class CharsetModule final : public VModule {
public:
  // Builds the classes, every charset, the globals and the functions.
  // Count 0: the module registry takes the first reference.
  explicit CharsetModule(VModeler& modeler);
  ~CharsetModule() override;

  // The charset one of whose aliases equals `name` once both are lower-cased
  // (simple lower-case mapping) and stripped of '-' and '_'; aliases are
  // tried charset by charset in registration order, each list in its order,
  // elements that are not Strings passed over. Throws ModelerError "Cannot
  // find charset with name '<name>'" (name as given) when none matches.
  Charset& lookup(std::string_view name) const;
  // "iso-8859-1": files opened without a charset use it.
  Charset& defaultCharset() const noexcept { return *defaultCharset_; }
  // Every charset, in registration order.
  const std::vector<RefPtr<Charset>>& charsets() const noexcept { return charsets_; }

  VClass& encoderClass() const noexcept { return *encoderClass_; }
  VClass& decoderClass() const noexcept { return *decoderClass_; }
  VClass& charsetClass() const noexcept { return *charsetClass_; }

  // New coder objects of this module's classes over clones of `charset`'s
  // prototypes. Count 0.
  CharsetEncoderObject* newEncoderObject(const Charset& charset) const;
  CharsetDecoderObject* newDecoderObject(const Charset& charset) const;

private:
  // Released in reverse order: the charsets, the default, then the classes.
  RefPtr<VClass> encoderClass_;
  RefPtr<VClass> decoderClass_;
  RefPtr<VClass> charsetClass_;
  std::vector<RefPtr<Charset>> charsets_;
  RefPtr<Charset> defaultCharset_;
};

// The modeler's module "charset", loaded through the builtin-module registry
// on first use (VModeler::getBuiltinModule, which ignores modules created
// or loaded under the same name).
CharsetModule& getCharsetModule(VModeler& modeler);

}  // namespace vorlan
