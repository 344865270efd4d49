/*
 * Keeps finished files in a folder under names derived from a SHA-256 of their inputs. A caller
 * feeds a ContentHash, takes its Hex() as key and asks CacheEntry whether that entry exists. If
 * not, it builds under the name from CacheTemporary and hands the result to CommitCacheEntry,
 * which renames it into place and trims the folder. Modification times serve as the record of last
 * use: a hit renews them, and trimming drops the oldest.
 */
#include "sim/devices/storage/disk_image_cache.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace sim {
namespace {

namespace fs = std::filesystem;

// An empty variable counts as unset, so DiskCacheFolder moves on to its next choice.
fs::path FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0' ? fs::path() : fs::path(value);
}

void RemoveOldEntries(const fs::path& folder) {
  std::error_code error;
  std::vector<std::pair<fs::file_time_type, fs::path>> entries;
  auto now = fs::file_time_type::clock::now();
  for (const auto& item : fs::directory_iterator(folder, error)) {
    fs::file_time_type written = fs::last_write_time(item.path(), error);
    if (item.path().filename().string().rfind(".tmp-", 0) == 0) {
      // Left by a run that stopped while making it.
      if (now - written > std::chrono::hours(1)) fs::remove_all(item.path(), error);
      continue;
    }
    entries.emplace_back(written, item.path());
  }
  if (entries.size() <= kMaxCacheEntries) return;
  // Newest first, so the tail is what goes: of 66 entries, those at index 64 and 65 are removed.
  // remove_all is used because an entry may be a folder.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = kMaxCacheEntries; i < entries.size(); ++i) fs::remove_all(entries[i].second, error);
}

}  // namespace

fs::path DiskCacheFolder() {
  if (fs::path set = FromEnvironment("FWSIM_DISK_CACHE"); !set.empty()) return set;
  if (fs::path xdg = FromEnvironment("XDG_CACHE_HOME"); !xdg.empty()) return xdg / "fwsim" / "disks";
  if (fs::path home = FromEnvironment("HOME"); !home.empty()) return home / ".cache" / "fwsim" / "disks";
  // The last resort is a shared temporary folder, so the user id keeps the caches of different
  // users apart.
  return fs::temp_directory_path() / ("fwsim-disks-" + std::to_string(getuid()));
}

ContentHash::ContentHash() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
}

ContentHash::~ContentHash() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void ContentHash::Feed(const void* data, std::size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size);
}

// Fixed at eight bytes, lowest first, so the key does not depend on the host's byte order: 258 is
// fed as 02 01 and six zeros.
void ContentHash::AddNumber(std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  Feed(bytes, sizeof bytes);
}

void ContentHash::Add(std::string_view part) {
  // With the length in front, "ab" then "c" hashes differently from "a" then "bc".
  AddNumber(part.size());
  Feed(part.data(), part.size());
}

void ContentHash::Add(const std::vector<std::uint8_t>& part) {
  AddNumber(part.size());
  Feed(part.data(), part.size());
}

// After false the hash already contains the size and perhaps some data, so it must not be used for
// a key; AddVolume throws in that case. An empty file adds just its size.
bool ContentHash::AddFile(const fs::path& path) {
  std::error_code error;
  std::uint64_t size = fs::file_size(path, error);
  if (error) return false;
  AddNumber(size);
  std::ifstream in(path, std::ios::binary);
  char buffer[65536];
  std::uint64_t done = 0;
  // The last read usually comes up short and marks the stream as failed, yet its bytes count, so
  // gcount is tested and the stream is checked after feeding. A file of 70000 bytes takes 65536
  // and then 4464. A file that grows meanwhile is cut at the first size, and one that shrinks
  // gives false.
  while (done < size && in.read(buffer, sizeof buffer).gcount() > 0) {
    std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(in.gcount(), size - done));
    Feed(buffer, got);
    done += got;
    if (!in) break;
  }
  return done == size;
}

// Finishes the digest, so call it once and add nothing afterwards. The result has 64 lower-case
// digits; the image builder cuts its GUID and volume ids from them.
std::string ContentHash::Hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kDigits[digest[i] >> 4]);
    text.push_back(kDigits[digest[i] & 15]);
  }
  return text;
}

fs::path CacheEntry(const std::string& key, const std::string& suffix, bool& exists) {
  fs::path folder = DiskCacheFolder();
  std::error_code error;
  fs::create_directories(folder, error);
  if (!fs::is_directory(folder, error))
    throw std::invalid_argument("the disk image cache folder " + folder.string() + " cannot be made");
  fs::path entry = folder / (key + suffix);
  exists = fs::exists(entry, error);
  if (exists) fs::last_write_time(entry, fs::file_time_type::clock::now(), error);
  return entry;
}

// Process id and counter keep names distinct between runs and within one. Being in the entry's own
// folder lets the commit be a plain rename on one file system, and RemoveOldEntries recognises the
// prefix.
fs::path CacheTemporary(const fs::path& entry) {
  static unsigned counter = 0;
  return entry.parent_path() /
         (".tmp-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" + entry.filename().string());
}

void CommitCacheEntry(const fs::path& temporary, const fs::path& entry) {
  std::error_code error;
  fs::rename(temporary, entry, error);
  if (error) {
    // Another run made the same entry first (a folder cannot be renamed over): keep its.
    fs::remove_all(temporary, error);
    // What counts is whether the entry is there, whoever made it: equal keys stand for equal
    // inputs, so the other run's result will do.
    if (!fs::exists(entry, error))
      throw std::invalid_argument("the cache entry " + entry.string() + " cannot be stored");
  }
  RemoveOldEntries(entry.parent_path());
}

}  // namespace sim
