// paste_image: an image pasted into the window, saved in the `paste` folder
// of the project location's `.zenta` folder, where the agents in its
// terminals can read it; the reply is its path as they see it. Each paste
// also removes what lies there from more than a day ago.
//
// Screenshots can hold secrets, so the folder is made 0700 and each image
// 0600. The folder is writable by every program the user runs, agents
// included: an image is created exclusively (a link or file planted at its
// name is never written through or replaced: the next free name is taken),
// the folder itself is never reached through a link, and the clean-up looks
// at each entry itself, never at what a link points to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/dispatch.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

inline constexpr size_t kPasteLimit = 26'214'400;         // 25 MiB
inline constexpr int64_t kPasteKeepSecs = 86'400;         // older files go
inline constexpr std::string_view kPasteExts[] = {"png", "jpg", "gif", "bmp", "jpeg", "webp"};

// The `x-ext` value when it is one of kPasteExts exactly, else "png".
std::string_view paste_ext(const std::optional<std::string>& header);

// The JSON text of the saved file's path in the location's own form, or
// one error text. `now_ms`: Unix milliseconds, for the name and the ages.
Result<std::string> paste_image(App& app, const RawRequest& request, int64_t now_ms);

}  // namespace zenta::app
