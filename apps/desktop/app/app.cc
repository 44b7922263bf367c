#include "apps/desktop/app/app.h"

namespace zenta::app {

void emit(App& app, std::string_view event, std::string payload_json) {
  if (app.services.emit) app.services.emit(event, std::move(payload_json));
}

}  // namespace zenta::app
