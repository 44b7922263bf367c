// The update feed: where it is, what it says, and which of its entries this
// build installs.
#include <cstdlib>

#include <fmt/format.h>

#include "apps/desktop/update/update.h"
#include "platform/http.h"
#include "zenta-core/json/json.h"
#include "zenta-core/util/address.h"

namespace zenta::update {

namespace {

// A feed is a few hundred bytes; anything past this is not one.
constexpr size_t kFeedLimit = 1 << 20;

// Order is preference, not feed order: parse_feed stops at the first of these names whose value is
// an object.
constexpr std::string_view kPlatforms[] = {"linux-x86_64-appimage", "linux-x86_64"};

// An absent member, a non-string and an empty string all fail with the same message, so a caller
// that succeeds holds a non-empty value.
Result<std::string> text_member(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  if (!v || !v->is_string() || v->text.empty())
    return fail(fmt::format("a atualização oferecida não tem `{}`", key));
  return v->text;
}

}  // namespace

UpdateSource builtin_source(const app::AppContext& ctx) {
  UpdateSource s;
  // Only the first endpoint is used. With none configured the feed stays empty, and check_update
  // refuses it.
  if (!ctx.updates.endpoints.empty()) s.feed = ctx.updates.endpoints.front();
  s.pubkey = ctx.updates.pubkey;
  return s;
}

// The two variables are judged separately: a bad one leaves its own field as it was, while a good
// one is applied even if the other makes the call fail. Each problem ends in "; ", which is why
// the last two characters are cut from the joined text.
Status apply_test_settings(UpdateSource& src) {
  std::string problems;
  if (const char* feed = std::getenv("ZENTA_UPDATE_FEED"); feed && *feed) {
    std::string_view f = feed;
    if (loopback_http_address(f)) {
      src.feed = feed;
      src.loopback_http = true;
    } else if (f.starts_with("https://")) {
      src.feed = feed;
    } else {
      problems += "ZENTA_UPDATE_FEED: neither https nor http on 127.0.0.1; ";
    }
  }
  if (const char* key = std::getenv("ZENTA_UPDATE_PUBKEY"); key && *key) {
    if (std::string_view(key).size() == 152) {
      src.pubkey = key;
    } else {
      problems += "ZENTA_UPDATE_PUBKEY: not a 152-character key; ";
    }
  }
  if (!problems.empty()) return fail(problems.substr(0, problems.size() - 2));
  return {};
}

Result<std::optional<UpdateOffer>> parse_feed(std::string_view text, const app::Version& running) {
  auto doc = json::parse(text);
  if (!doc || !doc->is_object()) return fail("o servidor de atualizações mandou uma resposta inválida");
  auto version_text = text_member(*doc, "version");
  if (!version_text) return std::move(version_text).take_error();
  auto version = app::parse_version(*version_text);
  if (!version) return fail(fmt::format("a atualização oferecida tem uma versão inválida: {}", *version_text));

  UpdateOffer offer;
  offer.version = *version_text;
  if (const json::Value* notes = doc->find("notes"); notes && notes->is_string()) offer.notes = notes->text;
  // The document itself is the starting entry, so a feed with no matching platform falls back to
  // its top-level url and signature. Once a platform entry is picked there is no way back: if it
  // lacks a signature the feed fails, even when the top level has one.
  const json::Value* entry = &*doc;
  if (const json::Value* platforms = doc->find("platforms"); platforms && platforms->is_object()) {
    for (std::string_view name : kPlatforms) {
      if (const json::Value* e = platforms->find(name); e && e->is_object()) {
        entry = e;
        break;
      }
    }
  }
  auto url = text_member(*entry, "url");
  if (!url) return std::move(url).take_error();
  auto signature = text_member(*entry, "signature");
  if (!signature) return std::move(signature).take_error();
  offer.url = std::move(*url);
  offer.signature = std::move(*signature);
  // Equality is the whole rule, so with 0.8.6 running an older 0.8.5 is offered too. The test
  // comes last, so an incomplete entry is an error even when its version is the running one.
  if (*version == running) return std::optional<UpdateOffer>();
  return std::optional<UpdateOffer>(std::move(offer));
}

Result<std::optional<UpdateOffer>> check_update(const UpdateSource& src, const app::Version& running) {
  if (src.feed.empty()) return fail("nenhum servidor de atualizações configurado");
  auto client = platform::HttpClient::make();
  if (!client) return std::move(client).take_error();
  std::string body;
  bool too_big = false;
  // Plain http needs both the flag and a loopback address; the flag alone does not open it to
  // other hosts.
  platform::HttpGet get{src.feed, src.loopback_http && loopback_http_address(src.feed)};
  platform::HttpHandlers handlers{
      {},
      [&](std::string_view piece) {
        // The size is tested before appending, so the body never grows past the limit; exactly
        // 1,048,576 bytes still pass.
        if (body.size() + piece.size() > kFeedLimit) {
          too_big = true;
          return false;
        }
        body += piece;
        return true;
      },
  };
  platform::HttpOutcome out = client->get(get, handlers);
  switch (out.end) {
    case platform::HttpEnd::done: break;
    case platform::HttpEnd::error_status:
      return fail(fmt::format("o servidor de atualizações respondeu {}", out.status));
    case platform::HttpEnd::stopped:
      // too_big tells a stop made by the handler above from any other, which is reported as a
      // connection failure.
      if (too_big) return fail("o servidor de atualizações mandou uma resposta inválida");
      [[fallthrough]];
    case platform::HttpEnd::no_response:
    case platform::HttpEnd::body_broke:
      return fail("não deu para falar com o servidor de atualizações");
  }
  return parse_feed(body, running);
}

}  // namespace zenta::update
