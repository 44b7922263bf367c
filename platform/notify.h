// Desktop notifications through org.freedesktop.Notifications on the session
// bus. Safe from any thread; failures (no bus, no notification server) are
// silent because a missed notice must never disturb the program.
#pragma once

#include <string>
#include <string_view>

namespace zenta::platform {

// Servers may render the body as markup, so it is escaped first; the summary
// is plain text by the protocol.
void send_notification(std::string_view app_name, std::string_view summary, std::string_view body);

// The body as the server receives it.
std::string notification_body(std::string_view body);

}  // namespace zenta::platform
