/*
 * Checks how raw terminal output becomes a task's activity record. scan_bells walks the bytes and
 * keeps its place in a one-byte state, so an escape string cut between two chunks is still
 * recognised. note_output runs that scan and also decides whether the output counts as activity,
 * from the shell flag and the last input and submit instants. The note_output tests pass in the
 * instants themselves, so nothing here sleeps or opens a terminal.
 */
#include "apps/desktop/app/activity.h"

#include <gtest/gtest.h>

#include <vector>

namespace zenta::app {
namespace {

using namespace std::chrono_literals;

TEST(BellScanner, FindsBellsOutsideEscapeStrings) {
  struct Case {
    const char* name;
    // For the split title, "tle\a" is scanned with the state left by the first chunk, so its BEL
    // closes the title and does not ring.
    std::vector<std::string> chunks;  // scanned one after the other
    bool bell;
  } cases[] = {
      {"lone BEL", {"done\a"}, true},
      {"window title ended by BEL", {"\x1b]0;my title\a"}, false},
      {"title split across chunks", {"\x1b]0;my ti", "tle\a"}, false},
      {"ESC then BEL", {"\x1b\a"}, false},
      {"title ended by ST, then a bell", {"\x1b]2;t\x1b\\", "\a"}, true},
      {"DCS ended by CAN, then a bell", {"\x1bPq\x18\a"}, true},
      {"APC, PM and SOS hold bells", {"\x1b_x\a\x1b^y\a\x1bXz\a"}, false},
      {"ESC ESC ] still opens a string", {"\x1b\x1b]t\a"}, false},
      {"CSI is no string", {"\x1b[31m\a"}, true},
      {"ESC inside a string that is not ST", {"\x1b]t\x1bx\a"}, false},
      {"ESC split from its backslash", {"\x1b]t\x1b", "\\\a"}, true},
  };
  for (const auto& c : cases) {
    uint8_t state = 0;
    bool found = false;
    for (const auto& chunk : c.chunks) found |= scan_bells(state, chunk);
    EXPECT_EQ(found, c.bell) << c.name;
  }
}

TEST(BellScanner, UnknownStateCountsAsInsideAString) {
  // The BEL is spent on closing the assumed string, which brings the state back to 0; the next BEL
  // then rings.
  uint8_t state = 9;
  EXPECT_FALSE(scan_bells(state, "x\a"));
  EXPECT_EQ(state, 0);
  EXPECT_TRUE(scan_bells(state, "\a"));
}

TEST(NoteOutput, EchoOfAShellsTypingDoesNotCount) {
  const Instant t0 = Clock::now();
  struct Case {
    const char* name;
    bool shell;
    // Ages before t0; nullopt leaves the stamp unset. Typing 100 ms old after a submit 150 ms old
    // is still unsubmitted, so output is taken for its echo; at 250 ms it no longer is.
    std::optional<Clock::duration> input_ago, submit_ago;
    bool counts;
  } cases[] = {
      {"agent terminal", false, 10ms, std::nullopt, true},
      {"shell, no typing", true, std::nullopt, std::nullopt, true},
      {"shell, fresh unsubmitted typing", true, 100ms, std::nullopt, false},
      {"shell, typing after the last submit", true, 100ms, 150ms, false},
      {"shell, old typing", true, 250ms, std::nullopt, true},
      {"shell, submitted with the typing", true, 100ms, 100ms, true},
  };
  for (const auto& c : cases) {
    TaskActivity a;
    a.shell = c.shell;
    // An hour back, so last_output equals t0 only if note_output moved it.
    a.last_output = t0 - 1h;
    if (c.input_ago) a.last_input = t0 - *c.input_ago;
    if (c.submit_ago) a.last_submit = t0 - *c.submit_ago;
    note_output(a, "x", t0);
    EXPECT_EQ(a.last_output == t0, c.counts) << c.name;
  }
}

TEST(NoteOutput, BellsOfAgentsOnly) {
  const Instant now = Clock::now();
  TaskActivity agent, shell;
  shell.shell = 1;
  note_output(agent, "\a", now);
  note_output(shell, "\a", now);
  EXPECT_EQ(agent.bell_pending, 1);
  EXPECT_EQ(agent.bell_seen, now);
  EXPECT_EQ(shell.bell_pending, 0);
  EXPECT_FALSE(shell.bell_seen);
  // The scanner's state carries over to the next chunk.
  TaskActivity split;
  note_output(split, "\x1b]0;ti", now);
  note_output(split, "tle\a", now);
  EXPECT_EQ(split.bell_pending, 0);
}

TEST(FreshActivity, OnlyTheTwoInstantsAreSet) {
  TaskActivity a = fresh_activity();
  EXPECT_LE(a.last_output, a.hook_change);
  EXPECT_FALSE(a.hook_text || a.status_time || a.last_input || a.last_submit || a.bell_seen ||
               a.attention_since);
  // One sum stands for four zero checks, as long as none of these fields can be negative.
  EXPECT_EQ(a.bell_pending + a.antigravity + a.shell + a.escape_state, 0);
}

}  // namespace
}  // namespace zenta::app
