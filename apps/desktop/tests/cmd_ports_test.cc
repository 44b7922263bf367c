// Development-server ports: the listing's parse, real listeners on this
// machine read by the real ss, the projects' distributions through the
// stand-in wsl.exe and ss, and port_open against real sockets.
#include "apps/desktop/lib/cmd_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "apps/desktop/tests/dispatch_call.h"
#include "tests/kit/kit.h"
#include "zenta-core/util/unique_fd.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedEnv;

// A listener on the loopback or any-address of one family; port 0 picks one.
// When another program already listens on a fixed port, that one serves the
// test as well: the port is listening either way.
struct Listener {
  UniqueFd fd;
  uint16_t port = 0;
  Listener(int family, bool any, uint16_t want) {
    fd.reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_port = htons(want);
      a->sin_addr.s_addr = htonl(any ? INADDR_ANY : INADDR_LOOPBACK);
      len = sizeof *a;
    } else {
      ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(want);
      a->sin6_addr = any ? in6addr_any : in6addr_loopback;
      len = sizeof *a;
    }
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd.get(), 4) != 0) {
      EXPECT_EQ(errno, EADDRINUSE) << "port " << want;
      port = want;
      fd.reset();
      return;
    }
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&ss), &len);
    port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  }
};

std::string with_fakes_first() { return testkit::fakes_dir().string() + ":" + std::getenv("PATH"); }

TEST(Ports, ParsingTheListing) {
  struct Case {
    const char* line;
    std::vector<uint16_t> ports;
  };
  const Case cases[] = {
      {"LISTEN 0      511        127.0.0.1:5173      0.0.0.0:*", {5173}},
      {"LISTEN 0 4096 [::]:3000 [::]:*", {3000}},
      {"LISTEN 0 4096 *:8080 *:*\r", {8080}},
      {"LISTEN 0 4096 [fe80::1%eth0]:4000 [::]:*", {4000}},
      {"LISTEN 0 1 8081 x", {8081}},
      {"LISTEN 0 1 0.0.0.0:+8082 x", {8082}},
      {"LISTEN 0 1 0.0.0.0: x", {}},
      {"LISTEN 0 1 0.0.0.0:+ x", {}},
      {"LISTEN 0 1 0.0.0.0:-1 x", {}},
      {"LISTEN 0 1 0.0.0.0:65536 x", {}},
      {"LISTEN 0 1 0.0.0.0:80a x", {}},
      {"LISTEN 0 127.0.0.1:5000", {}},
      {"LISTEN\u20030\u20031\u2003127.0.0.1:5001", {5001}},  // any Unicode white space separates
      {"", {}},
  };
  for (const Case& c : cases) {
    std::set<uint16_t> got;
    parse_ss_ports(c.line, got);
    EXPECT_EQ(std::vector<uint16_t>(got.begin(), got.end()), c.ports) << c.line;
  }
  // Several lines; a port twice stays once.
  std::set<uint16_t> got;
  parse_ss_ports("a b c 0.0.0.0:5173 d\na b c [::]:5173 d\r\na b c *:22 d", got);
  EXPECT_EQ(got, (std::set<uint16_t>{22, 5173}));
}

TEST(Ports, RealListenersThroughTheRealListing) {
  Listener v4(AF_INET, true, 0);
  Listener v6(AF_INET6, true, v4.port);  // the same port on [::] as well
  Listener only6(AF_INET6, false, 0);
  std::vector<Listener> fixed;
  for (uint16_t p : {2999, 3000, 9999, 10000, 3389, 9012}) fixed.emplace_back(AF_INET, false, p);
  ASSERT_NE(v4.port, 0);

  std::vector<uint16_t> ports = listening_ports({});
  auto listed = [&](uint16_t p) { return std::count(ports.begin(), ports.end(), p); };
  auto in_window = [](uint16_t p) { return p >= 3000 && p <= 9999; };
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
  EXPECT_EQ(listed(v4.port), in_window(v4.port) ? 1 : 0);
  EXPECT_EQ(listed(only6.port), in_window(only6.port) ? 1 : 0);
  EXPECT_EQ(listed(3000), 1);
  EXPECT_EQ(listed(9999), 1);
  for (uint16_t p : {2999, 10000, 3389, 9012}) EXPECT_EQ(listed(p), 0) << p;
  for (uint16_t p : ports) EXPECT_TRUE(in_window(p)) << p;
}

TEST(Ports, DistributionsAndTheStandIns) {
  testkit::TempDir tmp;
  ScopedEnv path("PATH", with_fakes_first());
  ScopedEnv dir("FAKE_SS_DIR", tmp.path().string());
  ScopedEnv distros("FAKE_WSL_DISTROS", "Ubuntu");
  testkit::write_file(tmp / "local", "LISTEN 0 1 127.0.0.1:5173 x\nLISTEN 0 1 127.0.0.1:2999 x\n");
  testkit::write_file(tmp / "local.code", "1");  // its output counts all the same
  testkit::write_file(tmp / "Ubuntu", "LISTEN 0 1 [::]:8080 x\nLISTEN 0 1 *:5173 x\nLISTEN 0 1 *:5040 x\n");

  App app(tmp / "state.json", AppState{}, platform::Services{});
  {
    auto s = app.state.lock();
    for (auto [id, loc] : {std::pair{"a", Location::wsl("Ubuntu", "/home/u/a")}, {"b", Location::local("/x")},
                           {"c", Location::wsl("Debian", "/srv/c")}, {"d", Location::wsl("Ubuntu", "/home/u/d")}}) {
      Project p;
      p.id = id;
      p.location = loc;
      s->projects.push_back(p);
    }
  }
  EXPECT_EQ(project_distros(app), (std::vector<std::string>{"Debian", "Ubuntu"}));

  Env env;
  env.app = &app;
  platform::Call c{"listening_ports", "{}", {}, {}, {}};
  // Debian cannot be reached and adds nothing; Ubuntu is asked once.
  EXPECT_EQ(dispatch_call(env, c), "ok:[5173,8080]");
  EXPECT_EQ(testkit::read_file(tmp / "calls"), "local -ltnH\nUbuntu -ltnH\n");

  // No ss anywhere and no distribution that answers: nothing, no error.
  app.state.lock()->projects.clear();
  ScopedEnv bare("PATH", tmp.path().string());
  EXPECT_EQ(dispatch_call(env, c), "ok:[]");
}

TEST(Ports, PortOpen) {
  Listener v4(AF_INET, false, 0);
  Listener only6(AF_INET6, false, 0);
  Listener closed(AF_INET, false, 0);
  uint16_t closed_port = closed.port;
  closed.fd.reset();
  Env env;
  auto ask = [&](uint16_t port) {
    return dispatch_call(env, platform::Call{"port_open", R"({"port":)" + std::to_string(port) + "}", {}, {}, {}});
  };
  EXPECT_EQ(ask(v4.port), "ok:true");
  EXPECT_EQ(ask(only6.port), "ok:true");  // after the IPv4 attempt is refused
  EXPECT_EQ(ask(closed_port), "ok:false");
  EXPECT_EQ(ask(0), "ok:false");
  EXPECT_TRUE(dispatch_call(env, platform::Call{"port_open", R"({"port":65536})", {}, {}, {}}).starts_with("err:invalid args `port`"));
}

}  // namespace
}  // namespace zenta::app
