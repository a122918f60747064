// The HTTP transport on Windows: WinHTTP, with automatic proxy discovery and TLS.
#include "net/http.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/constants.h"
#include "base/errors.h"
#include "net/http_failure.h"
#include "os/stop_request.h"
#include "os/win_support.h"

// After win_support.h: winhttp.h needs the Windows types that windows.h declares.
#include <winhttp.h>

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
  const THttpNetwork& network = HttpNetwork();
  if (!network.Proxy.empty()) {
    // WinHTTP separates the hosts that bypass the proxy by semicolons.
    std::string bypass = network.NoProxy;
    std::replace(bypass.begin(), bypass.end(), ',', ';');
    // WinHTTP names a proxy as host:port; an http:// in front is what the other builds take.
    std::string name = StartsText("http://", network.Proxy) ? network.Proxy.substr(7) : network.Proxy;
    if (!name.empty() && name.back() == '/') name.pop_back();
    std::wstring proxy = WideFromUtf8(name), bypassWide = WideFromUtf8(bypass);
    HINTERNET named = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                  bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : bypassWide.c_str(), 0);
    if (named == nullptr) RaiseWinHttpError(kStepOpening);
    return named;
  }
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

// The whole call's limit. WinHTTP's own time-outs are per operation, so a reply that drips a
// byte now and then would never trip them: between reads the call checks the limit itself,
// and each wait gets no more than what is left of it.
class TCallDeadline {
public:
  TCallDeadline(int idleMs, int64_t deadlineMs)
      : FIdleMs(idleMs), FHas(deadlineMs > 0),
        FAt(std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs)) {}
  // Raises the time-out for step when the limit has passed; otherwise the wait allowed now.
  DWORD NextWaitMs(std::string_view step) const {
    if (!FHas) return static_cast<DWORD>(FIdleMs);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FAt - std::chrono::steady_clock::now()).count();
    if (left <= 0) throw HttpFailure(step, kHttpTimedOut);
    return static_cast<DWORD>(std::min<int64_t>(left, FIdleMs));
  }
  bool Passed() const { return FHas && std::chrono::steady_clock::now() >= FAt; }

private:
  int FIdleMs;
  bool FHas;
  std::chrono::steady_clock::time_point FAt;
};

void LimitWait(HINTERNET request, DWORD option, DWORD ms) { WinHttpSetOption(request, option, &ms, sizeof ms); }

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

// The stall rule over the bytes a transfer moved: WinHTTP's time-outs catch a transfer where no
// byte moves, this one a transfer that drips, window by window.
class TStallWatch {
public:
  explicit TStallWatch(bool watched) : FWatched(watched), FWindowStart(std::chrono::steady_clock::now()) {}
  void Moved(int64_t totalBytes, std::string_view step) {
    if (!FWatched) return;
    const auto now = std::chrono::steady_clock::now();
    const int64_t windowMs = StallWindowMs();
    if (now - FWindowStart < std::chrono::milliseconds(windowMs)) return;
    if (totalBytes - FBytesAtStart < kStallBytesPerSecond * windowMs / 1000) throw StallFailure(step, true);
    FWindowStart = now;
    FBytesAtStart = totalBytes;
  }

private:
  bool FWatched;
  std::chrono::steady_clock::time_point FWindowStart;
  int64_t FBytesAtStart = 0;
};

void ReadReplyBody(HINTERNET request, THttpReplySink& sink, const TCallDeadline& deadline, bool endsWhenStalled) {
  int64_t announced = AnnouncedLength(request);
  int64_t received = 0;
  TStallWatch stall(endsWhenStalled);
  std::vector<char> chunk(kHttpChunkSize);
  for (;;) {
    // Asking what is there first makes each read return as soon as anything came, so the
    // limit is checked between the bytes of a reply that trickles.
    LimitWait(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, deadline.NextWaitMs(kStepReading));
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) RaiseWinHttpError(kStepReading);
    if (available == 0) break;
    DWORD got = 0;
    DWORD want = std::min<DWORD>(available, kHttpChunkSize);
    if (!WinHttpReadData(request, chunk.data(), want, &got)) RaiseWinHttpError(kStepReading);
    if (got == 0) break;
    sink.Write(chunk.data(), got);
    received += got;
    stall.Moved(received, kStepReading);
  }
  // A connection that closes before the announced length has arrived can end the reads
  // quietly (Wine does so); a cut-off body must not pass for a whole one.
  if (announced >= 0 && received < announced) {
    SetLastError(ERROR_WINHTTP_CONNECTION_ERROR);
    RaiseWinHttpError(kStepReading);
  }
}

