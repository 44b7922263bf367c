// The `zenta` command alone against a bus folder, under dash and bash: the
// request files it leaves, how it reads replies, its usage errors and its
// time limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/lib/cmd_agents.h"
#include "tests/kit/kit.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds one run of the script. request is filled only when an answer callback served the run;
// without one, a request left behind shows up through files_in_out instead. code is written by the
// thread that runs the shell.
struct Outcome {
  int code = -1;
  std::string out, err;
  std::string request;  // the request file's content, "" when none was written
};

// Each test runs once per shell named at the end of the file; GetParam() goes in front of the
// script path on the command line. The path members build on one another, so tmp, home and bus
// must stay declared in this order.
class ZentaScript : public ::testing::TestWithParam<std::string> {
 protected:
  testkit::TempDir tmp;
  fs::path home = tmp / "home";
  fs::path bus = home / ".zenta/bus/t1";
  fs::path script = home / ".zenta/bin/zenta";

  // Makes the bus folder but not the t1 folder inside it, so nothing is under t1 before the first
  // run.
  void SetUp() override {
    testkit::write_file(script, bus_client_script(), 0755);
    fs::create_directories(home / ".zenta/bus");
  }

  // Quotes for a POSIX shell. Inside single quotes nothing is special but the quote itself, so
  // each one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  static std::string q(std::string_view s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  // Counts every entry, not just finished .req files, so a half-written request counts too. A
  // folder that does not exist sets ec and gives 0.
  size_t files_in_out() {
    std::error_code ec;
    size_t n = 0;
    for (fs::directory_iterator it(bus / "out", ec), end; !ec && it != end; it.increment(ec)) n++;
    return n;
  }

