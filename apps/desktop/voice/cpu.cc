#include "apps/desktop/voice/cpu.h"

#include <cpuid.h>

namespace zenta::voice {

namespace {

constexpr uint32_t kFma = 1u << 12, kOsxsave = 1u << 27, kAvx = 1u << 28, kF16c = 1u << 29;
constexpr uint32_t kAvx2 = 1u << 5;
constexpr uint64_t kXmmYmmState = 0x6;

}  // namespace

bool cpu_runs_voice(const CpuRegisters& r) {
  if (!(r.leaf7_ebx & kAvx2)) return false;
  if (!(r.leaf1_ecx & kFma)) return false;
  if (!(r.leaf1_ecx & kF16c)) return false;
  // AVX instructions fault unless the system saves the YMM registers on a
  // context switch, which it says through OSXSAVE and XCR0.
  if ((r.leaf1_ecx & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return false;
  return (r.xcr0 & kXmmYmmState) == kXmmYmmState;
}

CpuRegisters read_cpu_registers() {
  CpuRegisters r;
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d)) r.leaf1_ecx = c;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) r.leaf7_ebx = b;
  // XGETBV itself faults when the system did not enable it.
  if (r.leaf1_ecx & kOsxsave) {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    r.xcr0 = (uint64_t(hi) << 32) | lo;
  }
  return r;
}

bool voice_cpu_ok() {
  static const bool ok = cpu_runs_voice(read_cpu_registers());
  return ok;
}

}  // namespace zenta::voice
