// update_check and update_install: the page decides when to ask and when to
// install (following the auto_update setting); these bodies ask the feed,
// keep its offer in App, and install the offer through update/.
#include <cstdio>

#include "apps/desktop/app/config.h"
#include "apps/desktop/lib/commands.h"
#include "apps/desktop/update/update.h"
#include "zenta-core/state/page_json.h"
#include "zenta-core/json/json.h"

namespace zenta::app {

namespace {

std::string update_info_json(const std::optional<update::UpdateOffer>& offer) {
  if (!offer) return json_null();
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("version");
  w.string(offer->version);
  w.key("notes");
  if (offer->notes) w.string(*offer->notes);
  else w.null();
  w.end_object();
  return out;
}

}  // namespace

void setup_updates(App& app, bool automation) {
  if (auto ctx = build_app_context()) app.update_source = update::builtin_source(*ctx);
  if (!automation) return;
  if (Status s = update::apply_test_settings(app.update_source); !s) std::fprintf(stderr, "Zenta: %s\n", s.error().c_str());
}

Result<std::string> update_check(App& app) {
  auto running = parse_version(kVersion);
  if (!running) return std::move(running).take_error();
  auto offer = update::check_update(app.update_source, *running);
  if (!offer) return std::move(offer).take_error();  // the offer held stays
  *app.pending_update.lock() = *offer;
  return update_info_json(*offer);
}

Result<std::string> update_install(App& app, const platform::ChannelPtr& on_event) {
  std::optional<update::UpdateOffer> offer = *app.pending_update.lock();
  if (!offer) return fail("nenhuma atualização para instalar");
  auto appimage = update::running_appimage();
  if (!appimage) return std::move(appimage).take_error();
  // A page that went away only stops seeing the progress.
  update::InstallEvents events{
      [&](uint64_t got, std::optional<uint64_t> total) {
        if (on_event) (void)on_event->send_json(progress_json(got, total));
      },
      [&] {
        if (on_event) (void)on_event->send_json(R"({"finished":true})");
      },
  };
  if (Status s = update::install_update(*offer, app.update_source, *appimage, events); !s) return std::move(s).take_error();
  // The reply may not reach the page before the process is replaced; the
  // page shows that it is installing until then.
  if (app.services.restart) app.services.restart(appimage->string());
  return json_null();
}

void update_commands(CommandList& l) {
  l.add("update_check", Runs::task, kApp, [](Env& env) { return update_check(*env.app); });
  struct Install {
    platform::ChannelPtr on_event;
  };
  l.add("update_install", Runs::task, kApp, keys(key("onEvent", &Install::on_event)),
        [](Env& env, const Install& a) { return update_install(*env.app, a.on_event); });
}

}  // namespace zenta::app
