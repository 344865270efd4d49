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
      : std::runtime_error(json_path + ": " + problem), json_path_(std::move(json_path)), problem_(std::move(problem)) {}

  const std::string& JsonPath() const { return json_path_; }
  const std::string& Problem() const { return problem_; }

 private:
  std::string json_path_;
  std::string problem_;
};

// The state folder cannot be read or written (a malformed variable file, no permission).
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sim
