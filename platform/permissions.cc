/*
 * Grants an operation only when a single table entry matches its service, operation and window
 * exactly, so an empty table refuses everything.
 */
#include <algorithm>

#include "platform/shell.h"

namespace zenta::platform {

bool permitted(const PermissionTable& table, std::string_view window, std::string_view service,
               std::string_view operation) {
  return std::any_of(table.begin(), table.end(), [&](const Permission& p) {
    return p.service == service && p.operation == operation &&
           std::find(p.windows.begin(), p.windows.end(), window) != p.windows.end();
  });
}

}  // namespace zenta::platform
