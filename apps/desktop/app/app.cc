/*
 * Keeps one mutex per project id, made on first use, and forwards page events to the shell.
 */
#include "apps/desktop/app/app.h"

namespace zenta::app {

std::unique_lock<std::mutex> ProjectWork::hold(const std::string& project_id) {
  std::mutex* m;
  {
    std::lock_guard g(mu_);
    auto& slot = locks_[project_id];
    if (!slot) slot = std::make_unique<std::mutex>();
    m = slot.get();
  }
  // Waits with mu_ already released, so a busy project does not block the others.
  return std::unique_lock(*m);
}

void emit(App& app, std::string_view event, std::string payload_json) {
  if (app.services.emit) app.services.emit(event, std::move(payload_json));
}

}  // namespace zenta::app
