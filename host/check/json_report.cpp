/*
 * Builds the JSON report of check results: each result's name, outcome word and detail are escaped
 * by jsonString, and the pass, fail and skip totals come from countOf scanning the list once per
 * kind.
 */
#include "host/check/json_report.h"

#include "host/check/check_protocol.h"
#include "host/common/format.h"

namespace qvf::host {
namespace {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  // Reading bytes as unsigned char keeps UTF-8 bytes (0x80 and up) passing through unchanged
  // instead of comparing as negative.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += format("\\u%04x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int countOf(const std::vector<CheckResult>& results, CheckOutcome::Kind kind) {
  int count = 0;
  for (const CheckResult& result : results) count += result.outcome.kind == kind ? 1 : 0;
  return count;
}

std::string jsonReport(const std::string& plugin, const std::vector<CheckResult>& results) {
  std::string text = "{\n  \"plugin\": " + jsonString(plugin) + ",\n  \"checks\": [";
  for (size_t i = 0; i < results.size(); ++i) {
    // Only later entries get a leading comma; with no results the array is just "[" then "\n  ]".
    text += i == 0 ? "\n" : ",\n";
    text += "    {\"name\": " + jsonString(results[i].name) + ", \"result\": " +
            jsonString(outcomeWord(results[i].outcome.kind)) + ", \"detail\": " +
            jsonString(results[i].outcome.detail) + "}";
  }
  text += format("\n  ],\n  \"passed\": %d,\n  \"failed\": %d,\n  \"skipped\": %d\n}\n",
                 countOf(results, CheckOutcome::Kind::kPass), countOf(results, CheckOutcome::Kind::kFail),
                 countOf(results, CheckOutcome::Kind::kSkip));
  return text;
}

}  // namespace qvf::host
