// The HTTP transport on Windows: WinHTTP, with automatic proxy discovery and TLS.
#include "base/win_support.h"

#include <winhttp.h>

#include <memory>
#include <vector>

#include "base/constants.h"
#include "base/errors.h"
#include "net/http.h"
#include "net/http_failure.h"

namespace relay {

namespace {

struct InternetCloser {
  void operator()(HINTERNET h) const {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
};
using ScopedInternet = std::unique_ptr<void, InternetCloser>;

// Wine passes some socket error codes through where Windows reports its own codes for the
// same events; they are read as the codes Windows gives.
DWORD AsWinHttpCode(DWORD code) {
  switch (code) {
    case WSAETIMEDOUT: return ERROR_WINHTTP_TIMEOUT;
    case WSAECONNRESET:
    case WSAECONNABORTED: return ERROR_WINHTTP_CONNECTION_ERROR;
    case WSAECONNREFUSED: return ERROR_WINHTTP_CANNOT_CONNECT;
    default: return code;
  }
}

[[noreturn]] void RaiseWinHttpError(std::string_view step) {
  DWORD code = AsWinHttpCode(GetLastError());
  throw HttpFailure(step, static_cast<int>(code));
}

HINTERNET OpenSession() {
  std::wstring agent = WideFromUtf8(kUserAgent);
  HINTERNET session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr)
    session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) RaiseWinHttpError(kStepOpening);
  return session;
}

// The upload file is opened so that nobody can write to it while it is being sent.
ScopedHandle OpenUploadFile(const std::string& path, int64_t& size) {
  ScopedHandle file = MakeScopedHandle(CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER length;
  if (!file || !GetFileSizeEx(file.get(), &length))
    throw ERelayError(Format("Cannot open file \"%s\". %s", path.c_str(), WinErrorText(GetLastError()).c_str()));
  size = length.QuadPart;
  return file;
}

void SendRequest(HINTERNET request, const std::wstring& headers, const std::string& body, HANDLE bodyFile,
                 const std::string& bodyFileName, int64_t bodyFileSize) {
  const wchar_t* headerText = headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str();
  DWORD headerLength = headers.empty() ? 0 : static_cast<DWORD>(-1);
  if (bodyFile != nullptr) {
    if (!WinHttpSendRequest(request, headerText, headerLength, WINHTTP_NO_REQUEST_DATA, 0,
                            static_cast<DWORD>(bodyFileSize), 0))
      RaiseWinHttpError(kStepSending);
    std::vector<char> chunk(kHttpChunkSize);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(bodyFile, chunk.data(), kHttpChunkSize, &got, nullptr))
        throw ERelayError(
            Format("Cannot read file \"%s\". %s", bodyFileName.c_str(), WinErrorText(GetLastError()).c_str()));
      if (got == 0) break;
      DWORD written = 0;
      if (!WinHttpWriteData(request, chunk.data(), got, &written)) RaiseWinHttpError(kStepUploading);
    }
  } else if (body.empty()) {
    if (!WinHttpSendRequest(request, headerText, headerLength, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
      RaiseWinHttpError(kStepSending);
  } else {
    DWORD length = static_cast<DWORD>(body.size());
    if (!WinHttpSendRequest(request, headerText, headerLength, const_cast<char*>(body.data()), length, length, 0))
      RaiseWinHttpError(kStepSending);
  }
}

// The reply's Content-Length, or -1 when it has none (chunked, or ended by closing).
int64_t AnnouncedLength(HINTERNET request) {
  wchar_t text[32];
  DWORD size = sizeof text;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                           WINHTTP_NO_HEADER_INDEX))
    return -1;
  int64_t length = -1;
  return TryParseInt64(Utf8FromWide(std::wstring_view(text, size / sizeof(wchar_t))), length) ? length : -1;
}

void ReadReplyBody(HINTERNET request, THttpReplySink& sink) {
  int64_t announced = AnnouncedLength(request);
  int64_t received = 0;
  std::vector<char> chunk(kHttpChunkSize);
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(request, chunk.data(), kHttpChunkSize, &got)) RaiseWinHttpError(kStepReading);
    if (got == 0) break;
    sink.Write(chunk.data(), got);
    received += got;
  }
  // A connection that closes before the announced length has arrived can end the reads
  // quietly (Wine does so); a cut-off body must not pass for a whole one.
  if (announced >= 0 && received < announced) {
    SetLastError(ERROR_WINHTTP_CONNECTION_ERROR);
    RaiseWinHttpError(kStepReading);
  }
}

}  // namespace

THttpResponse TRelayHttp::Send(const std::string& method, const std::string& url, const TStringList& headers,
                               const std::string& body, const std::string& bodyFile, const std::string& outFile) const {
  TUrlParts parts = SplitUrl(url);
  std::wstring headerBlock = WideFromUtf8(HeaderBlock(headers));

  // Declared first so that they close last: the files go before the request, connection
  // and session handles, which close in that order.
  ScopedInternet session(OpenSession());
  ScopedInternet connection;
  ScopedInternet request;
  ScopedHandle upload;
  int64_t uploadSize = 0;
  THttpReplySink sink(outFile);

  if (!WinHttpSetTimeouts(session.get(), kNameResolutionTimeoutMs, kConnectTimeoutMs, FTimeoutMs, FTimeoutMs))
    RaiseWinHttpError(kStepOpening);

  connection.reset(WinHttpConnect(session.get(), WideFromUtf8(parts.Host).c_str(),
                                  static_cast<INTERNET_PORT>(parts.Port), 0));
  if (!connection) RaiseWinHttpError(std::string(kStepConnectingTo) + parts.Host);

  // No security flags are ever relaxed: a certificate problem fails the request.
  request.reset(WinHttpOpenRequest(connection.get(), WideFromUtf8(method).c_str(), WideFromUtf8(parts.Path).c_str(),
                                   nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   parts.Secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) RaiseWinHttpError(kStepOpeningRequest);
  // The wait for the reply's headers has a limit of its own; it is the receive time-out
  // too, so that a server that accepts and never answers cannot hold the call forever.
  DWORD responseTimeout = static_cast<DWORD>(FTimeoutMs);
  WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout, sizeof responseTimeout);

  if (!bodyFile.empty()) {
    upload = OpenUploadFile(bodyFile, uploadSize);
    CheckUploadSize(bodyFile, uploadSize);
  }
  SendRequest(request.get(), headerBlock, body, upload.get(), bodyFile, uploadSize);

  if (!WinHttpReceiveResponse(request.get(), nullptr)) RaiseWinHttpError(kStepWaiting);

  THttpResponse response;
  DWORD status = 0;
  DWORD statusSize = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX))
    RaiseWinHttpError(kStepReadingStatus);
  response.Status = static_cast<int>(status);

  sink.Open();
  ReadReplyBody(request.get(), sink);
  response.Body = sink.Finish();
  return response;
}

}  // namespace relay
