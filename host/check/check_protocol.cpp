/*
 * Builds and reads the lines the check child writes to stdout. Those are "@ " step lines and a
 * "RESULT <word> <detail>" line. The parent reads the captured stdout and stderr text afterwards
 * with readChildReport.
 */
#include "host/check/check_protocol.h"

#include "host/common/console.h"
#include "host/common/text.h"

namespace qvf::host {
namespace {

constexpr std::string_view kStepMark = "@ ";
constexpr std::string_view kResultMark = "RESULT ";

bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

}  // namespace

const char* outcomeWord(CheckOutcome::Kind kind) {
  switch (kind) {
    case CheckOutcome::Kind::kPass:
      return "PASS";
    case CheckOutcome::Kind::kFail:
      return "FAIL";
    case CheckOutcome::Kind::kSkip:
      return "SKIP";
  }
  // A kind outside the three cases is reported as FAIL.
  return "FAIL";
}

std::string stepLine(const std::string& what) { return std::string(kStepMark) + what + "\n"; }

std::string resultLine(const CheckOutcome& outcome) {
  std::string detail = outcome.detail;
  // Line breaks become spaces so the detail stays on its one RESULT line, which readChildReport
  // splits by line.
  for (char& c : detail) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return std::string(kResultMark) + outcomeWord(outcome.kind) + " " + detail + "\n";
}

ChildReport readChildReport(std::string_view out, std::string_view err) {
  ChildReport report;
  for (const std::string& line : splitLines(out)) {
    // Each step line overwrites the last, so lastStep ends as the final step written before the
    // child stopped.
    if (startsWith(line, kStepMark)) report.lastStep = line.substr(kStepMark.size());
    for (auto kind : {CheckOutcome::Kind::kPass, CheckOutcome::Kind::kFail, CheckOutcome::Kind::kSkip}) {
      const std::string prefix = std::string(kResultMark) + outcomeWord(kind);
      if (startsWith(line, prefix)) {
        report.outcome.kind = kind;
        // A later RESULT line replaces an earlier one. The detail skips the single space after the
        // word, and a bare "RESULT PASS" gives an empty detail.
        report.outcome.detail = line.size() > prefix.size() ? line.substr(prefix.size() + 1) : std::string();
        report.haveResult = true;
      }
    }
  }
  for (const std::string& line : splitLines(err)) {
    // Only the first stderr line with the error prefix is kept.
    if (startsWith(line, kErrorPrefix) && report.error.empty()) report.error = line.substr(kErrorPrefix.size());
  }
  return report;
}

}  // namespace qvf::host
