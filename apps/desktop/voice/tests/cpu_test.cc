/*
 * Feeds cpu_runs_voice made-up register values, so the result does not depend on the processor
 * that runs the test. The rows start from a set that passes and take needed bits away; the last
 * adds unrelated bits, which must not matter.
 */
#include "apps/desktop/voice/cpu.h"

#include <gtest/gtest.h>

namespace zenta::voice {
namespace {

TEST(VoiceCpu, EveryFeatureAndTheSavedStateAreNeeded) {
  constexpr uint32_t fma = 1u << 12, osxsave = 1u << 27, avx = 1u << 28, f16c = 1u << 29, avx2 = 1u << 5;
  constexpr uint32_t all1 = fma | osxsave | avx | f16c;
  struct Case {
    const char* name;
    CpuRegisters regs;
    bool ok;
  };
  // In XCR0, 0x3 lacks bit 2 (AVX state) and 0x5 lacks bit 1 (SSE state).
  const Case cases[] = {
      {"everything", {all1, avx2, 0x7}, true},
      {"no AVX2", {all1, 0, 0x7}, false},
      {"no FMA", {all1 & ~fma, avx2, 0x7}, false},
      {"no F16C", {all1 & ~f16c, avx2, 0x7}, false},
      {"system does not enable XSAVE", {all1 & ~osxsave, avx2, 0x7}, false},
      {"system saves SSE state only", {all1, avx2, 0x3}, false},
      {"system saves AVX state only", {all1, avx2, 0x5}, false},
      {"AVX itself missing", {all1 & ~avx, avx2, 0x7}, false},
      {"other bits set as well", {all1 | 0xFFF, avx2 | 0x100, 0xE7}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(cpu_runs_voice(c.regs), c.ok) << c.name;
}

}  // namespace
}  // namespace zenta::voice
