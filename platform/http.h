// HTTP downloads over libcurl: one GET whose body is handed over piece by
// piece as it arrives, so a large file is never held in memory.
//
// The client keeps curl's defaults where they serve (the system's
// certificate store, the proxy variables, no time limit on the whole
// request) and adds what a download of a large file needs: redirects are
// followed up to a limit, only HTTPS is spoken unless a request allows plain
// HTTP, and a transfer that receives nothing for `stall_limit` is dropped,
// so a silent server cannot hold its caller for ever. No header of our own is
// sent.
//
// One client serves one thread at a time; separate clients may run at once.
#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zenta-core/util/result.h"

namespace zenta::platform {

struct HttpGet {
  std::string url;
  // Plain http (and redirects to it) accepted as well as https: only for
  // addresses that tests serve on this machine.
  bool allow_plain_http = false;
  std::chrono::seconds stall_limit{60};
};

enum class HttpEnd : uint8_t {
  done,          // the whole body arrived
  no_response,   // not sent, or no final response: address, name, connection, TLS, redirects
  error_status,  // the final response's status was 400 to 599; no body was handed over
  body_broke,    // the response came but its body broke off or stalled
  stopped,       // a handler asked to stop
};

struct HttpOutcome {
  HttpEnd end = HttpEnd::done;
  long status = 0;     // of the final response, once known
  std::string detail;  // curl's text of a failure, for logs; never shown to users
};

// The final response as its headers announce it.
struct HttpResponse {
  long status = 0;
  std::optional<uint64_t> length;  // Content-Length; none when the server announced none
};

struct HttpHandlers {
  // Once, when the final response's headers are in (after any redirects),
  // before its body; false stops the transfer.
  std::function<bool(const HttpResponse& response)> on_response;
  // Each piece of the body in order; false stops the transfer.
  std::function<bool(std::string_view bytes)> on_data;
};

class HttpClient {
 public:
  // Fails with curl's text when no handle can be made.
  static Result<HttpClient> make();

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  HttpOutcome get(const HttpGet& request, const HttpHandlers& handlers);

 private:
  struct Handle;
  explicit HttpClient(std::unique_ptr<Handle> h);
  std::unique_ptr<Handle> h_;
};

}  // namespace zenta::platform
