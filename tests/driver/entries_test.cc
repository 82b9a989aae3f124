#include "driver/entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morva {
namespace {

// A listed file, as far as the plan looks at it: its input path, and whether its folder is the
// output folder. Its name is the last part of the path, at the input and at the output.
struct Listed {
  const char* in_path;
  bool in_output_folder = false;
};
constexpr bool in_output_folder = true;

std::vector<Entry> entries_of(const std::vector<Listed>& listed) {
  std::vector<Entry> entries;
  for (const Listed& l : listed) {
    Entry& e = entries.emplace_back();
    const std::string path = l.in_path;
    e.files.in_path = path;
    e.files.in_name = path.substr(path.rfind('/') + 1);
    e.files.out_name = e.files.in_name;
    e.files.out_path = "out/" + e.files.out_name;
    e.in_output_folder = l.in_output_folder;
  }
  return entries;
}

// Each entry's plan in a word, "convert" (or "after:" and the number of the namesake before it),
// "written" or "later:" and the later input's path, one after another.
std::string plans(const std::vector<Entry>& entries) {
  std::string said;
  for (const Entry& e : entries) {
    if (!said.empty()) said += " ";
    switch (e.plan) {
      case Entry::Plan::convert:
        said += e.namesake == Entry::no_namesake ? std::string("convert")
                                                 : "after:" + std::to_string(e.namesake);
        break;
      case Entry::Plan::output_written:
        said += "written";
        break;
      case Entry::Plan::output_is_later_input:
        said += "later:" + e.later_input;
        break;
    }
  }
  return said;
}

TEST(PlanEntries, NoOutputIsWrittenTwiceNorAnInputOverwrittenBeforeItIsRead) {
  const struct {
    const char* what;
    std::vector<Listed> listed;
    const char* want;
  } cases[] = {
      {"one name in two folders", {{"in/a.pkt"}, {"in2/a.pkt"}}, "convert after:0"},
      {"the same name thrice",
       {{"in/a.pkt"}, {"in2/a.pkt"}, {"in/b.pkt"}, {"in3/a.pkt"}},
       "convert after:0 convert after:1"},
      {"names differ in case", {{"in/A.PKT"}, {"in2/a.pkt"}}, "convert convert"},
      {"the output folder's file is read later",
       {{"in/a.pkt"}, {"out/a.pkt", in_output_folder}},
       "later:out/a.pkt convert"},
      {"the output folder's file is read first",
       {{"out/a.pkt", in_output_folder}, {"in/a.pkt"}},
       "convert after:0"},
      {"each of two is skipped for the later input",
       {{"in/a.pkt"}, {"in2/a.pkt"}, {"out/a.pkt", in_output_folder}},
       "later:out/a.pkt later:out/a.pkt convert"},
      {"the last of two later inputs is named",
       {{"in/a.pkt"}, {"out/a.pkt", in_output_folder}, {"./out/a.pkt", in_output_folder}},
       "later:./out/a.pkt convert after:1"},
      {"a file converted in place, listed twice",
       {{"out/a.pkt", in_output_folder}, {"out/a.pkt", in_output_folder}},
       "convert after:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Entry> entries = entries_of(c.listed);
    plan_entries(entries);
    EXPECT_EQ(plans(entries), c.want);
  }
}

// In place, a link to a file that an earlier name of it replaced has its output written; a link
// listed first, and a hard link, convert.
TEST(PlanEntries, ALinkInPlaceToAFileConvertedBefore) {
  std::vector<Entry> entries = entries_of({{"s/a.pkt", in_output_folder},
                                           {"s/b.pkt", in_output_folder},
                                           {"s/c.pkt", in_output_folder},
                                           {"s/d.pkt", in_output_folder},
                                           {"s/e.pkt", in_output_folder}});
  for (Entry& e : entries) e.files.listed_inode = 7;
  entries[4].files.listed_inode = 8;
  entries[1].link = true;   // b -> a
  entries[2].link = false;  // c: a hard link of a
  entries[3].link = true;   // d -> a
  entries[4].link = true;   // e -> a file of its own
  plan_entries(entries);
  EXPECT_EQ(plans(entries), "convert written convert written convert");
}

}  // namespace
}  // namespace morva
