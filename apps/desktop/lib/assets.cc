/*
 * Answers requests for the page's files from tables compiled into the program. A request goes from
 * page_asset to find_asset, which picks a table entry, and then to media_type, which labels it.
 * The lookups are binary searches, so the file table must stay sorted by path.
 */
#include "apps/desktop/lib/assets.h"

#include <algorithm>
#include <string>

namespace zenta::app {

namespace {

const EmbeddedFile* find_exact(std::span<const EmbeddedFile> files, std::string_view path) {
  // lower_bound gives the first entry not less than the path, which can be another name or the end
  // of the table, hence both tests below.
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  return it != files.end() && it->path == path ? &*it : nullptr;
}

}  // namespace

std::span<const std::string_view> icon_files() { return {kIconFiles, kIconFilesCount}; }

std::span<const EmbeddedFile> embedded_files() { return {kEmbeddedFiles, kEmbeddedFileCount}; }
std::span<const std::string_view> script_digests() { return {kScriptDigests, kScriptDigestCount}; }

const EmbeddedFile* find_asset(std::span<const EmbeddedFile> files, std::string_view path) {
  // "/" becomes "" here, and the third candidate then finds "/index.html".
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string p(path);
  for (const std::string& candidate : {p, p + ".html", p + "/index.html"}) {
    if (const EmbeddedFile* f = find_exact(files, candidate)) return f;
  }
  return find_exact(files, "/index.html");
}

std::string_view media_type(std::string_view path) {
  struct Kind {
    std::string_view ext, type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},        {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},          {".woff2", "font/woff2"},     {".woff", "font/woff"},
      {".ttf", "font/ttf"},          {".otf", "font/otf"},         {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".ico", "image/x-icon"},     {".json", "application/json"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  for (const Kind& k : kinds) {
    if (path.ends_with(k.ext)) return k.type;
  }
  return "application/octet-stream";
}

std::optional<platform::Asset> page_asset(std::string_view path) {
  const EmbeddedFile* f = find_asset(embedded_files(), path);
  if (!f) return std::nullopt;
  // The type comes from the entry found, not from the request: a route such as "/settings"
  // answered with "/index.html" must still be sent as text/html.
  return platform::Asset{f->brotli, std::string(media_type(f->path)), true};
}

}  // namespace zenta::app
