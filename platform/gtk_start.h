// The GTK theme while the application starts.
//
// The window draws nothing through GTK: the page draws everything, and the
// window's background is a style of the shell's own. Yet GTK reads the
// user's theme, some hundred kilobytes of style sheet, as the application
// starts: 15-20 ms before the web view can even ask for its page, whose
// process takes the longest to start. So the application starts on an empty
// theme of ours, and the user's theme is read once GTK may draw something of
// its own: before a context menu, a select's list or a dialog shows, and
// otherwise a moment after the page loaded.
//
// GTK takes the theme named in GTK_THEME over the user's. `GtkStart` names
// the empty one there and gives the variable back as it was (unset, or the
// user's own) as soon as GTK has read it, before any other process starts,
// so no child ever sees it. Main thread only.
#pragma once

#include <optional>
#include <string>

namespace zenta::platform {

class GtkStart {
 public:
  GtkStart();
  ~GtkStart() { give_back(); }
  GtkStart(const GtkStart&) = delete;
  GtkStart& operator=(const GtkStart&) = delete;

  // Puts GTK_THEME back as it was; later calls do nothing.
  void give_back();

 private:
  bool held_ = false;
  std::optional<std::string> was_;
};

// Makes GTK read the user's theme now, once per process; nothing when the
// empty one was never asked for. Call it before GTK shows anything of its own.
void use_user_theme();

}  // namespace zenta::platform
