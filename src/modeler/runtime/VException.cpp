/*
 * Builds exception objects that own a thrown value, a bounded stack trace and an optional native
 * exception, and throws them or bare values as C++ exceptions. Reference counts are kept by hand:
 * the constructor takes one on the class and the value, addStackTraceElement one on the new
 * element, and the destructor gives them back.
 */
#include "modeler/runtime/VException.h"

#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace vorlan {

VException* VException::create(VModeler& modeler, const Value& thrown,
                               std::exception_ptr native) {
  return new VException(&modeler.coreClass(CoreClass::Exception), thrown, std::move(native));
}

VException::VException(VClass* cls, const Value& thrown, std::exception_ptr native)
    : Reference(cls), value_(thrown), native_(std::move(native)) {
  cls->retain();
  retainValue(value_);
}

VException::~VException() {
  if (traceMap_ != nullptr) traceMap_->release();
  for (std::size_t i = trace_.size(); i-- > 0;) trace_[i]->release();
  releaseValue(value_);
  vclass()->release();
}

void VException::destroy(Reference* object) { delete static_cast<VException*>(object); }

VException* VException::fromValue(const Value& v) noexcept {
  if (!v.isReference()) return nullptr;
  VClass* cls = v.referenceClass();
  // The match is exact: an object of a subclass gives null, so rethrowValue throws it as a plain
  // Value.
  if (cls != &cls->modeler().coreClass(CoreClass::Exception)) return nullptr;
  return static_cast<VException*>(v.asReference());
}

void VException::addStackTraceElement(Reference* function, std::int64_t position) {
  if (trace_.size() < kKeptInnermost + kKeptOutermost) {
    trace_.reserve(trace_.size() + 1 > trace_.capacity() ? 2 * trace_.size() + 8 : trace_.size());
  }
  // Room is there: nothing to undo if the element fails.
  StackTraceElement* element =
      StackTraceElement::create(vclass()->modeler(), function, position);
  element->retain();
  if (trace_.size() < kKeptInnermost + kKeptOutermost) {
    trace_.push_back(element);
    return;
  }
  // In a full trace the element at index 128 leaves, indexes 129 to 255 move down by one and the
  // new frame takes 255. The release waits until the vector is whole again.
  const auto outermost = trace_.begin() + static_cast<std::ptrdiff_t>(kKeptInnermost);
  StackTraceElement* dropped = *outermost;
  std::move(outermost + 1, trace_.end(), outermost);
  trace_.back() = element;
  ++elided_;
  dropped->release();
}

void rethrowValue(const Value& v) {
  if (VException* e = VException::fromValue(v)) throw e;
  throw v;
}

}  // namespace vorlan
