/*
 * Opens a regular file read-only and serves byte ranges of it, padded with zeros past the size
 * recorded at opening.
 */
#include "sim/devices/storage/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

ImageFile::~ImageFile() { close(fd_); }

std::shared_ptr<ImageFile> ImageFile::Open(const std::filesystem::path& path, std::string& problem) {
  // O_NONBLOCK: a FIFO named as an image must not block the open; it is refused below.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    problem = std::string("cannot be opened: ") + std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  // Checks the open descriptor, not the path, so the file tested is the file read later.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    problem = "is not a regular file";
    return nullptr;
  }
  return std::shared_ptr<ImageFile>(new ImageFile(fd, static_cast<std::uint64_t>(info.st_size), path));
}

bool ImageFile::Read(std::uint64_t offset, std::uint64_t count, std::uint8_t* out) const {
  std::memset(out, 0, count);
  if (offset >= size_) return true;
  // With a size of 1000, a read of 512 at 900 wants 100 bytes; the other 412 stay zero.
  std::uint64_t wanted = std::min(count, size_ - offset);
  std::uint64_t done = 0;
  while (done < wanted) {
    ssize_t got = pread(fd_, out + done, wanted - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // Reaching the end before `wanted` bytes means the file has shrunk since it was opened, which
    // counts as a failure.
    if (got <= 0) return false;
    done += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace sim
