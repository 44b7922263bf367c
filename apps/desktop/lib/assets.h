// The page's files, compressed with Brotli one by one and built into the
// executable (the table is generated from the page's build output). Nothing
// of the page is read from disk or the network.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/shell.h"

namespace zenta::app {

struct EmbeddedFile {
  std::string_view path;    // "/index.html", "/assets/..."
  std::string_view brotli;  // the file's bytes, compressed
  size_t size;              // the file's size uncompressed
};

// Generated: sorted by path.
extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;
// Generated: "'sha256-<base64>'" of each script, sorted. Kept for a content
// security policy; the window sets none, so nothing reads them.
extern const std::string_view kScriptDigests[];
extern const size_t kScriptDigestCount;

// Generated: the product's icon as PNG files, 32, 64, 128 and 512 pixels.
extern const std::string_view kIconFiles[];
extern const size_t kIconFilesCount;

std::span<const EmbeddedFile> embedded_files();
std::span<const std::string_view> icon_files();
std::span<const std::string_view> script_digests();

// The file a request path is answered with, from a table sorted by path.
// Without its trailing "/", the path is tried as it is, with ".html", as a
// folder with "/index.html", and finally "/index.html", so the page's own
// routes get the start document.
const EmbeddedFile* find_asset(std::span<const EmbeddedFile> files, std::string_view path);

// By the file's extension: HTML, script, style sheet, font, image, JSON;
// "application/octet-stream" for anything else.
std::string_view media_type(std::string_view path);

// The shell's asset lookup over the embedded table: compressed bytes (the
// shell decompresses) and the media type.
std::optional<platform::Asset> page_asset(std::string_view path);

}  // namespace zenta::app