  // Runs `zenta <args>` under the shell of the test; `answer` gets the
  // request file's content and gives the reply file's. Without `answer`
  // nothing in the bus folder is touched.
  Outcome zenta(const std::string& args, std::function<std::string(const std::string&)> answer = {},
            std::string env = "ZENTA_TASK_ID=t1", std::string input = "") {
    Outcome r;
    testkit::write_file(tmp / "stdin", input);
    // env and args go in unquoted on purpose: args carry their own shell quoting, and env may be
    // an option such as -u ZENTA_TASK_ID or several assignments in a row.
    std::string cmd = "cd " + q(tmp.path().string()) + " && env " + env + " HOME=" + q(home.string()) + " " +
                      GetParam() + " " + q(script.string()) + " " + args + " <stdin >stdout 2>stderr";
    std::atomic<bool> done{false};
    // run_sh blocks until the script ends, and the script may be waiting for a reply, so it runs
    // on its own thread while this one plays the app.
    std::thread t([&] {
      r.code = testkit::run_sh(cmd);
      done = true;
    });
    // Limits only the serving loop below. The join still waits for the script to end by itself.
    auto until = std::chrono::steady_clock::now() + 20s;
    bool served = !answer;
    while (!served && !done && std::chrono::steady_clock::now() < until) {
      std::error_code ec;
      // The folder may not exist yet on the first rounds; the error code turns that into an empty
      // round and the next one tries again.
      for (fs::directory_iterator it(bus / "out", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Names without the .req ending are not requests ready to be read, so they are left for a
        // later round.
        if (!name.ends_with(".req")) continue;
        r.request = testkit::read_file(it->path());
        fs::remove(it->path());
        // Written aside and renamed into place, as the app does: the script
        // reads the reply as soon as its name appears.
        std::string base = name.substr(0, name.size() - 4);
        testkit::write_file(bus / "in" / ("." + base + ".part"), answer(r.request));
        fs::rename(bus / "in" / ("." + base + ".part"), bus / "in" / (base + ".txt"));
        served = true;
        // One request is served per run, and the entry the iterator stands on has just been
        // removed.
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    // Joining first makes r.code visible here and means both output files are complete when they
    // are read.
    t.join();
    r.out = testkit::read_file(tmp / "stdout");
    r.err = testkit::read_file(tmp / "stderr");
    return r;
  }
};

// The text is captured by copy, so the callback can outlive the argument.
std::function<std::string(const std::string&)> reply_with(std::string text) {
  return [text](const std::string&) { return text; };
}

TEST_P(ZentaScript, WritesRequestsAndReadsReplies) {
  // Expected requests are compared byte for byte: op, to and max lines, a blank line, then the
  // message. Names lose their @, max falls back to 540, and a message read from stdin loses its
  // final newline.
  struct Case {
    std::string args, input, request;
  } cases[] = {
      {"send @Foo hello world", "", "op=send\nto=Foo\nmax=540\n\nhello world"},
      {"wait @a @b --max 60", "", "op=wait\nto=a b\nmax=60\n\n"},
      {"wait", "", "op=wait\nto=\nmax=540\n\n"},
      {"ask foo -", "line1\nline2\n", "op=ask\nto=foo\nmax=540\n\nline1\nline2"},
      {"list", "", "op=list\nto=\nmax=540\n\n"},
      {"send foo --max 30 'two  spaces' \"it's\" '$HOME'", "", "op=send\nto=foo\nmax=30\n\ntwo  spaces it's $HOME"},
      {"send ' @x  @y ' hi", "", "op=send\nto=x y\nmax=540\n\nhi"},
  };
  for (const Case& c : cases) {
    Outcome r = zenta(c.args, reply_with("ok\nSent to @foo.\n"), "ZENTA_TASK_ID=t1", c.input);
    EXPECT_EQ(r.request, c.request) << c.args;
    EXPECT_EQ(r.code, 0) << c.args << r.err;
    EXPECT_EQ(r.out, "Sent to @foo.\n") << c.args;
    // What the pump makes of it.
    BusRequest parsed = parse_bus_request("x", r.request);
    // The op is the first word. For a bare "wait" find gives npos and substr then takes the whole
    // string.
    EXPECT_EQ(parsed.op, c.args.substr(0, c.args.find(' ')));
  }
  // The reply is consumed.
  EXPECT_TRUE(fs::is_empty(bus / "in"));
}

TEST_P(ZentaScript, ErrorReplyFailsWithItsText) {
  Outcome r = zenta("send foo hi", reply_with("error\nNo linked agent named @foo. Linked: none.\n"));
  EXPECT_EQ(r.code, 1);
  // The text of a failed reply still goes to stdout; only the exit code tells it from a success.
  EXPECT_EQ(r.out, "No linked agent named @foo. Linked: none.\n");
  r = zenta("list", reply_with("okay\nsomething\n"));
  EXPECT_EQ(r.code, 1) << "only a first line of exactly ok succeeds";
}

TEST_P(ZentaScript, UsageAndRefusals) {
  const std::string refusal = "zenta: only works inside a terminal opened by the Zenta app\n";
  // An empty env means the usual task id. With usage_err only the start of stderr is checked;
  // otherwise err must match all of it, so "" demands silence.
  struct Case {
    std::string args, env;
    int code;
    bool usage_out, usage_err;
    std::string err;
  } cases[] = {
      {"--help", "", 0, true, false, ""},
      {"-h", "", 0, true, false, ""},
      {"help", "", 0, true, false, ""},
      {"", "", 0, true, false, ""},
      {"send foo", "", 2, false, true, ""},
      {"ask", "", 2, false, true, ""},
      {"frob", "", 2, false, true, ""},
      {"wait --max", "", 2, false, true, ""},
      {"wait --max abc", "", 2, false, false, "zenta: --max takes a number of seconds\n"},
      {"send foo hi --max -5", "", 2, false, false, "zenta: --max takes a number of seconds\n"},
      {"--help", "ZENTA_TASK_ID=", 2, false, false, refusal},
      {"list", "-u ZENTA_TASK_ID", 2, false, false, refusal},
  };
  for (const Case& c : cases) {
    Outcome r = zenta(c.args, {}, c.env.empty() ? "ZENTA_TASK_ID=t1" : c.env);
    EXPECT_EQ(r.code, c.code) << c.args;
    // No answer is passed here, so a request written by mistake would still be in the folder.
    EXPECT_EQ(files_in_out(), 0u) << c.args << ": no request may be written";
    EXPECT_EQ(r.out.starts_with("usage:\n"), c.usage_out) << c.args << r.out;
    if (c.usage_err) EXPECT_TRUE(r.err.starts_with("usage:\n")) << c.args << r.err;
    else EXPECT_EQ(r.err, c.err) << c.args;
  }
  Outcome r = zenta("--help");
  EXPECT_EQ(r.out,
            "usage:\n"
            "  zenta send <agent> <message>   deliver a message to a linked agent, returns at once\n"
            "  zenta wait [agent...]          block until a linked agent finishes (or needs the user)\n"
            "  zenta ask <agent> <message>    send, then wait for that agent's answer\n"
            "  zenta list                     linked agents and what they are doing\n"
            "options: --max <seconds>        how long wait/ask may block (default 540)\n"
            "A message of \"-\" is read from stdin.\n");
  // Without the bus folder the command is not inside a Zenta terminal.
  fs::remove_all(home / ".zenta/bus");
  r = zenta("list");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, refusal);
}

TEST_P(ZentaScript, GivesUpWithoutAReplyAndTakesItsRequestBack) {
  // A sleep that returns at once runs the (5 + 20) x 2 polls out quickly.
  std::string path = "PATH=" + q((testkit::fakes_dir() / "instant-sleep").string() + ":/usr/bin:/bin");
  // PATH follows the task id as a second assignment for env. The fakes folder comes first so that
  // its sleep is the one found, while the system folders still supply the shell.
  Outcome r = zenta("ask foo hi --max 5", {}, "ZENTA_TASK_ID=t1 " + path);
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "zenta: no reply from the Zenta app (is it open?)\n");
  EXPECT_EQ(files_in_out(), 0u) << "a later start of the app must not serve it";
}

INSTANTIATE_TEST_SUITE_P(Shells, ZentaScript, ::testing::Values("dash", "bash"));

}  // namespace
}  // namespace zenta::app
