#pragma once
// One packed message converted: its header and strings copied, its subject translated and its
// text converted, or the message left as it came where its sets cannot read or write it.
#include <string>

#include "charset/unicode_text.h"
#include "packet/conversion.h"
#include "packet/format.h"
#include "packet/message_text.h"
#include "packet/output_buffer.h"
#include "packet/packet_input.h"
#include "packet/report.h"
#include "packet/workspace.h"

namespace morva {

// The 14-byte header of a packed message, copied through unchanged.
struct MessageHeader {
  unsigned char bytes[message_header_size];
};

enum class MessageResult {
  converted,       // written; the next message may follow
  left_unchanged,  // written as it came, with the line that says why; the next may follow
  cut,             // the input ends before the closing 0 of its text: nothing written
  packet_end,      // a header of type 0: nothing written, the packet ends here as it should
  stop,            // a type other than 2 and 0: nothing written, the packet ends here early
};

// What a conversion does with a message: converts it, or leaves it as it was, and why.
enum class MessageVerdict {
  converts,
  unknown_set,         // a set kludge names a set morva does not know
  unknown_code_page,   // a CODEPAGE line says what an IBMPC name means, by a number not known
  undefined_bytes,     // through Unicode: a byte that its set does not define
  lacking_characters,  // through Unicode: a character that the target lacks
};

// How a message is read, known before any of it is converted: its set kludges, the set its text
// starts in, the set of its subject (and names), and whether the kludges alone leave it as it was.
struct MessagePlan {
  SetKludgeScan kludges;
  CharsetId start = 0;       // the from set, or for a message without a set kludge the set that
                             // --detect, an area rule or --netmail gives it
  CharsetId header_set = 0;  // the set of the first set kludge, or else `start`
  MessageVerdict verdict = MessageVerdict::converts;
};

// The plan of the message whose strings are `s`, in conversion `c`.
[[nodiscard]] MessagePlan plan_message(const MessageStrings& s, const Conversion& c);

// The reason that a "Leaves message N unchanged: " line gives for `verdict` (empty for
// converts): the unknown set or code page of `plan`, the set of the first undefined byte of
// `faults`, the target of `c`.
std::string verdict_reason(MessageVerdict verdict, const MessagePlan& plan,
                           const UnicodeFaults& faults, const Conversion& c);

// What a conversion would do with a message, and for one it leaves as it was through Unicode,
// the faults that say why.
struct Judgement {
  MessageVerdict verdict;
  UnicodeFaults faults;
};

// What converting the message of strings `s`, planned as `plan`, would do in conversion `c`;
// nothing is written (a message that goes through Unicode is converted aside in `w`).
[[nodiscard]] Judgement judge_message(const MessageStrings& s, const MessagePlan& plan,
                                      const Conversion& c, MessageWorkspace& w);

// Converts the packed message whose header is `header` and whose strings and text follow in
// `in`, the `number`th of its packet: the header and the date string are copied, the addressee
// and sender copied or with `c.names` converted, the subject converted (not for target -1) from
// the set that the text's first set kludge names, or else from the set the text starts in, and
// the text converted, all written to `out`. A message that names a set or code page morva does
// not know, or that holds bytes its sets do not define or characters the target lacks (without
// `c.replace`), is written as it came, with a line that says why. A message whose type is not 2
// is not converted and gives its "Idcode" lines. A message through Unicode is written to `out`
// but held there until it is known to stand, its lines in `w`.
[[nodiscard]] MessageResult convert_message(const MessageHeader& header, PacketInput& in,
                                            OutputBuffer& out, const Conversion& c, int number,
                                            Report& report, MessageWorkspace& w);

}  // namespace morva
