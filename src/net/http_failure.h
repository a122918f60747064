// What both HTTP transports share: step names, failure codes and texts, the header block,
// and the reply sink that streams a body into a file or collects it in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "net/http.h"
#include "os/files.h"

namespace relay {

inline constexpr int kHttpChunkSize = 65536;
inline constexpr int kNameResolutionTimeoutMs = 30000;
inline constexpr int kConnectTimeoutMs = 30000;
// Replies held in memory are the service's small JSON texts; a larger one is refused rather
// than allowed to take the machine's memory.
inline constexpr size_t kMaxReplyInMemory = 64 * 1024 * 1024;

// The steps of one exchange, as they appear in failure messages.
inline constexpr std::string_view kStepOpening = "Opening WinHTTP";
inline constexpr std::string_view kStepOpeningCurl = "Opening libcurl";
inline constexpr std::string_view kStepConnectingTo = "Connecting to ";  // followed by the host
inline constexpr std::string_view kStepOpeningRequest = "Opening the request";
inline constexpr std::string_view kStepSending = "Sending the request";
inline constexpr std::string_view kStepUploading = "Uploading";
inline constexpr std::string_view kStepWaiting = "Waiting for the response";
inline constexpr std::string_view kStepReadingStatus = "Reading the status";
inline constexpr std::string_view kStepReading = "Reading the response";

// Failure codes: the WinHTTP numbers. The libcurl transport sorts every failure of its own
// into one of them, so both builds name the same kinds in the same words; only the Windows
// build shows the number.
inline constexpr int kHttpTimedOut = 12002;
inline constexpr int kHttpInternalError = 12004;
inline constexpr int kHttpInvalidUrl = 12005;
inline constexpr int kHttpNameNotResolved = 12007;
inline constexpr int kHttpCancelled = 12017;
inline constexpr int kHttpCannotConnect = 12029;
inline constexpr int kHttpConnectionDropped = 12030;
inline constexpr int kHttpInvalidServerResponse = 12152;
inline constexpr int kHttpRedirectFailed = 12156;
inline constexpr int kHttpSecureFailure = 12175;
inline constexpr int kHttpHeaderSizeOverflow = 12182;

// The short text of a failure code: the table's own for the six it names, "WinHTTP error"
// for every other.
std::string HttpFailureCodeText(int code);

// "%s failed: %s (%d)": the step, the text of the code, and the code.
EHttpError HttpFailure(std::string_view step, int code);
// The libcurl transport's form, which has no WinHTTP number to show: "%s failed: %s (%s)",
// the step, the text of the code and the library's own reason; the step and the reason
// alone for a code without a text of its own; no reason when reason is empty.
EHttpError HttpFailureBecause(std::string_view step, int code, std::string_view reason);

// Every header line followed by CR LF, in the given order.
std::string HeaderBlock(const TStringList& headers);

// Uploads announce their size as a 32-bit number; larger files are refused before any
// network activity rather than sent with a wrong length.
void CheckUploadSize(const std::string& bodyFile, int64_t size);

// Where a reply body goes: the named file, created only once the status is known (an error
// page lands there like any other body), or memory, decoded strictly from UTF-8 at the end.
// File failures raise the usual file errors; a reply in memory over kMaxReplyInMemory raises
// EHttpReplyError "Reading the response failed: the reply is larger than 64 MiB", one that is
// not UTF-8 EHttpReplyError with the UTF-8 error's message, both with the status.
class THttpReplySink {
public:
  explicit THttpReplySink(std::string outFile) : FOutFile(std::move(outFile)) {}
  bool IsOpen() const { return FOpen; }
  // The reply's status, for the failures above; the transport sets it once it is known.
  void SetStatus(int status) { FStatus = status; }
  void Open();
  void Write(const char* data, size_t size);
  // Closes the file, or decodes the bytes held; the result is the reply's Body.
  std::string Finish();

private:
  std::string FOutFile;
  int FStatus = 0;
  bool FOpen = false;
  FilePtr FFile;
  std::string FBytes;
};

}  // namespace relay
