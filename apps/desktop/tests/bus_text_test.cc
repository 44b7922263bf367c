// The bus's texts: request parsing, framing, clipping, prompt detection,
// screen excerpts, turn files, pasted text and notice merging.
#include <gtest/gtest.h>

#include <chrono>

#include "apps/desktop/bus/bus.h"
#include "zenta-core/hooks/bus_files.h"
#include "tests/kit/kit.h"

namespace zenta::app {
namespace {

using namespace std::chrono_literals;

// Pins how each header value is read. max is held between 5 and 3600, so 0 and +3 give 5 and 99999
// gives 3600, but a value that is no number, is negative or does not fit 64 bits gives the default
// 540, not the nearest limit.
TEST(BusRequestParse, HeaderAndBody) {
  // Names in to are split on Unicode blanks as well, here an em space. The literals are broken
  // after \x83 because a following b would be read as another hex digit.
  struct Case {
    std::string text;
    BusRequest want;
  } cases[] = {
      {"op=ask\r\nto=a  b\r\nmax=abc\r\n\r\n  hi  ", {"r", "ask", {"a", "b"}, 540, "hi"}},
      {"op=send\nto=x\nmax=0\n\nm", {"r", "send", {"x"}, 5, "m"}},
      {"max=+3\n\n", {"r", "", {}, 5, ""}},
      {"max=-5\n\n", {"r", "", {}, 540, ""}},
      {"max=99999\n\n", {"r", "", {}, 3600, ""}},
      {"max=18446744073709551616\n\n", {"r", "", {}, 540, ""}},
      {"max=+\n\n", {"r", "", {}, 540, ""}},
      {"max= 60 \n\n", {"r", "", {}, 60, ""}},
      // No blank line: all header, no message.
      {"op=list\nto=a\nhello", {"r", "list", {"a"}, 540, ""}},
      // Keys are exact; a later line wins; lines without "=" are ignored.
      {" op=send\nOP=send\nop=wait\nop= list \nnoise\n\nbody", {"r", "list", {}, 540, "body"}},
      {"to=a\xe2\x80\x83" "b\nto=c\n\nx", {"r", "", {"c"}, 540, "x"}},
      {"to=a\xe2\x80\x83" "b\n\n", {"r", "", {"a", "b"}, 540, ""}},
      {"op=send\n\nline1\n\nline2\n", {"r", "send", {}, 540, "line1\n\nline2"}},
      {"", {"r", "", {}, 540, ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_bus_request("r", c.text), c.want) << c.text;
}

TEST(BusReplyFile, FormatAndPlace) {
  testkit::TempDir tmp;
  // The bus folder does not exist yet, so the write has to create it. Trailing blanks of the text
  // are cut and one newline is added; the first line is the word the script checks.
  hooks::write_bus_reply((tmp / "bus").string(), "17-4", true, "Sent to @a.  \n\n");
  EXPECT_EQ(testkit::read_file(tmp / "bus/in/17-4.txt"), "ok\nSent to @a.\n");
  hooks::write_bus_reply((tmp / "bus").string(), "17-5", false, "nope");
  EXPECT_EQ(testkit::read_file(tmp / "bus/in/17-5.txt"), "error\nnope\n");
  // The temporary name must be gone afterwards, since the reply is meant to appear under its final
  // name only.
  EXPECT_FALSE(std::filesystem::exists(tmp / "bus/in/17-5.tmp"));
}

TEST(BusTexts, FrameClipElapsedTokens) {
  EXPECT_EQ(frame_bus_request("api", "  hi "), "[from @api via Zenta; your final reply goes back to them] hi");
  EXPECT_EQ(frame_bus_request("", "x"), "[from @ via Zenta; your final reply goes back to them] x");

  // Blanks at the ends are trimmed before counting, so "  abc  " fits a limit of 3 and is not
  // reported as cut.
  EXPECT_EQ(clip_text("  abc  ", 2), std::make_pair(std::string("ab"), true));
  EXPECT_EQ(clip_text("  abc  ", 3), std::make_pair(std::string("abc"), false));
  // The cut at 3 leaves "ab " and the blank at its end goes too, so the result can be shorter than
  // the limit.
  EXPECT_EQ(clip_text("ab cd", 3), std::make_pair(std::string("ab"), true));
  EXPECT_FALSE(clip_text(std::string(1500, 'x'), 1500).second);
  EXPECT_TRUE(clip_text(std::string(1501, 'x'), 1500).second);
  EXPECT_EQ(clip_text("ãéíõú", 3).first, "ãéí") << "characters, not bytes";

  // Parts of a second are dropped, not rounded. From 60 seconds on, the seconds take two digits,
  // and minutes never roll over into hours.
  EXPECT_EQ(format_elapsed(59900ms), "59s");
  EXPECT_EQ(format_elapsed(65s), "1m 05s");
  EXPECT_EQ(format_elapsed(3600s), "60m 00s");
  EXPECT_EQ(format_elapsed(0s), "0s");

  // One token per four characters, rounded up: 5 characters give 2. The last case is 10 bytes but
  // 5 characters, so counting bytes would give 3.
  EXPECT_EQ(token_estimate(""), 0u);
  EXPECT_EQ(token_estimate("abcd"), 1u);
  EXPECT_EQ(token_estimate("abcde"), 2u);
  EXPECT_EQ(token_estimate("ããããã"), 2u);
}

TEST(BusTexts, LinkedAgents) {
  std::vector<Task> tasks(3);
  tasks[0].id = "a";
  tasks[1].id = "b";
  tasks[2].id = "c";
  // Links count in both directions and keep their order. Link 3 names a task that does not exist
  // and is skipped; link 4 reaches b a second time and adds nothing, which leaves c and b.
  std::vector<Link> links = {{"1", "a", "c"}, {"2", "b", "a"}, {"3", "a", "gone"}, {"4", "a", "b"}};
  HandleMap handles = {{"a", "lead"}, {"c", "api"}};
  auto linked = linked_agents(links, tasks, "a");
  ASSERT_EQ(linked.size(), 2u);
  EXPECT_EQ(linked[0]->id, "c");
  EXPECT_EQ(linked[1]->id, "b");
  // b has no handle, so it is listed as a bare @.
  EXPECT_EQ(linked_agents_text(linked, handles), "@api, @");
  EXPECT_EQ(find_linked_agent(linked, handles, "api"), linked[0]);
  EXPECT_EQ(find_linked_agent(linked, handles, "API"), nullptr) << "case-sensitive";
  EXPECT_EQ(find_linked_agent(linked, handles, ""), linked[1]) << "a task without a handle has the empty one";
  EXPECT_EQ(linked_agents_text({}, handles), "none (the user links agents on the Zenta canvas)");
}

TEST(BusTexts, ApprovalPrompt) {
  struct Case {
    std::string screen;
    bool prompt;
  } cases[] = {
      {"Working...\nDo you want to proceed?\n1. Yes\n\n\n\n", true},
      {"Allow once", true},
      {"allowed", false},
      {"Deseja continuar?", true},
      {"Continue (Y/N)", true},
      {"Trust the files in this folder?", true},
      {"all fine\n> ", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_approval_prompt(c.screen), c.prompt) << c.screen;
  // The window is the last 14 non-blank lines; blank rows do not count.
  std::string screen = "Approve?\n";
  // With "Approve?" these 13 lines make exactly 14 non-blank ones, so the question is still inside
  // the window; one further line pushes it out.
  for (int i = 0; i < 13; i++) screen += "line\n\n";
  EXPECT_TRUE(detect_approval_prompt(screen));
  EXPECT_FALSE(detect_approval_prompt(screen + "one more"));
  // Phrases do not span lines.
  EXPECT_FALSE(detect_approval_prompt("do you\nwant to"));
}

TEST(BusTexts, ScreenExcerpt) {
  // Blanks at the end of each line go, and so do the empty lines at the bottom.
  EXPECT_EQ(screen_excerpt("a  \nb\t\n\n  \n"), "a\nb");
  EXPECT_EQ(screen_excerpt("\n\n"), "");
  std::string screen;
  // Of 50 lines only the last 40 are kept, numbers 10 to 49, with no newline at the end.
  for (int i = 0; i < 50; i++) screen += std::to_string(i) + "\n";
  std::string want;
  for (int i = 10; i < 50; i++) want += (i > 10 ? "\n" : "") + std::to_string(i);
  EXPECT_EQ(screen_excerpt(screen), want);
}

TEST(BusTexts, TurnFiles) {
  // Codex's dashed key is tried first and the underscored one is used when the dashed value is not
  // a string; for Claude the dashed key is ignored. A leading byte order mark is skipped, and
  // input of the wrong shape gives an empty answer instead of an error.
  struct Case {
    std::string file;
    Agent agent;
    std::string want;
  } cases[] = {
      {R"({"last_assistant_message":"done it"})", Agent::claude, "done it"},
      {"\xEF\xBB\xBF{\"last_assistant_message\":\"bom\"}", Agent::claude, "bom"},
      {R"({})", Agent::claude, ""},
      {R"({"last_assistant_message":5})", Agent::claude, ""},
      {R"(["last_assistant_message"])", Agent::claude, ""},
      {"not json", Agent::claude, ""},
      {R"({"last-assistant-message":"dash","last_assistant_message":"under"})", Agent::codex, "dash"},
      {R"({"last-assistant-message":1,"last_assistant_message":"under"})", Agent::codex, "under"},
      {R"({"last-assistant-message":"dash"})", Agent::claude, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(turn_answer_text(c.file, c.agent), c.want) << c.file;
}

TEST(BusTexts, PasteTextCarriesNoControls) {
  EXPECT_EQ(paste_text("a\r\nb"), "a\nb");
  // Only the escape byte is removed and the rest stays as plain text. Without it, ESC[201~ cannot
  // end a bracketed paste early and let what follows act as typed keys.
  EXPECT_EQ(paste_text("x\x1b[201~\x1b[31my"), "x[201~[31my");
  EXPECT_EQ(paste_text("tab\there\nnl\r\x07\x7f"), "tab\there\nnl");
  // The two bytes are U+009B in UTF-8, so controls are dropped as whole characters. The literal is
  // split because 2 would continue the hex escape.
  EXPECT_EQ(paste_text("c1\xc2\x9b" "2J"), "c12J") << "8-bit CSI";
  EXPECT_EQ(paste_text("ação"), "ação");
  // A byte that is not valid UTF-8 becomes U+FFFD.
  EXPECT_EQ(paste_text("bad\xff"), "bad\xef\xbf\xbd");
}

TEST(BusNotices, MergeAndTexts) {
  EXPECT_EQ(merge_notice_text("", "[Zenta] new"), "[Zenta] new");
  // Older [Zenta] lines and blank lines are dropped, other notices stay in order without their
  // carriage returns, and the new text goes last.
  EXPECT_EQ(merge_notice_text("base moved\r\n[Zenta] old list\n\n  \nother", "[Zenta] new"),
            "base moved\nother\n[Zenta] new");
  EXPECT_FALSE(keeps_notice_line("[Zenta] x"));
  EXPECT_TRUE(keeps_notice_line(" [Zenta] x")) << "only a line that starts with it";
  EXPECT_FALSE(keeps_notice_line("   "));

  // The whole text is compared, since agents act on its exact commands and timeout.
  EXPECT_EQ(link_notice_text({"@api (Codex)", "@ui (Claude Code)"}),
            "[Zenta] You can delegate to @api (Codex), @ui (Claude Code), each in its own branch and terminal. "
            "Shell commands: `zenta send <name> \"request\"` (returns at once), `zenta wait` (blocks until one "
            "finishes; give the shell call a 600000 ms timeout), `zenta ask <name> \"question\"` (send + wait). "
            "Only their final answer comes back. Keep requests short and self-contained. Use `zenta` for them, "
            "not another orchestrator's tool: nothing else reaches Zenta's agents.");
  EXPECT_EQ(link_notice_text({}),
            "[Zenta] You are no longer linked to other agents; the `zenta` command has nothing to reach.");
}

}  // namespace
}  // namespace zenta::app
