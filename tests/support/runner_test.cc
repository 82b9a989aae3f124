/*
 * Starts real child processes through run_program and checks their exit status and output. The
 * cases vary RunSettings to cover the environment, program lookup, redirected streams and the
 * deadline. Some reuse one settings object across runs, so a field set earlier still applies until
 * it is changed.
 */
#include "support/runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/scratch.h"

namespace morva {
namespace {

using test_support::read_file;
using test_support::run_program;
using test_support::RunResult;
using test_support::RunSettings;
using test_support::Scratch;

// A variable of this process that the kept-environment cases look for in the child.
constexpr const char* own_variable = "MORVA_RUNNER_TEST";

TEST(RunProgram, TheEnvironmentHoldsOnlyWhatTheCaseSets) {
  RunSettings settings;
  settings.env = {"A=1", "B=two words"};
  const RunResult r = run_program("/usr/bin/env", {}, settings);
  EXPECT_EQ(r.status, 0) << r.err;
  // An exact match also proves that nothing was inherited, not even PATH, which is why the program
  // is given by its full path.
  EXPECT_EQ(r.out, "A=1\nB=two words\n");
}

TEST(RunProgram, AKeptEnvironmentLosesTheDroppedNamesAndTakesTheSetOnes) {
  setenv(own_variable, "parent", 1);
  RunSettings settings;
  settings.keep_environment = true;
  const RunResult kept = run_program("/usr/bin/env", {}, settings);
  settings.env = {std::string(own_variable) + "=child", "A=1"};
  const RunResult replaced = run_program("/usr/bin/env", {}, settings);
  settings.env = {"A=1"};
  settings.drop_env = {own_variable};
  const RunResult dropped = run_program("/usr/bin/env", {}, settings);
  // Removed before the checks, so that later tests in this process don't inherit it.
  unsetenv(own_variable);

  // The newlines on both sides make the search match a whole line; the one put before the output
  // lets the first line match too.
  const std::string parent_line = "\n" + std::string(own_variable) + "=parent\n";
  const std::string child_line = "\n" + std::string(own_variable) + "=child\n";
  EXPECT_NE(("\n" + kept.out).find(parent_line), std::string::npos) << kept.out;
  EXPECT_EQ(("\n" + replaced.out).find(parent_line), std::string::npos) << replaced.out;
  EXPECT_NE(("\n" + replaced.out).find(child_line), std::string::npos) << replaced.out;
  EXPECT_EQ(dropped.out.find(own_variable), std::string::npos) << dropped.out;
  EXPECT_NE(("\n" + dropped.out).find("\nA=1\n"), std::string::npos) << dropped.out;
}

TEST(RunProgram, ANameWithoutASlashIsLookedUpInPath) {
  const std::string sh = test_support::find_program("sh");
  // Must stop the test here: on an empty string size() - 3 would wrap round and substr would
  // throw.
  ASSERT_NE(sh, "");
  EXPECT_EQ(sh.substr(sh.size() - 3), "/sh");
  EXPECT_EQ(test_support::find_program("./sh"), "./sh");
  EXPECT_EQ(test_support::find_program("no-such-program-for-morva"), "");

  const RunResult r = run_program("sh", {"-c", "echo \"$0\""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "sh\n");  // argv[0] as given
  EXPECT_EQ(run_program("no-such-program-for-morva", {}).status, 127);
}

TEST(RunProgram, StreamsSentToFilesAreNotCollected) {
  Scratch scratch;
  RunSettings settings;
  settings.cwd = scratch.path("elsewhere");
  scratch.make_dir("elsewhere");
  settings.stdout_path = scratch.path("out.txt");
  settings.stderr_path = scratch.path("err.txt");
  // Longer than "out\n", so a file opened without being truncated would keep a tail of this text
  // and fail the comparison.
  scratch.write("out.txt", "an earlier, longer text");
  const RunResult r = run_program("/bin/sh", {"-c", "echo out; echo err >&2"}, settings);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(scratch.path("out.txt")), "out\n");
  EXPECT_EQ(read_file(scratch.path("err.txt")), "err\n");

  // An empty path sends stderr back to the result, while stdout still goes to its file.
  settings.stderr_path.clear();
  const RunResult collected = run_program("/bin/sh", {"-c", "echo out; echo err >&2"}, settings);
  EXPECT_EQ(collected.out, "");
  EXPECT_EQ(collected.err, "err\n");
}

TEST(RunProgram, AStreamFileThatCannotBeMadeEndsTheChildWith126) {
  Scratch scratch;
  RunSettings settings;
  // The directory "missing" is never created, so the file can't be opened.
  settings.stdout_path = scratch.path("missing/out.txt");
  EXPECT_EQ(run_program("/bin/sh", {"-c", "echo out"}, settings).status, 126);
}

TEST(RunProgram, TheDeadlineHoldsWithNoStreamToCollect) {
  RunSettings settings;
  settings.stdout_path = "/dev/null";
  settings.stderr_path = "/dev/null";
  settings.kill_after_ms = 50;
  // 137 means death by signal 9, SIGKILL. With exec, sleep takes over the shell's process, so the
  // kill hits it directly and leaves no orphan.
  EXPECT_EQ(run_program("/bin/sh", {"-c", "exec sleep 30"}, settings).status, 128 + 9);
  settings.kill_after_ms = 30000;
  EXPECT_EQ(run_program("/bin/sh", {"-c", "exit 3"}, settings).status, 3);
}

}  // namespace
}  // namespace morva
