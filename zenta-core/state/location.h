// Where a folder lives. Every file and process operation goes through one.
#pragma once

#include <cstdint>
#include <string>

namespace zenta {

enum class LocationKind : uint8_t { windows, wsl, local };

struct Location {
  LocationKind kind = LocationKind::local;
  std::string distro;  // the WSL distribution; empty for the other kinds
  std::string path;    // a Windows path, a Linux path inside the distribution, or a native path

  static Location local(std::string path) { return {LocationKind::local, {}, std::move(path)}; }
  static Location wsl(std::string distro, std::string path) {
    return {LocationKind::wsl, std::move(distro), std::move(path)};
  }
  static Location windows(std::string path) { return {LocationKind::windows, {}, std::move(path)}; }

  bool operator==(const Location&) const = default;
};

inline const char* location_kind_name(LocationKind k) {
  switch (k) {
    case LocationKind::windows: return "windows";
    case LocationKind::wsl: return "wsl";
    case LocationKind::local: return "local";
  }
  return "local";
}

}  // namespace zenta
