// The temporary-file store of the file location: exclusive creation under a
// random "IMG-XXXXXXXX.tmp" name, immediate removal from the folder, and
// positioned reads and writes of whole rows.
#include "model/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace zd {

std::string TempFolder(const char* overrideFolder) {
  if (overrideFolder && *overrideFolder) return overrideFolder;
  const char* env = std::getenv("TMPDIR");
  if (env && *env) return env;
  return "/tmp";
}

bool TIEFileBuffer::Create(const char* folder, const char* descriptor, int64_t size) {
  Close();
  if (size < 0) return false;
  std::string dir = TempFolder(folder);
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<uint32_t> draw(0, 0x7FFFFFFE);  // below 2^31 - 1
  for (int attempt = 0; attempt < 100; ++attempt) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08X", draw(rng));
    std::string name = dir + "/" + descriptor + "-" + digits + ".tmp";
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // draw another name
      return false;
    }
    ::unlink(name.c_str());  // the file now lives only as long as its handle
    bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (ok && size > 0) {
      // Reserve the blocks now, so that a full disk fails here and not on a row write.
      const int r = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
      ok = r == 0 || r == EINVAL || r == EOPNOTSUPP;
    }
    if (!ok) {
      ::close(fd);
      return false;
    }
    fd_ = fd;
    size_ = size;
    name_ = std::move(name);
    return true;
  }
  return false;
}

void TIEFileBuffer::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool TIEFileBuffer::Read(int64_t offset, void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (fd_ >= 0 && done < count) {
    const ssize_t n = ::pread(fd_, p + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done < count) std::memset(p + done, 0, count - done);
  return done == count;
}

bool TIEFileBuffer::Write(int64_t offset, const void* buffer, size_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (fd_ >= 0 && done < count) {
    const ssize_t n = ::pwrite(fd_, p + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return done == count;
}

bool TIEFileBuffer::CopyFrom(TIEFileBuffer& source, int64_t count) {
  constexpr size_t kChunk = 1 << 20;
  std::vector<uint8_t> chunk(kChunk);
  bool ok = true;
  for (int64_t at = 0; at < count; at += kChunk) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(kChunk, count - at));
    ok = source.Read(at, chunk.data(), n) && ok;
    ok = Write(at, chunk.data(), n) && ok;
  }
  return ok;
}

}  // namespace zd
