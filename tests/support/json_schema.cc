#include "tests/support/json_schema.h"

#include <regex>
#include <set>

#include "tests/support/test_support.h"

namespace testing_support {

namespace {

using nlohmann::json;

bool HasType(const json& value, const std::string& type) {
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "integer") return value.is_number_integer();
  if (type == "number") return value.is_number();
  if (type == "boolean") return value.is_boolean();
  if (type == "null") return value.is_null();
  return false;
}

void Check(const json& schema, const json& value, const std::string& at,
           std::vector<std::string>* faults) {
  static const std::set<std::string> kKnown = {
      "$schema", "title", "type", "enum", "required", "properties", "additionalProperties",
      "items", "minimum", "pattern"};
  for (const auto& [key, _] : schema.items())
    if (!kKnown.count(key)) faults->push_back(at + ": the schema's keyword " + key + " is unknown");
  auto fault = [&](const std::string& text) { faults->push_back((at.empty() ? "/" : at) + ": " + text); };
  if (schema.contains("type")) {
    const json& type = schema["type"];
    bool ok = false;
    if (type.is_string()) ok = HasType(value, type.get<std::string>());
    for (const json& t : type.is_array() ? type : json::array()) ok = ok || HasType(value, t.get<std::string>());
    if (!ok) {
      fault("is " + std::string(value.type_name()) + ", not " + type.dump());
      return;
    }
  }
  if (schema.contains("enum")) {
    bool found = false;
    for (const json& e : schema["enum"]) found = found || e == value;
    if (!found) fault(value.dump() + " is not one of " + schema["enum"].dump());
  }
  if (schema.contains("minimum") && value.is_number() && value.get<double>() < schema["minimum"].get<double>())
    fault(value.dump() + " is below " + schema["minimum"].dump());
  if (schema.contains("pattern") && value.is_string() &&
      !std::regex_search(value.get<std::string>(), std::regex(schema["pattern"].get<std::string>())))
    fault(value.dump() + " does not match " + schema["pattern"].dump());
  if (value.is_object()) {
    for (const json& name : schema.value("required", json::array()))
      if (!value.contains(name.get<std::string>())) fault("lacks " + name.get<std::string>());
    const json properties = schema.value("properties", json::object());
    for (const auto& [key, member] : value.items()) {
      if (properties.contains(key)) {
        Check(properties[key], member, at + "/" + key, faults);
      } else if (schema.value("additionalProperties", true) == false) {
        fault("has " + key + ", which the schema does not allow");
      }
    }
  }
  if (value.is_array() && schema.contains("items")) {
    for (size_t i = 0; i < value.size(); ++i)
      Check(schema["items"], value[i], at + "/" + std::to_string(i), faults);
  }
}

}  // namespace

std::vector<std::string> SchemaFaults(const json& schema, const json& value) {
  std::vector<std::string> faults;
  Check(schema, value, "", &faults);
  return faults;
}

json ReportSchema() {
  return json::parse(ReadFile(SourceDir() + "/tests/fixtures/run_report.schema.json"));
}

}  // namespace testing_support
