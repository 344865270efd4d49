// The folder where the disk images made from machine descriptions (and the files read
// out of raw images) are kept by the hash of what they are made from, so that a boot of
// an unchanged machine makes nothing again. $FWSIM_DISK_CACHE names it; otherwise
// $XDG_CACHE_HOME/fwsim/disks or ~/.cache/fwsim/disks. Entries are made under a temporary
// name and renamed, so runs at the same time never see half an entry; the least recently
// used ones beyond kMaxCacheEntries are removed when a new one is made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

inline constexpr std::size_t kMaxCacheEntries = 64;

std::filesystem::path DiskCacheFolder();

// SHA-256 over the parts fed to it, each with its length so that parts cannot run together.
class ContentHash {
 public:
  ContentHash();
  ~ContentHash();
  ContentHash(const ContentHash&) = delete;
  ContentHash& operator=(const ContentHash&) = delete;
  void Add(std::string_view part);
  void Add(const std::vector<std::uint8_t>& part);
  void AddNumber(std::uint64_t value);
  // Adds a host file's contents; false when it cannot be read.
  bool AddFile(const std::filesystem::path& path);
  std::string Hex();

 private:
  void Feed(const void* data, std::size_t size);
  void* context_;
};

// The cache entry for `key` with `suffix` (".img", ".files"): its path, touched when it
// exists so that it counts as recently used.
std::filesystem::path CacheEntry(const std::string& key, const std::string& suffix, bool& exists);
// A temporary path beside the entry, for making it.
std::filesystem::path CacheTemporary(const std::filesystem::path& entry);
// Renames the made entry into place and removes old entries beyond the bound.
void CommitCacheEntry(const std::filesystem::path& temporary, const std::filesystem::path& entry);

}  // namespace sim
