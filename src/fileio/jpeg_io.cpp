// JPEG through libjpeg(-turbo). Reads baseline, extended and progressive files
// (arithmetic coding where the library has it), greyscale, YCbCr and CMYK/YCCK;
// Adobe files store CMYK inverted, which the APP14 marker announces. The EXIF
// orientation tag is read for the file component, which turns the picture
// upright. Errors leave the library by longjmp from our error_exit; warnings are
// quiet except a premature end of the data, which means the picture is
// incomplete and fails the load. A progress monitor stops files with an absurd
// number of scans, a classic way of making a progressive decoder spin. Huffman
// coding spends at least one bit on every block of 8 x 8 samples of a component
// (its DC code), so a declared size whose blocks the remaining bytes cannot hold
// is refused before pixel memory is taken; arithmetic coding can go below a bit
// a block, and there only the picture limit holds.
//
// Writing: JPEG_Quality (1..100, default 90) sets the quantisation; colour is
// stored as YCbCr, with full-resolution chroma (4:4:4) from quality 90 up and
// 4:2:0 below, so that the default keeps thin coloured edges (comic outlines)
// clean; bilevel pictures are stored as 8-bit greyscale, and the resolution
// goes into the JFIF header in dots per inch. JPEG has no alpha. No EXIF is
// written, so a saved picture never asks a viewer to turn it.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "fileio/codec.h"

namespace zd::fileio {

namespace {

constexpr int kMaxScans = 500;

struct JpegErr {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 1];
  bool truncated;
};

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<JpegErr*>(cinfo->err);
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) err->truncated = true;
}

void OutputMessage(j_common_ptr) {}

void Progress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
      auto* err = reinterpret_cast<JpegErr*>(cinfo->err);
      std::snprintf(err->message, sizeof err->message, "too many scans");
      longjmp(err->jump, 1);
    }
  }
}

// Our error handling on a libjpeg object: errors longjmp back, warnings are counted.
jpeg_error_mgr* InitErrors(JpegErr& err) {
  jpeg_error_mgr* mgr = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
  err.truncated = false;
  err.message[0] = 0;
  return mgr;
}

// The orientation tag (1 to 8) of an APP1 segment holding EXIF data, or 0: the
// segment is "Exif" and two zero bytes, then a little TIFF whose first
// directory may hold tag 0x0112 as one SHORT.
int ExifOrientation(const uint8_t* p, size_t n) {
  if (n < 6 + 8 || std::memcmp(p, "Exif\0\0", 6) != 0) return 0;
  const uint8_t* t = p + 6;
  size_t size = n - 6;
  bool little = t[0] == 'I' && t[1] == 'I';
  if (!little && !(t[0] == 'M' && t[1] == 'M')) return 0;
  auto u16 = [&](size_t at) { return little ? t[at] | (t[at + 1] << 8) : (t[at] << 8) | t[at + 1]; };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(little ? at + 2 : at)) << 16 | u16(little ? at : at + 2); };
  if (u16(2) != 42) return 0;
  uint32_t ifd = u32(4);
  if (ifd < 8 || ifd > size - 2) return 0;
  size_t entries = u16(ifd);
  for (size_t i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= size; ++i) {
    size_t e = ifd + 2 + 12 * i;
    if (u16(e) == 0x0112 && u16(e + 2) == 3 && u32(e + 4) == 1) {
      int o = u16(e + 8);
      return o >= 1 && o <= 8 ? o : 0;
    }
  }
  return 0;
}

enum class ReadResult { ok, error, sizeError };

