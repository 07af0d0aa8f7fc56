// A small JSON Schema check for the tests: the keywords the tester's report
// schema uses (type, enum, required, properties, additionalProperties,
// items, minimum, pattern), nothing more.
#ifndef KESTRUNE_TESTS_SUPPORT_JSON_SCHEMA_H_
#define KESTRUNE_TESTS_SUPPORT_JSON_SCHEMA_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

// What is wrong with `value` by `schema`, one line a fault with its JSON
// pointer ("/checks/2/outcome: not one of the values"); empty when nothing.
// A keyword the check does not know is a fault of the schema, and reported.
std::vector<std::string> SchemaFaults(const nlohmann::json& schema, const nlohmann::json& value);

// The report schema of tests/fixtures.
nlohmann::json ReportSchema();

}  // namespace testing_support

#endif  // KESTRUNE_TESTS_SUPPORT_JSON_SCHEMA_H_
