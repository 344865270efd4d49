// Running the real fwsim on files a test lays out in a folder of its own, and looking
// at a folder without reading anything that is not a regular file (a FIFO would block,
// /dev/zero would never end).
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace hostile_test {

namespace fs = std::filesystem;

struct FwsimRun {
  int status;
  std::string out;
  std::string err;
};

inline std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline fs::path FreshFolder(const std::string& name) {
  fs::path folder = fs::path(::testing::TempDir()) / ("hostile_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// `args` is shell text (the test's own paths, quoted where needed).
inline FwsimRun Fwsim(const std::string& args, const fs::path& scratch) {
  fs::path out = scratch / "fwsim.stdout", err = scratch / "fwsim.stderr";
  std::string command = std::string(FWSIM_PATH) + " " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
  int raw = std::system(command.c_str());
  FwsimRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
  fs::remove(out);
  fs::remove(err);
  return run;
}

// name -> what it is: the bytes of a regular file, or the kind and target of anything else.
inline std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(folder)) return entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const fs::path& path = entry.path();
    std::string& what = entries[path.filename().string()];
    if (fs::is_symlink(fs::symlink_status(path))) what = "symlink to " + fs::read_symlink(path).string();
    else if (entry.is_regular_file()) what = Slurp(path);
    else if (entry.is_directory()) what = "folder";
    else what = "special file";
  }
  return entries;
}

inline void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace hostile_test
