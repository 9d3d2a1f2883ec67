// The choice of reader and writer: file types by extension, and the dispatch
// from a file type to the codec that works on bytes in memory.
#include <algorithm>
#include <cctype>

#include "fileio/codec.h"

namespace zd {

using fileio::Fail;
using fileio::RawImage;

// Only the base name is searched, so dots in folder names are ignored. "scan.JPG" gives "jpg"; a
// name with no dot, or one ending in a dot, gives an empty string.
std::string fileio::LowerExtension(const std::string& path) {
  std::string base = fileio::BaseName(path);
  size_t dot = base.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string ext = base.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Matching is case-insensitive through LowerExtension. An extension that is empty or not in the
// table gives ioUnknown.
TIOFileType FileTypeFromExtension(const std::string& path) {
  static const struct { const char* ext; TIOFileType type; } kTypes[] = {
      {"tif", ioTIFF}, {"tiff", ioTIFF}, {"fax", ioTIFF},  {"g3n", ioTIFF},   {"g3f", ioTIFF}, {"xif", ioTIFF},
      {"gif", ioGIF},  {"jpg", ioJPEG},  {"jpeg", ioJPEG}, {"jpe", ioJPEG},   {"jif", ioJPEG}, {"pcx", ioPCX},
      {"bmp", ioBMP},  {"dib", ioBMP},   {"rle", ioBMP},   {"png", ioPNG},    {"tga", ioTGA},  {"targa", ioTGA},
      {"vda", ioTGA},  {"icb", ioTGA},   {"vst", ioTGA},   {"pix", ioTGA}};
  std::string ext = fileio::LowerExtension(path);
  for (const auto& t : kTypes)
    if (ext == t.ext) return t.type;
  return ioUnknown;
}

namespace fileio {

// Only the TIFF reader takes rawFax. For any other type, Fail throws, so no picture is returned.
RawImage DecodeMemory(TIOFileType type, const uint8_t* data, size_t size, const std::string& path, bool rawFax) {
  switch (type) {
    case ioBMP: return DecodeBMP(data, size, path);
    case ioPCX: return DecodePCX(data, size, path);
    case ioTGA: return DecodeTGA(data, size, path);
    case ioPNG: return DecodePNG(data, size, path);
    case ioJPEG: return DecodeJPEG(data, size, path);
    case ioGIF: return DecodeGIF(data, size, path);
    case ioTIFF: return DecodeTIFF(data, size, path, rawFax);
    default: Fail(path, "unknown file type");
  }
}

// Writers are picked the same way as readers; an unsupported type throws through Fail instead of
// returning bytes.
EncodedBytes EncodeMemory(TIOFileType type, const RawImage& img, const TIOParams& p, const std::string& path) {
  switch (type) {
    case ioBMP: return EncodeBMP(img, p, path);
    case ioPCX: return EncodePCX(img, p, path);
    case ioTGA: return EncodeTGA(img, p, path);
    case ioPNG: return EncodePNG(img, p, path);
    case ioJPEG: return EncodeJPEG(img, p, path);
    case ioGIF: return EncodeGIF(img, p, path);
    case ioTIFF: return EncodeTIFF(img, p, path);
    default: Fail(path, "unknown file type");
  }
}

}  // namespace fileio

// These three extensions also map to TIFF in the table above. The loader passes this result to the
// TIFF reader as rawFax.
bool fileio::IsFaxExtension(const std::string& path) {
  std::string ext = fileio::LowerExtension(path);
  return ext == "fax" || ext == "g3n" || ext == "g3f";
}

}  // namespace zd
