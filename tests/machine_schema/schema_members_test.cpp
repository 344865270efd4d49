// docs/machine-description.schema.json against the reader: every object the reader checks
// the members of (ConfigNode::AllowOnly), in every example and test machine, must be
// described in the schema with exactly the members the reader takes. A member added to the
// reader (or to the schema) alone fails here, naming the member and the place to add it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/machine/config_node.h"
#include "sim/machine/machine.h"
#include "sim/platform/platform.h"
#include "sim/scenario/scenario.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kSchemaFile = "docs/machine-description.schema.json";

json ReadJson(const fs::path& file) {
  std::ifstream in(file);
  return json::parse(in);
}

struct MachineDocument {
  std::string label;
  json document;
  fs::path base_folder;
};

// The example machines, the test machines and each scenario's machine (patched).
std::vector<MachineDocument> Machines() {
  const fs::path root = SELVANE_SOURCE_DIR;
  std::vector<MachineDocument> machines;
  for (const auto& entry : fs::directory_iterator(root / "examples/machines"))
    if (entry.path().extension() == ".json")
      machines.push_back({entry.path().string(), ReadJson(entry.path()), entry.path().parent_path()});
  for (const auto& suite : fs::directory_iterator(root / "tests")) {
    if (fs::is_directory(suite.path() / "machines"))
      for (const auto& entry : fs::directory_iterator(suite.path() / "machines"))
        if (entry.path().extension() == ".json")
          machines.push_back({entry.path().string(), ReadJson(entry.path()), entry.path().parent_path()});
    if (fs::is_directory(suite.path() / "scenarios"))
      for (const auto& file : sim::ScenarioFiles(suite.path() / "scenarios"))
        machines.push_back({file.string(), sim::LoadScenario(file).machine, file.parent_path()});
  }
  return machines;
}

struct Observation {
  std::string path;
  std::set<std::string> known;
};
std::vector<Observation> g_observations;

void Observe(const std::string& path, const std::vector<std::string_view>& known) {
  g_observations.push_back({path, std::set<std::string>(known.begin(), known.end())});
}

// The schema nodes that apply to `value`: $ref followed, and the "then" of every
// "allOf" branch whose "if" (a "properties": {"kind": {"const": ...}} test) holds;
// "oneOf"/"anyOf" branches that describe objects.
class SchemaWalk {
 public:
  explicit SchemaWalk(const json& schema) : schema_(schema) {}

  std::vector<const json*> Applying(const json& node, const json& value) const {
    std::vector<const json*> out;
    Collect(node, value, out);
    return out;
  }

  // The schema nodes for the member or element `token` of `value`.
  std::vector<const json*> Child(const std::vector<const json*>& nodes, const json& value,
                                 const std::string& token) const {
    std::vector<const json*> children;
    for (const json* node : nodes) {
      if (value.is_array() && node->contains("items")) {
        children.push_back(&(*node)["items"]);
      } else if (value.is_object()) {
        if (node->contains("properties") && (*node)["properties"].contains(token))
          children.push_back(&(*node)["properties"][token]);
        else if (node->contains("additionalProperties") && (*node)["additionalProperties"].is_object())
          children.push_back(&(*node)["additionalProperties"]);
      }
    }
    return children;
  }

 private:
  const json& Resolve(const json& node) const {
    if (!node.is_object() || !node.contains("$ref")) return node;
    const std::string ref = node["$ref"].get<std::string>();
    return Resolve(schema_.at(json::json_pointer(ref.substr(1))));
  }

  static bool Holds(const json& test, const json& value) {
    if (!value.is_object() || !test.contains("properties")) return false;
    for (const auto& [member, condition] : test["properties"].items())
      if (!value.contains(member) || !condition.contains("const") || value[member] != condition["const"]) return false;
    return true;
  }

