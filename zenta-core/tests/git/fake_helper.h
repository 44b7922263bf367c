// The stand-in git helper of tests/fakes serving a distribution of the
// test's own, with short restart pauses. It echoes each request as
// "<verb>|<args>" (see the script for its special folders) and logs what it
// was asked to `log`.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "tests/kit/kit.h"
#include "zenta-core/helper/client.h"

namespace zenta::gittest {

inline std::shared_ptr<GitHelper> fake_helper(const std::string& log, const std::string& mode = "") {
  using namespace std::chrono_literals;
  HelperLimits l;
  l.pause[0] = 10ms, l.pause[1] = 20ms, l.pause[2] = 30ms;
  return std::make_shared<GitHelper>(
      [=]() -> Result<Command> {
        Command c;
        c.program = (testkit::fakes_dir() / "zenta-git-helper").string();
        c.set_env("FAKE_HELPER_LOG", log);
        c.set_env("FAKE_HELPER_MODE", mode);
        return c;
      },
      l);
}

// A registry of the test's own, in use for the git calls while it lives.
struct TestHelpers {
  HelperRegistry registry;
  HelperRegistryInUse in_use{registry};

  void use_fake(const std::string& distro, const std::string& log, const std::string& mode = "") {
    registry.put(distro, fake_helper(log, mode));
  }
};

}  // namespace zenta::gittest
