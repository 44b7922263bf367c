/*
 * Tests the settings that replace a Voice's download sources and model presets. parse_sources and
 * parse_presets are checked on plain text first, then apply_test_settings reads the same formats
 * through ZENTA_VOICE_SOURCES, which holds the list itself, and ZENTA_VOICE_PRESETS, which names a
 * JSON file.
 */
#include "apps/desktop/voice/voice.h"

#include <gtest/gtest.h>

#include "apps/desktop/voice/tests/voice_fixture.h"

namespace zenta::voice {
namespace {

TEST(VoiceSettings, TestSourcesAreHttpsOrLoopbackHttp) {
  struct Case {
    const char* text;
    std::vector<VoiceSource> sources;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/models https://example.org/m",
       {{"http://127.0.0.1:8080/models", true}, {"https://example.org/m", false}}},
      {"  http://127.0.0.1/x  ", {{"http://127.0.0.1/x", true}}},
      {"http://example.org/m http://127.0.0.10:80/m http://localhost:1/m ftp://127.0.0.1/m https://", {}},
      {"http://127.0.0.1:80@example.org/m", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_sources(c.text), c.sources) << c.text;
}

TEST(VoiceSettings, TestPresetTablesAreCheckedWhole) {
  // 64 hex digits, the length of a SHA-256 digest in text form.
  std::string digest(64, 'a');
  auto ok = parse_presets(R"([{"name":"light","file":"b.bin","size":3,"sha256":")" + digest +
                          R"("},{"name":"balanced","file":"s.bin","size":5,"sha256":")" + digest + R"("}])");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (std::vector<VoiceModel>{{"light", "b.bin", 3, digest}, {"balanced", "s.bin", 5, digest}}));

  // Each object in a list breaks one rule, and one bad entry is enough to fail the table.
  const char* bad[] = {
      R"([{"name":"light","file":"b.bin","size":3}])",                              // no digest
      R"([{"name":"light","file":"../b.bin","size":3,"sha256":"DIGEST"}])",          // leaves the folder
      R"([{"name":"light","file":"b.bin","size":-3,"sha256":"DIGEST"}])",            // negative size
      R"([{"name":"light","file":"b.bin","size":3,"sha256":"ABC"}])",                // not a digest
      R"([{"name":"","file":"b.bin","size":3,"sha256":"DIGEST"}])",                  // no name
      R"({"name":"light"})",                                                          // not a list
  };
  for (std::string text : bad) {
    // Puts in a well-formed digest so that a row fails for the reason beside it and not for its
    // digest. The loop variable is a copy, so it can be edited.
    if (auto at = text.find("DIGEST"); at != std::string::npos) text.replace(at, 6, digest);
    EXPECT_FALSE(parse_presets(text)) << text;
  }
}

TEST(VoiceSettings, TestSettingsReplaceTheBuiltInOnes) {
  testkit::TempDir tmp;
  Voice v;
  {
    testkit::ScopedEnv sources("ZENTA_VOICE_SOURCES", std::nullopt);
    // A path to a file that doesn't exist is no error; the built-in presets stay.
    testkit::ScopedEnv presets("ZENTA_VOICE_PRESETS", (tmp / "absent.json").string());
    ASSERT_TRUE(apply_test_settings(v));
    EXPECT_EQ(v.presets, builtin_presets());
    EXPECT_EQ(v.sources, builtin_sources());
  }
  std::string digest(64, '0');
  testkit::write_file(tmp / "presets.json",
                      R"([{"name":"light","file":"t.bin","size":7,"sha256":")" + digest + R"("}])");
  {
    testkit::ScopedEnv sources("ZENTA_VOICE_SOURCES", "http://127.0.0.1:9/models");
    testkit::ScopedEnv presets("ZENTA_VOICE_PRESETS", (tmp / "presets.json").string());
    // The same Voice is used again: the given presets and sources replace the built-in lists and
    // aren't added to them.
    ASSERT_TRUE(apply_test_settings(v));
    EXPECT_EQ(v.presets, (std::vector<VoiceModel>{{"light", "t.bin", 7, digest}}));
    EXPECT_EQ(v.sources, (std::vector<VoiceSource>{{"http://127.0.0.1:9/models", true}}));
  }
  testkit::write_file(tmp / "broken.json", "[{");
  testkit::ScopedEnv presets("ZENTA_VOICE_PRESETS", (tmp / "broken.json").string());
  // A new Voice is needed because v now holds the preset from the file; this one shows that a
  // failed call leaves the built-in presets in place.
  Voice fresh;
  EXPECT_FALSE(apply_test_settings(fresh));
  EXPECT_EQ(fresh.presets, builtin_presets());
}

}  // namespace
}  // namespace zenta::voice
