// Recognising a repository on Azure DevOps from its origin address, and the
// coordinates the Azure CLI and the service's pages need.
//
// Origin addresses may carry credentials ("https://user:token@host/..."):
// the address git prints is read here and never kept, logged, shown or
// handed on; what comes out has its user information dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zenta-core/state/location.h"

namespace zenta {

// The service's own host names: its HTTPS host, its SSH host, the legacy
// per-organisation domain (matched as the end of a host name) and the legacy
// SSH host.
inline constexpr std::string_view kAzureHost = "dev.azure.com";
inline constexpr std::string_view kAzureSshHost = "ssh.dev.azure.com";
inline constexpr std::string_view kLegacyAzureSuffix = ".visualstudio.com";
inline constexpr std::string_view kLegacyAzureSshHost = "vs-ssh.visualstudio.com";

// What the Azure CLI needs to find the repository.
struct AzureCliTarget {
  std::string organization;  // the value of --organization
  std::string project;       // decoded
  std::string repository;    // decoded
  bool operator==(const AzureCliTarget&) const = default;
};

struct AzureRepo {
  // The organisation URL, "/", the project, "/_git/", the repository; project
  // and repository percent-encoded.
  std::string web_url;
  // Absent for a server of its own, which the Azure CLI does not serve.
  std::optional<AzureCliTarget> cli_target;
  bool operator==(const AzureRepo&) const = default;
};

// The coordinates of an origin address: the HTTPS form (".../_git/repo") or
// the SSH forms ("v3/org/project/repo"); none for any other address
// (GitHub among them).
std::optional<AzureRepo> azure_repo_of_url(std::string_view url);

// The folder's origin through `git remote get-url origin`; none when git
// fails or the origin is not on Azure DevOps.
std::optional<AzureRepo> azure_remote(const Location& loc);

}  // namespace zenta
