#include "zenta-core/helper/client.h"

#include <gtest/gtest.h>

#include <memory>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/kit/kit.h"
#include "zenta-core/helper/install.h"

namespace zenta {
namespace {

using namespace std::chrono_literals;
using testkit::TempDir;
using Parts = std::vector<std::string>;

// Short pauses keep a full run of four attempts at about 60 ms of waiting. The two 10 s limits are
// meant not to expire; tests about time limits lower them.
HelperLimits fast_limits() {
  HelperLimits l;
  l.pause[0] = 10ms;
  l.pause[1] = 20ms;
  l.pause[2] = 30ms;
  l.wait = 10s;
  l.start = 10s;
  l.stopped_slice = 100ms;
  return l;
}

// The expected final error: a fixed sentence around the failure of the last attempt. Four attempts
// are the first start plus one after each of the three pauses.
std::string give_up(const std::string& last) {
  return "a leitura do git no WSL parou depois de 4 tentativas. Feche e abra a Zenta para tentar de "
         "novo. (" + last + ")";
}

// Each test talks to the stand-in helper in tests/fakes, started directly
// (not through wsl.exe), with a log of what it received.
class HelperClient : public ::testing::Test {
 protected:
  TempDir dir;
  HelperRegistry registry;
  // Declared after registry because it refers to it: members are destroyed in reverse order, so
  // the registry stops serving before it goes away.
  HelperRegistryInUse in_use{registry};

  // Builds a client whose process misbehaves according to mode. With bad_sessions at 0 or more,
  // only that many sessions misbehave and later ones answer normally; -1 sets no such bound.
  std::shared_ptr<GitHelper> helper(std::string mode = "", HelperLimits limits = fast_limits(),
                                    int bad_sessions = -1) {
    std::string log = (dir / "helper.log").string();
    // The client gets a function that makes the command, not a finished command, so a start can
    // itself fail. The strings are captured by value because the function outlives this call.
    return std::make_shared<GitHelper>(
        [=]() -> Result<Command> {
          Command c;
          c.program = (testkit::fakes_dir() / "zenta-git-helper").string();
          c.args = {"--serve"};
          c.set_env("FAKE_HELPER_LOG", log);
          c.set_env("FAKE_HELPER_MODE", mode);
          if (bad_sessions >= 0) c.set_env("FAKE_HELPER_BAD_SESSIONS", std::to_string(bad_sessions));
          else c.unset_env("FAKE_HELPER_BAD_SESSIONS");
          return c;
        },
        limits);
  }