  void Collect(const json& raw, const json& value, std::vector<const json*>& out) const {
    const json& node = Resolve(raw);
    if (!node.is_object()) return;
    out.push_back(&node);
    if (node.contains("allOf"))
      for (const auto& branch : node["allOf"]) {
        if (branch.contains("if")) {
          if (Holds(branch["if"], value)) Collect(branch["then"], value, out);
        } else {
          Collect(branch, value, out);
        }
      }
    for (const char* choice : {"oneOf", "anyOf"})
      if (node.contains(choice))
        for (const auto& branch : node[choice])
          if (Resolve(branch).value("type", "object") == "object") Collect(branch, value, out);
  }

  const json& schema_;
};

std::set<std::string> DescribedMembers(const std::vector<const json*>& nodes) {
  std::set<std::string> members;
  for (const json* node : nodes)
    if (node->contains("properties"))
      for (const auto& [member, ignored] : (*node)["properties"].items()) members.insert(member);
  return members;
}

// "/devices/3/media" -> {"devices", "3", "media"}, JSON pointer escapes undone.
std::vector<std::string> Tokens(const std::string& path) {
  std::vector<std::string> tokens;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t next = path.find('/', at + 1);
    if (next == std::string::npos) next = path.size();
    std::string token = path.substr(at + 1, next - at - 1);
    for (std::size_t i = 0; (i = token.find('~', i)) != std::string::npos; ++i)
      token.replace(i, 2, token.compare(i, 2, "~1") == 0 ? "/" : "~");
    tokens.push_back(token);
    at = next;
  }
  return tokens;
}

std::string Where(const json& document, const std::string& path) {
  std::string where = path.empty() ? "the top level" : path;
  const json& value = document.at(json::json_pointer(path));
  if (value.is_object() && value.contains("kind") && value["kind"].is_string())
    where += " (kind \"" + value["kind"].get<std::string>() + "\")";
  return where;
}

TEST(MachineSchema, DescribesExactlyTheMembersTheReaderTakes) {
  const json schema = ReadJson(fs::path(SELVANE_SOURCE_DIR) / kSchemaFile);
  const SchemaWalk walk(schema);
  // One message per member and place, the first machine's path standing for all.
  std::map<std::string, std::string> problems;
  auto problem = [&](const std::string& message) {
    problems.emplace(std::regex_replace(message, std::regex("/[0-9]+"), "/*"), message);
  };
  std::size_t checked = 0;
  for (const auto& machine : Machines()) {
    SCOPED_TRACE(machine.label);
    g_observations.clear();
    sim::ConfigNode::SetMemberObserver(Observe);
    try {
      sim::Machine parsed = sim::ParseMachine(machine.document.dump(), machine.label, machine.base_folder);
      sim::Platform platform(parsed, {.images_dir = SELVANE_EFI_DIR});
    } catch (const std::exception& error) {
      ADD_FAILURE() << "does not load: " << error.what();
    }
    sim::ConfigNode::SetMemberObserver(nullptr);
    for (const auto& observation : g_observations) {
      json::json_pointer pointer(observation.path);
      if (!machine.document.contains(pointer)) continue;  // an object the reader built itself
      std::vector<const json*> nodes = walk.Applying(schema, machine.document);
      const json* value = &machine.document;
      for (const auto& token : Tokens(observation.path)) {
        std::vector<const json*> children = walk.Child(nodes, *value, token);
        value = value->is_array() ? &(*value)[std::stoul(token)] : &(*value)[token];
        nodes.clear();
        for (const json* child : children)
          for (const json* applying : walk.Applying(*child, *value)) nodes.push_back(applying);
      }
      const std::set<std::string> described = DescribedMembers(nodes);
      ++checked;
      for (const auto& member : observation.known)
        if (!described.count(member))
          problem("the reader takes \"" + member + "\" at " + Where(machine.document, observation.path) + " but " +
                  kSchemaFile +
                  " does not describe it: add it there (and to "
                  "docs/machine-description.md)");
      for (const auto& member : described)
        if (!observation.known.count(member))
          problem(std::string(kSchemaFile) + " describes \"" + member + "\" at " +
                  Where(machine.document, observation.path) + ", which the reader does not take");
    }
  }
  EXPECT_GT(checked, 0u);
  for (const auto& [place, message] : problems) ADD_FAILURE() << message;
}

}  // namespace
