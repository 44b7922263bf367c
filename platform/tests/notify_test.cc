/*
 * Checks how notification text is escaped and what send_notification really puts on D-Bus. The
 * second test starts a private bus, exports an object there and claims the well-known notification
 * name before sending. It then turns the main loop until the handler has copied the arguments into
 * a local struct or ten seconds have passed. Handler and assertions share that struct without a
 * lock, since the handler runs from the loop the test itself turns.
 */
#include "platform/notify.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

namespace zenta::platform {
namespace {

// The five markup characters become entities, while accents and curly quotes pass unchanged.
TEST(Notification, BodyIsEscapedForMarkup) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"plain text", "plain text"},
      {"<b>bold</b> & more", "&lt;b&gt;bold&lt;/b&gt; &amp; more"},
      {"it's \"quoted\"", "it&apos;s &quot;quoted&quot;"},
      {"<a href='x'>link</a>", "&lt;a href=&apos;x&apos;&gt;link&lt;/a&gt;"},
      {"tarefa “x” pronta", "tarefa “x” pronta"},
  };
  for (const Case& c : cases) EXPECT_EQ(notification_body(c.in), c.out) << c.in;
}

// A notification server of our own on a private session bus records what
// the shell sends.
struct Received {
  std::string app, summary, body;
  int32_t timeout = 0;
  bool got = false;
};

// GDBus checks incoming arguments against these types before calling the handler, so they must
// agree with the format string in g_variant_get.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

TEST(Notification, ReachesTheServerOnTheSessionBus) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  // Also points the session bus address in the environment at the private bus, so it must come
  // before send_notification connects.
  g_test_dbus_up(bus);
  GError* err = nullptr;
  GDBusConnection* server = g_dbus_connection_new_for_address_sync(
      g_test_dbus_get_bus_address(bus),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  ASSERT_TRUE(server) << (err ? err->message : "");
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  Received got;
  GDBusInterfaceVTable vtable{};
  vtable.method_call = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* params, GDBusMethodInvocation* inv, gpointer p) {
    auto* r = static_cast<Received*>(p);
    const gchar *app, *icon, *summary, *body;
    guint32 replaces;
    GVariantIter *actions, *hints;
    // The & forms borrow strings owned by params, valid only during this call, hence the copies
    // below. The two iterators are owned here and must be freed.
    g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &r->timeout);
    r->app = app;
    r->summary = summary;
    r->body = body;
    r->got = true;
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    // Completes the call with a notification id and uses up the invocation.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", 1u));
  };
  guint reg = g_dbus_connection_register_object(server, "/org/freedesktop/Notifications", info->interfaces[0],
                                                &vtable, &got, nullptr, &err);
  ASSERT_NE(reg, 0u) << (err ? err->message : "");
  // Claimed only after the object is registered, so that no call can reach the name before
  // something can answer it.
  GVariant* owned = g_dbus_connection_call_sync(
      server, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
  ASSERT_TRUE(owned) << (err ? err->message : "");
  g_variant_unref(owned);

  send_notification("Zenta", "Task <done>", "fix <b>login</b> & tests");
  // The loop does not block, so the deadline is checked even if no message comes.
  gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!got.got && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
  ASSERT_TRUE(got.got);
  EXPECT_EQ(got.app, "Zenta");
  // Only the body is escaped; the summary arrives as written.
  EXPECT_EQ(got.summary, "Task <done>");
  EXPECT_EQ(got.body, "fix &lt;b&gt;login&lt;/b&gt; &amp; tests");
  // -1 leaves the display time to the notification server.
  EXPECT_EQ(got.timeout, -1);

  g_dbus_connection_unregister_object(server, reg);
  g_dbus_node_info_unref(info);
  g_object_unref(server);
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

}  // namespace
}  // namespace zenta::platform