ReadResult ReadJpeg(const uint8_t* data, size_t size, RawImage& img, const std::string& path,
                    std::vector<uint8_t>& row, JpegErr& err, std::string& sizeMessage) {
  jpeg_decompress_struct cinfo;
  jpeg_progress_mgr progress;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = InitErrors(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return ReadResult::error;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = Progress;
  cinfo.progress = &progress;
  cinfo.mem->max_memory_to_use = 1L << 30;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m && img.orientation == 1; m = m->next)
    if (int o = ExifOrientation(m->data, m->data_length)) img.orientation = o;
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  bool inverted = cmyk && cinfo.saw_Adobe_marker;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  if (cinfo.density_unit == 1 && cinfo.X_density > 0) {
    img.dpiX = cinfo.X_density;
    img.dpiY = cinfo.Y_density > 0 ? cinfo.Y_density : cinfo.X_density;
  } else if (cinfo.density_unit == 2 && cinfo.X_density > 0) {
    img.dpiX = static_cast<int>(cinfo.X_density * 2.54 + 0.5);
    img.dpiY = static_cast<int>((cinfo.Y_density > 0 ? cinfo.Y_density : cinfo.X_density) * 2.54 + 0.5);
  }
  try {
    CheckPictureSize(path, cinfo.image_width, cinfo.image_height);
    if (!cinfo.arith_code) {
      uint64_t blocks = 0;
      for (int c = 0; c < cinfo.num_components; ++c)
        blocks = std::max<uint64_t>(blocks, uint64_t{cinfo.comp_info[c].width_in_blocks} *
                                                cinfo.comp_info[c].height_in_blocks);
      RequireData(path, cinfo.image_width, cinfo.image_height, uint64_t{cinfo.src->bytes_in_buffer} * 8, blocks);
    }
    // A CMYK row is converted from a buffer of its own.
    AllocateImage(img, path, cinfo.image_width, cinfo.image_height, false, false, cmyk ? uint64_t{cinfo.image_width} * 4 : 0);
  } catch (const EIEFileError& e) {
    sizeMessage = e.Reason();
    jpeg_destroy_decompress(&cinfo);
    return ReadResult::sizeError;
  }
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != static_cast<JDIMENSION>(img.width) || cinfo.output_height != static_cast<JDIMENSION>(img.height))
    ERREXIT(&cinfo, JERR_IMAGE_TOO_BIG);
  if (cmyk) row.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    int y = static_cast<int>(cinfo.output_scanline);
    uint8_t* dst = img.Row(y);
    JSAMPROW rows[1] = {cmyk ? row.data() : dst};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    if (err.truncated) break;
    if (cmyk) {
      for (int x = 0; x < img.width; ++x) {
        int c = row[4 * x], m = row[4 * x + 1], ye = row[4 * x + 2], k = row[4 * x + 3];
        if (!inverted) { c = 255 - c; m = 255 - m; ye = 255 - ye; k = 255 - k; }
        dst[3 * x + 2] = static_cast<uint8_t>((c * k + 127) / 255);
        dst[3 * x + 1] = static_cast<uint8_t>((m * k + 127) / 255);
        dst[3 * x] = static_cast<uint8_t>((ye * k + 127) / 255);
      }
    }
  }
  if (err.truncated || cinfo.output_scanline < cinfo.output_height) {
    std::snprintf(err.message, sizeof err.message, "file is truncated");
    jpeg_destroy_decompress(&cinfo);
    return ReadResult::error;
  }
  jpeg_finish_decompress(&cinfo);
  bool truncated = err.truncated;
  jpeg_destroy_decompress(&cinfo);
  if (truncated) {
    std::snprintf(err.message, sizeof err.message, "file is truncated");
    return ReadResult::error;
  }
  return ReadResult::ok;
}

bool WriteJpeg(const RawImage& img, const TIOParams& p, unsigned char** out, unsigned long* outSize,
               std::vector<uint8_t>& row, JpegErr& err) {
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = InitErrors(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(img.width);
  cinfo.image_height = static_cast<JDIMENSION>(img.height);
  cinfo.input_components = img.bilevel ? 1 : 3;
  cinfo.in_color_space = img.bilevel ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  int quality = std::clamp(p.JPEG_Quality, 1, 100);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (quality >= 90 && !img.bilevel) {  // full-resolution chroma at high quality
    for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  }
  cinfo.density_unit = 1;
  cinfo.X_density = static_cast<UINT16>(std::clamp(p.DpiX, 1, 65535));
  cinfo.Y_density = static_cast<UINT16>(std::clamp(p.DpiY, 1, 65535));
  jpeg_start_compress(&cinfo, TRUE);
  row.resize(static_cast<size_t>(img.width));
  while (cinfo.next_scanline < cinfo.image_height) {
    int y = static_cast<int>(cinfo.next_scanline);
    JSAMPROW rows[1];
    if (img.bilevel) {
      const uint8_t* src = img.Row(y);
      for (int x = 0; x < img.width; ++x) row[x] = GetBit(src, x) ? 255 : 0;
      rows[0] = row.data();
    } else {
      rows[0] = const_cast<uint8_t*>(img.Row(y));
    }
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

RawImage DecodeJPEG(const uint8_t* data, size_t size, const std::string& path) {
  if (size < 3 || data[0] != 0xFF || data[1] != 0xD8) Fail(path, "not a JPEG file");
  RawImage img;
  std::vector<uint8_t> row;
  JpegErr err;
  std::string sizeMessage;
  switch (ReadJpeg(data, size, img, path, row, err, sizeMessage)) {
    case ReadResult::ok: return img;
    case ReadResult::sizeError: Fail(path, sizeMessage);
    default: break;
  }
  std::string why = err.message[0] ? err.message : "unreadable JPEG data";
  if (why == "file is truncated") Fail(path, why);
  Fail(path, "damaged or unsupported JPEG file (" + why + ")");
}

EncodedBytes EncodeJPEG(const RawImage& img, const TIOParams& p, const std::string& path) {
  if (img.width > 65500 || img.height > 65500) Fail(path, "image too large for a JPEG file");
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> row;
  JpegErr err;
  err.message[0] = 0;
  bool ok = WriteJpeg(img, p, &buf, &size, row, err);
  EncodedBytes out;
  if (ok && buf) out.assign(buf, buf + size);
  std::free(buf);
  if (!ok) Fail(path, std::string("cannot write JPEG (") + err.message + ")");
  return out;
}

}  // namespace zd::fileio
