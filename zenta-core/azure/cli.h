// The Azure CLI's pull-request commands ("az repos pr create" and "list") and
// reading their answers. The answers are untrusted text: anything that is not
// the expected shape is an error value, never an exception.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/azure/remote.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/json/json.h"
#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta {

// The fields asked of every pull request, for one ("create") or a list.
inline constexpr std::string_view kAzPrQuery = "{pullRequestId:pullRequestId,status:status,isDraft:isDraft}";
inline constexpr std::string_view kAzPrListQuery = "[].{pullRequestId:pullRequestId,status:status,isDraft:isDraft}";

// `az repos pr <subcommand> --organization .. --project .. --repository ..
// --detect false --output json <args...>`, run in the user's home folder
// (not the repository) of the location's environment with the Azure
// environment pairs, within `limit`. "az: servidor próprio" without CLI
// coordinates; "az não instalado" on Windows when az is not on PATH.
Result<std::string> run_az_pr(const AzureRepo& repo, const Location& loc, std::string_view subcommand,
                              const std::vector<std::string>& args, std::chrono::milliseconds limit = kAzLimit);

// A branch as an --source-branch or --target-branch value. The CLI reads a
// value starting with "@" as a file to load ("@notes.txt" would send the
// content of notes.txt), so such a name, and one starting with "-", goes in
// its full form "refs/heads/<name>".
std::string az_branch_value(std::string_view branch);

// Text safe as one value of an az argument: code points below U+0020 and
// from U+007F to U+009F become blanks, "=@" becomes "= @", and a value that
// is empty or starts with "@" or "-" gets a blank in front. Invalid UTF-8
// becomes U+FFFD.
std::string escape_az_value(std::string_view text);

// One pull request of the CLI's JSON: "az: PR sem número" unless it is an
// object with a non-negative integer pullRequestId (its low 32 bits).
// Draft when isDraft is true, else open; status "completed" is merged and
// "abandoned" closed. The address is the repository's web page
// "/pullrequest/" the number.
Result<PrInfo> azure_pr_info(const AzureRepo& repo, const json::Value& v, uint64_t checked_at);

// The pull request of a list answer with the largest id (an entry without a
// usable id ranks lowest; the later of equals wins); none for an empty list,
// "az: resposta inesperada" for anything but a list.
Result<std::optional<PrInfo>> pick_azure_pr(const AzureRepo& repo, std::string_view text, uint64_t checked_at);

// The failure is one the user has to mend before the CLI can answer (not
// installed, not signed in, extension missing), so asking again soon is
// pointless.
bool az_needs_user(std::string_view error_text);

}  // namespace zenta
