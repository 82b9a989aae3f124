#pragma once
// The settings of a run's conversion, from the command line and MORVA: the sets, the options and
// the kernel chosen at start.
#include "charset/byte_runs.h"
#include "charset/charset_table.h"

namespace morva {

// What the command line and MORVA asked for, filled once by the driver and passed by const
// reference down to the text conversion.
struct Conversion {
  CharsetId from = 1;
  CharsetId to = 2;
  bool kludge = false;  // write a set kludge and a tag line into every text
  bool nolf = false;    // drop line feeds
  bool nosoft = false;  // drop soft carriage returns (0x8D) of the eleven sets
  bool replace = false;  // convert a message with what its sets lack, as U+FFFD and "?"
  RunKernel kernel = RunKernel::plain;  // the translation kernel chosen at start
};

}  // namespace morva
