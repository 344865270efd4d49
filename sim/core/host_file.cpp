/*
 * Reads host files under a size bound, shortens text for messages and tests whether a path lies in
 * a folder. ReadHostFile opens the path first and examines the open descriptor, so the type and
 * size it checks belong to the very file it reads. Failed file calls come back as text in the
 * result, not as exceptions.
 */
#include "sim/core/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

HostFileRead ReadHostFile(const std::filesystem::path& path, std::uint64_t max_bytes) {
  HostFileRead result;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    result.problem = errno == ENOENT ? "no such file" : std::string("cannot be read: ") + std::strerror(errno);
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result.problem = std::string("cannot be read: ") + std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    result.problem = "is a folder, not a file";
  } else if (!S_ISREG(info.st_mode)) {
    result.problem = "is not a regular file";
  } else if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    result.problem = "larger than " + std::to_string(max_bytes) + " bytes";
  } else {
    // The file may grow while it is read: stop one byte past the limit.
    result.bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    for (;;) {
      // A full buffer grows by one byte to probe for the end. A 10-byte file fills 10 bytes, the
      // buffer becomes 11, the next read returns 0, and the resize after the loop brings it back
      // to 10.
      if (done == result.bytes.size()) {
        if (result.bytes.size() > max_bytes) break;
        result.bytes.resize(result.bytes.size() + 1);
      }
      ssize_t got = ::read(fd, result.bytes.data() + done, result.bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        result.problem = std::string("cannot be read: ") + std::strerror(errno);
        break;
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    result.bytes.resize(done);
    if (result.problem.empty() && done > max_bytes)
      result.problem = "larger than " + std::to_string(max_bytes) + " bytes";
  }
  ::close(fd);
  // Bytes read before a failure are dropped, so a result with a problem carries no partial data.
  if (!result.problem.empty()) result.bytes.clear();
  return result;
}

std::string Shortened(const std::string& text, std::size_t max_chars) {
  if (text.size() <= max_chars) return text;
  // The limit covers only the kept text; the suffix comes on top. If byte 4 is the second byte of
  // a two-byte character, a limit of 4 keeps 3 bytes.
  std::size_t cut = max_chars;
  // Never cut a UTF-8 sequence in two.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

bool PathIsInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path root = std::filesystem::weakly_canonical(folder, error);
  if (error) return false;
  std::filesystem::path full = std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  // The comparison goes by path component: against /a, /a/b gives "b" and is inside, /ab gives
  // "../ab" and is not. The folder itself gives "." and counts as inside.
  std::filesystem::path relative = full.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace sim