// The reply's Retry-After header as sent; empty without one.
std::string RetryAfterHeader(HINTERNET request) {
  wchar_t text[256];
  DWORD size = sizeof text;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RETRY_AFTER, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::string();
  return Utf8FromWide(std::wstring_view(text, size / sizeof(wchar_t)));
}

// Sends the request and reads the whole reply into sink.
void ExchangeOnRequest(HINTERNET request, const std::wstring& headers, const std::string& body, HANDLE bodyFile,
                       const std::string& bodyFileName, int64_t bodyFileSize, THttpReplySink& sink,
                       THttpResponse& response, const TCallDeadline& deadline, bool endsWhenStalled) {
  // The wait for the reply's headers has a limit of its own; it is the receive time-out
  // too, so that a server that accepts and never answers cannot hold the call forever.
  // Wine reads it when the request is sent.
  LimitWait(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, deadline.NextWaitMs(kStepWaiting));
  SendRequest(request, headers, body, bodyFile, bodyFileName, bodyFileSize);
  if (!WinHttpReceiveResponse(request, nullptr)) RaiseWinHttpError(kStepWaiting);
  DWORD status = 0;
  DWORD statusSize = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX))
    RaiseWinHttpError(kStepReadingStatus);
  response.Status = static_cast<int>(status);
  response.RetryAfter = RetryAfterHeader(request);
  sink.SetStatus(response.Status);
  sink.Open();
  ReadReplyBody(request, sink, deadline, endsWhenStalled);
}

// The step named at the start of a failure message ("<step> failed: ...").
std::string FailedStepOf(const std::string& message) {
  size_t end = message.find(" failed: ");
  return end == std::string::npos ? std::string(kStepWaiting) : message.substr(0, end);
}

// Whether a failure is the idle time-out of a transfer under way (not the connection's).
bool IsStalledTimeout(const std::string& message) {
  const std::string step = FailedStepOf(message);
  return EndsWith(message, Format("(%d)", kHttpTimedOut)) &&
         (step == kStepUploading || step == kStepWaiting || step == kStepReading);
}

// Nothing but closing its handle interrupts a blocking WinHTTP call, such as a poll the
// service holds. This guard watches the call from a thread of its own, blocked on the stop
// event and its own end, and when a stop ends the call (at once, or at the end of a stopped
// job's grace) closes the request handle, which makes the blocked call fail at once (Wine's
// WinHTTP only returns once the server answers). It owns that handle from then on.
class TCallGuard {
public:
  explicit TCallGuard(HINTERNET request)
      : FRequest(request), FRule(CallStopRule()), FDone(MakeScopedHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr))) {
    FThread = std::thread([this] { Watch(); });
  }
  ~TCallGuard() { Finish(); }
  TCallGuard(const TCallGuard&) = delete;
  TCallGuard& operator=(const TCallGuard&) = delete;

  // Ends the watch; true when the guard closed the request, which the caller must then not
  // close again.
  bool Finish() {
    if (FDone) SetEvent(FDone.get());
    if (FThread.joinable()) FThread.join();
    return FStopped;
  }
  // The failure of a call cut off by the guard.
  [[noreturn]] static void RaiseStopped(std::string_view step) { throw HttpFailure(step, kHttpCancelled); }

private:
  void Watch() {
    if (!FDone) return;
    const HANDLE events[2] = {FDone.get(), StopEventHandle()};
    for (;;) {
      const int64_t left = FRule.LeftMs();
      if (left == 0) break;
      // Before a stop both events are watched; after it only the end, until the grace is over.
      DWORD count = left < 0 ? 2 : 1;
      DWORD timeout = left < 0 ? INFINITE : static_cast<DWORD>(left);
      if (WaitForMultipleObjects(count, events, FALSE, timeout) == WAIT_OBJECT_0) return;
    }
    FStopped = true;
    WinHttpCloseHandle(FRequest);
  }

  HINTERNET FRequest;
  TCallStopRule FRule;
  ScopedHandle FDone;
  bool FStopped = false;
  std::thread FThread;
};

