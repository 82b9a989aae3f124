/*
 * Passes lists of GivenRule to read_rules, each holding either a rule's text or the path of a file
 * of rules, and compares the Conversion it fills and the lines it reports. Rule files are written
 * through a Scratch before the call that names them. Lines gathers the whole report, so a test
 * also catches an extra line.
 */
#include "driver/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch.h"

namespace morva {
namespace {

// The error number is dropped and "..." stands in its place, so expected text doesn't depend on
// it.
struct Lines : Report {
  std::string text;
  void line(std::string_view t) override { text += std::string(t) + "\n"; }
  void error(std::string_view what, int) override { text += std::string(what) + ": ...\n"; }
};

// Rules of links from options and a file, both kinds, in their order.
TEST(ReadRules, LinksFromOptionsAndAFile) {
  test_support::Scratch scratch;
  // Only the last line is refused: the comment, the blank line, the CR before LF and the capital
  // FROM pass without a word. The message quotes the line without its outer blanks but keeps the
  // inner ones.
  scratch.write("links",
                "# links\n\n2:5020/* cp866\r\nto 2:* utf-8\nFROM 1:* 2\n  from  * -1x  \n");
  Conversion c;
  Lines said;
  EXPECT_FALSE(read_rules({{RuleKind::to_link, false, "--to-link=0:*=-1", "0:*=-1"},
                           {RuleKind::to_link, true, "--links", scratch.path("links")}},
                          c, said));
  EXPECT_EQ(said.text, "Can't use link rule \"from  * -1x\": it names no set\n");
  scratch.write("links", "2:5020/* cp866\nto 2:* utf-8\nFROM 1:* 2\n");
  Conversion good;
  Lines none;
  ASSERT_TRUE(read_rules({{RuleKind::to_link, false, "--to-link=0:*=-1", "0:*=-1"},
                          {RuleKind::to_link, true, "--links", scratch.path("links")},
                          {RuleKind::from_link, false, "--from-link=*=19", "*=19"}},
                         good, none))
      << none.text;
  // One rule comes from the option and two from the file. The file's FROM line lands in from_links
  // although the file was given as to_link, and stands before the later option's rule.
  ASSERT_EQ(good.to_links.size(), 3u);
  EXPECT_EQ(good.to_links[0].pattern, "0:*");
  EXPECT_EQ(good.to_links[0].set, -1);  // a target may be -1
  EXPECT_EQ(good.to_links[1].pattern, "2:5020/*");
  EXPECT_EQ(good.to_links[1].set, 16);
  EXPECT_EQ(good.to_links[2].set, 11);
  ASSERT_EQ(good.from_links.size(), 2u);
  EXPECT_EQ(good.from_links[0].pattern, "1:*");
  EXPECT_EQ(good.from_links[1].set, 19);
}

TEST(ReadRules, RefusalsOfLinks) {
  test_support::Scratch scratch;
  scratch.write("three", "via 2:* 2\n");
  // -1 is refused here for a from link, while the test above accepts it as a target.
  const struct {
    GivenRule rule;
    const char* said;
  } cases[] = {
      {{RuleKind::to_link, false, "", "2:*"}, "Can't use link rule \"2:*\": it names no set\n"},
      {{RuleKind::from_link, false, "", "*=-1"}, "Can't use link rule \"*=-1\": it names no set\n"},
      {{RuleKind::to_link, false, "", "=2"}, "Can't use link rule \"=2\": it has no pattern\n"},
      {{RuleKind::to_link, true, "", scratch.path("three")},
       "Can't use link rule \"via 2:* 2\": a rule is a pattern and a set\n"},
      {{RuleKind::to_link, true, "", "/nonexistent"},
       "Can't read link rules /nonexistent: No such file or directory\n"},
      {{RuleKind::to_link, true, "", "/dev/null"},
       "Can't read link rules /dev/null: not a regular file\n"},
  };
  for (const auto& c : cases) {
    Conversion conversion;
    Lines said;
    EXPECT_FALSE(read_rules({c.rule}, conversion, said));
    EXPECT_EQ(said.text, c.said);
  }
}

}  // namespace
}  // namespace morva
