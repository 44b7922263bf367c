#include "platform/notify.h"

#include <gio/gio.h>

#include <mutex>

namespace zenta::platform {

std::string notification_body(std::string_view body) {
  gchar* escaped = g_markup_escape_text(body.data(), gssize(body.size()));
  std::string out(escaped);
  g_free(escaped);
  return out;
}

namespace {

// One connection for the process, opened on first use. A failure is kept too,
// so a machine without a session bus does not retry on every notice.
GDBusConnection* session_bus() {
  static std::once_flag once;
  static GDBusConnection* bus = nullptr;
  std::call_once(once, [] {
    // A connection of our own rather than GIO's shared one, so nobody else's
    // use of the shared connection decides when ours goes away.
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (address) {
      bus = g_dbus_connection_new_for_address_sync(
          address,
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &err);
      g_free(address);
    }
    if (err) g_error_free(err);
  });
  return bus;
}

}  // namespace

void send_notification(std::string_view app_name, std::string_view summary, std::string_view body) {
  GDBusConnection* bus = session_bus();
  if (!bus) return;
  std::string a(app_name), s(summary), b = notification_body(body);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  const gchar* no_actions[] = {nullptr};
  GVariant* params = g_variant_new("(susss^asa{sv}i)", a.c_str(), guint32(0), "", s.c_str(), b.c_str(),
                                   no_actions, &hints, gint32(-1));
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", params, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace zenta::platform
