// Our web-view shell: one GTK window holding a WebKitGTK view that shows the
// embedded page from the `zenta://localhost/` scheme, the bridge between that
// page and the program, desktop notifications and the single instance.
//
// The program fills a RunConfig and calls run(); everything else reaches the
// shell through the Services handed to `setup`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge.h"
#include "zenta-core/util/result.h"

namespace zenta::platform {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct WindowConfig {
  std::string label = "main";
  std::string title;
  int width = 800, height = 600;          // inner size at start, logical pixels
  int min_width = 0, min_height = 0;      // no maximum
  Rgba background;                        // shown before the page paints
  bool decorated = false;                 // the page draws its own title bar
  bool resizable = true;                  // from the edges even when undecorated
  // The window's icon: PNG files of one picture at several sizes, which the
  // window manager picks from (_NET_WM_ICON). Must stay valid for the run.
  std::vector<std::string_view> icons;
};

// One grant: the page's window `windows` may call `operation` of `service`
// (for example service "window", operation "minimize"). Anything not listed
// is refused.
struct Permission {
  std::string service;
  std::string operation;
  std::vector<std::string> windows;
};
using PermissionTable = std::vector<Permission>;

bool permitted(const PermissionTable& table, std::string_view window, std::string_view service,
               std::string_view operation);

// What the asset lookup hands back for a path of the page's origin. `bytes`
// are Brotli-compressed when `brotli` is set; the shell then decompresses them
// before serving.
struct Asset {
  std::string_view bytes;  // must stay valid for the life of the program
  std::string media_type;  // "text/html", "text/javascript", ...
  bool brotli = false;
};
// Given the request's path ("/", "/assets/x.js", ...); nullopt: not found.
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

enum class PageLoad { started, finished };

struct RunConfig {
  std::string app_id;      // D-Bus name of the single instance, e.g. "dev.zenta.Zenta"
  std::string version;     // what the page's app.version() answers
  WindowConfig window;
  PermissionTable permissions;
  AssetLookup assets;
  std::string start_page = "index.html";
  // The Content-Security-Policy sent with every response of the page's own
  // scheme; empty sends none.
  std::string content_policy;
  // Where WebKit keeps local storage, cookies and caches; the program passes a
  // folder under its application data folder so a data-folder override
  // isolates them too.
  std::string website_data_dir;

  InvokeHandler invoke;
  // Runs on the main thread once the shell is the running instance, before
  // the window is shown. A failure ends run() with that error.
  std::function<Status(const Services&)> setup;
  std::function<void(PageLoad)> on_page_load;  // main thread, every load and reload
  std::function<void()> on_exit;               // main thread, once, when the loop ends
  // Set: the program keeps a single instance under `app_id`; a later start
  // calls this in the first instance (main thread) and exits. Empty: several
  // instances may run side by side.
  std::function<void()> on_second_instance;

  // The program's arguments, argv[0] first: what a restart runs again.
  std::vector<std::string> argv;

  bool automation = false;  // let WebKitWebDriver drive the main window
  bool devtools = false;    // the web inspector (development builds only)
};

// Runs the program's window and event loop; returns when the loop has ended
// (window closed, SIGINT or SIGTERM) after on_exit ran, or at once after a
// second start handed over to the first instance. Fails when the shell cannot
// start or `setup` failed. After Services::restart it does not return: the
// single-instance name is given up and the process execs the new program;
// only when that exec fails does it return, with that failure.
Status run(RunConfig config);

// The per-user application data folder joined with `app_id`:
// $XDG_DATA_HOME when absolute, else ~/.local/share. Creates nothing.
Result<std::string> per_user_data_folder(std::string_view app_id);

}  // namespace zenta::platform
