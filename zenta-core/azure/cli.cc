/*
 * Runs `az repos pr` subcommands for an Azure repository and turns their JSON into a PrInfo.
 * run_az_pr picks the program and start folder by location, and az_branch_value and
 * escape_az_value shape values so that az takes them literally. pick_azure_pr parses a list
 * answer, chooses one entry and hands it to azure_pr_info. az_needs_user sorts error texts,
 * including one produced here, into those the user has to act on.
 */
#include "zenta-core/azure/cli.h"

#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/shell.h"
#include "zenta-core/util/lower.h"
#include "zenta-core/util/text.h"

namespace zenta {

Result<std::string> run_az_pr(const AzureRepo& repo, const Location& loc, std::string_view subcommand,
                              const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  if (!repo.cli_target) return fail("az: servidor próprio");
  const AzureCliTarget& t = *repo.cli_target;
  // Organization, project and repository are named outright and detection is off, so the result
  // does not depend on a git checkout in the start folder.
  std::vector<std::string> full{"repos",     "pr",   std::string(subcommand), "--organization", t.organization,
                                "--project", t.project, "--repository", t.repository, "--detect", "false",
                                "--output",  "json"};
  full.insert(full.end(), args.begin(), args.end());

  std::string program = "az";
  std::string folder = "~";
  size_t pairs = 3;
  switch (loc.kind) {
    case LocationKind::windows: {
      auto found = find_on_path("az");
      if (!found) return fail("az não instalado");
      program = *found;
      auto profile = windows_profile_dir();
      if (!profile) return std::move(profile).take_error();
      folder = *profile;
      break;
    }
    case LocationKind::local: {
      auto home = home_dir();
      if (!home) return std::move(home).take_error();
      folder = *home;
      break;
    }
    case LocationKind::wsl:
      // WSLENV carries the other three across into the distribution.
      pairs = 4;
      break;
  }
  return run_az_timed(location_with_path(loc, folder), program, full, pairs, limit);
}

std::string az_branch_value(std::string_view branch) {
  // az reads a leading "@" as a file to load and a leading "-" as an option: "@home" becomes
  // "refs/heads/@home".
  if (branch.starts_with('@') || branch.starts_with('-')) return "refs/heads/" + std::string(branch);
  return std::string(branch);
}

std::string escape_az_value(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = decode_utf8(text, i, &c);
    // An undecodable byte becomes U+FFFD and is stepped over alone, so the loop always advances.
    if (n == 0) {
      c = 0xFFFD;
      n = 1;
    }
    i += n;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = ' ';
    append_utf8(out, c);
    // "key=@x" would also name a file; a space goes before the "@" just appended, giving "key=
    // @x".
    if (c == '@' && out.size() >= 2 && out[out.size() - 2] == '=') out.insert(out.size() - 1, 1, ' ');
  }
  // An empty text becomes a single space, so the argument is never empty.
  if (out.empty() || out.front() == '@' || out.front() == '-') out.insert(out.begin(), ' ');
  return out;
}

namespace {

std::optional<uint32_t> pr_id(const json::Value& v) {
  const json::Value* id = v.find("pullRequestId");
  if (!id || id->type != json::Type::unsigned_integer) return std::nullopt;
  return static_cast<uint32_t>(id->uint);
}

}  // namespace

Result<PrInfo> azure_pr_info(const AzureRepo& repo, const json::Value& v, uint64_t checked_at) {
  std::optional<uint32_t> id = v.is_object() ? pr_id(v) : std::nullopt;
  if (!id) return fail("az: PR sem número");
  PrInfo pr;
  pr.number = *id;
  const json::Value* draft = v.find("isDraft");
  // A missing or non-boolean isDraft means open. The status below overrides it, so a completed
  // draft is merged; other statuses keep this value.
  pr.state = draft && draft->type == json::Type::boolean && draft->boolean ? PrState::draft : PrState::open;
  if (const json::Value* status = v.find("status"); status && status->is_string()) {
    if (status->text == "completed") pr.state = PrState::merged;
    if (status->text == "abandoned") pr.state = PrState::closed;
  }
  pr.url = repo.web_url + "/pullrequest/" + std::to_string(pr.number);
  pr.checked_at = checked_at;
  return pr;
}

Result<std::optional<PrInfo>> pick_azure_pr(const AzureRepo& repo, std::string_view text, uint64_t checked_at) {
  auto v = json::parse(trim(text));
  if (!v) return std::move(v).take_error();
  if (!v->is_array()) return fail("az: resposta inesperada");
  // No pull request is a success holding nothing, unlike an unreadable answer, which is an error.
  if (v->items.empty()) return std::optional<PrInfo>();
  const json::Value* chosen = nullptr;
  // Ids 7, none, 9, 9 choose the last 9. If no entry has an id, the last one is chosen and
  // azure_pr_info then fails.
  std::optional<uint64_t> best;
  for (const json::Value& item : v->items) {
    const json::Value* id = item.find("pullRequestId");
    std::optional<uint64_t> n;
    if (id && id->type == json::Type::unsigned_integer) n = id->uint;
    // An entry without an id ranks below every one with; the later of equals wins.
    if (!chosen || (n && (!best || *n >= *best)) || (!n && !best)) {
      chosen = &item;
      if (n) best = n;
    }
  }
  auto pr = azure_pr_info(repo, *chosen, checked_at);
  if (!pr) return std::move(pr).take_error();
  return std::optional<PrInfo>(std::move(*pr));
}

bool az_needs_user(std::string_view error_text) {
  if (is_not_found(error_text)) return true;
  std::string d = lower_text(error_detail(error_text));
  // The first text is the one run_az_pr fails with, so the two must change together. Patterns here
  // must be lower case, since the error text is lowered first.
  if (d == "az não instalado" || d.starts_with("env:")) return true;
  for (std::string_view s : {"az login", "az devops login", "login command", "requires the extension", "misspelled"})
    if (d.find(s) != std::string::npos) return true;
  return false;
}

}  // namespace zenta
