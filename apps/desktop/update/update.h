// Updates of the program: the feed that says which version is offered, and
// installing that version's package once its signature holds.
//
// The feed is one JSON object: `version`, `notes` (optional), `pub_date`, and
// either `platforms` keyed by platform name, each entry with `url` and
// `signature`, or `url` and `signature` at the top. This build is an
// AppImage for x86-64 Linux: its entry is "linux-x86_64-appimage", else
// "linux-x86_64", else the top-level pair. Any version other than the running
// one is offered, a lower one too: that is the way back from a bad release,
// and the signature is the guard.
//
// Installing means an AppImage: APPIMAGE names the file the program runs
// from. The package streams into a temporary file beside it, is checked
// against the public key, and only then, made 0755 and flushed, is renamed
// over it; the old file stays byte for byte on every failure. Outside tests
// the feed and the package come over https only, certificates checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/app/config.h"
#include "zenta-core/util/result.h"

namespace zenta::update {

// The offer of one check, kept for the install.
struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // base64 of a minisign signature file
  bool operator==(const UpdateOffer&) const = default;
};

// Where updates come from: the built-in feed and key, or a test's.
struct UpdateSource {
  std::string feed;
  std::string pubkey;          // base64 of a minisign public-key file
  bool loopback_http = false;  // plain http to 127.0.0.1 accepted (tests only)
};

// The built-in source, and under --automation the test settings on top:
// ZENTA_UPDATE_FEED (an https address, or http on 127.0.0.1) and
// ZENTA_UPDATE_PUBKEY (a 152-character key text). A malformed value changes
// nothing and is reported in the error, which the caller logs.
UpdateSource builtin_source(const app::AppContext& ctx);
Status apply_test_settings(UpdateSource& src);

// The offer of a feed's text for the running version: nullopt when the feed
// names the running version exactly.
Result<std::optional<UpdateOffer>> parse_feed(std::string_view json_text, const app::Version& running);

// Fetches the feed and applies parse_feed.
Result<std::optional<UpdateOffer>> check_update(const UpdateSource& src, const app::Version& running);

// The AppImage this process runs from: APPIMAGE, when it names a regular
// file by an absolute path; else the text telling the user this copy does not
// update itself.
Result<std::filesystem::path> running_appimage();

struct InstallEvents {
  // After each piece of the package: bytes so far, and the size the server
  // announced (none when it announced none).
  std::function<void(uint64_t got, std::optional<uint64_t> total)> piece;
  // Once, after the last piece, before the check.
  std::function<void()> finished;
};

// Downloads the offer's package, checks it, and puts it in place of
// `appimage`. Nothing is written before the signature record and the key
// id were checked; a failure removes the temporary file.
Status install_update(const UpdateOffer& offer, const UpdateSource& src, const std::filesystem::path& appimage,
                      const InstallEvents& events);

}  // namespace zenta::update
