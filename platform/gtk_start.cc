#include "platform/gtk_start.h"

#include <gtk/gtk.h>

#include <cstdlib>

extern "C" void zenta_start_theme_register_resource(void);

namespace zenta::platform {

namespace {

// GTK looks for a theme of this name among the registered resources first
// (gtk_start/theme.gresource.xml).
constexpr const char* kStartTheme = "Zenta-start";
bool g_user_theme_due = false;

}  // namespace

GtkStart::GtkStart() {
  static bool registered = false;
  if (!registered) {
    zenta_start_theme_register_resource();
    registered = true;
  }
  if (const char* v = std::getenv("GTK_THEME")) was_ = v;
  setenv("GTK_THEME", kStartTheme, 1);
  held_ = true;
  g_user_theme_due = true;
}

void GtkStart::give_back() {
  if (!held_) return;
  held_ = false;
  if (was_)
    setenv("GTK_THEME", was_->c_str(), 1);
  else
    unsetenv("GTK_THEME");
}

void use_user_theme() {
  if (!g_user_theme_due) return;
  g_user_theme_due = false;
  // GTK reads its theme again whenever the theme's name changes; with
  // GTK_THEME given back, that reading finds the user's.
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_notify(G_OBJECT(settings), "gtk-theme-name");
}

}  // namespace zenta::platform
