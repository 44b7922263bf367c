/*
 * Runs voice_download against a local HTTP server whose routes misbehave on demand, and checks the
 * reply, the files left in the models folder and the progress messages. DownloadFixture sets up
 * two small presets and two sources on that server, /one and /two. Tests that must act in the
 * middle of a transfer run the download on a second thread, wait until it is known to have reached
 * a certain point, act, and then release the server. The release has to come before get() on the
 * future, which waits for the download to end.
 */
#include "apps/desktop/voice/download.h"

#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "apps/desktop/voice/tests/voice_fixture.h"
#include "tests/kit/http_server.h"

namespace zenta::voice {
namespace {

namespace fs = std::filesystem;
using testkit::HttpRoute;
using testkit::HttpServer;

// Bytes that differ along the way, so a shifted or repeated piece changes
// the digest.
std::string body_of(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    // A linear congruential step, wrapping modulo 2^32. The byte is taken from the top because the
    // low bits of such a generator repeat after short periods. The same size and seed give the
    // same bytes again.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Records progress messages from the download's thread. The function from fn() keeps a pointer to
// this object, so the object must outlive the download. Tests read `seen` without the lock only
// once the download has returned.
struct Progress {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  ProgressFn fn() {
    return [this](uint64_t got, uint64_t total) {
      std::lock_guard g(mu);
      seen.emplace_back(got, total);
      cv.notify_all();
    };
  }
  // Blocks until `n` partial files were made (one message at 0 each).
  void wait_started(size_t n) {
    std::unique_lock g(mu);
    // The message at 0 is sent right after the partial file is created, and later messages have a
    // count above 0. As sources are tried in turn, a second zero also proves that the first
    // attempt is over.
    cv.wait(g, [&] { return std::count_if(seen.begin(), seen.end(), [](auto m) { return m.first == 0; }) >= long(n); });
  }
};

struct DownloadFixture : VoiceFixture {
  HttpServer server;
  std::string light = body_of(300'000, 1);
  std::string balanced = body_of(500'000, 2);

  DownloadFixture() {
    // Preset names and file names differ on purpose of the table: "light" is stored as base.bin
    // and "balanced" as small.bin, so requests and folder checks use the file name.
    voice.presets = {
        {"balanced", "small.bin", balanced.size(), sha256_of(balanced)},
        {"light", "base.bin", light.size(), sha256_of(light)},
    };
    // The flag allows plain http, which is what the test server speaks.
    voice.sources = {{server.base() + "/one", true}, {server.base() + "/two", true}};
    // Neither source has the files until a test says so.
  }
  void serve(const std::string& source, const std::string& file, const std::string& body) {
    server.route("/" + source + "/" + file, HttpRoute::file(body));
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code given, a folder that does not exist yields an empty list instead of an
    // exception. The sort is needed because directories are listed in no fixed order.
    for (const auto& e : fs::directory_iterator(models(), ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A port on 127.0.0.1 where nothing listens.
std::string closed_base() {
  std::string base;
  {
    // The inner scope ends the server before its address is returned, which frees the port.
    HttpServer gone;
    base = gone.base();
  }
  return base;
}

TEST(VoiceDownload, FetchesVerifiesAndPutsTheModelInPlace) {
  DownloadFixture f;
  f.serve("one", "base.bin", f.light);
  Progress p;
  ASSERT_TRUE(voice_download(f.voice, "light", p.fn()));
  EXPECT_EQ(testkit::read_file(f.models() / "base.bin"), f.light);
  EXPECT_EQ(f.files(), std::vector<std::string>{"base.bin"});
  ASSERT_FALSE(p.seen.empty());
  EXPECT_EQ(p.seen.front(), std::make_pair(uint64_t{0}, uint64_t{300'000}));
  // At 300,000 bytes the body is too small for a paced message, so this one comes from the count
  // reaching the total.
  EXPECT_EQ(p.seen.back(), std::make_pair(uint64_t{300'000}, uint64_t{300'000}));
  EXPECT_EQ(f.server.hits("/two/base.bin"), 0);
  EXPECT_EQ(voice_installed_model(f.voice)->model.name, "light");
}

// One source going wrong in each way, then a good second source: the reply
// is the second's success, and the first left nothing behind.
TEST(VoiceDownload, EveryBadFirstSourceFallsBackToTheSecond) {
  DownloadFixture f;
  const std::string& good = f.light;
  struct Case {
    const char* name;
    HttpRoute first;
    const char* code;  // the reply when the first source is the only one
  };
  // The short and the empty body arrive complete as far as HTTP can tell; the length comparison in
  // finish() rejects them. The body far past the size is stopped in take(), at the first piece
  // that would go beyond 300,000 bytes. The cut-off one counts as a network failure because the
  // transfer itself broke.
  const Case cases[] = {
      {"not found", HttpRoute::error(404), "VOICE_NETWORK"},
      {"server error", HttpRoute::error(500), "VOICE_NETWORK"},
      {"one byte short", HttpRoute::file(good.substr(0, good.size() - 1)), "VOICE_CORRUPT"},
      {"right length, other bytes", HttpRoute::file(body_of(good.size(), 9)), "VOICE_CORRUPT"},
      {"empty body", HttpRoute::file(""), "VOICE_CORRUPT"},
      {"far past the size", HttpRoute::file("zenta").repeated(uint64_t{1} << 30), "VOICE_CORRUPT"},
      {"cut off mid-body", HttpRoute::file(good).closing_at(100'000), "VOICE_NETWORK"},
      {"redirected to a missing file", HttpRoute::redirect("/nowhere"), "VOICE_NETWORK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Otherwise the model fetched for the previous row would still be there and could pass for
    // this row's result.
    fs::remove_all(f.models(), ec);
    f.server.route("/one/base.bin", c.first);
    f.serve("two", "base.bin", good);
    Progress p;
    ASSERT_TRUE(voice_download(f.voice, "light", p.fn()));
    EXPECT_EQ(testkit::read_file(f.models() / "base.bin"), good);
    EXPECT_EQ(p.seen.back(), std::make_pair(uint64_t{300'000}, uint64_t{300'000}));

    // The first source alone.
    fs::remove_all(f.models(), ec);
    // The fixture is shared by the rows, so the second source has to be put back before the next
    // one, and before an assertion can leave the test.
    auto both = f.voice.sources;
    f.voice.sources.pop_back();
    auto alone = voice_download(f.voice, "light", nullptr);
    f.voice.sources = both;
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error(), c.code);
    // This also rules out a leftover base.bin.part: each of these failures either came before the
    // file was made or discarded it.
    EXPECT_EQ(f.files(), std::vector<std::string>{});
  }
  // The body past the size was not read to its end.
  EXPECT_LT(f.server.sent("/one/base.bin"), uint64_t{256} << 20);
}

TEST(VoiceDownload, SecondSourceStartsAgainFromZero) {
  DownloadFixture f;
  f.server.route("/one/base.bin", HttpRoute::file(f.light).closing_at(200'000));
  f.serve("two", "base.bin", f.light);
  Progress p;
  // Success already shows that nothing was carried over: with the first source's 200,000 bytes
  // still in the file, the count or the digest, the 300,000 new ones could not match the preset.
  ASSERT_TRUE(voice_download(f.voice, "light", p.fn()));
  std::vector<uint64_t> zeros;
  for (size_t i = 0; i < p.seen.size(); i++)
    if (p.seen[i].first == 0) zeros.push_back(i);
  ASSERT_EQ(zeros.size(), 2u);  // one per partial file made
  for (auto [got, total] : p.seen) EXPECT_EQ(total, 300'000u);
}

TEST(VoiceDownload, RedirectsAreFollowed) {
  DownloadFixture f;
  f.server.route("/one/base.bin", HttpRoute::redirect("/moved/base.bin"));
  f.serve("moved", "base.bin", f.light);
  ASSERT_TRUE(voice_download(f.voice, "light", nullptr));
  EXPECT_EQ(testkit::read_file(f.models() / "base.bin"), f.light);
  // The second source was not asked, so the model did come through the redirect.
  EXPECT_EQ(f.server.hits("/two/base.bin"), 0);
}

TEST(VoiceDownload, TheLastSourcesFailureIsTheReply) {
  struct Case {
    const char* name;
    HttpRoute first, second;
    const char* code;
  };
  // Both orders are needed to show that neither code outranks the other. "short" is a complete
  // body of 5 bytes, so it fails on its length, not as a broken transfer.
  const Case cases[] = {
      {"network, then corrupt", HttpRoute::error(404), HttpRoute::file("short"), "VOICE_CORRUPT"},
      {"corrupt, then network", HttpRoute::file("short"), HttpRoute::error(503), "VOICE_NETWORK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadFixture f;
    f.server.route("/one/base.bin", c.first);
    f.server.route("/two/base.bin", c.second);
    auto r = voice_download(f.voice, "light", nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.code);
  }
}

TEST(VoiceDownload, UnreachableSourcesAreNetworkFailures) {
  DownloadFixture f;
  f.voice.sources = {{closed_base(), true}, {"https://127.0.0.1:1/models", false}};
  auto r = voice_download(f.voice, "light", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "VOICE_NETWORK");
  // Plain http is spoken only where a source allows it.
  f.serve("one", "base.bin", f.light);
  // The route itself works; only the flag is false now. The zero hits below show that the request
  // was refused before it reached the server.
  f.voice.sources = {{f.server.base() + "/one", false}};
  r = voice_download(f.voice, "light", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "VOICE_NETWORK");
  EXPECT_EQ(f.server.hits("/one/base.bin"), 0);
}

TEST(VoiceDownload, ASilentSourceIsDropped) {
  DownloadFixture f;
  // One second, because both stalled requests in this test have to wait the limit out.
  f.voice.stall_limit = std::chrono::seconds(1);
  f.server.route("/one/base.bin", HttpRoute::file(f.light).stalling_at(50'000));
  f.serve("two", "base.bin", f.light);
  ASSERT_TRUE(voice_download(f.voice, "light", nullptr));
  EXPECT_EQ(testkit::read_file(f.models() / "base.bin"), f.light);

  // Silent before the first byte of the body, too.
  fs::remove(f.models() / "base.bin");
  f.server.route("/one/base.bin", HttpRoute::file(f.light).stalling_at(0));
  f.voice.sources.pop_back();
  auto r = voice_download(f.voice, "light", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "VOICE_NETWORK");
  EXPECT_EQ(f.files(), std::vector<std::string>{});
}

TEST(VoiceDownload, OneDownloadAtATime) {
  DownloadFixture f;
  f.server.route("/one/base.bin", HttpRoute::file(f.light).holding_at(100'000));
  auto first = std::async(std::launch::async, [&] { return voice_download(f.voice, "light", nullptr); });
  // Once the server holds the transfer, the first download has surely set the busy flag, so the
  // calls below cannot get ahead of it.
  f.server.wait_held("/one/base.bin");

  // The flag is per Voice, not per model, so asking for the same preset and for another one is
  // refused alike.
  for (const char* model : {"light", "balanced"}) {
    auto second = voice_download(f.voice, model, nullptr);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "VOICE_BUSY");
  }
  // An unknown name is told as such even while the flag is set, and leaves it set.
  auto unknown = voice_download(f.voice, "Balanced", nullptr);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "VOICE_UNKNOWN_MODEL");
  EXPECT_TRUE(f.voice.download_busy);

  f.server.release();
  // get() returns only after the download's BusyGuard has cleared the flag, so the next download
  // can start at once.
  ASSERT_TRUE(first.get());
  f.serve("one", "small.bin", f.balanced);
  EXPECT_TRUE(voice_download(f.voice, "balanced", nullptr));
}

TEST(VoiceDownload, EveryWayOutClearsTheBusyFlag) {
  DownloadFixture f;
  // No folder can be made where a file stands.
  testkit::write_file(f.tmp / "data" / "dev.zenta.Zenta", "a file");
  auto r = voice_download(f.voice, "light", nullptr);
  ASSERT_FALSE(r);
  // The reply is the system's text for the failed folder creation, not one of the VOICE_ codes. By
  // then the flag was already set, so its guard must have cleared it.
  EXPECT_FALSE(r.error().starts_with("VOICE_"));
  EXPECT_FALSE(f.voice.download_busy);

  // No folder known.
  {
    // The XDG rules have a relative XDG_DATA_HOME ignored, and with HOME relative too there is no
    // absolute path to fall back on.
    testkit::ScopedEnv xdg("XDG_DATA_HOME", "relative");
    testkit::ScopedEnv home("HOME", "relative");
    r = voice_download(f.voice, "light", nullptr);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().starts_with("VOICE_"));
    EXPECT_FALSE(f.voice.download_busy);
  }
}

// Writes past this length fail with EFBIG, as on a full disk.
struct FileSizeLimit {
  rlimit old{};
  void (*old_handler)(int);
  explicit FileSizeLimit(rlim_t bytes) {
    // SIGXFSZ would end the process by default; ignored, it lets the write return the error. The
    // limit holds for the whole process, so the signal is ignored before the limit is set, and the
    // destructor undoes the two in reverse order.
    old_handler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    set(bytes);
  }
  void set(rlim_t bytes) {
    rlimit l = old;
    // Only the soft limit changes, so it can be raised again later without privileges, up to the
    // hard limit.
    l.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
  }
};

TEST(VoiceDownload, AFailedWriteKeepsThePartialFileUntilTheNextAttemptEmptiesIt) {
  DownloadFixture f;
  f.serve("one", "base.bin", f.light);
  // Held before the first body byte, so the second attempt's file is still empty when it is
  // examined.
  f.server.route("/two/base.bin", HttpRoute::file(f.light).holding_at(0));
  FileSizeLimit limit(100'000);
  Progress p;
  auto download = std::async(std::launch::async, [&] { return voice_download(f.voice, "light", p.fn()); });
  p.wait_started(2);
  // The first source's write failed: its partial file was left; the second
  // source's attempt has made the file anew, empty.
  EXPECT_EQ(f.files(), std::vector<std::string>{"base.bin.part"});
  EXPECT_EQ(fs::file_size(f.models() / "base.bin.part"), 0u);
  // The limit must go before the release, or the second source's writes would fail at 100,000
  // bytes as well.
  limit.set(RLIM_INFINITY);
  f.server.release();
  ASSERT_TRUE(download.get());
  EXPECT_EQ(testkit::read_file(f.models() / "base.bin"), f.light);

  // With one source the write failure is the reply, and the file stays.
  fs::remove(f.models() / "base.bin");
  f.voice.sources.pop_back();
  limit.set(100'000);
  auto r = voice_download(f.voice, "light", nullptr);
  ASSERT_FALSE(r);
  // Unlike a broken or corrupt transfer, a failed write skips discard(), so the partial file is
  // still in the folder.
  EXPECT_EQ(r.error(), "VOICE_DISK");
  EXPECT_EQ(f.files(), std::vector<std::string>{"base.bin.part"});
}

TEST(VoiceDownload, RemovingModelsDuringADownloadFailsItsRename) {
  struct Case {
    const char* name;
    bool second_source;
  };
  for (Case c : {Case{"the only source", false}, Case{"then a good second source", true}}) {
    SCOPED_TRACE(c.name);
    DownloadFixture f;
    f.server.route("/one/base.bin", HttpRoute::file(f.light).holding_at(100'000));
    f.serve("two", "base.bin", f.light);
    if (!c.second_source) f.voice.sources.pop_back();
    Progress p;
    auto download = std::async(std::launch::async, [&] { return voice_download(f.voice, "light", p.fn()); });
    p.wait_started(1);
    // This unlinks the partial file while the download has it open. Writes through the open
    // descriptor go on working and the digest still matches, so the loss only shows when the
    // rename finds no such name.
    ASSERT_TRUE(voice_remove(f.voice));
    f.server.release();
    auto r = download.get();
    if (c.second_source) {
      // The second attempt creates its partial file after the removal, so its rename succeeds.
      ASSERT_TRUE(r);
      EXPECT_EQ(testkit::read_file(f.models() / "base.bin"), f.light);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "VOICE_DISK");
      EXPECT_EQ(f.files(), std::vector<std::string>{});
    }
  }
}

TEST(VoiceDownload, SuccessLeavesOnlyTheDownloadedPreset) {
  DownloadFixture f;
  f.serve("one", "base.bin", f.light);
  f.serve("one", "small.bin", f.balanced);
  ASSERT_TRUE(voice_download(f.voice, "balanced", nullptr));
  testkit::write_file(f.models() / "small.bin.part", "left over");
  // After success the other presets' files are unlinked by their exact names, which takes
  // small.bin but does not touch small.bin.part.
  ASSERT_TRUE(voice_download(f.voice, "light", nullptr));
  // The other model is gone; its partial file is not a model and stays.
  EXPECT_EQ(f.files(), (std::vector<std::string>{"base.bin", "small.bin.part"}));
  EXPECT_EQ(voice_installed_model(f.voice)->model.name, "light");
  // The installed preset again: fetched anew, replacing the file.
  testkit::write_file(f.models() / "base.bin", "stale");
  // voice_download does not look at what is installed, and its final rename replaces an existing
  // file of that name.
  ASSERT_TRUE(voice_download(f.voice, "light", nullptr));
  EXPECT_EQ(testkit::read_file(f.models() / "base.bin"), f.light);
}

TEST(VoiceDownload, ALinkInPlaceOfThePartialFileIsReplacedNotFollowed) {
  DownloadFixture f;
  f.serve("one", "base.bin", f.light);
  testkit::write_file(f.tmp / "victim", "keep me");
  fs::create_directories(f.models());
  // Unlinking removes the link itself and not its target. Opening the name for writing through the
  // link would have overwritten the victim.
  fs::create_symlink(f.tmp / "victim", f.models() / "base.bin.part");
  ASSERT_TRUE(voice_download(f.voice, "light", nullptr));
  EXPECT_EQ(testkit::read_file(f.tmp / "victim"), "keep me");
  EXPECT_EQ(testkit::read_file(f.models() / "base.bin"), f.light);
}

TEST(VoiceDownload, ProgressIsPacedByTheBytesReceived) {
  struct Case {
    const char* name;
    uint64_t total;
    std::vector<uint64_t> chunks;
    std::vector<uint64_t> sent;  // got of each message after the one at 0
  };
  std::vector<uint64_t> chunks_16k(200, 16'384);
  // A message needs more than 1,048,575 new bytes. 64 chunks of 16,384 make 1,048,576, one over
  // the mark; after the 192nd chunk only 8 are left, and the last message comes from reaching the
  // total. In the last row 1,000,000 is too few, 1,500,000 is enough, and the total of 2,000,000
  // is not reached, so no closing message follows.
  const Case cases[] = {
      {"16 KiB chunks: every 64th, then the end", 200 * 16'384, chunks_16k,
       {64 * 16'384, 128 * 16'384, 192 * 16'384, 200 * 16'384}},
      {"just under a MiB since the last message is not enough", 3'000'000, {1'048'575, 1},
       {1'048'576}},
      {"one chunk of everything", 5, {5}, {5}},
      {"a short body: only the paced messages", 2'000'000, {1'000'000, 500'000}, {1'500'000}},
  };
  for (const Case& c : cases) {
    ProgressPacer pacer(c.total);
    std::vector<uint64_t> sent;
    for (uint64_t n : c.chunks)
      if (pacer.add(n)) sent.push_back(pacer.got());
    EXPECT_EQ(sent, c.sent) << c.name;
  }
}

TEST(VoiceDownload, UnknownModelNamesAreExact) {
  DownloadFixture f;
  // A different case, an empty name and a trailing space: the comparison neither folds nor trims.
  for (const char* name : {"Balanced", "", "light "}) {
    auto r = voice_download(f.voice, name, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "VOICE_UNKNOWN_MODEL") << name;
  }
  // The name is looked up before the folder is created, so a refused name leaves nothing on disk.
  EXPECT_FALSE(fs::exists(f.models()));
}

}  // namespace
}  // namespace zenta::voice
