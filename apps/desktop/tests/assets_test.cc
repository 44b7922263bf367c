/*
 * Checks how a request path is matched to an embedded file, which media type it gets, and whether
 * the table built into the program is intact. The lookup cases run on small hand-made tables, so
 * they hold whatever the page contains. The table test unpacks each embedded file, compares its
 * length with the recorded size and hashes the scripts, which ties the digest list to the bytes
 * really embedded. It ends by asking for the start page as a caller would.
 */
#include "apps/desktop/lib/assets.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>

namespace zenta::app {
namespace {

std::string unbrotli(std::string_view packed, size_t size) {
  std::string out(size, '\0');
  // Goes in as the room in the buffer and comes back as the length written. Data longer than the
  // recorded size fails to decode; shorter data shows up in the caller's size check.
  size_t got = size;
  if (BrotliDecoderDecompress(packed.size(), reinterpret_cast<const uint8_t*>(packed.data()), &got,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS) {
    return "<corrupt>";
  }
  out.resize(got);
  return out;
}

// "'sha256-<base64>'" of the bytes, as a content security policy names a script.
std::string csp_digest(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  // A SHA-256 digest has 32 bytes, which become 44 base64 characters plus the closing NUL.
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, md, int(len));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), size_t(n)) + "'";
}

TEST(Assets, LookupOrder) {
  // Sorted by path, as the generator writes the table.
  const EmbeddedFile files[] = {
      {"/about.html", "", 0},   {"/assets/app.js", "", 0}, {"/both", "", 0},
      {"/both.html", "", 0},    {"/guide/index.html", "", 0}, {"/index.html", "", 0},
  };
  struct Case {
    std::string_view request, served;
  };
  const Case cases[] = {
      {"/assets/app.js", "/assets/app.js"},
      {"/about", "/about.html"},
      {"/about.html", "/about.html"},
      {"/both", "/both"},  // the path itself comes before ".html"
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/board/p1/settings", "/index.html"},  // a route of the page itself
      {"/assets/missing.js", "/index.html"},
  };
  for (const Case& c : cases) {
    const EmbeddedFile* f = find_asset(files, c.request);
    // Stops the test here, since the next line reads through the pointer.
    ASSERT_NE(f, nullptr) << c.request;
    EXPECT_EQ(f->path, c.served) << c.request;
  }
  // The fallback needs /index.html in the table; without it an unknown path finds nothing.
  const EmbeddedFile no_index[] = {{"/a.js", "", 0}};
  EXPECT_EQ(find_asset(no_index, "/b.js"), nullptr);
}

TEST(Assets, MediaTypes) {
  struct Case {
    std::string_view path, type;
  };
  for (Case c : {Case{"/index.html", "text/html"}, {"/assets/index-x1.js", "text/javascript"},
                 {"/assets/index-x1.css", "text/css"}, {"/assets/inter-latin.woff2", "font/woff2"},
                 {"/assets/x.woff", "font/woff"}, {"/icon.svg", "image/svg+xml"},
                 {"/data.bin", "application/octet-stream"}, {"/noext", "application/octet-stream"}}) {
    EXPECT_EQ(media_type(c.path), c.type) << c.path;
  }
}

TEST(Assets, EmbeddedTableIsSortedAndWhole) {
  auto files = embedded_files();
  ASSERT_FALSE(files.empty());
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end(),
                             [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.path < b.path; }));
  size_t scripts = 0;
  for (const EmbeddedFile& f : files) {
    EXPECT_TRUE(f.path.starts_with("/")) << f.path;
    std::string data = unbrotli(f.brotli, f.size);
    EXPECT_EQ(data.size(), f.size) << f.path;
    if (f.path.ends_with(".js")) {
      scripts++;
      std::string digest = csp_digest(data);
      auto d = script_digests();
      EXPECT_NE(std::find(d.begin(), d.end(), digest), d.end()) << f.path << " " << digest;
    }
  }
  // With the lookups above, equal counts rule out a leftover digest of a script no longer
  // embedded.
  EXPECT_EQ(script_digests().size(), scripts);
  EXPECT_TRUE(std::is_sorted(script_digests().begin(), script_digests().end()));
  for (std::string_view d : script_digests()) {
    // 8 characters of prefix, 44 of base64 and the closing quote make 53.
    EXPECT_TRUE(d.starts_with("'sha256-") && d.ends_with("'") && d.size() == 53) << d;
  }

  auto start = page_asset("/");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->media_type, "text/html");
  EXPECT_TRUE(start->brotli);
  const EmbeddedFile* index = find_asset(files, "/index.html");
  std::string html = unbrotli(start->bytes, index->size);
  EXPECT_NE(html.find("<title>Zenta</title>"), std::string::npos);
}

}  // namespace
}  // namespace zenta::app
