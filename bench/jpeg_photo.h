// Reads a JPEG photo straight into an ie24RGB bitmap with libjpeg, for the
// filter benchmarks, which must not depend on the file component.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "model/iebitmap.h"

namespace zd::bench {

// False when the file cannot be opened; libjpeg's own error handler ends the
// program on a corrupt file, which is acceptable for the shipped test photos.
inline bool ReadJpegPhoto(const std::string& path, TIEBitmap& out) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file.get());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const int width = static_cast<int>(info.output_width), height = static_cast<int>(info.output_height);
  out.Allocate(width, height, ie24RGB);
  std::vector<uint8_t> line(static_cast<size_t>(width) * 3);
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    JSAMPROW rows[1] = {line.data()};
    jpeg_read_scanlines(&info, rows, 1);
    uint8_t* dst = out.Scanline(y);
    for (int x = 0; x < width; ++x) {  // RGB to the blue, green, red of ie24RGB
      dst[3 * x] = line[3 * x + 2];
      dst[3 * x + 1] = line[3 * x + 1];
      dst[3 * x + 2] = line[3 * x];
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace zd::bench
