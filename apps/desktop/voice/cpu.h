// Whether this processor can run the speech library, which is built to use
// AVX2, FMA and F16C (see cmake/whisper.cmake): the processor must offer
// them and the operating system must save the AVX register state.
#pragma once

#include <cstdint>

namespace zenta::voice {

// The identification registers the test reads.
struct CpuRegisters {
  uint32_t leaf1_ecx = 0;  // CPUID leaf 1: FMA (bit 12), OSXSAVE (27), AVX (28), F16C (29)
  uint32_t leaf7_ebx = 0;  // CPUID leaf 7, subleaf 0: AVX2 (bit 5); 0 when the leaf is absent
  uint64_t xcr0 = 0;       // XGETBV(0): SSE (bit 1) and AVX (bit 2) state; 0 without OSXSAVE
};

// AVX2, then FMA, then F16C, then the saved AVX state: the first one missing
// answers false.
bool cpu_runs_voice(const CpuRegisters& r);

// This processor's registers.
CpuRegisters read_cpu_registers();

// cpu_runs_voice for this processor, read once per process.
bool voice_cpu_ok();

}  // namespace zenta::voice
