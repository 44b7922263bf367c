/*
 * Holds both ends of the pipe between the program and its transcriber child.
 * voice_transcribe_blocking starts the child, writes the samples, closes the pipe and collects the
 * output; transcriber_main reads them, runs transcribe_samples with the whisper model and reports
 * through its exit code. The argument order and the raw float format must stay the same on both
 * sides.
 */
#include "apps/desktop/voice/transcriber.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "zenta-core/exec/process.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"

namespace zenta::voice {

Result<std::string> voice_transcribe_blocking(const std::filesystem::path& program, const TranscribeJob& job) {
  std::string model = job.model.string();
  // An argument ends at its first NUL byte, so the child would otherwise receive a shortened path.
  if (!valid_utf8(model) || model.find('\0') != std::string::npos)
    return fail("the model path is not valid UTF-8");
  zenta::Command cmd;
  cmd.program = program.string();
  // These become argv[1] to argv[3] in the child. An empty hint is passed too, since the child
  // insists on argc being 4.
  cmd.arg(std::string(kTranscriberFlag)).arg(model).arg(job.hint);
  cmd.set_env("GGML_NO_BACKTRACE", "1");
  cmd.in = Stdio::pipe;
  auto child = spawn(cmd);
  if (!child) return std::move(child).take_error();
  // A child that died early makes this write fail; how it ended says why.
  (void)write_all(child->in.get(), std::string_view(reinterpret_cast<const char*>(job.samples.data()),
                                                     job.samples.size() * sizeof(float)));
  // Closing the pipe is the child's end of input. Without it, a child that got less than its limit
  // would keep waiting in read while the parent waits for its output.
  child->in.reset();
  auto out = collect_output(*child);
  if (!out) return std::move(out).take_error();
  const ProcessOutput& p = **out;
  if (!p.status.success())
    return fail(fmt::format("the transcriber ended with {}: {}", p.status.text(), cut_text(trim(p.err), 600)));
  if (!valid_utf8(p.out)) return fail("the transcriber wrote invalid UTF-8");
  return p.out;
}

int transcriber_main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: zenta --voice-transcriber <model> <language hint> < samples\n", stderr);
    return 2;
  }
  // The parent never sends more than the longest recording.
  std::string body;
  const size_t limit = kMaxSamples * sizeof(float);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    // An interrupted read is retried; any other error ends the input like end of file, and the
    // samples received so far are used.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // The limit is 4,800,000 * 4 = 19,200,000 bytes. The loop stops on reaching it, so the
    // subtraction cannot wrap below zero.
    body.append(buf, static_cast<size_t>(std::min<size_t>(static_cast<size_t>(n), limit - body.size())));
    if (body.size() >= limit) break;
  }
  std::vector<float> samples = read_samples(body);
  body = {};
  Result<std::string> text = transcribe_samples(open_whisper, argv[2], samples, argv[3]);
  if (!text) {
    std::fprintf(stderr, "%s\n", text.error().c_str());
    return 1;
  }
  // A failed write must give a non-zero code, or the parent would take cut-off text for the full
  // result.
  return write_all(1, *text) ? 0 : 1;
}

}  // namespace zenta::voice
