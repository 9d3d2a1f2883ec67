// The brightness curves of AutoImageEnhance3, shared with the tests.
#pragma once

#include <cstdint>

namespace zd {

// L1: 255 * (i / 255)^(1 / 2.2), with L1[0] = 1 so that it can divide;
// L2: 255 * (i / 255)^(1 / gamma). Both rounded half to even and limited to 0..255.
void MakeEnhanceCurves(double gamma, uint8_t L1[256], uint8_t L2[256]);

}  // namespace zd
