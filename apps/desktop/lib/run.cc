#include "apps/desktop/lib/run.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "apps/desktop/lib/assets.h"
#include "apps/desktop/lib/commands.h"
#include "apps/desktop/app/config.h"
#include "apps/desktop/app/crash.h"
#include "apps/desktop/lib/status_watch.h"
#include "zenta-core/helper/client.h"
#include "zenta-core/state/state.h"
#include "zenta-core/tasks/leftovers.h"

namespace zenta::app {

namespace fs = std::filesystem;

namespace {

// Builds the context on a thread of its own with an 8 MiB stack, as the
// shell's own start-up thread would have it, and waits for it.
Result<AppContext> build_context_on_thread() {
  struct Job {
    std::optional<Result<AppContext>> out;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t th;
  int err = pthread_create(
      &th, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->out = build_app_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (err != 0) return fail(fmt::format("cannot start the context thread: {}", std::strerror(err)));
  pthread_join(th, nullptr);
  if (!job.out) return fail("the context thread ended without a context");
  return std::move(*job.out);
}

void make_private_folder(const fs::path& dir) {
  std::error_code ec;
  if (fs::exists(dir, ec)) return;
  fs::create_directories(dir.parent_path(), ec);
  ::mkdir(dir.c_str(), 0700);
}

}  // namespace

std::optional<fs::path> data_dir_override() {
  const char* v = std::getenv("ZENTA_DATA_DIR");
  if (!v || !*v) return std::nullopt;
  return fs::path(v);
}

Result<fs::path> data_folder(const std::optional<fs::path>& override) {
  if (override) return *override;
  auto dir = platform::per_user_data_folder(kIdentifier);
  if (!dir) return std::move(dir).take_error();
  return fs::path(*dir);
}

void delete_obsolete_files(const fs::path& data_dir) {
  for (const char* name : {"processes.log", "processes.old.log", "running", "last-close.txt"}) {
    std::error_code ec;
    fs::remove(data_dir / name, ec);
  }
}

Status setup_app(Env& env, const platform::Services& services, const std::optional<fs::path>& override,
                 bool automation) {
  auto dir = data_folder(override);
  if (!dir) return std::move(dir).take_error();
  install_crash_hook(*dir);
  delete_obsolete_files(*dir);

  // Loaded through the App's own state file, which keeps what the load could
  // not set aside until a save can.
  auto app = std::make_unique<App>(state_path(*dir), AppState{}, services);
  *app->state.lock() = load_and_repair_state(app->state_file);
  setup_voice(app->voice, automation);
  setup_updates(*app, automation);
  // What task creations cut short in an earlier run left goes before any
  // command can run; what holds work stays, and the log says where and why.
  for (const std::string& note : clean_creation_leftovers(app->state.copy())) fmt::print(stderr, "Zenta: {}\n", note);
  env.adopt(*dir, std::move(app));

  App& started = *env.app;
  if (Status s = started.status_watcher.try_start([&started] { status_watch_loop(started); }); !s)
    return fail(fmt::format("cannot start the status watcher: {}", s.error()));
  return {};
}

void kill_terminals_on_page_load(Env& env, platform::PageLoad load) {
  if (load != platform::PageLoad::started) return;
  if (App* app = env.app.load()) app->terminals.kill_all_terminals();
}

void bring_main_window_forward(Env& env) {
  App* app = env.app.load();
  if (app && app->services.bring_main_window_forward) app->services.bring_main_window_forward();
}

void on_exit(Env& env) {
  App* app = env.app.load();
  if (!app) return;
  app->terminals.kill_all_terminals();
  app->git_helpers.shutdown();
}

int run(const std::vector<std::string>& argv) {
  bool automation = false;
  for (size_t i = 1; i < argv.size(); i++) {
    if (argv[i] == "--automation") automation = true;
  }
  std::optional<fs::path> override = data_dir_override();

  Result<AppContext> ctx = build_context_on_thread();
  if (!ctx) {
    fmt::print(stderr, "Zenta: cannot build the application context: {}\n", ctx.error());
    return 1;
  }
  // WebKit's local storage and caches live in the data folder, so an
  // override isolates them too.
  Result<fs::path> dir = data_folder(override);
  if (!dir) {
    fmt::print(stderr, "error while building Zenta: {}\n", dir.error());
    return 1;
  }

  // WebKit creates its folder inside the data folder before anything is
  // saved; create the data folder first so that it is private (0700) as the
  // state's own save would make it, not world-readable as WebKit would.
  make_private_folder(*dir);

  // Never destroyed: the terminals' threads reach App through it until the
  // process is gone.
  static Env& env = *new Env;
  platform::RunConfig cfg;
  cfg.app_id = ctx->identifier;
  cfg.version = ctx->version_text;
  cfg.window = ctx->window;
  for (std::string_view png : icon_files()) cfg.window.icons.push_back(png);
  cfg.permissions = ctx->permissions;
  cfg.assets = page_asset;
  cfg.start_page = ctx->start_page;
  cfg.content_policy = ctx->content_policy;
  cfg.website_data_dir = (*dir / "webview").string();
  cfg.invoke = invoke_handler(env);
  cfg.setup = [override, automation](const platform::Services& s) {
    return setup_app(env, s, override, automation);
  };
  cfg.on_page_load = [](platform::PageLoad load) { kill_terminals_on_page_load(env, load); };
  cfg.on_exit = [] { on_exit(env); };
  if (!override) cfg.on_second_instance = [] { bring_main_window_forward(env); };
  cfg.argv = argv;
  cfg.automation = automation;
#ifndef NDEBUG
  cfg.devtools = true;
#endif

  Status s = platform::run(std::move(cfg));
  if (!s) {
    fmt::print(stderr, "error while building Zenta: {}\n", s.error());
    return 1;
  }
  return 0;
}

}  // namespace zenta::app
