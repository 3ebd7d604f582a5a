#include "host/common/debug_output.h"

#include "host/common/text.h"

namespace qvf::host {
namespace {

// The exceptions OutputDebugStringA and OutputDebugStringW raise; their
// arguments are the text's length in characters with its terminator, then
// its address.
constexpr DWORD kDebugPrintAnsi = 0x40010006;
constexpr DWORD kDebugPrintWide = 0x4001000A;

// The innermost capture of the process; the handler hands texts to it only
// on its own thread. Captures are made and ended on the host's main thread.
DebugOutputCapture* gCapture = nullptr;

std::string withoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

DebugOutputCapture::DebugOutputCapture() : threadId_(GetCurrentThreadId()), outer_(gCapture) {
  gCapture = this;
  handler_ = AddVectoredExceptionHandler(1, &onException);
}

DebugOutputCapture::~DebugOutputCapture() {
  if (handler_ != nullptr) RemoveVectoredExceptionHandler(handler_);
  gCapture = outer_;
}

LONG CALLBACK DebugOutputCapture::onException(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  const DWORD code = record->ExceptionCode;
  DebugOutputCapture* capture = gCapture;
  if ((code != kDebugPrintAnsi && code != kDebugPrintWide) || record->NumberParameters < 2 || capture == nullptr ||
      capture->threadId_ != GetCurrentThreadId()) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const size_t length = record->ExceptionInformation[0];
  const auto address = record->ExceptionInformation[1];
  // The text is the caller's: read no further than its stated length, and
  // not at all when it is implausibly long.
  if (address != 0 && length > 0 && length < 65536) {
    if (code == kDebugPrintAnsi) {
      const auto* text = reinterpret_cast<const char*>(address);
      capture->texts_.push_back(withoutLineEnd(std::string(text, strnlen(text, length))));
    } else {
      const auto* text = reinterpret_cast<const wchar_t*>(address);
      capture->texts_.push_back(withoutLineEnd(toUtf8(std::wstring(text, wcsnlen(text, length)))));
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

std::string kernelsNamedIn(const std::vector<std::string>& texts) {
  constexpr char kMarker[] = ": kernels ";
  for (const std::string& text : texts) {
    const size_t at = text.find(kMarker);
    if (at != std::string::npos && at > 0) return text.substr(at + sizeof(kMarker) - 1);
  }
  return {};
}

}  // namespace qvf::host
