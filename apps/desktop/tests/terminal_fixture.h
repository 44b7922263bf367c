// A real App with real terminals, its events and channels recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/terminal_spawn.h"
#include "platform/bridge.h"
#include "tests/kit/channel.h"
#include "tests/kit/kit.h"

namespace zenta::app::testing {

using namespace std::chrono_literals;

// Wraps a script as a launch through sh -c, so the terminal's exit code is the script's own.
inline LaunchCommand sh(std::string script) { return {"sh", {"-c", std::move(script)}, {}, {}}; }

// The page's `onData` channel.
using testkit::PageChannel;

// Members are destroyed in reverse order, so app goes first, while the mutex, condition variable
// and event list that its emit callback uses through this still exist. The temporary folder goes
// last.
struct TerminalFixture {
  testkit::TempDir tmp;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::string>> events;  // name, payload
  std::unique_ptr<App> app;

  explicit TerminalFixture(AppState s = {}) {
    platform::Services services;
    services.emit = [this](std::string_view name, std::string payload) {
      std::lock_guard lock(mu);
      events.emplace_back(std::string(name), std::move(payload));
      cv.notify_all();
    };
    app = std::make_unique<App>(tmp / "state.json", std::move(s), std::move(services));
  }
  // Every terminal's callbacks are done before the maps they use go away.
  ~TerminalFixture() {
    // Killing comes first because wait_idle would otherwise wait for programs that block in read
    // or sleep.
    app->terminals.kill_all_terminals();
    app->terminals.wait_idle();
  }

  // Matches name and payload exactly, and gives false after 20 s. Events are kept, not consumed,
  // so one that arrived before the call matches at once, and waiting twice for equal events is met
  // by the first; use count to tell them apart.
  bool wait_event(const std::string& name, const std::string& payload) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 20s, [&] {
      for (const auto& e : events)
        if (e.first == name && e.second == payload) return true;
      return false;
    });
  }
  std::vector<std::pair<std::string, std::string>> all_events() {
    std::lock_guard lock(mu);
    return events;
  }
  size_t count(const std::string& name) {
    std::lock_guard lock(mu);
    size_t n = 0;
    for (const auto& e : events) n += e.first == name;
    return n;
  }
  // Waits until the terminal's session and callbacks are all done.
  void settle() { app->terminals.wait_idle(); }

  // Without a task the terminal belongs to none; track asks for an activity record besides the
  // task's screen.
  Status spawn(const std::string& term, const LaunchCommand& cmd, std::shared_ptr<PageChannel> ch,
               std::optional<std::string> task = {}, bool track = false, uint16_t cols = 80,
               uint16_t rows = 24) {
    return spawn_terminal(*app, term, cmd, cols, rows, std::move(ch), task, track);
  }

  // Returns a copy made under the lock, so the caller sees one moment and must ask again for later
  // changes. Nullopt means the task has no entry.
  std::optional<TaskActivity> activity(const std::string& task) {
    auto a = app->activity.lock();
    auto it = a->find(task);
    if (it == a->end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> terminal_of(const std::string& task) {
    auto ids = app->terminal_ids.lock();
    auto it = ids->find(task);
    if (it == ids->end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> screen_text(const std::string& task) {
    auto s = app->screens.lock();
    auto it = s->find(task);
    if (it == s->end()) return std::nullopt;
    return it->second.text();
  }
};

}  // namespace zenta::app::testing
