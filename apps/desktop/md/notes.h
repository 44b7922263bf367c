// The six notes operations behind the page's note editor, each over a folder
// already found with md_folder (folder.h). They touch no shared state and
// take no lock, so any number run at once; each reports one code of
// folder.h and changes nothing when it fails:
//
//   md_create  "MD_NAME", "MD_GONE" (no folder), "MD_EXISTS" (200 names
//              taken), "MD_IO"
//   md_list    "MD_GONE" (the folder cannot be listed)
//   md_read    "MD_NAME", "MD_GONE" (no such note), "MD_IO" (anything but
//              a regular file, over 5 MiB, a failed read), "MD_ENCODING"
//   md_write   "MD_GONE" (no folder), "MD_NAME", "MD_CHANGED" (the stamp
//              moved on), "MD_IO" (not a regular file, a failed write)
//   md_rename  "MD_NAME", "MD_EXISTS" (target taken), "MD_IO"
//   md_discard_if_empty  "MD_NAME" only
//
// A write never shows a reader half a note and never leaves a truncated one:
// the text goes to a hidden temporary file that is renamed over the note. A
// rename never replaces a file, not even one made after its check. The stamp
// test of a write and the write itself are two steps: a change another
// program makes between them is not seen (the page sends the writes of one
// note one after another).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/md/folder.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

// A note is read only up to this size.
inline constexpr size_t kMdReadLimit = 5242880;
// md_create tries this many names.
inline constexpr int kMdCreateTries = 200;

// The reply of md_read: {"text", "stamp"}.
struct MdText {
  std::string text;                  // the bytes as stored: byte-order mark and line ends kept
  std::optional<std::string> stamp;  // of the file that was read
};

// A new, empty note named `base` + ".md"; when taken, `base`-2.md and so on
// up to `base`-200.md (any entry counts as taken, a dangling link too).
// `base` loses its ".md" endings first, so "Plan.md" gives Plan.md; names
// over the length limit are passed over.
Result<MdEntry> md_create(const MdFolder& f, std::string_view base);

// The folder's notes in md_scan's order.
Result<std::vector<MdEntry>> md_list(const MdFolder& f);

Result<MdText> md_read(const MdFolder& f, std::string_view name);

// `text` as the note's whole content, unless `expected` is given and the
// note's stamp is another one. A missing note is created (whatever
// `expected` says); a note that is replaced keeps its permission bits. Gives
// the stamp of the file written.
Result<std::optional<std::string>> md_write(const MdFolder& f, std::string_view name, std::string_view text,
                                            const std::optional<std::string>& expected);

// Renames a note; a change of letter case alone is a rename too, also on a
// file system that ignores case. Gives the entry under the new name.
Result<MdEntry> md_rename(const MdFolder& f, std::string_view from, std::string_view to);

// Removes the note when it is an empty regular file; nothing else, and no
// failure past the name is reported.
Status md_discard_if_empty(const MdFolder& f, std::string_view name);

// The replies as the page reads them.
std::string md_entry_json(const MdEntry& e);
std::string md_entries_json(const std::vector<MdEntry>& entries);
std::string md_text_json(const MdText& t);
std::string md_stamp_json(const std::optional<std::string>& stamp);

}  // namespace zenta::app