  std::string log() {
    std::error_code ec;
    return std::filesystem::exists(dir / "helper.log", ec) ? testkit::read_file(dir / "helper.log") : "";
  }
  // Counts log lines that begin with the given text. It is a prefix match, so "do " counts all
  // requests, and "do 1" would count "do 10" too.
  size_t count(const std::string& line) {
    std::string s = log();
    size_t n = 0;
    for (size_t at = 0; (at = s.find(line, at)) != std::string::npos; at += line.size())
      if (at == 0 || s[at - 1] == '\n') n++;
    return n;
  }
  // Waits for the stand-in to log a line (it logs after the client moved on).
  bool logged(const std::string& line) {
    for (int i = 0; i < 300; i++) {
      if (count(line)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Number of entries still held for unanswered requests, 0 without a session. The helper's lock
  // is taken first because it guards the session pointer, then the session's own lock for its two
  // tables. Tests use it to show that nothing is left behind.
  static size_t pending(GitHelper& h) {
    std::lock_guard g(h.lock);
    if (!h.session) return 0;
    std::lock_guard sg(h.session->state_lock);
    return h.session->pending.size() + h.session->in_flight.size();
  }
};

// Sends and waits in one step. The default token is a new one that nobody else holds, so such a
// request cannot be cancelled.
HelperOutcome ask(GitHelper& h, const HelperRequest& r, const CancelTokenPtr& t = new_cancel_token()) {
  return helper_wait(h, r, helper_send(h, r, t), t);
}

// Flattens an outcome into one string for comparison. Only the first part of an answer is shown,
// so tests of several parts read the vector themselves.
std::string text_of(const HelperOutcome& o) {
  if (auto* p = std::get_if<Parts>(&o)) return p->empty() ? "<no parts>" : (*p)[0];
  if (auto* e = std::get_if<HelperError>(&o)) return "error: " + e->text;
  if (auto* f = std::get_if<HelperFailed>(&o))
    return "failed: " + std::string(failure_name(f->kind)) + " " + f->message;
  return "<pending>";
}

TEST_F(HelperClient, AnswersAndFailures) {
  auto h = helper();
  EXPECT_EQ(text_of(ask(*h, {HelperVerb::branches, {"/repo"}})), "branches|/repo");
  // This verb answers in two parts, the numstat text and then the status text.
  auto changes = ask(*h, {HelperVerb::changes, {"/repo", "main"}});
  EXPECT_EQ(std::get<Parts>(changes), (Parts{"numstat|changes|/repo|main", "status|changes|/repo|main"}));
  EXPECT_EQ(count("start"), 1u);  // one process serves every query
  EXPECT_EQ(count("do 1 branches /repo"), 1u);
  EXPECT_EQ(count("do 2 changes /repo main"), 1u);

  struct Case {
    const char* folder;
    std::string want;
  };
  const Case cases[] = {
      {"/fail/gone", "a pasta desta tarefa não existe mais (/fail/gone). Apague a tarefa para tirá-la da lista"},
      {"/fail/not-a-repository", "a pasta desta tarefa não é mais um repositório git (/fail/not-a-repository)"},
      {"/fail/timed-out", "o git demorou demais em /fail/timed-out e foi interrompido. Tente de novo"},
      {"/fail/cancelled", "consulta cancelada"},
      {"/fail/refused", "git failed: refused message"},
      {"/fail/git", "git failed: git message"},
  };
  for (const auto& c : cases) {
    auto out = ask(*h, {HelperVerb::top_level, {c.folder}});
    ASSERT_TRUE(std::holds_alternative<HelperFailed>(out)) << c.folder;
    // The folder in the message is the one passed here by the caller; it is not taken from the
    // helper's answer.
    EXPECT_EQ(helper_error_message(out, c.folder), c.want);
  }
  EXPECT_EQ(helper_error_message(HelperError{"own text"}, "/x"), "own text");
}

TEST_F(HelperClient, QueryDecodesTheFirstPart) {
  registry.put("FakeQuery", helper());
  EXPECT_EQ(*helper_query("FakeQuery", {HelperVerb::current_branch, {"/repo"}}), "current-branch|/repo");
  // The invalid byte becomes U+FFFD, and the blank and line feed at the end are trimmed, unlike in
  // a diff, where they are kept.
  EXPECT_EQ(*helper_query("FakeQuery", {HelperVerb::top_level, {"/raw"}}), "x\uFFFD");
  // An answer without parts is a success with empty text, not an error.
  EXPECT_EQ(*helper_query("FakeQuery", {HelperVerb::commit_of, {"/repo", "none"}}), "");
  auto failed = helper_query("FakeQuery", {HelperVerb::commit_of, {"/fail/git"}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "git failed: git message");
}

TEST_F(HelperClient, IdenticalRequestsInFlightAreMerged) {
  auto h = helper("slow:300");
  HelperRequest req{HelperVerb::behind, {"/repo", "main", "a"}};
  auto t = new_cancel_token();
  // Both sends come before either wait, and the helper is slow, so the second finds the first
  // still in flight and joins it.
  auto s1 = helper_send(*h, req, t);
  auto s2 = helper_send(*h, req, t);
  std::string a, b;
  std::thread t1([&] { a = text_of(helper_wait(*h, req, std::move(s1), t)); });
  std::thread t2([&] { b = text_of(helper_wait(*h, req, std::move(s2), t)); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, "behind|/repo|main|a");
  EXPECT_EQ(b, a);
  EXPECT_EQ(count("do "), 1u);
  // Once answered, the same request is asked again.
  EXPECT_EQ(text_of(ask(*h, req)), a);
  // Merging is not caching: once the answer has been delivered, an identical request goes to the
  // helper again.
  EXPECT_EQ(count("do "), 2u);
  EXPECT_EQ(pending(*h), 0u);
}

TEST_F(HelperClient, BatchPutsEveryRequestOnTheWireFirst) {
  std::vector<HelperRequest> reqs = {{HelperVerb::branches, {"/a"}},
                                     {HelperVerb::current_branch, {"/b"}},
                                     {HelperVerb::branches, {"/a"}}};
  auto h = helper("slow:100");
  auto out = helper_batch(*h, reqs, new_cancel_token());
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(text_of(out[0]), "branches|/a");
  EXPECT_EQ(text_of(out[1]), "current-branch|/b");
  EXPECT_EQ(text_of(out[2]), "branches|/a");
  // Ids 1 and 2 went out for /a and /b; the third entry shares id 1 and still gets its own copy of
  // the answer.
  EXPECT_EQ(count("do "), 2u);  // the repeated one was merged

  // A helper that never answers still receives every request of the batch.
  std::filesystem::remove(dir / "helper.log");
  auto mute = helper("mute");
  auto token = new_cancel_token();
  std::vector<HelperOutcome> cancelled;
  // Runs on its own thread because no answer will come: the batch blocks until the token is
  // cancelled below.
  std::thread batch([&] { cancelled = helper_batch(*mute, reqs, token); });
  // Seeing id 2 while id 1 is still unanswered proves that the batch does not wait between sends.
  EXPECT_TRUE(logged("do 2 current-branch /b"));
  EXPECT_EQ(count("do 1 branches /a"), 1u);
  token->cancelled = true;
  {
    // Wake the waiter the way begin_query does.
    std::lock_guard g(token->lock);
    // The flag alone does not wake a sleeping waiter. The token holds weak references to the slots
    // being waited on, so a slot that is already gone is skipped.
    for (auto& w : token->slots)
      if (auto slot = w.lock()) {
        // Holding the slot's lock keeps the notification from falling between the waiter's check
        // of the flag and its sleep, where it would be lost.
        std::lock_guard sg(slot->lock);
        slot->cv.notify_all();
      }
  }
  batch.join();
  for (const auto& o : cancelled) EXPECT_EQ(helper_error_message(o, "/a"), "consulta cancelada");
}

TEST_F(HelperClient, CancelSendsCancelOnlyForTheLastWaiter) {
  auto h = helper("mute");
  HelperRequest req{HelperVerb::diff, {"/repo", "main", ""}};
  auto t1 = new_cancel_token(), t2 = new_cancel_token();
  auto s1 = helper_send(*h, req, t1);
  auto s2 = helper_send(*h, req, t2);
  ASSERT_TRUE(std::holds_alternative<PendingHandle>(s1));
  ASSERT_TRUE(std::holds_alternative<PendingHandle>(s2));
  // The tokens differ but the request is the same, so both handles stand for one id on the wire.
  EXPECT_EQ(std::get<PendingHandle>(s1).id(), std::get<PendingHandle>(s2).id());

  t1->cancelled = true;
  // The first waiter leaves with a cancelled outcome, but the helper must go on working because
  // the second still wants the answer.
  auto o1 = helper_wait(*h, req, std::move(s1), t1);
  EXPECT_EQ(helper_error_message(o1, "/repo"), "consulta cancelada");
  ASSERT_TRUE(logged("do 1 diff /repo main "));
  // An absent line cannot be polled for, so the test leaves time for a wrong cancel to show up.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(count("cancel"), 0u);

  t2->cancelled = true;
  // Now nobody is left waiting, so the helper is told to stop and the entry is removed.
  auto o2 = helper_wait(*h, req, std::move(s2), t2);
  EXPECT_TRUE(std::holds_alternative<HelperFailed>(o2));
  EXPECT_TRUE(logged("cancel 1"));
  EXPECT_EQ(pending(*h), 0u);

  // A token cancelled before the send: nothing goes out.
  auto o3 = ask(*h, {HelperVerb::branches, {"/x"}}, t1);
  EXPECT_EQ(text_of(o3), "failed: cancelled ");
  EXPECT_EQ(count("do "), 1u);
}

TEST_F(HelperClient, DroppedHandleReleasesAndLateAnswerIsIgnored) {
  auto h = helper("slow:200");
  {
    // The handle is never passed to helper_wait; its destructor at the end of the block has to
    // give up the request.
    auto sent = helper_send(*h, {HelperVerb::branches, {"/old"}}, new_cancel_token());
    ASSERT_TRUE(std::holds_alternative<PendingHandle>(sent));
  }  // abandoned, as by a batch that gives up
  EXPECT_TRUE(logged("cancel 1"));
  EXPECT_EQ(pending(*h), 0u);
  std::this_thread::sleep_for(300ms);  // the stand-in answers id 1 anyway
  // The late answer to id 1 finds no entry and is dropped. It must neither reach this request,
  // which has another id, nor end the session.
  EXPECT_EQ(text_of(ask(*h, {HelperVerb::branches, {"/new"}})), "branches|/new");
  EXPECT_EQ(count("start"), 1u);
}

TEST_F(HelperClient, QuerySlotsCancelTheOtherTasksWaits) {
  auto h = helper("mute");
  QueryRegistry slots;
  auto a = begin_query(slots, "task-a");
  EXPECT_EQ(begin_query(slots, "task-a"), a);  // same task: shared
  std::string result;
  std::thread waiter([&] {
    auto out = ask(*h, {HelperVerb::changes, {"/a", "main"}}, a);
    result = helper_error_message(out, "/a");
  });
  // The request must be out before task-b begins, or there would be nothing in the helper to
  // cancel.
  ASSERT_TRUE(logged("do 1 changes /a main"));
  auto start = std::chrono::steady_clock::now();
  auto b = begin_query(slots, "task-b");
  waiter.join();
  // Five seconds is half the 10 s wait limit, so finishing earlier means that the cancellation
  // woke the thread.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // woken, not timed out
  EXPECT_EQ(result, "consulta cancelada");
  EXPECT_TRUE(a->cancelled);
  EXPECT_FALSE(b->cancelled);
  EXPECT_TRUE(logged("cancel 1"));
  // A cancelled token is not revived: coming back to task-a makes a new one and cancels task-b's
  // in turn.
  auto a2 = begin_query(slots, "task-a");
  EXPECT_NE(a2, a);
  EXPECT_TRUE(b->cancelled);
}

TEST_F(HelperClient, HelperDyingMidReplyIsRestarted) {
  auto h = helper("die", fast_limits(), 1);
  // The caller sees only the answer; the death and the second start stay inside the client.
  EXPECT_EQ(text_of(ask(*h, {HelperVerb::branches, {"/repo"}})), "branches|/repo");
  EXPECT_EQ(count("start"), 2u);
  EXPECT_EQ(count("do 1 branches /repo"), 2u);  // ids start at 1 in each session
  std::lock_guard g(h->lock);
  // The later success does not clear the count; that takes a session that lived at least
  // reset_after.
  EXPECT_EQ(h->failures, 1u);
  EXPECT_EQ(h->last_failure, "helper died");  // its standard error says more than the reader
}

TEST_F(HelperClient, SilentHelperIsStoppedAndTheRequestAskedAgain) {
  auto limits = fast_limits();
  // Long enough for the good second session to answer, short enough to cut off the mute first one
  // soon.
  limits.wait = 700ms;
  auto h = helper("mute", limits, 1);
  EXPECT_EQ(text_of(ask(*h, {HelperVerb::top_level, {"/repo"}})), "top-level|/repo");
  EXPECT_EQ(count("start"), 2u);
  std::lock_guard g(h->lock);
  EXPECT_EQ(h->failures, 1u);
  // The client killed the process, and an end by signal has no exit code, hence the question mark.
  EXPECT_EQ(h->last_failure, "zenta-git-helper terminou com código ?");  // killed
}

TEST_F(HelperClient, HelperThatNeverAnswersIsGivenUpOn) {
  auto limits = fast_limits();
  limits.wait = 200ms;
  auto h = helper("mute", limits);
  EXPECT_EQ(text_of(ask(*h, {HelperVerb::top_level, {"/repo"}})),
            "error: " + give_up("zenta-git-helper terminou com código ?"));
  EXPECT_EQ(count("start"), 4u);
}

TEST_F(HelperClient, StartFailuresGiveUpAfterFourAttempts) {
  struct Case {
    const char* mode;
    std::string last;
  };
  // What the failing process said or how it ended becomes the reason shown: its standard error if
  // there was any, otherwise the exit code or the protocol error.
  const Case cases[] = {
      {"garbage", "sh: 1: /home/ana/.zenta/bin/zenta-git-helper: not found"},
      {"version2", "outra versão do ajudante respondeu"},
      {"exit:2", "zenta-git-helper terminou com código 2"},
      {"killself", "zenta-git-helper terminou com código ?"},
      {"stderr-long", std::string(2048, 'B')},  // only the last 2048 bytes
      {"garbled", "unknown message"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir / "helper.log");
    // A new client for each case, because one that has given up stays that way.
    auto h = helper(c.mode);
    auto out = ask(*h, {HelperVerb::branches, {"/repo"}});
    EXPECT_EQ(text_of(out), "error: " + give_up(c.last)) << c.mode;
    EXPECT_EQ(count("start"), 4u) << c.mode;
    // Given up for good: the next query fails at once, starting nothing.
    EXPECT_EQ(text_of(ask(*h, {HelperVerb::branches, {"/repo"}})), "error: " + give_up(c.last));
    EXPECT_EQ(count("start"), 4u) << c.mode;
  }
}

TEST_F(HelperClient, HandshakeThatIsNotOursFails) {
  for (const char* mode : {"wrongname", "bighello"}) {
    std::filesystem::remove(dir / "helper.log");
    auto h = helper(mode);
    auto out = ask(*h, {HelperVerb::branches, {"/repo"}});
    ASSERT_TRUE(std::holds_alternative<HelperError>(out)) << mode;
    EXPECT_EQ(count("start"), 4u) << mode;
    // A request goes out only after the greeting has been accepted, so a foreign program never
    // sees a folder name.
    EXPECT_EQ(count("do "), 0u) << mode;
  }
}

TEST_F(HelperClient, StartTimeLimitAndSpawnFailure) {
  auto limits = fast_limits();
  limits.start = 200ms;
  auto silent = helper("silent", limits);
  EXPECT_EQ(text_of(ask(*silent, {HelperVerb::branches, {"/r"}})), "error: " + give_up("o WSL não respondeu a tempo"));

  // A program that cannot be started goes through the same attempts and ends in the same message
  // as one that starts and fails.
  GitHelper missing([] {
    Command c;
    c.program = "/nonexistent/zenta-git-helper";
    return Result<Command>(c);
  }, fast_limits());
  EXPECT_EQ(text_of(ask(missing, {HelperVerb::branches, {"/r"}})),
            "error: " + give_up("No such file or directory (os error 2)"));
}

TEST_F(HelperClient, PausesBetweenAttempts) {
  auto limits = fast_limits();
  limits.pause[0] = 100ms;
  limits.pause[1] = 200ms;
  limits.pause[2] = 300ms;
  GitHelper refused([] { return Result<Command>(fail("no")); }, limits);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(text_of(ask(refused, {HelperVerb::branches, {"/r"}})), "error: " + give_up("no"));
  // The pauses add up: 100 + 200 + 300 = 600 ms, one before each of the three retries and none
  // before the first attempt.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);
}

TEST_F(HelperClient, LongLivedSessionResetsTheCount) {
  auto limits = fast_limits();
  limits.reset_after = 0ms;  // every session counts as long-lived
  // Six bad sessions and a good one make seven starts, more than the usual four, because the count
  // begins anew after each session.
  auto h = helper("exit:2", limits, 6);
  EXPECT_EQ(text_of(ask(*h, {HelperVerb::branches, {"/repo"}})), "branches|/repo");
  EXPECT_EQ(count("start"), 7u);
  std::lock_guard g(h->lock);
  // Each failure is again the first after a reset, so the count stands at 1 and never reaches the
  // limit.
  EXPECT_EQ(h->failures, 1u);
  EXPECT_FALSE(h->given_up);
}

TEST_F(HelperClient, ThisBuildRefusesToInstall) {
  register_helper_payloads(helper_payloads());
  // The real installer makes the command here. Its refusal counts as a failed start, so it is
  // retried and then wrapped like the others.
  GitHelper h([] { return install_git_helper("Ubuntu"); }, fast_limits());
  EXPECT_EQ(text_of(ask(h, {HelperVerb::branches, {"/r"}})),
            "error: " + give_up("esta cópia da Zenta foi compilada sem o zenta-git-helper"));
}

TEST_F(HelperClient, ShutdownClosesIdleHelpers) {
  auto h = helper();
  registry.put("FakeShutdown", h);
  EXPECT_EQ(text_of(ask(*h, {HelperVerb::branches, {"/repo"}})), "branches|/repo");
  registry.shutdown();
  EXPECT_TRUE(logged("eof"));
  std::lock_guard g(h->lock);
  EXPECT_EQ(h->session, nullptr);
}

// The newest registry alive serves, whichever order the guards end in.
TEST_F(HelperClient, NewestRegistryInUseServes) {
  auto a = helper(), b = helper();
  auto outer = std::make_unique<HelperRegistry>(), inner = std::make_unique<HelperRegistry>();
  outer->put("FakeNest", a);
  inner->put("FakeNest", b);
  auto use_outer = std::make_unique<HelperRegistryInUse>(*outer);
  auto use_inner = std::make_unique<HelperRegistryInUse>(*inner);
  EXPECT_EQ(git_helper_for("FakeNest"), b);
  // The outer guard ends first, against the usual nesting. It must remove only its own registry
  // and leave the inner one serving.
  use_outer.reset();
  outer.reset();
  EXPECT_EQ(git_helper_for("FakeNest"), b);
  use_inner.reset();
  registry.put("FakeNest", a);
  EXPECT_EQ(git_helper_for("FakeNest"), a);  // the fixture's again
}

}  // namespace
}  // namespace zenta
