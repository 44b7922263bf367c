/*
 * Parses semantic version strings and assembles the fixed settings the shell starts from.
 * build_app_context runs the built-in version through parse_version first and returns its error,
 * so a malformed version stops the build of the whole context. The remaining values are constants,
 * joined by the rows of permission_table. Nothing here keeps state between calls.
 */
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
    // Turns each service and operation pair into a row of its own. "main" is the same text
    // build_app_context sets as the window label, so keep the two alike.
    for (const char* op : g.ops) table.push_back({g.service, op, {"main"}});
  }
  return table;
}

}  // namespace

// Peels the text from the right: build metadata, then pre-release, then the three numbers.
// "1.2.3-rc.1+b-7" gives build "b-7", leaves "1.2.3-rc.1", gives pre "rc.1" and leaves "1.2.3" for
// the loop.
Result<Version> parse_version(std::string_view text) {
  auto bad = [&] { return fail("invalid version " + std::string(text)); };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  auto numeric = [&](std::string_view s) {
    // Empty counts as not numeric, which is what refuses a missing part such as the one in "1..3".
    if (s.empty()) return false;
    for (char c : s)
      if (!is_digit(c)) return false;
    return true;
  };
  // Dot-separated identifiers, none empty; `pre` also refuses leading zeros
  // in numeric ones.
  auto identifiers = [&](std::string_view s, bool pre) {
    if (s.empty()) return false;
    for (size_t start = 0;;) {
      size_t dot = s.find('.', start);
      std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
      // Also catches a trailing dot: after "rc." start equals the size, substr gives an empty view
      // and the text is refused.
      if (id.empty()) return false;
      for (char c : id)
        if (!is_digit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-') return false;
      // Refuses "rc.01" but takes "rc.0" and "rc.0a". Build identifiers skip this test, so "+007"
      // stands as written.
      if (pre && numeric(id) && id.size() > 1 && id[0] == '0') return false;
      if (dot == std::string_view::npos) return true;
      start = dot + 1;
    }
  };
  Version v;
  std::string_view rest = text;
  // The "+" must be cut before the "-", because build identifiers may hold dashes. Cutting
  // "1.0.0+a-b" at the dash first would turn "b" into a pre-release.
  if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (!identifiers(v.build, false)) return bad();
    rest = rest.substr(0, plus);
  }
  // Splits at the first dash only, so later ones stay in the identifiers: "1.0.0-x-y" has pre
  // "x-y".
  if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(rest.substr(dash + 1));
    if (!identifiers(v.pre, true)) return bad();
    rest = rest.substr(0, dash);
  }
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < 3; i++) {
    size_t dot = rest.find('.');
    std::string_view part = i < 2 ? rest.substr(0, dot) : rest;
    if (i < 2 && dot == std::string_view::npos) return bad();
    if (!numeric(part) || (part.size() > 1 && part[0] == '0')) return bad();
    auto [next, ec] = std::from_chars(part.data(), part.data() + part.size(), *parts[i]);
    // The part is known to be digits by now, so this catches overflow: 18446744073709551616 is one
    // too large for uint64_t and is refused, not wrapped.
    if (ec != std::errc() || next != part.data() + part.size()) return bad();
    if (i < 2) rest = rest.substr(dot + 1);
  }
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
