#pragma once
#include <memory>
#include <vector>

#include "packet/io.h"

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

// What a worker keeps from one packet to the next: the buffers of a conversion, so that a large
// packet costs no fresh memory and no page faults after the first, and a descriptor of the output
// folder of its own, by which it holds a shared lock on the folder while it puts a packet in
// place (a run that lists the folder holds the lock alone, so that it never lists a file that
// another run is replacing). Without that descriptor nothing is locked.
struct Workspace {
  ByteBuffer input;    // the packet's bytes as read
  ByteBuffer output;   // its converted bytes on their way out
  ByteBuffer message;  // a message converted aside, through Unicode
  Descriptor folder_lock;
};

}  // namespace morva
