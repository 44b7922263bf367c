#include "apps/desktop/app/config.h"

#include <charconv>

namespace zenta::app {

namespace {

// The update packages' signing key (a minisign public-key file, base64). Not
// a secret: it only checks signatures.
constexpr std::string_view kUpdatePubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEVEOUEyNjJDREFCNzQ2ODcKUldTSFJyZmFMQ2FhN2NPOGdjclJZYTUwQnNJT2hIUFNjbnRyRWZwOGkzRTgyU0I4Nnh1eU9vQkYK";

// What the page may call of the shell besides the application's own
// commands. The update service is absent on purpose: updates go through
// update_check and update_install only.
platform::PermissionTable permission_table() {
  struct Group {
    const char* service;
    std::vector<const char*> ops;
  };
  const Group groups[] = {
      {"app",
       {"version", "name", "identifier", "bundle_type", "shell_version", "multiwindow",
        "listen", "unlisten", "gl_renderer"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"window",
       {// the default queries
        "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
        "cursor_position", "title", "theme", "is_fullscreen", "is_minimized", "is_maximized",
        "is_focused", "is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
        "is_closable", "is_visible", "internal_toggle_maximize",
        // granted on top, for the page's own title bar
        "close", "destroy", "minimize", "toggle_maximize", "start_dragging"}},
      {"webview", {"webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"dialog", {"message", "open", "save"}},
      {"notification",
       {"show", "is_permission_granted", "request_permission", "channels", "pending",
        "active", "register_action_types", "register_listener"}},
  };
  platform::PermissionTable table;
  for (const Group& g : groups) {
    for (const char* op : g.ops) table.push_back({g.service, op, {"main"}});
  }
  return table;
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  auto bad = [&] { return fail("invalid version " + std::string(text)); };
  Version v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (size_t i = 0; i < 3; i++) {
    if (i > 0) {
      if (p == end || *p != '.') return bad();
      p++;
    }
    if (p == end || *p < '0' || *p > '9') return bad();
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc()) return bad();
    p = next;
  }
  if (p != end) return bad();
  return v;
}

Result<AppContext> build_app_context() {
  AppContext c;
  c.product_name = std::string(kProductName);
  c.version_text = std::string(kVersion);
  auto v = parse_version(kVersion);
  if (!v.ok()) return std::move(v).take_error();
  c.version = *v;
  c.identifier = std::string(kIdentifier);
  c.package_name = "zenta-desktop";
  c.package_description = "Zenta: run coding agents in parallel on Windows and WSL";
  c.icons = {"icons/32x32.png", "icons/64x64.png", "icons/128x128.png", "icons/icon.png"};
  c.updates.endpoints = {"https://updates.zenta.dev/updates/latest.json"};
  c.updates.pubkey = std::string(kUpdatePubkey);
  c.window.label = "main";
  c.window.title = c.product_name;
  c.window.width = 1440;
  c.window.height = 900;
  c.window.min_width = 960;
  c.window.min_height = 600;
  c.window.background = {14, 16, 19, 255};  // the page's base colour: no white flash before paint
  c.window.decorated = false;  // the page draws its own title bar
  c.window.resizable = true;
  c.start_page = "index.html";
  c.content_policy = std::string(kContentPolicy);
  c.permissions = permission_table();
  return c;
}

}  // namespace zenta::app
