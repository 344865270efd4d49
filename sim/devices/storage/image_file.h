// A disk image file a medium's blocks are read from: opened read-only once, read with
// pread. The simulator never writes it (the medium's writes stay in the run's memory), so
// a cached image or a user's raw image is the same after any run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace sim {

class ImageFile {
 public:
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // The image at `path`, or null with `problem` set (not a regular file, cannot be opened).
  static std::shared_ptr<ImageFile> Open(const std::filesystem::path& path, std::string& problem);

  std::uint64_t Size() const { return size_; }
  const std::filesystem::path& Path() const { return path_; }
  // Copies `count` bytes at `offset`; bytes past the file's end read as zero.
  bool Read(std::uint64_t offset, std::uint64_t count, std::uint8_t* out) const;

 private:
  ImageFile(int fd, std::uint64_t size, std::filesystem::path path) : fd_(fd), size_(size), path_(std::move(path)) {}
  int fd_;
  std::uint64_t size_;
  std::filesystem::path path_;
};

}  // namespace sim
