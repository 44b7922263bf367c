// The speech library runs in a child process: our own executable started
// with kTranscriberFlag. A damaged model file can make the library abort (a
// failed assertion) or throw; in a child that costs one VOICE_FAILED, not
// the program with every agent's terminal.
//
// The parent passes the model path and the language hint as arguments and
// the samples as raw floats on standard input; the child writes the cleaned
// text to standard output and exits 0, or exits non-zero with a reason on
// standard error. GGML_NO_BACKTRACE keeps an aborting library from starting
// a debugger to print its stack.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "apps/desktop/voice/transcribe.h"
#include "zenta-core/util/result.h"

namespace zenta::voice {

// argv[1] of the transcriber mode; main() checks it before anything else.
inline constexpr std::string_view kTranscriberFlag = "--voice-transcriber";

// The job in a child of `program`; blocks until it ends. The model path must
// be valid UTF-8 without NUL bytes. The failure text (how the child ended and
// what it said) is for logs only.
Result<std::string> voice_transcribe_blocking(const std::filesystem::path& program, const TranscribeJob& job);

// The child's side: `zenta --voice-transcriber <model path> <hint>` with the
// samples on standard input. Returns the exit code.
int transcriber_main(int argc, char** argv);

}  // namespace zenta::voice
