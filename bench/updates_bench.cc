// Installing a 100 MB update (download, signature check, the rename over the
// AppImage) against what a person would run by hand on the same file from
// the same loopback server: curl, then minisign -V.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "apps/desktop/update/update.h"
#include "tests/kit/http_server.h"
#include "tests/kit/kit.h"
#include "tests/kit/minisign.h"

namespace zenta {
namespace {

constexpr uint64_t kSize = 100ull << 20;

struct Fixture {
  testkit::TempDir tmp;
  testkit::HttpServer server;
  testkit::SigningKey key = testkit::make_signing_key();
  std::string signature_file;
  Fixture() {
    // The package as the server sends it: a pattern repeated to the size.
    std::string pattern = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";
    std::string bytes(kSize, '\0');
    for (uint64_t i = 0; i < kSize; i++) bytes[i] = pattern[i % pattern.size()];
    signature_file = testkit::sign_file(key, bytes);
    server.route("/pkg", testkit::HttpRoute::file(pattern).repeated(kSize));
    testkit::write_file(tmp / "k.pub", key.public_file());
    testkit::write_file(tmp / "pkg.minisig", signature_file);
    testkit::write_file(tmp / "Zenta.AppImage", "old", 0755);
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

void BM_UpdateInstall(benchmark::State& state) {
  Fixture& f = fixture();
  update::UpdateOffer offer{"9.9.9", std::nullopt, f.server.base() + "/pkg", testkit::base64(f.signature_file)};
  update::UpdateSource src{"", f.key.public_text(), true};
  for (auto _ : state) {
    Status s = update::install_update(offer, src, f.tmp / "Zenta.AppImage", {});
    if (!s) state.SkipWithError(s.error().c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kSize));
}
BENCHMARK(BM_UpdateInstall)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_CurlThenMinisign(benchmark::State& state) {
  Fixture& f = fixture();
  std::string dir = f.tmp.path().string();
  std::string script = "cd '" + dir + "' && /usr/bin/curl -sf -o pkg '" + f.server.base() +
                       "/pkg' && minisign -Vq -p k.pub -m pkg -x pkg.minisig";
  for (auto _ : state) {
    if (testkit::run_sh(script) != 0) state.SkipWithError("curl or minisign failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kSize));
}
BENCHMARK(BM_CurlThenMinisign)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
}  // namespace zenta
