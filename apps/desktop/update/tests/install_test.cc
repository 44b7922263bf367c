// Installing a package over the AppImage: only a checked package ever takes
// its place, and the old one stays byte for byte otherwise.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "apps/desktop/update/update.h"
#include "tests/kit/http_server.h"
#include "tests/kit/kit.h"
#include "tests/kit/minisign.h"

namespace zenta::update {
namespace {

namespace fs = std::filesystem;

// Differs from the new package in content and length, so a read of the file tells at once which of
// the two is in place.
const std::string kOld = "#!/bin/sh\necho old\n";

// An old AppImage in its own folder, a server offering the new package at /pkg, and a key to sign
// it with. install runs the real update and records its events, so tests can check the file, the
// folder and the progress.
struct InstallHarness {
  testkit::TempDir tmp;
  testkit::HttpServer server;
  testkit::SigningKey key = testkit::make_signing_key();
  fs::path appimage = tmp / "apps" / "Zenta.AppImage";
  // 19 bytes of script and 300,000 of filler, 300,019 in all, so a body cut at 1000 bytes ends far
  // too early.
  std::string package = "#!/bin/sh\necho new\n" + std::string(300'000, '#');
  // Each progress call as it came: the bytes received so far and the announced total, if there was
  // one.
  std::vector<std::pair<uint64_t, std::optional<uint64_t>>> pieces;
  int finished = 0;

  InstallHarness() {
    testkit::write_file(appimage, kOld, 0755);
    server.route("/pkg", testkit::HttpRoute::file(package));
  }
  // The feed is empty because install_update works from the offer alone; the flag lets it fetch
  // from the plain http test server.
  UpdateSource source() const { return {"", key.public_text(), true}; }
  UpdateOffer offer(std::string signature, std::string path = "/pkg") const {
    return {"0.9.0", std::nullopt, server.base() + path, std::move(signature)};
  }
  Status install(const UpdateOffer& o, const UpdateSource& s) {
    // Cleared on each call, so a harness used for several installs reports only the latest.
    pieces.clear();
    finished = 0;
    InstallEvents events{
        [&](uint64_t got, std::optional<uint64_t> total) {
          // No piece may arrive once the download has been reported as finished.
          EXPECT_EQ(finished, 0);
          pieces.emplace_back(got, total);
        },
        [&] { finished++; },
    };
    return install_update(o, s, appimage, events);
  }
  Status install(const UpdateOffer& o) { return install(o, source()); }
  // Lists everything in the AppImage's folder, which is how a leftover temporary file is noticed.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(appimage.parent_path())) names.push_back(e.path().filename());
    return names;
  }
};

TEST(UpdateInstall, ACheckedPackageReplacesTheAppImage) {
  InstallHarness h;
  Status s = h.install(h.offer(testkit::sign_base64(h.key, h.package)));
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(testkit::read_file(h.appimage), h.package);
  struct stat st;
  ASSERT_EQ(::stat(h.appimage.c_str(), &st), 0);
  // The wide mask takes in the set-id and sticky bits too, so the mode must be 0755 and nothing
  // more.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(h.folder(), std::vector<std::string>{"Zenta.AppImage"});
  // Every piece counted up to the whole size, with the announced size.
  ASSERT_FALSE(h.pieces.empty());
  uint64_t last = 0;
  for (auto [got, total] : h.pieces) {
    // Strictly greater: each call must report progress, so an empty piece would fail here.
    EXPECT_GT(got, last);
    last = got;
    EXPECT_EQ(total, h.package.size());
  }
  EXPECT_EQ(last, h.package.size());
  EXPECT_EQ(h.finished, 1);
}

TEST(UpdateInstall, WithoutAnnouncedSizeTheTotalIsNone) {
  InstallHarness h;
  h.server.route("/pkg", testkit::HttpRoute::file(h.package).without_length());
  // A plain signature on purpose: the digest is of no use for it, so the finished file is mapped
  // back from the disk and verified whole.
  Status s = h.install(h.offer(testkit::sign_base64(h.key, h.package, {.prehashed = false})));
  ASSERT_TRUE(s.ok()) << s.error();
  ASSERT_FALSE(h.pieces.empty());
  for (auto [got, total] : h.pieces) EXPECT_EQ(total, std::nullopt);
  EXPECT_EQ(h.pieces.back().first, h.package.size());
  EXPECT_EQ(h.finished, 1);
  EXPECT_EQ(testkit::read_file(h.appimage), h.package);
}

// One harness serves all the cases, so damage done by one failure would also show in those after
// it.
TEST(UpdateInstall, EveryFailureLeavesTheOldAppImage) {
  InstallHarness h;
  testkit::SigningKey other = testkit::make_signing_key();
  std::string altered = h.package;
  // Flips one bit inside the filler. The length stays the same, so only the signature can tell the
  // two packages apart.
  altered[100] ^= 1;
  h.server.route("/altered", testkit::HttpRoute::file(altered));
  h.server.route("/cut", testkit::HttpRoute::file(h.package).closing_at(1000));
  h.server.route("/missing", testkit::HttpRoute::error(404));
  std::string sig = testkit::sign_base64(h.key, h.package);
  std::string file = testkit::sign_file(h.key, h.package);
  std::string comment_changed = file;
  // The replacement has the same 11 characters in length and leaves the signature record alone.
  // The package's own signature would still hold; only the global one covers the comment.
  comment_changed.replace(comment_changed.find("timestamp:0"), 11, "timestamp:9");

  struct Case {
    const char* what;
    UpdateOffer offer;
    UpdateSource source;
    std::string error;
    // False for offers that must be turned down by their key, signature or address before any
    // request is made.
    bool fetched;  // whether the package was asked for at all
  };
  UpdateSource https_only = h.source();
  https_only.loopback_http = false;
  const Case cases[] = {
      {"signed by another key", h.offer(testkit::sign_base64(other, h.package)), h.source(),
       "a atualização foi assinada por outra chave", false},
      {"a changed trusted comment", h.offer(testkit::base64(comment_changed)), h.source(),
       "a assinatura da atualização não confere", false},
      {"no signature", h.offer(""), h.source(), "assinatura da atualização inválida", false},
      {"a malformed signature", h.offer("c2lnbmF0dXJl"), h.source(), "assinatura da atualização inválida", false},
      {"plain http outside tests", h.offer(sig), https_only, "o endereço da atualização não é https", false},
      {"an altered byte", h.offer(sig, "/altered"), h.source(), "a assinatura da atualização não confere", true},
      {"a body cut off", h.offer(sig, "/cut"), h.source(), "não deu para baixar a atualização", true},
      {"no package", h.offer(sig, "/missing"), h.source(),
       "não deu para baixar a atualização: o servidor respondeu 404", true},
  };
  for (const Case& c : cases) {
    // Drops the server's base from the url to get the path under which hits are counted; for
    // "/cut" the count is separate from that of "/pkg".
    std::string path = c.offer.url.substr(h.server.base().size());
    int before = h.server.hits(path);
    Status s = h.install(c.offer, c.source);
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_EQ(s.error(), c.error) << c.what;
    // Compared with the count taken before, because several cases share /pkg and hits add up over
    // the loop.
    EXPECT_EQ(h.server.hits(path) > before, c.fetched) << c.what;
    EXPECT_EQ(testkit::read_file(h.appimage), kOld) << c.what;
    // The temporary file must be gone after every failure, including those that had already
    // written part of the body.
    EXPECT_EQ(h.folder(), std::vector<std::string>{"Zenta.AppImage"}) << c.what;
  }
}

TEST(UpdateInstall, OnlyAnAppImageUpdatesItself) {
  testkit::TempDir tmp;
  testkit::write_file(tmp / "Zenta.AppImage", kOld, 0755);
  fs::create_directory(tmp / "folder");
  // The link leads to a perfectly good AppImage, so it is refused only because links are not
  // followed.
  fs::create_symlink(tmp / "Zenta.AppImage", tmp / "link.AppImage");
  // In order: unset, empty, a relative path, a file that does not exist, a folder and a symlink.
  for (std::optional<std::string> bad :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("Zenta.AppImage"),
        std::optional<std::string>((tmp / "gone.AppImage").string()), std::optional<std::string>((tmp / "folder").string()),
        std::optional<std::string>((tmp / "link.AppImage").string())}) {
    testkit::ScopedEnv env("APPIMAGE", bad);
    auto r = running_appimage();
    ASSERT_FALSE(r) << bad.value_or("(unset)");
    // All of these share one message, so its beginning is enough to tell it from other errors.
    EXPECT_TRUE(r.error().starts_with("esta cópia da Zenta não se atualiza sozinha")) << r.error();
  }
  testkit::ScopedEnv env("APPIMAGE", (tmp / "Zenta.AppImage").string());
  auto r = running_appimage();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, tmp / "Zenta.AppImage");
}

}  // namespace
}  // namespace zenta::update
