/*
 * Checks which preset counts as installed, where the models folder lies and what removal deletes.
 * Tests build a VoiceFixture, which points XDG_DATA_HOME into a temporary folder, put files under
 * f.models() and then ask the voice functions about that Voice. Files of the right length but
 * without model data are enough, because the installed check goes by size. The presets are the
 * ones a default Voice carries, so file names and sizes here must agree with them.
 */
#include "apps/desktop/voice/models.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "apps/desktop/voice/tests/voice_fixture.h"

namespace zenta::voice {
namespace {

namespace fs = std::filesystem;

// A file of `size` bytes that takes no disk space.
void sparse(const fs::path& path, uint64_t size) {
  // open() with O_CREAT makes the file but not its parent folders.
  fs::create_directories(path.parent_path());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A failed ASSERT returns from this helper alone; the calling test goes on, already marked as
  // failed.
  ASSERT_GE(fd, 0);
  // Growing an empty file leaves a hole that reads as zeros, so a 190 MB model costs almost
  // nothing.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// Exact byte counts. The state reports them in millions, rounded down: 59'707'625 gives 59, not
// 60.
constexpr uint64_t kBalanced = 190'085'487, kLight = 59'707'625;

TEST(VoiceModels, InstalledPresetFollowsExactSizesInTableOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, uint64_t>> files;  // name in the models folder, size
    const char* model;                                    // nullptr: none
    uint64_t size_mb;
  };
  // Balanced comes before light, so it wins when both fit. A size that is one byte off
  // disqualifies a file but doesn't stop the search: the next preset may still match.
  const Case cases[] = {
      {"both present", {{"ggml-small-q5_1.bin", kBalanced}, {"ggml-base-q5_1.bin", kLight}}, "balanced", 190},
      {"only light", {{"ggml-base-q5_1.bin", kLight}}, "light", 59},
      {"one byte short", {{"ggml-small-q5_1.bin", kBalanced - 1}}, nullptr, 0},
      {"one byte long", {{"ggml-base-q5_1.bin", kLight + 1}}, nullptr, 0},
      {"short balanced, exact light", {{"ggml-small-q5_1.bin", kBalanced - 1}, {"ggml-base-q5_1.bin", kLight}},
       "light", 59},
      {"only a partial file", {{"ggml-small-q5_1.bin.part", kBalanced}}, nullptr, 0},
      {"nothing", {}, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceFixture f;
    // With no files listed, the models folder isn't created either, so "nothing" also covers a
    // missing folder.
    for (const auto& [file, size] : c.files) sparse(f.models() / file, size);
    auto installed = voice_installed_model(f.voice);
    ASSERT_EQ(installed.has_value(), c.model != nullptr);
    std::string model = c.model ? fmt::format("\"{}\"", c.model) : "null";
    if (c.model) {
      EXPECT_EQ(installed->model.name, c.model);
      EXPECT_EQ(installed->path, f.models() / installed->model.file);
    }
    // The model goes in with its quotes already added, or as a bare null; doubled braces are fmt's
    // escape for literal ones.
    EXPECT_EQ(voice_state_json(f.voice), fmt::format(R"({{"model":{},"size_mb":{},"cpu_ok":true}})", model, c.size_mb));
  }
}

TEST(VoiceModels, LinkToAFileOfTheRightSizeCountsAsInstalled) {
  VoiceFixture f;
  sparse(f.tmp / "elsewhere.bin", kLight);
  fs::create_directories(f.models());
  // The size that counts is the target's, not the link's own.
  fs::create_symlink(f.tmp / "elsewhere.bin", f.models() / "ggml-base-q5_1.bin");
  auto installed = voice_installed_model(f.voice);
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->model.name, "light");
}

TEST(VoiceModels, ModelsStayInThePerUserFolderWhateverTheDataFolder) {
  VoiceFixture f;
  testkit::ScopedEnv data("ZENTA_DATA_DIR", (f.tmp / "state").string());
  sparse(f.models() / "ggml-base-q5_1.bin", kLight);
  EXPECT_EQ(*voice_models_dir(f.voice), f.models());
  EXPECT_TRUE(voice_installed_model(f.voice));
  ASSERT_TRUE(voice_remove(f.voice));
  EXPECT_FALSE(fs::exists(f.models() / "ggml-base-q5_1.bin"));
}

TEST(VoiceModels, NoKnownFolder) {
  VoiceFixture f;
  // Neither value is absolute, so no per-user folder is known.
  testkit::ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
  // HOME has to be unusable too, since it is the usual fallback when XDG_DATA_HOME is.
  testkit::ScopedEnv home("HOME", "relative-home");
  auto dir = voice_models_dir(f.voice);
  ASSERT_FALSE(dir);
  EXPECT_EQ(voice_state_json(f.voice), R"({"model":null,"size_mb":0,"cpu_ok":true})");
  auto removed = voice_remove(f.voice);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), dir.error());
}

TEST(VoiceModels, RemoveDeletesModelsAndPartialFilesOnly) {
  VoiceFixture f;
  EXPECT_TRUE(voice_remove(f.voice));  // nothing on disk, not even the folder
  for (const char* name : {"ggml-small-q5_1.bin", "ggml-small-q5_1.bin.part", "ggml-base-q5_1.bin",
                           "ggml-base-q5_1.bin.part", "notes.txt"})
    testkit::write_file(f.models() / name, "x");
  ASSERT_TRUE(voice_remove(f.voice));
  std::vector<std::string> left;
  // The iterator throws if the folder is gone, so this also shows that removal keeps the folder
  // itself.
  for (const auto& e : fs::directory_iterator(f.models())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
}

}  // namespace
}  // namespace zenta::voice
