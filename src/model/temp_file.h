// TIEFileBuffer: the temporary file behind the file location. The file is made
// exclusively under a fresh random name and removed from its folder at once, so
// nobody else can open it and it vanishes when its handle closes, also after a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zd {

class TIEFileBuffer {
 public:
  TIEFileBuffer() = default;
  TIEFileBuffer(const TIEFileBuffer&) = delete;
  TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;
  ~TIEFileBuffer() { Close(); }

  // Creates "<folder>/<descriptor>-XXXXXXXX.tmp" of `size` bytes (zeros). The
  // folder is `folder` when given, else $TMPDIR, else /tmp. False on failure.
  bool Create(const char* folder, const char* descriptor, int64_t size);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int64_t Size() const { return size_; }
  // The name the file had before it was removed from its folder.
  const std::string& Name() const { return name_; }

  // Whole transfers; a short read fills the rest with zeros and returns false.
  bool Read(int64_t offset, void* buffer, size_t count);
  bool Write(int64_t offset, const void* buffer, size_t count);
  // Copies the first `count` bytes of `source` to the start of this file.
  bool CopyFrom(TIEFileBuffer& source, int64_t count);

 private:
  int fd_ = -1;
  int64_t size_ = 0;
  std::string name_;
};

// The folder for temporary files: the override when set, else $TMPDIR, else /tmp.
std::string TempFolder(const char* overrideFolder);

}  // namespace zd
