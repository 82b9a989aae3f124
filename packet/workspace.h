#pragma once
// What a worker keeps from one packet to the next: its buffers and its own way to the output
// folder's lock.
#include "os/handles.h"
#include "packet/byte_buffer.h"
#include "packet/report.h"

namespace morva {

// What a message through Unicode keeps: the lines of its text, which wait until it is known to
// stand, and for a judgement alone (--info) the room where it is converted and thrown away.
struct MessageWorkspace {
  GatheredReport lines;
  ByteBuffer aside;
};

// What a worker keeps from one packet to the next: the buffers of a conversion, so that a large
// packet costs no fresh memory and no page faults after the first, and its own way to the lock
// of the output folder, which it holds shared while it puts a packet in place (FolderLocking).
// A workspace made without one locks nothing.
struct Workspace {
  ByteBuffer input;   // the packet's bytes as read
  ByteBuffer output;  // its converted bytes on their way out
  MessageWorkspace message;
  GatheredReport packet_lines;  // a packet's lines until it is known whether they are said
  FolderLocking folder_lock;
};

}  // namespace morva
