// The built-in application context: everything the shell needs before the
// first window opens, fixed when the program is built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

inline constexpr std::string_view kProductName = "Zenta";
inline constexpr std::string_view kVersion = "0.8.6";
inline constexpr std::string_view kIdentifier = "dev.zenta.Zenta";

// A semantic version. Two versions are the same only when all five parts
// are: the update check offers any other version, a lower one included.
struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release identifiers after "-", as written
  std::string build;  // build metadata after "+", as written
  bool operator==(const Version&) const = default;
};
// "MAJOR.MINOR.PATCH", then optionally "-" and dot-separated pre-release
// identifiers and "+" and dot-separated build identifiers, as semantic
// versioning writes them: decimal parts without leading zeros, identifiers
// of ASCII letters, digits and "-", numeric pre-release ones without
// leading zeros.
Result<Version> parse_version(std::string_view text);

struct UpdateConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
  std::string windows_install_mode = "passive";
};

struct AppContext {
  std::string product_name;
  std::string version_text;
  Version version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
  std::vector<std::string> icons;
  platform::WindowConfig window;
  std::string start_page;  // the document window "main" opens
  // What the page may load and reach (see kContentPolicy).
  std::string content_policy;
  UpdateConfig updates;
  platform::PermissionTable permissions;  // checked by the shell (platform::permitted)
};

// The page's scripts, styles, fonts and connections come from its own
// origin only, so text that reaches it from a terminal or a note can never
// run a script or call another server. Inline styles stay (the terminal
// widget and the components set them); frames may show any web address,
// which the ports preview needs; nothing else is allowed.
inline constexpr std::string_view kContentPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "img-src 'self' data: blob:; connect-src 'self'; frame-src http: https:; base-uri 'none'; "
    "form-action 'none'; object-src 'none'";

// Builds the context; fails only when a built-in value is malformed.
Result<AppContext> build_app_context();

}  // namespace zenta::app
