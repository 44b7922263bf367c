// Model files the tests write: a whisper.cpp header, mel filters and a
// vocabulary, but no tensors. The library loads such a file as an empty
// model and runs the whole call sequence on it, returning no segments, so
// the binding and the child process are tested without a real model.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace zenta::voice {

struct ModelShape {
  int32_t state = 64;      // audio and text state width
  int32_t heads = 1;
  int32_t layers = 1;      // audio and text layers
  int32_t text_ctx = 32;   // a short text context keeps decoding quick
  int32_t ftype = 1;       // 1: 16-bit floats, 0: 32-bit (which the library cannot run), 9: Q5_1
  bool with_space = true;  // the token " ", which decoding looks up
};

inline std::string empty_whisper_model(const ModelShape& s = {}) {
  std::string out;
  auto i32 = [&](int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  i32(0x67676d6c);  // "ggml"
  // Vocabulary size 51865 makes it multilingual, so languages are detected.
  for (int32_t v : {51865, 1500, s.state, s.heads, s.layers, s.text_ctx, s.state, s.heads, s.layers, 80, s.ftype})
    i32(v);
  i32(80);  // mel filters: 80 x 201 floats
  i32(201);
  out.append(80 * 201 * 4, '\0');
  // The text tokens; the library adds the special ones after them.
  i32(50257);
  for (int32_t id = 0; id < 50257; id++) {
    std::string word = id == 220 && s.with_space ? " " : "t" + std::to_string(id);
    i32(static_cast<int32_t>(word.size()));
    out += word;
  }
  return out;
}

}  // namespace zenta::voice
