/*
 * Lists the listening TCP ports by reading the text that ss prints, and probes a single port with
 * a timed connect. Text from this machine and from each distribution goes through one parser into
 * one ordered set, which drops duplicates and sorts before the preview window is applied. The
 * commands at the end turn both results into JSON.
 */
#include "apps/desktop/lib/cmd_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "apps/desktop/lib/commands.h"
#include "zenta-core/exec/process.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/json/json.h"
#include "zenta-core/util/text.h"
#include "zenta-core/util/unique_fd.h"

namespace zenta::app {

namespace {

constexpr int kConnectLimitMs = 400;

// Digits with one optional leading "+", at most 65535.
bool parse_port(std::string_view s, uint16_t& out) {
  // Only one sign is taken off: "+" alone is then empty and refused, and "++80" fails on its
  // second sign.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint32_t(c - '0');
    // Checked at each digit, so v is at most 65535 before it is multiplied and cannot overflow,
    // however long the text is.
    if (v > 65535) return false;
  }
  out = uint16_t(v);
  return true;
}

// One non-blocking connect, waited for at most the limit.
bool connects(const sockaddr* addr, socklen_t len, int family) {
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  if (::connect(fd.get(), addr, len) == 0) return true;
  // A non-blocking connect normally reports EINPROGRESS and finishes later; another error is
  // final.
  if (errno != EINPROGRESS) return false;
  pollfd p{fd.get(), POLLOUT, 0};
  int n;
  do n = ::poll(&p, 1, kConnectLimitMs);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  // Being writable only means the attempt has ended. A refused connection wakes poll too, with n
  // at 1, and SO_ERROR then holds the refusal.
  int err = 0;
  socklen_t elen = sizeof err;
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &elen) == 0 && err == 0;
}

}  // namespace

std::vector<std::string> project_distros(App& app) {
  std::vector<std::string> names;
  {
    auto state = app.state.lock();
    for (const Project& p : state->projects)
      if (p.location.kind == LocationKind::wsl) names.push_back(p.location.distro);
  }
  // unique drops only neighbours that are equal, so the names have to be sorted first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

void parse_ss_ports(std::string_view text, std::set<uint16_t>& ports) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> fields = split_blanks(line);
    // The fourth column is the local address. From "LISTEN 0 128 [::1]:5173 [::]:*" it is
    // "[::1]:5173", and the text after the last colon gives 5173; the first colon would be inside
    // the IPv6 address.
    if (fields.size() < 4) continue;
    std::string_view local = fields[3];
    size_t colon = local.rfind(':');
    if (colon != std::string_view::npos) local = local.substr(colon + 1);
    uint16_t port;
    if (parse_port(local, port)) ports.insert(port);
  }
}

std::vector<uint16_t> listening_ports(const std::vector<std::string>& distros) {
  std::set<uint16_t> found;
  zenta::Command ss;
  ss.program = "ss";
  ss.args = {"-ltnH"};
  ss.err = Stdio::null;
  if (auto out = run_collect(std::move(ss))) parse_ss_ports(utf8_repair(out->out), found);
  for (const std::string& d : distros) {
    if (auto text = run_wsl_sh(d, "ss -ltnH 2>/dev/null")) parse_ss_ports(*text, found);
  }
  std::vector<uint16_t> kept;
  for (uint16_t p : found) {
    bool excluded = std::find(std::begin(kExcludedPorts), std::end(kExcludedPorts), p) != std::end(kExcludedPorts);
    // Both ends of the window count: 3000 and 9999 are kept, 2999 is not, and 3389 is inside but
    // excluded.
    if (p >= kPreviewFirst && p <= kPreviewLast && !excluded) kept.push_back(p);
  }
  return kept;
}

bool port_open(uint16_t port) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A server bound only to ::1 refuses this first attempt and is found by the second.
  if (connects(reinterpret_cast<sockaddr*>(&v4), sizeof v4, AF_INET)) return true;
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  v6.sin6_addr = in6addr_loopback;
  return connects(reinterpret_cast<sockaddr*>(&v6), sizeof v6, AF_INET6);
}

void port_commands(CommandList& l) {
  // Both run whole on the blocking pool: a connection attempt may wait its
  // 400 ms twice, and the listing waits for ss and wsl.exe. The state lock
  // is held only while the distributions are copied.
  struct Port {
    uint16_t port;
  };
  l.add("port_open", Runs::pool, kNoState, keys(key("port", &Port::port)),
        [](Env&, const Port& a) -> Result<std::string> { return json_bool(port_open(a.port)); });
  l.add("listening_ports", Runs::pool, kApp, [](Env& env) -> Result<std::string> {
    std::string out;
    json::Writer w(out);
    w.begin_array();
    for (uint16_t p : listening_ports(project_distros(*env.app))) w.uint(p);
    w.end_array();
    return out;
  });
}

}  // namespace zenta::app
