/*
 * Checks that one change to the state is made whole or not at all. apply_change hands the edit a
 * Change that collects events and steps; once the edit succeeds the state is saved and they run,
 * while a failure puts the state back and runs the undo steps. The fixture logs events and steps
 * in one list, so a test can compare the full order.
 */
#include "apps/desktop/app/state_change.h"

#include <gtest/gtest.h>

#include <mutex>

#include "tests/kit/kit.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;

// app is declared last and so destroyed first, while the log and mutex its callbacks use still
// exist.
struct Fixture {
  testkit::TempDir tmp;
  std::mutex mu;
  std::vector<std::string> log;  // events and steps, in the order they happened
  std::unique_ptr<App> app;

  Fixture() {
    platform::Services sv;
    sv.emit = [this](std::string_view name, std::string payload) { note(std::string(name) + " " + payload); };
    AppState s;
    app = std::make_unique<App>(tmp / "state.json", std::move(s), sv);
  }
  void note(std::string what) {
    std::lock_guard g(mu);
    log.push_back(std::move(what));
  }
  // Pauses the links, with a step of each kind; fails at `failing` ("edit",
  // or "" for none).
  Status pause(std::string failing) {
    return apply_change(*app, [&](Change& c) -> Status {
      c.state.links_paused = true;
      c.emit("links-paused", "true");
      c.saved([this](const AppState& s) { note(s.links_paused ? "saved paused" : "saved running"); });
      c.then([this] { note("then"); });
      c.undo([this] { note("undo 1"); });
      c.undo([this] { note("undo 2"); });
      if (failing == "edit") return fail("refused");
      return {};
    });
  }
};

TEST(ChangeState, SavesOnceThenSendsItsEventsAndRunsItsSteps) {
  Fixture f;
  ASSERT_TRUE(f.pause(""));
  EXPECT_TRUE(f.app->state.lock()->links_paused);
  EXPECT_TRUE(load_state(f.tmp / "state.json").links_paused);
  // The event was queued before the saved step yet goes out after it.
  EXPECT_EQ(f.log, (std::vector<std::string>{"saved paused", "links-paused true", "then"}));
}

TEST(ChangeState, AFailureOfTheEditOrTheSaveUndoesEverything) {
  for (std::string failing : {"edit", "save"}) {
    Fixture f;
    // A non-empty folder in the place of state.json makes the save fail.
    if (failing == "save") fs::create_directories(f.tmp / "state.json" / "x");
    Status s = f.pause(failing);
    ASSERT_FALSE(s) << failing;
    if (failing == "edit") {
      EXPECT_EQ(s.error(), "refused");
      EXPECT_FALSE(fs::exists(f.tmp / "state.json"));
    }
    EXPECT_FALSE(f.app->state.lock()->links_paused) << failing;
    // Undo steps run last first, and no event, saved or then step has run.
    EXPECT_EQ(f.log, (std::vector<std::string>{"undo 2", "undo 1"})) << failing;
  }
}

TEST(ChangeState, AnEditThatChangedNothingIsNotSaved) {
  Fixture f;
  auto r = change_state(*f.app, [](Change& c) -> Result<int> {
    // The result still comes back, here 7, but no file is written.
    c.unchanged();
    return 7;
  });
  EXPECT_EQ(r.value(), 7);
  EXPECT_FALSE(fs::exists(f.tmp / "state.json"));
}

}  // namespace
}  // namespace zenta::app