std::string PartText(const wchar_t* text, DWORD length) {
  return text == nullptr ? std::string() : Utf8FromWide(std::wstring_view(text, length));
}

}  // namespace

// Servers are checked against the Windows certificate store only; WinHTTP takes no bundle.
THttpTransportTraits HttpTransportTraits() { return {.TakesCaFile = false, .ProxyDefault = "automatic discovery"}; }

bool CrackUrl(const std::string& url, TCrackedUrl& cracked) {
  std::wstring wide = WideFromUtf8(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Lengths of -1 ask for pointers into the text itself rather than copies.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUserNameLength = parts.dwPasswordLength =
      parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return false;
  cracked.Scheme = AsciiLower(PartText(parts.lpszScheme, parts.dwSchemeLength));
  cracked.HasUserInfo = parts.dwUserNameLength > 0 || parts.dwPasswordLength > 0;
  cracked.Host = PartText(parts.lpszHostName, parts.dwHostNameLength);
  cracked.Port = parts.nPort;
  // The extra information is the query and the fragment; a fragment never goes to a server.
  std::string extra = PartText(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  cracked.Path = PartText(parts.lpszUrlPath, parts.dwUrlPathLength) + extra.substr(0, extra.find('#'));
  return true;
}

THttpResponse TRelayHttp::Send(const THttpRequest& call) const {
  TUrlParts parts = SplitUrl(call.Url);
  std::wstring headerBlock = WideFromUtf8(HeaderBlock(call.Headers));

  // Declared first so that they close last: the files go before the request, connection
  // and session handles, which close in that order.
  ScopedInternet session(OpenSession());
  ScopedInternet connection;
  ScopedInternet request;
  ScopedHandle upload;
  int64_t uploadSize = 0;
  THttpReplySink sink(call.OutFile);

  // A transfer where no byte moves for a whole stall window has stalled.
  const int idleMs = call.EndsWhenStalled ? static_cast<int>(std::min<int64_t>(FTimeoutMs, StallWindowMs())) : FTimeoutMs;
  if (!WinHttpSetTimeouts(session.get(), kNameResolutionTimeoutMs, kConnectTimeoutMs, idleMs, idleMs))
    RaiseWinHttpError(kStepOpening);

  connection.reset(WinHttpConnect(session.get(), WideFromUtf8(parts.Host).c_str(),
                                  static_cast<INTERNET_PORT>(parts.Port), 0));
  if (!connection) RaiseWinHttpError(std::string(kStepConnectingTo) + parts.Host);

  // No security flags are ever relaxed: a certificate problem fails the request.
  request.reset(WinHttpOpenRequest(connection.get(), WideFromUtf8(call.Method).c_str(),
                                   WideFromUtf8(parts.Path).c_str(), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, parts.Secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) RaiseWinHttpError(kStepOpeningRequest);

  if (!call.BodyFile.empty()) {
    upload = OpenUploadFile(call.BodyFile, uploadSize);
    CheckUploadSize(call.BodyFile, uploadSize);
  }
  THttpResponse response;
  const TCallDeadline deadline(idleMs, FDeadlineMs);
  TCallGuard guard(request.get());
  try {
    ExchangeOnRequest(request.get(), headerBlock, call.Body, upload.get(), call.BodyFile, uploadSize, sink, response,
                      deadline, call.EndsWhenStalled);
  } catch (const EHttpError& e) {
    if (!guard.Finish()) {
      if (call.EndsWhenStalled && IsStalledTimeout(e.what()) && !deadline.Passed()) throw StallFailure(FailedStepOf(e.what()), true);
      throw;
    }
    request.release();
    TCallGuard::RaiseStopped(FailedStepOf(e.what()));
  } catch (...) {
    if (guard.Finish()) request.release();
    throw;
  }
  if (guard.Finish()) request.release();
  response.Body = sink.Finish();
  return response;
}

}  // namespace relay
