// libFuzzer target: the TGA reader on arbitrary bytes. A refusal (EIEFileError)
// is a normal outcome; crashes, hangs, leaks and oversized allocations are not.
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return zd::fuzz::Initialize(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zd::fuzz::Decode(zd::ioTGA, data, size, "fuzz.tga", false);
}
