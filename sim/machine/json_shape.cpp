/*
 * Streams JSON text through a SAX reader that keeps one stack level for each open object or array,
 * and throws MachineError on a repeated key or on too much nesting. The same stack spells the JSON
 * pointer for the error. A syntax error only stops the walk, and the result of sax_parse is
 * dropped.
 */
#include "sim/machine/json_shape.h"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/machine/machine_error.h"

namespace sim {
namespace {

// A SAX reader that keeps the JSON pointer of the value being read.
class ShapeChecker : public nlohmann::json::json_sax_t {
 public:
  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(true); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    Level& level = levels_.back();
    // Set before the duplicate test, so that the pointer in the error ends in the repeated key.
    level.token = Escape(name);
    if (!level.keys.insert(name).second) throw MachineError(Pointer(), "key \"" + Shorten(name) + "\" given twice");
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

 private:
  struct Level {
    bool object;
    std::size_t index = 0;  // arrays: the next element
    std::string token;      // objects: the current key, escaped
    std::set<std::string> keys;
  };

  static std::string Escape(const std::string& key) {
    std::string out;
    for (char c : key) out += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    return out;
  }
  static std::string Shorten(const std::string& text) { return text.size() > 64 ? text.substr(0, 64) + "..." : text; }

  // The pointer of the value about to be read (or being read, for a container).
  std::string Pointer() const {
    std::string pointer;
    // An object level holding "devices" above an array level at index 2 gives "/devices/2".
    for (const Level& level : levels_) pointer += "/" + (level.object ? level.token : std::to_string(level.index));
    return pointer.empty() ? "/" : pointer;
  }
  bool Value() {
    // The index moves on only once an element is finished, so errors inside a container still
    // point at that container's own position.
    if (!levels_.empty() && !levels_.back().object) ++levels_.back().index;
    return true;
  }
  bool Open(bool object) {
    // Tested before the push: 256 open containers are accepted and opening one more throws.
    if (levels_.size() >= kMaxJsonDepth)
      throw MachineError(Pointer(), "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    levels_.push_back(Level{object, 0, {}, {}});
    return true;
  }
  bool Close() {
    levels_.pop_back();
    // A closed container counts as one finished value of its parent.
    return Value();
  }

  std::vector<Level> levels_;
};

}  // namespace

void CheckJsonShape(const std::string& text) {
  ShapeChecker checker;
  nlohmann::json::sax_parse(text, &checker);
}

}  // namespace sim
