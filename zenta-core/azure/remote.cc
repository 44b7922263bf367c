#include "zenta-core/azure/remote.h"

#include <vector>

#include "zenta-core/azure/percent.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/util/text.h"

namespace zenta {

namespace {

// ASCII only, so that every index into the lowered text is one into the
// original: host names and scheme words are ASCII.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

struct Parsed {
  std::string org_url;
  std::string project, repository;  // encoded
  bool known = false;               // the service itself, which the Azure CLI serves
  std::string web_base;             // the organisation for the CLI, when not the org URL
};

std::optional<Parsed> ssh_form(std::string_view rest, std::string_view lower) {
  size_t v3 = lower.find("v3/");
  if (v3 == std::string_view::npos) return std::nullopt;
  auto parts = split_at(rest.substr(v3 + 3), '/');
  if (parts.size() != 3) return std::nullopt;
  for (std::string_view p : parts)
    if (p.empty()) return std::nullopt;
  Parsed out;
  out.org_url = "https://" + std::string(kAzureHost) + "/" + percent_encode_path(parts[0]);
  out.project = percent_encode_path(parts[1]);
  out.repository = percent_encode_path(parts[2]);
  out.known = true;
  return out;
}

std::optional<Parsed> https_form(std::string scheme, bool had_scheme, std::string_view rest) {
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  std::string_view after = rest.substr(slash + 1);
  std::string_view prefix, repo_part;
  if (after.starts_with("_git/")) {
    repo_part = after.substr(5);
  } else {
    size_t git = after.find("/_git/");
    if (git == std::string_view::npos) return std::nullopt;
    prefix = after.substr(0, git);
    repo_part = after.substr(git + 6);
  }
  for (std::string_view drop : {"_full/", "_optimized/"})
    if (repo_part.starts_with(drop)) {
      repo_part.remove_prefix(drop.size());
      break;
    }
  if (repo_part.empty() || repo_part.find('/') != std::string_view::npos || host.empty()) return std::nullopt;

  std::string host_text(host);
  if (scheme == "ssh" && had_scheme) {
    host_text = host_text.substr(0, host_text.find(':'));
    scheme = "https";
  } else if (scheme != "https" && scheme != "http") {
    return std::nullopt;
  }
  host_text = ascii_lower(host_text);

  Parsed out;
  out.repository = percent_encode_path(repo_part);
  std::vector<std::string> parts;
  for (std::string_view p : split_at(prefix, '/'))
    if (!p.empty()) parts.push_back(percent_encode_path(p));
  std::string host_name = host_text.substr(0, host_text.find(':'));

  // The last prefix part is the project; those before it, the organisation path.
  std::vector<std::string> org_path;
  auto last_is_project = [&] {
    out.project = parts.back();
    org_path.assign(parts.begin(), parts.end() - 1);
  };
  if (host_name == kAzureHost) {
    out.known = true;
    if (parts.empty()) return std::nullopt;
    if (parts.size() == 1) {
      org_path = parts;
      out.project = out.repository;
    } else {
      last_is_project();
    }
  } else if (host_name.ends_with(kLegacyAzureSuffix)) {
    out.known = true;
    out.web_base = "https://" + host_text;
    if (parts.empty()) {
      out.project = out.repository;
    } else if (parts.size() == 1 && ascii_iequal(parts[0], "DefaultCollection")) {
      org_path = parts;
      out.project = out.repository;
    } else if (parts.size() == 1) {
      out.project = parts[0];
    } else {
      last_is_project();
    }
  } else {
    if (parts.empty()) return std::nullopt;
    last_is_project();
  }
  out.org_url = scheme + "://" + host_text;
  for (const std::string& p : org_path) out.org_url += "/" + p;
  return out;
}

}  // namespace

std::optional<AzureRepo> azure_repo_of_url(std::string_view text) {
  std::string_view url = trim(text);
  while (url.ends_with('/')) url.remove_suffix(1);

  size_t sep = url.find("://");
  bool had_scheme = sep != std::string_view::npos;
  std::string scheme = had_scheme ? ascii_lower(url.substr(0, sep)) : "ssh";
  std::string_view rest = had_scheme ? url.substr(sep + 3) : url;

  // User information (and with it any token) goes before anything is kept.
  std::string_view authority = rest.substr(0, rest.find('/'));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::string lower = ascii_lower(rest);

  size_t colon = lower.find(':');
  bool short_ssh = !had_scheme && colon != std::string::npos && colon >= 2 &&
                   std::string_view(lower).substr(colon + 1).starts_with("v3/");
  bool ssh = scheme == "ssh" && (lower.starts_with(kAzureSshHost) || lower.starts_with(kLegacyAzureSshHost) || short_ssh);
  std::optional<Parsed> p = ssh ? ssh_form(rest, lower) : https_form(scheme, had_scheme, rest);
  if (!p) return std::nullopt;

  AzureRepo repo;
  repo.web_url = p->org_url + "/" + p->project + "/_git/" + p->repository;
  if (p->known)
    repo.cli_target = AzureCliTarget{p->web_base.empty() ? p->org_url : p->web_base, percent_decode(p->project),
                                     percent_decode(p->repository)};
  return repo;
}

std::optional<AzureRepo> azure_remote(const Location& loc) {
  // Neither the address nor the failure is passed on: both may hold a token.
  auto url = run_in_location(loc, "git", {"remote", "get-url", "origin"});
  if (!url) return std::nullopt;
  return azure_repo_of_url(*url);
}

}  // namespace zenta
