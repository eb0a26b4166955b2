#include "modeler/runtime/VModeler.h"

#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VString.h"

#include <utility>

namespace vorlan {

VModeler::VModeler() {
  metaclass_ = VClass::createMetaclass(*this);
  metaclass_->retain();
  core_ = new CoreModule(*this);
  core_->retain();
  installStringClasses(*this);  // the symbol table's Strings need their operations
  symbols_ = std::make_unique<VSymbolTable>(stringClass());
  nilText_ = intern("nil");
  trueText_ = intern("true");
  falseText_ = intern("false");
  core_->initialize();
}

VModeler::~VModeler() {
  machine_.reset();  // its customization may hold values of the classes below
  symbols_.reset();
  // Strings do not count their class: "String" outlives the core module,
  // whose global names are Strings.
  VClass& strings = stringClass();
  strings.retain();
  std::exchange(core_, nullptr)->release();
  strings.release();
  metaclass_->release();
}

}  // namespace vorlan
