// The development servers of the tasks: which TCP ports listen on this
// machine and inside the projects' WSL distributions (listening_ports), and
// whether one local port takes a connection now (port_open). Both run on the
// blocking pool and hold no lock of App while they work.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/app/app.h"

namespace zenta::app {

// The ports the preview offers: 3000 to 9999, less these, which other
// programs are known to hold (remote desktop, the Windows and game services
// a WSL host shows, a scanner's web console).
inline constexpr uint16_t kPreviewFirst = 3000, kPreviewLast = 9999;
inline constexpr uint16_t kExcludedPorts[] = {3389, 5040, 5357, 5939, 6463, 7680, 8834, 9012};

// The distinct WSL distributions of the projects, sorted by bytes. Holds the
// state lock only while it copies the names.
std::vector<std::string> project_distros(App& app);

// Adds every port of the local-address column of `ss -ltnH` output to `ports`;
// lines that do not parse are skipped.
void parse_ss_ports(std::string_view text, std::set<uint16_t>& ports);

// `ss -ltnH` here (found on PATH; skipped when it cannot start, its output
// read whatever its exit status), then inside each distribution in order
// (skipped when it fails); the ports in the preview window, ascending.
std::vector<uint16_t> listening_ports(const std::vector<std::string>& distros);

// True when 127.0.0.1, or else ::1, accepts a TCP connection on `port`
// within 400 ms each; the connection is closed at once.
bool port_open(uint16_t port);

}  // namespace zenta::app
