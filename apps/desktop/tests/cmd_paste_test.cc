// Pasted images: where they go, what is refused, the clean-up of old ones,
// and that nothing planted in the folder is ever written through.
#include "apps/desktop/lib/cmd_paste.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "apps/desktop/tests/dispatch_call.h"
#include "tests/kit/kit.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;

// Gives each test a private HOME, an app that knows one project, p1, and two ways in: call() goes
// through the dispatcher as a raw-body command, while paste_at() calls paste_image directly so
// that the test can choose the clock. Member order matters: tmp must exist before the paths built
// from it, and HOME is set before the app is constructed.
class PasteImage : public ::testing::Test {
 protected:
  testkit::TempDir tmp;
  fs::path home = tmp / "home";
  testkit::ScopedEnv home_env{"HOME", home.string()};
  App app{tmp / "state.json", AppState{}, platform::Services{}};
  Env env;
  fs::path folder = home / ".zenta" / "paste";

  void SetUp() override {
    fs::create_directories(home);
    Project p;
    p.id = "p1";
    p.location = Location::local((tmp / "work").string());
    app.state.lock()->projects.push_back(p);
    env.app = &app;
  }
  static RawRequest request(std::string body, std::map<std::string, std::string> headers = {{"x-project", "p1"}}) {
    return RawRequest{std::nullopt, std::move(body), std::move(headers)};
  }
  std::string call(std::string body, std::map<std::string, std::string> headers = {{"x-project", "p1"}}) {
    platform::Call c;
    c.name = "paste_image";
    c.body = std::move(body);
    c.headers = std::move(headers);
    return dispatch_call(env, std::move(c));
  }
  // The reply of a paste at `ms`, as a path.
  fs::path paste_at(int64_t ms, std::string body = "PNG", std::string ext = "png") {
    auto r = paste_image(app, request(std::move(body), {{"x-project", "p1"}, {"x-ext", ext}}), ms);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (!r) return {};
    // The reply is a JSON string, so the first and last characters are its quotes; "/a/b.png" with
    // quotes is 10 characters and the middle 8 are the path.
    return fs::path(r->substr(1, r->size() - 2));
  }
  // Reads the entry itself, not a link's target, and masks off the file-type bits; a missing entry
  // gives 0, which matches none of the expected modes.
  static mode_t mode_of(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // Puts both access and modification time secs before now_s; a negative secs lands in the future.
  // Links are not followed, so ageing a link leaves its target's times alone.
  static void age(const fs::path& p, int64_t now_s, int64_t secs) {
    timespec t[2] = {{now_s - secs, 0}, {now_s - secs, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
  }
};

TEST_F(PasteImage, SavedPrivatelyWhereTheAgentsLook) {
  std::string reply = call("\x89PNG data");
  ASSERT_TRUE(reply.starts_with("ok:\"")) << reply;
  // Four characters of prefix (ok: and the opening quote) and one closing quote come off, hence
  // size minus 5.
  fs::path saved = reply.substr(4, reply.size() - 5);
  EXPECT_EQ(saved.parent_path(), folder);
  EXPECT_TRUE(saved.filename().string().starts_with("image-"));
  EXPECT_EQ(saved.extension(), ".png");
  EXPECT_EQ(testkit::read_file(saved), "\x89PNG data");
  EXPECT_EQ(mode_of(saved), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST_F(PasteImage, WhatIsRefused) {
  // The limit is inclusive: exactly kPasteLimit bytes are accepted and one more is refused, with
  // the same message as an empty body.
  EXPECT_TRUE(call(std::string(kPasteLimit, 'x')).starts_with("ok:"));
  const std::string size_error = "err:a imagem está vazia ou é grande demais (mais de 25 MB)";
  EXPECT_EQ(call(std::string(kPasteLimit + 1, 'x')), size_error);
  EXPECT_EQ(call(""), size_error);
  EXPECT_EQ(call("x", {}), "err:projeto não encontrado");
  EXPECT_EQ(call("x", {{"x-project", "p2"}}), "err:projeto não encontrado");
  EXPECT_EQ(call("x", {{"x-project", "p1\x01"}}), "err:projeto não encontrado");

  // A call that carries JSON arguments instead of a raw body is refused with a message of its own.
  platform::Call json;
  json.name = "paste_image";
  json.args_json = "{}";
  EXPECT_EQ(dispatch_call(env, std::move(json)), "err:imagem inválida");
}

TEST_F(PasteImage, TheExtensionComesFromTheList) {
  struct Case {
    std::optional<std::string> header;
    const char* ext;
  };
  // Matching is exact and case counts: JPG, an unlisted type, a path or a stray control byte is
  // not refused but saved as png, so header text outside the list does not reach the file name.
  const Case cases[] = {
      {"jpeg", "jpeg"}, {"jpg", "jpg"}, {"gif", "gif"}, {"bmp", "bmp"}, {"webp", "webp"}, {"png", "png"},
      {"JPG", "png"},   {"svg", "png"}, {std::nullopt, "png"}, {"../x", "png"}, {"jpeg\x7f", "png"},
  };
  int64_t ms = 1'700'000'000'000;
  for (const Case& c : cases) {
    std::map<std::string, std::string> h{{"x-project", "p1"}};
    if (c.header) h["x-ext"] = *c.header;
    auto r = paste_image(app, request("img", h), ms++);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->ends_with(std::string(".") + c.ext + "\"")) << c.header.value_or("(none)") << " " << *r;
  }
}

TEST_F(PasteImage, OldPastesGo) {
  const int64_t now_s = 1'700'000'000;
  fs::create_directories(folder);
  fs::path outside = tmp / "outside.png";
  testkit::write_file(outside, "not ours");
  age(outside, now_s, 100 * 3600);
  struct Entry {
    const char* name;
    int64_t age_secs;
    bool stays;
  };
  const Entry entries[] = {
      {"image-25h.png", 25 * 3600, false},
      {"image-23h.png", 23 * 3600, true},
      {"image-day.png", kPasteKeepSecs, true},  // exactly a day stays
      {"image-future.png", -3600, true},
      {"old-folder", 25 * 3600, true},
      {"old-link", 25 * 3600, false},
  };
  for (const Entry& e : entries) {
    fs::path p = folder / e.name;
    if (std::string_view(e.name) == "old-folder") {
      fs::create_directory(p);
      testkit::write_file(p / "inside.png", "x");
      // Far past the limit, so it would disappear if the clean-up went down into sub-folders.
      age(p / "inside.png", now_s, 100 * 3600);
    } else if (std::string_view(e.name) == "old-link") {
      fs::create_symlink(outside, p);
    } else {
      testkit::write_file(p, "x");
    }
    // Must come after the entry is filled: creating inside.png updates the folder's own
    // modification time and would make old-folder look new.
    age(p, now_s, e.age_secs);
  }
  // The clean-up runs as part of a paste and measures age against the time passed in, here in
  // milliseconds, not the real clock.
  paste_at(now_s * 1000);
  // symlink_status looks at the link itself, so a link left dangling would still count as present.
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(fs::symlink_status(folder / e.name)), e.stays) << e.name;
  EXPECT_TRUE(fs::exists(folder / "old-folder" / "inside.png"));
  EXPECT_EQ(testkit::read_file(outside), "not ours");
}

TEST_F(PasteImage, PlantedNamesAreNeverWrittenThrough) {
  const int64_t ms = 1'700'000'000'123;
  fs::create_directories(folder);
  fs::path target = tmp / "target";
  testkit::write_file(target, "keep");
  fs::create_symlink(target, folder / "image-1700000000123.png");
  testkit::write_file(folder / "image-1700000000123-1.png", "earlier");

  fs::path saved = paste_at(ms, "new image");
  // The link holds the plain name and the earlier file holds -1, so the first free name is -2. A
  // link counts as taken even though it is not a regular file.
  EXPECT_EQ(saved.filename(), "image-1700000000123-2.png");
  EXPECT_EQ(testkit::read_file(saved), "new image");
  EXPECT_EQ(testkit::read_file(target), "keep");
  EXPECT_EQ(testkit::read_file(folder / "image-1700000000123-1.png"), "earlier");
  // Two pastes in one millisecond get a name each.
  EXPECT_EQ(paste_at(ms + 1).filename(), "image-1700000000124.png");
  EXPECT_EQ(paste_at(ms + 1).filename(), "image-1700000000124-1.png");
}

TEST_F(PasteImage, APasteFolderThatIsALinkIsRefused) {
  fs::create_directories(home / ".zenta");
  fs::create_directories(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", folder);
  auto r = paste_image(app, request("img"), 1'700'000'000'000);
  ASSERT_FALSE(r);
  // The refusal comes before anything is written through the link.
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
}

}  // namespace
}  // namespace zenta::app
