// The pump over bus folders that another program of the user has tampered
// with: links where folders and files should be, a pipe, a device, a
// folder, an oversized request, a folder of a task nobody has. Each is left
// alone or answered once; nothing outside is touched; and the same pass
// still answers every other request.
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

#include "apps/desktop/tests/bus_harness.h"

namespace zenta::app::testing {
namespace {

class BusHostile : public BusHarness {
 protected:
  fs::path outside = tmp / "outside";

  void SetUp() override {
    BusHarness::SetUp();
    testkit::write_file(outside / "secret", "outside bytes");
    testkit::write_file(outside / "x.req", "op=list\nto=\nmax=540\n\n");
  }
  // Both tasks reachable; neither needs a program for `list`.
  void open_both() {
    for (const char* name : {"lead", "helper"}) {
      fs::remove_all(bus_dir(name));
      register_endpoint(name);
      (*app->terminal_ids.lock())[tid(name)] = std::string("term-") + name;
    }
  }
  static long peak_kib() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
  }
};

TEST_F(BusHostile, EntriesThatAreNoRequestsAreNeverFollowedAndOthersAreStillServed) {
  const std::string lead_list = "ok\n@helper (Claude Code): idle\n";
  const std::string helper_list = "ok\nLinked agents: none (the user links agents on the Zenta canvas).\n";
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool lead_answered;  // the lead's own plain request still gets its reply
    std::function<void(int pass)> check;
  };
  fs::path out = bus_dir("lead") / "out";
  std::string lead_id;
  const Case cases[] = {
      {"a pipe named p.req", [&] { ASSERT_EQ(::mkfifo((out / "p.req").c_str(), 0600), 0); }, true,
       [&](int) {
         EXPECT_EQ(fs::status(out / "p.req").type(), fs::file_type::fifo);
         EXPECT_EQ(reply("lead", "p"), "");
       }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", out / "z.req"); }, true,
       [&](int) {
         EXPECT_TRUE(fs::is_symlink(out / "z.req"));
         EXPECT_EQ(reply("lead", "z"), "");
       }},
      {"a link to a request outside", [&] { fs::create_symlink(outside / "x.req", out / "s.req"); }, true,
       [&](int) { EXPECT_EQ(reply("lead", "s"), ""); }},
      {"a folder named d.req", [&] { testkit::write_file(out / "d.req/inner", "x"); }, true,
       [&](int) {
         EXPECT_TRUE(fs::exists(out / "d.req/inner"));
         EXPECT_EQ(reply("lead", "d"), "");
       }},
      {"a request of 2 MiB", [&] { testkit::write_file(out / "big.req", "op=list\n\n" + std::string(2 << 20, 'x')); },
       true,
       [&](int pass) {
         // Answered once: the file is gone with the first answer.
         EXPECT_EQ(reply("lead", "big"),
                   pass == 0 ? "error\nRequest too large: over 1024 KiB. Nothing was sent.\n" : "");
         EXPECT_FALSE(fs::exists(out / "big.req"));
         fs::remove(bus_dir("lead") / "in/big.txt");
       }},
      {"out is a link to a folder of requests", [&] { testkit::replace_with_link(out, outside); }, false,
       [&](int) { EXPECT_EQ(reply("lead", "x"), ""); }},
      {"the task's folder is a link", [&] { testkit::replace_with_link(bus_dir("lead"), outside); }, false, [](int) {}},
      {"in is a link", [&] { testkit::replace_with_link(bus_dir("lead") / "in", outside); }, false, [](int) {}},
      {"the reply's temporary name is a link",
       [&] { fs::create_symlink(outside / "secret", bus_dir("lead") / "in" / (lead_id + ".tmp")); }, false, [](int) {}},
      {"a request in the folder of a task nobody has",
       [&] { testkit::write_file(bus_dir("nobody") / "out/f.req", "op=list\n\n"); }, true,
       [&](int) {
         EXPECT_TRUE(fs::exists(bus_dir("nobody") / "out/f.req"));
         EXPECT_EQ(reply("nobody", "f"), "");
       }},
  };
  const auto before = testkit::tree_files(outside);
  const long peak = peak_kib();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_both();
    lead_id = request("lead", "list", "");
    std::string helper_id = request("helper", "list", "");
    c.plant();
    // One pass, and a second that must not answer anything again.
    for (int pass = 0; pass < 2; pass++) {
      pump();
      EXPECT_EQ(reply("helper", helper_id), helper_list) << "pass " << pass;
      fs::remove(bus_dir("helper") / "in" / (helper_id + ".txt"));
      helper_id = request("helper", "list", "");
      c.check(pass);
    }
    if (c.lead_answered) {
      EXPECT_EQ(reply("lead", lead_id), lead_list);
    }
    EXPECT_EQ(testkit::tree_files(outside), before);
    fs::remove_all(bus_dir("lead"));
  }
  // Nothing was read without a limit (a read of /dev/zero would take all
  // the memory there is).
  EXPECT_LT(peak_kib() - peak, 64 * 1024);
}

TEST_F(BusHostile, AMessageOverThePasteLimitIsRefusedBeforeAnythingIsTyped) {
  open_agent("helper", "silent", true);
  open_shell("lead", "sleep 600");
  std::string id = request("lead", "send", "helper", std::string(kPasteLimit, 'm'));
  EXPECT_EQ(served("lead", id),
            "error\nMessage too long: 257 KiB, at most 256 KiB. Nothing was sent; put the text in a file and send its "
            "path.\n");
  EXPECT_TRUE(agent_log("helper").empty()) << "nothing was typed";
  EXPECT_EQ(app->bus.lock()->in_flight.count(tid("helper")), 0u);
  EXPECT_FALSE(type_into_terminal(*app, "term-helper", std::string(kPasteLimit + 1, 'n')));
  // Just under the limit goes through whole.
  std::string frame = "[from @lead via Zenta; your final reply goes back to them] ";
  id = request("lead", "send", "helper", std::string(kPasteLimit - frame.size(), 'o'));
  EXPECT_TRUE(served("lead", id).starts_with("ok\nSent")) << reply("lead", id);
  ASSERT_TRUE(pump_until([&] { return entered("helper") == 1; }));
  EXPECT_EQ(agent_log("helper")[0].text.size(), kPasteLimit);
}

}  // namespace
}  // namespace zenta::app::testing
