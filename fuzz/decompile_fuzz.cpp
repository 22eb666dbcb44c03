// Fuzzes the decompiler: any bytes as a compiled image decompile or are refused with an
// offset, never crash; what decompiles goes through the compile check, and a source that
// passes it compiles to the input's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/lib/decompile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tsu::ByteSpan image(data, size);
  for (uint8_t mode = 0; mode < 2; ++mode) {
    tsu::CompileOptions options;
    options.text_wait_mode = mode;
    std::string error;
    auto source = tsu::tool::DecompileImage(image, options, &error);
    if (!source) {
      if (!error.starts_with("offset ")) std::abort();  // every refusal names where
      continue;
    }
    tsu::tool::CompiledScriptInput input{"F", "F", image};
    tsu::tool::DecompileOutcome out = tsu::tool::DecompileScripts({&input, 1}, options);
    if (out.scripts.size() + out.errors.size() != 1) std::abort();
  }
  return 0;
}
