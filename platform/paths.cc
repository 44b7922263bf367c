#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/shell.h"

namespace zenta::platform {

Result<std::string> per_user_data_folder(std::string_view app_id) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/" + std::string(app_id);
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0]) {
    home = h;
  } else if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0]) {
    // Never fall back to a shared folder: without a known home there is no
    // data folder.
    home = pw->pw_dir;
  }
  if (home.empty() || home[0] != '/') return fail("no home folder is known for the data folder");
  return home + "/.local/share/" + std::string(app_id);
}

}  // namespace zenta::platform
