#include "packet/result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morva {
namespace {

// What each outcome means, for every outcome of every layer: dealt with, with an output to put in
// place, a bad packet for the folder of bad packets, a skip found at the commit.
TEST(Outcomes, WhatEachMeans) {
  const struct {
    Outcome outcome;
    const char* means;  // h: handled, o: has_output, b: is_bad_packet, s: skipped_at_commit
  } cases[] = {
      {StreamOutcome::converted, "ho"},        {StreamOutcome::ended_early, "ob"},
      {StreamOutcome::cut_short, "b"},         {StreamOutcome::too_short, "b"},
      {StreamOutcome::wrong_packet_type, "b"}, {StreamOutcome::read_failed, ""},
      {StreamOutcome::write_failed, ""},       {StreamOutcome::out_of_memory, ""},
      {BundleOutcome::in_part, "o"},           {BundleOutcome::unreadable, "b"},
      {BundleOutcome::other_archive, ""},      {FileOutcome::kept_input, ""},
      {FileOutcome::cannot_open_input, ""},    {FileOutcome::changed_since_listed, ""},
      {FileOutcome::cannot_make_output, ""},   {FileOutcome::replaced_while_converted, "s"},
      {FileOutcome::moved_to_bad, "h"},        {FileOutcome::move_failed, ""},
      {PlanOutcome::output_written, "s"},      {PlanOutcome::output_is_later_input, ""},
  };
  std::size_t every =
      stream_outcomes.size() + bundle_outcomes.size() + file_outcomes.size() + plan_outcomes.size();
  EXPECT_EQ(std::size(cases), every) << "an outcome missing from the table";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.means);
    std::string means;
    if (handled(c.outcome)) means += 'h';
    if (has_output(c.outcome)) means += 'o';
    if (is_bad_packet(c.outcome)) means += 'b';
    if (skipped_at_commit(c.outcome)) means += 's';
    EXPECT_EQ(means, c.means);
  }
}

}  // namespace
}  // namespace morva
