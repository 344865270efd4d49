#include "sim/platform/leak_report.h"

#include <string_view>

#include "sim/core/hex_text.h"
#include "sim/core/host_file.h"
#include "sim/core/source_lines.h"
#include "sim/pe/pe_file.h"

namespace sim {
namespace {

using json = nlohmann::json;

// The pool helpers every caller goes through: a leak is told by who called them.
bool IsPoolHelper(const SourceLine& line) {
  constexpr std::string_view kHelpers[] = {"support/memory/", "sim/protocols/firmware_pool.cpp"};
  for (std::string_view helper : kHelpers)
    if (line.file.rfind(helper, 0) == 0 || line.file == helper) return true;
  return false;
}

// The first frame of the allocation's host stack that is not a pool helper.
std::string HostSource(const AllocationCaller& caller) {
  std::vector<const void*> frames{caller.return_address};
  frames.insert(frames.end(), caller.outer_returns.begin(), caller.outer_returns.end());
  for (const SourceLine& line : HostSourceLines(frames))
    if (line.Known() && !IsPoolHelper(line)) return line.Text();
  return {};
}

const LoadedImageRecord* ImageHolding(const std::vector<LoadedImageRecord>& images, const void* address) {
  for (auto it = images.rbegin(); it != images.rend(); ++it)
    if (it->pe_file && it->Holds(address)) return &*it;
  return nullptr;
}

// The image's symbol file NAME.debug beside NAME.efi in the images folder, as the
// firmware build writes it; the function and line at `offset`, when it has them.
std::string ImageFunction(const std::string& image, std::uint64_t offset, const std::filesystem::path& images_dir) {
  if (images_dir.empty()) return {};
  const std::filesystem::path symbols = images_dir / std::filesystem::path(image).replace_extension(".debug");
  HostFileRead read = ReadHostFile(symbols, 64ull << 20);
  if (!read.problem.empty()) return {};
  PeParseResult parsed = ParsePeFile(read.bytes);
  if (!parsed.file) return {};
  // A return address points after the call: one byte back is inside the call.
  const auto lines = FileSourceLines(symbols, {parsed.file->optional_header.ImageBase + offset - 1});
  return lines[0].Text();
}

json ImageSource(const LoadedImageRecord& image, const void* address, const std::filesystem::path& images_dir) {
  const std::uint64_t offset = reinterpret_cast<std::uintptr_t>(address) - image.base;
  json source = {{"name", image.name}, {"offset", Hex(offset)}, {"load_address", Hex(image.base)}};
  if (std::string function = ImageFunction(image.name, offset, images_dir); !function.empty())
    source["function"] = function;
  return source;
}

}  // namespace

json LoadedImageList(const std::vector<LoadedImageRecord>& images) {
  json list = json::array();
  for (const auto& image : images)
    list.push_back({{"name", image.name}, {"base", Hex(image.base)}, {"size", image.size}, {"pe_file", image.pe_file}});
  return list;
}

json AllocationsLeft(const std::vector<Allocation>& left, const std::vector<LoadedImageRecord>& images,
                     const std::vector<MemoryRoot>& roots, bool boot_services_exited,
                     const std::filesystem::path& images_dir) {
  json leaks = json::array();
  json kept = json::array();
  const std::vector<std::string> kept_by = KeptBy(left, roots, boot_services_exited);
  // Only the leaks are looked up in the symbols (one lookup each); a normal run has none.
  for (std::size_t i = 0; i < left.size(); ++i) {
    const Allocation& allocation = left[i];
    json entry = {{"kind", allocation.kind == Allocation::Kind::Pool ? "pool" : "pages"},
                  {"bytes", allocation.bytes},
                  {"memory_type", static_cast<int>(allocation.type)},
                  {"caller", allocation.caller.Describe()},
                  {"sequence", allocation.sequence}};
    const LoadedImageRecord* image = ImageHolding(images, allocation.caller.return_address);
    if (image != nullptr) {
      entry["image"] = ImageSource(*image, allocation.caller.return_address, kept_by[i].empty() ? images_dir : "");
    } else if (std::string source = kept_by[i].empty() ? HostSource(allocation.caller) : ""; !source.empty()) {
      entry["source"] = source;
    }
    if (kept_by[i].empty()) {
      leaks.push_back(std::move(entry));
    } else {
      entry["kept_by"] = kept_by[i];
      kept.push_back(std::move(entry));
    }
  }
  return {{"leaks", leaks}, {"kept", kept}};
}

}  // namespace sim
