// Fuzzes the decompiler: any bytes as a compiled image decompile or are refused with an
// offset, never crash; what decompiles goes through the compile check, and a source that
// passes it compiles to the input's bytes; the same read as a Unicode title's image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/utf8.h"
#include "tools/lib/decompile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tsu::ByteSpan image(data, size);
  for (uint8_t mode = 0; mode < 4; ++mode) {
    tsu::CompileOptions options;
    options.text_wait_mode = mode % 2;
    options.utf8_text = mode >= 2;  // a Unicode title's image: its text read as UTF-8
    std::string error;
    auto source = tsu::tool::DecompileImage(image, options, &error);
    if (!source) {
      if (!error.starts_with("offset ")) std::abort();  // every refusal names where
      continue;
    }
    tsu::tool::CompiledScriptInput input{"F", "F", image};
    tsu::tool::DecompileOutcome out = tsu::tool::DecompileScripts({&input, 1}, options);
    if (out.scripts.size() + out.errors.size() != 1) std::abort();
    // A Unicode title's source is written as it is only when it is UTF-8.
    if (options.utf8_text && !out.scripts.empty()) {
      const tsu::ScopedUtf8Text encoding(true);
      if (auto utf8 = tsu::tool::SjisToUtf8Exact(out.scripts.front().source);
          utf8 && *utf8 != out.scripts.front().source)
        std::abort();
    }
  }
  return 0;
}
