// The shell's own small commands: language, links, crash report.
#include <fmt/format.h>

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/lib/commands.h"
#include "apps/desktop/app/crash.h"
#include "zenta-core/exec/shell.h"

namespace zenta::app {

void set_language(App& app, std::string_view lang) {
  app.english = lang == "en";
}

bool url_acceptable(std::string_view url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
  for (size_t i = 0; i < url.size(); i++) {
    unsigned char c = url[i];
    if (c < 0x20 || c == 0x7f || c == '"') return false;
    // U+0080 to U+009F: C2 80 .. C2 9F in UTF-8.
    if (c == 0xc2 && i + 1 < url.size()) {
      unsigned char d = url[i + 1];
      if (d >= 0x80 && d <= 0x9f) return false;
    }
  }
  return true;
}

// The system's opener gets the address as one argument of its own, never
// through a shell; it is not waited for.
Status open_url(std::string_view url) {
  if (!url_acceptable(url)) return fail("endereço inválido");
  return open_with_system(url);
}

void app_commands(CommandList& l) {
  struct Language {
    std::string lang;
  };
  l.add("set_language", Runs::inline_main, kApp, keys(key("lang", &Language::lang)),
        [](Env& env, const Language& a) {
          set_language(*env.app, a.lang);
          return json_null();
        });

  struct Url {
    std::string url;
  };
  l.add("open_url", Runs::inline_main, kNoState, keys(key("url", &Url::url)),
        [](Env&, const Url& a) { return null_or(open_url(a.url)); });

  l.add("crash_report", Runs::inline_main, kDir, [](Env& env) {
    std::optional<std::string> report = crash_report(*env.dir);
    return report ? json_text(*report) : json_null();
  });

  // Where the copy of a state.json this start could not use was put, once.
  l.add("state_set_aside", Runs::task, kApp, [](Env& env) {
    std::optional<std::filesystem::path> copy = env.app.load()->state_file.take_set_aside();
    return copy ? json_text(copy->string()) : json_null();
  });
}

// The link commands; the bus does the work.
// The link commands; the bus does the work.
void link_commands(CommandList& l) {
  struct Create {
    std::string from, to;
  };
  l.add("link_create", Runs::task, kApp, keys(key("from", &Create::from), key("to", &Create::to)),
        [](Env& env, const Create& a) { return link_create(*env.app, a.from, a.to); });

  struct LinkId {
    std::string id;
  };
  l.add("link_remove", Runs::task, kApp, keys(key("id", &LinkId::id)),
        [](Env& env, const LinkId& a) { return link_remove(*env.app, a.id); });

  struct Pause {
    bool paused;
  };
  l.add("links_pause", Runs::task, kApp, keys(key("paused", &Pause::paused)),
        [](Env& env, const Pause& a) { return links_pause(*env.app, a.paused); });

  l.add("link_log", Runs::task, kApp, keys(key("id", &LinkId::id)),
        [](Env& env, const LinkId& a) { return link_log(*env.app, a.id); });
}

}  // namespace zenta::app
