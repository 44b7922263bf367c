#include "platform/http.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <strings.h>

#include <string>

namespace zenta::platform {

namespace {

// libcurl, with what it loads (TLS, LDAP, SSH and their libraries), is
// opened on the first download rather than with the program: linked in, its
// loading and constructors add milliseconds to every start for something
// most runs never use. The names differ from curl's own, which its header
// may define as checking macros.
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_strerror) error_text = nullptr;
  decltype(&curl_easy_init) init = nullptr;
  decltype(&curl_easy_cleanup) cleanup = nullptr;
  decltype(&curl_easy_reset) reset = nullptr;
  decltype(&curl_easy_setopt) setopt = nullptr;
  decltype(&curl_easy_perform) perform = nullptr;
  decltype(&curl_easy_getinfo) getinfo = nullptr;
};

template <typename F>
bool find(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

// Loaded and initialised once per process; never unloaded.
const Result<Curl>& curl() {
  static const Result<Curl> loaded = []() -> Result<Curl> {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      return fail(std::string("cannot load libcurl: ") + (why ? why : "?"));
    }
    Curl c;
    if (!find(lib, "curl_global_init", c.global_init) || !find(lib, "curl_easy_strerror", c.error_text) ||
        !find(lib, "curl_easy_init", c.init) || !find(lib, "curl_easy_cleanup", c.cleanup) ||
        !find(lib, "curl_easy_reset", c.reset) || !find(lib, "curl_easy_setopt", c.setopt) ||
        !find(lib, "curl_easy_perform", c.perform) || !find(lib, "curl_easy_getinfo", c.getinfo))
      return fail("the loaded libcurl lacks a function this program uses");
    if (CURLcode rc = c.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) return fail(c.error_text(rc));
    return c;
  }();
  return loaded;
}

// Only reached through a client, which exists only once curl() succeeded.
const Curl& api() { return *curl(); }

}  // namespace

struct HttpClient::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) api().cleanup(curl);
  }
};

namespace {

// What one transfer has seen so far; the callbacks' user data.
struct Transfer {
  const HttpHandlers* handlers = nullptr;
  CURL* curl = nullptr;
  bool in_block = false;      // between a status line and its blank line
  bool block_location = false;
  bool responded = false;     // on_response ran
  bool error_status = false;
  bool stopped = false;
  long status = 0;

  bool respond() {
    responded = true;
    HttpResponse r{status, std::nullopt};
    curl_off_t length = -1;
    if (api().getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      r.length = static_cast<uint64_t>(length);
    if (handlers->on_response && !handlers->on_response(r)) {
      stopped = true;
      return false;
    }
    return true;
  }
};

bool starts_with_nocase(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && strncasecmp(line.data(), prefix.data(), prefix.size()) == 0;
}

// Header lines arrive one by one, for every response of the chain: a
// redirect's block is followed by the next response's. The blank line that
// ends a block tells which: a 1xx, or a 3xx that names a Location (curl
// follows it), is not the final response.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (starts_with_nocase(line, "HTTP/")) {
    t.in_block = true;
    t.block_location = false;
  } else if (starts_with_nocase(line, "location:")) {
    t.block_location = true;
  } else if (t.in_block && (line == "\r\n" || line == "\n")) {
    t.in_block = false;
    long code = 0;
    api().getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
    bool interim = code < 200 || (code >= 300 && code < 400 && t.block_location);
    if (!interim && !t.responded) {
      t.status = code;
      if (code >= 400 && code <= 599) {
        t.error_status = true;
        return 0;
      }
      if (!t.respond()) return 0;
    }
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (!t.responded && !t.respond()) return 0;
  if (t.handlers->on_data && !t.handlers->on_data(std::string_view(data, size * n))) {
    t.stopped = true;
    return 0;
  }
  return size * n;
}

}  // namespace

HttpClient::HttpClient(std::unique_ptr<Handle> h) : h_(std::move(h)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::make() {
  const Result<Curl>& c = curl();
  if (!c) return fail(c.error());
  auto h = std::make_unique<Handle>();
  h->curl = c->init();
  if (!h->curl) return fail("the HTTP client could not be set up");
  return HttpClient(std::move(h));
}

HttpOutcome HttpClient::get(const HttpGet& request, const HttpHandlers& handlers) {
  CURL* c = h_->curl;
  api().reset(c);
  Transfer t;
  t.handlers = &handlers;
  t.curl = c;
  char errbuf[CURL_ERROR_SIZE] = "";
  const char* protocols = request.allow_plain_http ? "http,https" : "https";
  api().setopt(c, CURLOPT_URL, request.url.c_str());
  api().setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  api().setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  api().setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api().setopt(c, CURLOPT_MAXREDIRS, 10L);
  api().setopt(c, CURLOPT_NOSIGNAL, 1L);
  api().setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  api().setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api().setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit.count()));
  api().setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  api().setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  api().setopt(c, CURLOPT_HEADERDATA, &t);
  api().setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  api().setopt(c, CURLOPT_WRITEDATA, &t);
  CURLcode rc = api().perform(c);
  api().setopt(c, CURLOPT_ERRORBUFFER, nullptr);

  HttpOutcome out;
  out.status = t.status;
  if (rc == CURLE_OK) {
    // Every transfer that succeeded was answered, even when no header
    // block was seen to end.
    if (!t.responded && !t.respond()) out.end = HttpEnd::stopped;
    return out;
  }
  out.detail = errbuf[0] ? errbuf : api().error_text(rc);
  if (t.stopped) {
    out.end = HttpEnd::stopped;
  } else if (t.error_status) {
    out.end = HttpEnd::error_status;
  } else if (t.responded) {
    out.end = HttpEnd::body_broke;
  } else {
    out.end = HttpEnd::no_response;
  }
  return out;
}

}  // namespace zenta::platform
