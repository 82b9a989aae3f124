#pragma once
// The growing byte buffer of packets and messages: a vector whose bytes are not zeroed when it
// grows, since every byte is written before it is read.
#include <memory>
#include <utility>
#include <vector>

namespace morva {

// An allocator whose elements start uninitialised: a buffer's bytes are written before they are
// read, so that growing a buffer costs no pass over it.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using ByteBuffer = std::vector<unsigned char, UninitializedAllocator<unsigned char>>;

}  // namespace morva
