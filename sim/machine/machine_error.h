// A problem in a machine description: where it is (a JSON pointer such as
// "/devices/2/kind") and what is wrong there. fwsim prints it as one line,
// "laptop.json: /devices/2/kind: unknown device kind "foo"", and exits with status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace sim {

class MachineError : public std::runtime_error {
 public:
  MachineError(std::string json_path, std::string problem)
      : MachineError(Readable(std::move(json_path)), std::move(problem), 0) {}

  const std::string& JsonPath() const { return json_path_; }
  const std::string& Problem() const { return problem_; }

 private:
  MachineError(std::string json_path, std::string problem, int)
      : std::runtime_error(json_path + ": " + problem),
        json_path_(std::move(json_path)),
        problem_(std::move(problem)) {}

  // A pointer through a very long key, or very deep, is cut to a readable length.
  static std::string Readable(std::string pointer) {
    constexpr std::size_t kMaxToken = 64, kMaxPointer = 160;
    std::string out;
    std::size_t start = 0;
    while (start <= pointer.size()) {
      std::size_t end = pointer.find('/', start);
      if (end == std::string::npos) end = pointer.size();
      std::string token = pointer.substr(start, end - start);
      if (token.size() > kMaxToken) token = token.substr(0, kMaxToken) + "...";
      out += token;
      if (end < pointer.size()) out += '/';
      start = end + 1;
    }
    if (out.size() > kMaxPointer) out = out.substr(0, kMaxPointer) + "...";
    return out;
  }

  std::string json_path_;
  std::string problem_;
};

// The state folder cannot be read or written (a malformed variable file, no permission).
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sim
