// The common root of array and collection values handed to the host, to
// external functions and to the kernel's readers.
#pragma once

#include <cstdint>
#include <string>

namespace vorlan {

// One-byte public type code of a value, shared by arrays, collections and
// function arguments. Arrays never report Bool: a bool array is an integer
// array.
enum class PublicType : std::uint8_t {
  None = 0,
  Bool = 1,
  Int = 2,
  Double = 4,
  Array = 8,
  Collection = 16,
  Function = 32,
  Interval = 64,
};

// A sized sequence of elements of one public type. Containers are handled
// through pointers and copied only through the clone operation of their
// interface, never by value.
class BContainer {
public:
  virtual ~BContainer() = default;

  // The public type of the elements.
  virtual PublicType elementType() const = 0;
  virtual std::uint32_t count() const = 0;
  // The text form: "{ ", the elements separated by ", ", " }".
  virtual std::string toString() const = 0;

  // A value that its owner (a solution) has replaced or released while the
  // host may still hold it: the owner keeps the object alive and marks it,
  // and the interface refuses every access to a marked value instead of
  // reading stale or freed memory. Arrays mark their sub-values too.
  bool isDetached() const noexcept { return detached_; }
  virtual void markDetached() noexcept { detached_ = true; }

protected:
  BContainer() = default;
  // A copy is a new value: never detached.
  BContainer(const BContainer&) noexcept {}
  BContainer& operator=(const BContainer&) noexcept { return *this; }

private:
  bool detached_ = false;
};

}  // namespace vorlan
