#pragma once
#include "packet/byte_buffer.h"
#include "packet/io.h"

namespace morva {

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
