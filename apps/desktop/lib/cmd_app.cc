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

Result<std::string> cmd_set_language(Env& env) {
  set_language(*env.app, env.args.text("lang"));
  return json_null();
}

// The link commands; the bus does the work.
Result<std::string> cmd_link_create(Env& env) {
  return link_create(*env.app, env.args.text("from"), env.args.text("to"));
}
Result<std::string> cmd_link_remove(Env& env) { return link_remove(*env.app, env.args.text("id")); }
Result<std::string> cmd_links_pause(Env& env) { return links_pause(*env.app, env.args.boolean("paused")); }
Result<std::string> cmd_link_log(Env& env) { return link_log(*env.app, env.args.text("id")); }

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

Result<std::string> cmd_open_url(Env& env) {
  Status s = open_url(env.args.text("url"));
  if (!s) return std::move(s).take_error();
  return json_null();
}

Result<std::string> cmd_crash_report(Env& env) {
  std::optional<std::string> report = crash_report(*env.dir);
  return report ? json_text(*report) : json_null();
}

}  // namespace zenta::app
