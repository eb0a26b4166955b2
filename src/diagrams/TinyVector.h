#pragma once
// A small vector of trivially copyable values: a 32-bit capacity, a 32-bit
// size, then N elements stored inline while the capacity is N, or a pointer
// to a heap buffer once it has grown beyond. Diagrams keep one per arc (the
// indices of the side constraints the arc takes part in); almost every arc has
// at most two, so the common case costs no allocation and 16 bytes.
//
// Appending to a full vector doubles its capacity. clear() keeps the buffer.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace vorlan {

template <class T, uint32_t N>
class TinyVector {
  static_assert(std::is_trivially_copyable_v<T>, "TinyVector holds trivially copyable values");
  static_assert(N >= 1, "TinyVector needs room for one inline value");

 public:
  // Growth stops at this many elements: appending beyond throws
  // std::length_error.
  static constexpr uint32_t kMaxSize = 2147483647u;

  TinyVector() = default;
  TinyVector(const TinyVector& other) { assignFrom(other); }
  TinyVector(TinyVector&& other) noexcept { takeFrom(other); }
  TinyVector& operator=(const TinyVector& other) {
    if (this != &other) {
      size_ = 0;
      if (other.size_ > capacity_) reserveExactly(other.size_);
      std::copy(other.begin(), other.end(), data());
      size_ = other.size_;
    }
    return *this;
  }
  TinyVector& operator=(TinyVector&& other) noexcept {
    if (this != &other) {
      release();
      takeFrom(other);
    }
    return *this;
  }
  ~TinyVector() { release(); }

  uint32_t size() const { return size_; }
  uint32_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  bool isInline() const { return capacity_ == N; }

  T* data() { return isInline() ? storage_.inlineValues : storage_.heap; }
  const T* data() const { return isInline() ? storage_.inlineValues : storage_.heap; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](uint32_t i) { return data()[i]; }
  const T& operator[](uint32_t i) const { return data()[i]; }

  void push_back(const T& value) {
    if (size_ == capacity_) {
      if (size_ >= kMaxSize) throw std::length_error("Maximum length reached");
      T copy = value;  // value may live in the buffer about to move
      reserveExactly(capacity_ > kMaxSize / 2 ? kMaxSize : capacity_ * 2);
      data()[size_++] = copy;
      return;
    }
    data()[size_++] = value;
  }

  // Size 0; the buffer (inline or heap) is kept for later appends.
  void clear() { size_ = 0; }

  friend bool operator==(const TinyVector& a, const TinyVector& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  union Storage {
    T inlineValues[N];
    T* heap;
  };

  void reserveExactly(uint32_t capacity) {
    T* buffer = static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(capacity)));
    if (size_ > 0) std::memcpy(static_cast<void*>(buffer), data(), sizeof(T) * size_);
    release();
    storage_.heap = buffer;
    capacity_ = capacity;
  }
  void release() {
    if (!isInline()) ::operator delete(storage_.heap);
    capacity_ = N;
  }
  void assignFrom(const TinyVector& other) {
    if (other.size_ > N) reserveExactly(other.size_);
    std::copy(other.begin(), other.end(), data());
    size_ = other.size_;
  }
  void takeFrom(TinyVector& other) {
    capacity_ = other.capacity_;
    size_ = other.size_;
    if (other.isInline()) {
      std::copy(other.storage_.inlineValues, other.storage_.inlineValues + other.size_, storage_.inlineValues);
    } else {
      storage_.heap = other.storage_.heap;
      other.capacity_ = N;
    }
    other.size_ = 0;
  }

  uint32_t capacity_ = N;
  uint32_t size_ = 0;
  Storage storage_{};
};

}  // namespace vorlan
