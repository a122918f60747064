// The HTTP transport on POSIX: libcurl. Its failures are sorted into the same steps and kinds
// as WinHTTP's, and told in libcurl's own words rather than with WinHTTP's numbers.
#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

#include "base/constants.h"
#include "base/errors.h"
#include "net/http_failure.h"
#include "os/stop_request.h"

namespace relay {

namespace {

struct CurlEasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using ScopedCurl = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using ScopedCurlList = std::unique_ptr<curl_slist, CurlListFree>;

struct CurlUrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using ScopedCurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;

// One part of a parsed address; false when the address has none.
bool UrlPart(CURLU* url, CURLUPart part, unsigned flags, std::string& text) {
  char* raw = nullptr;
  text.clear();
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return false;
  text = raw;
  curl_free(raw);
  return true;
}

// curl_global_init is not thread-safe itself; the first Send of the process calls it once.
CURLcode InitCurlOnce() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

// What happened so far in one exchange: libcurl reports only the last error code, and the
// step of the failure message follows from how far the exchange had come.
struct TExchange {
  // Request body: from memory or from a file.
  const std::string* Body = nullptr;
  std::FILE* BodyFile = nullptr;
  std::string BodyFileName;
  int64_t BodySize = 0;
  int64_t BodySent = 0;
  bool BodyStarted = false;

  bool Connected = false;  // the connection (and TLS) stood and the request was about to go
  // The idle clock: the last moment a byte moved either way, and the limit for no movement.
  std::chrono::steady_clock::time_point LastMovement;
  curl_off_t Moved = -1;
  int IdleLimitMs = 0;
  bool IdleTimedOut = false;
  bool DeadlinePassed = false;
  bool StallWatched = false;  // libcurl's low-speed limit is set
  // The whole call's limit (none when zero), and what a stop does to the call.
  std::chrono::steady_clock::time_point DeadlineAt;
  bool HasDeadline = false;
  TCallStopRule StopRule;
  bool Stopped = false;
  bool HeadersDone = false;
  bool Redirected = false;  // the reply being read is a redirect that will be followed
  int Status = 0;
  std::string RetryAfter;  // of the reply being read
  THttpReplySink* Sink = nullptr;
  std::exception_ptr Failure;  // a file error raised inside a callback
};

size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto* ex = static_cast<TExchange*>(user);
  ex->BodyStarted = true;
  size_t want = size * count;
  int64_t left = ex->BodySize - ex->BodySent;
  if (static_cast<int64_t>(want) > left) want = static_cast<size_t>(left);
  if (want == 0) return 0;
  size_t got = 0;
  if (ex->BodyFile == nullptr) {
    ex->Body->copy(buffer, want, static_cast<size_t>(ex->BodySent));
    got = want;
  } else {
    got = std::fread(buffer, 1, want, ex->BodyFile);
    if (got == 0) {
      std::string reason = std::ferror(ex->BodyFile) ? LastFileErrorText() : "The file became shorter while it was sent";
      ex->Failure = std::make_exception_ptr(
          ERelayError(Format("Cannot read file \"%s\". %s", ex->BodyFileName.c_str(), reason.c_str())));
      return CURL_READFUNC_ABORT;
    }
  }
  ex->BodySent += static_cast<int64_t>(got);
  return got;
}

int BeforeRequest(void* user, char*, char*, int, int) {
  auto* ex = static_cast<TExchange*>(user);
  ex->Connected = true;
  ex->HeadersDone = false;
  ex->Status = 0;
  ex->LastMovement = std::chrono::steady_clock::now();
  return CURL_PREREQFUNC_OK;
}

// A redirect that resends the body starts it again from the beginning.
int RewindBody(void* user, curl_off_t offset, int origin) {
  auto* ex = static_cast<TExchange*>(user);
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  if (ex->BodyFile != nullptr && std::fseek(ex->BodyFile, 0, SEEK_SET) != 0) return CURL_SEEKFUNC_FAIL;
  ex->BodySent = 0;
  return CURL_SEEKFUNC_OK;
}

// The send and receive time-outs are idle time-outs, as WinHTTP's are: no byte moving for
// that long ends the exchange, while a long transfer that keeps moving never times out.
// libcurl's low-speed limit averages over a window of seconds, so it serves only the stall
// rule of transfers.
int WatchProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* ex = static_cast<TExchange*>(user);
  auto now = std::chrono::steady_clock::now();
  // libcurl calls this at least once a second however quiet the connection, so a stop
  // ends the call within a second.
  if (ex->StopRule.EndsNow()) {
    ex->Stopped = true;
    return 1;
  }
  // A reply that drips a byte now and then never trips the idle limit; this one holds.
  if (ex->HasDeadline && now >= ex->DeadlineAt) {
    ex->IdleTimedOut = true;
    ex->DeadlinePassed = true;
    return 1;
  }
  if (!ex->Connected) return 0;
  if (downloaded + uploaded != ex->Moved) {
    ex->Moved = downloaded + uploaded;
    ex->LastMovement = now;
    return 0;
  }
  if (now - ex->LastMovement < std::chrono::milliseconds(ex->IdleLimitMs)) return 0;
  ex->IdleTimedOut = true;
  return 1;
}

size_t ReadHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<TExchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    size_t blank = line.find(' ');
    int64_t status = 0;
    if (blank != std::string_view::npos && TryParseInt64(line.substr(blank + 1, 3), status))
      ex->Status = static_cast<int>(status);
    ex->Redirected = false;
    ex->RetryAfter.clear();
  } else if (StartsText("retry-after:", line)) {
    ex->RetryAfter = Trim(line.substr(std::string_view("retry-after:").size()));
  } else if (ex->Status >= 300 && ex->Status < 400 && StartsText("location:", line)) {
    ex->Redirected = true;
  } else if (line == "\r\n" || line == "\n") {
    if (ex->Redirected) {
      // The next request goes out as a new exchange, possibly to another server.
      ex->Connected = false;
      ex->Status = 0;
    } else if (ex->Status >= 200) {
      // Interim 1xx replies are followed by the real one.
      ex->HeadersDone = true;
    }
  }
  return size * count;
}

size_t WriteReply(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<TExchange*>(user);
  try {
    ex->Sink->SetStatus(ex->Status);
    ex->Sink->Write(data, size * count);
  } catch (...) {
    ex->Failure = std::current_exception();
    return 0;
  }
  return size * count;
}

bool IsTlsFailure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

// A reply libcurl could not take as HTTP, as WinHTTP would call it.
bool IsUnreadableReply(CURLcode code) {
  switch (code) {
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RANGE_ERROR:
      return true;
    default:
      return false;
  }
}

// Every libcurl failure is sorted into one of the kinds both builds name ("cannot connect",
// "TLS / certificate error"); the message adds libcurl's reason, never its numbers.
int MappedCode(const TExchange& ex, CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kHttpNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return kHttpCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kHttpTimedOut;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return kHttpConnectionDropped;
    case CURLE_URL_MALFORMAT:
      return kHttpInvalidUrl;
    case CURLE_TOO_MANY_REDIRECTS:
      return kHttpRedirectFailed;
    // Only a redirect can lead to a scheme other than the two the URL check lets through;
    // on an open connection it is a reply that is not HTTP at all (no status line).
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ex.Connected ? kHttpInvalidServerResponse : kHttpRedirectFailed;
    // libcurl gives up with "out of memory" on a header line longer than it keeps.
    case CURLE_OUT_OF_MEMORY:
      return ex.Connected && !ex.HeadersDone ? kHttpHeaderSizeOverflow : kHttpInternalError;
    case CURLE_ABORTED_BY_CALLBACK:
      return kHttpCancelled;
    default:
      if (IsTlsFailure(code)) return kHttpSecureFailure;
      return IsUnreadableReply(code) ? kHttpInvalidServerResponse : kHttpInternalError;
  }
}

std::string SecondsText(int64_t ms) {
  return ms % 1000 == 0 ? Format("%lld s", static_cast<long long>(ms / 1000)) : Format("%.1f s", ms / 1000.0);
}

// libcurl's own words for a failure: the detail it wrote for this exchange (for TLS that is
// the certificate verification result), else the text of its code; ours for the limits
// that the progress watch keeps, which libcurl knows only as an aborted transfer.
std::string FailureReason(const TExchange& ex, CURLcode code, const char* detail, int64_t deadlineMs) {
  if (ex.Stopped) return "";
  if (ex.DeadlinePassed) return "the call took longer than " + SecondsText(deadlineMs);
  if (ex.IdleTimedOut) return "no data moved for " + SecondsText(ex.IdleLimitMs);
  std::string text = detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
  return text;
}

std::string FailedStep(const TExchange& ex, CURLcode code, const std::string& host) {
  if (code == CURLE_URL_MALFORMAT) return std::string(kStepConnectingTo) + host;
  if (!ex.Connected) return std::string(kStepSending);
  if (ex.HeadersDone) return std::string(kStepReading);
  bool bodyComplete = ex.BodySent >= ex.BodySize;
  if (ex.Status == 0 && (code == CURLE_SEND_ERROR || !bodyComplete))
    return std::string(ex.BodyFile != nullptr && ex.BodyStarted ? kStepUploading : kStepSending);
  return std::string(kStepWaiting);
}

// The settings' CA bundle and proxy; without them libcurl's system store and the usual proxy
// environment variables stay. libcurl reads those variables itself, CURL_CA_BUNDLE and
// SSL_CERT_FILE it does not.
void SetNetworkOptions(CURL* curl) {
  const THttpNetwork& network = HttpNetwork();
  std::string caFile = EffectiveCaFile(network);
  if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  if (!network.Proxy.empty()) curl_easy_setopt(curl, CURLOPT_PROXY, network.Proxy.c_str());
  if (!network.NoProxy.empty()) curl_easy_setopt(curl, CURLOPT_NOPROXY, network.NoProxy.c_str());
}

// Options that hold for every request: no status raises, certificates are always checked.
void SetCommonOptions(CURL* curl, bool secure) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Redirects are followed as WinHTTP follows them: up to ten, never from https to http.
  // libcurl keeps the Authorization header from going to another host.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kHttpChunkSize));
  curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kHttpChunkSize));
  SetNetworkOptions(curl);
}

// The header lines go as given; "Expect:" keeps libcurl from waiting for a 100 reply
// before an upload, which WinHTTP does not do either.
ScopedCurlList HeaderList(const TStringList& headers) {
  curl_slist* list = nullptr;
  for (const std::string& line : SplitLines(HeaderBlock(headers))) list = curl_slist_append(list, line.c_str());
  return ScopedCurlList(curl_slist_append(list, "Expect:"));
}

// GET, POST and PUT are named by their own options, so that a redirect may turn a POST
// into a GET as WinHTTP does; other verbs are named as given. Requests with a body
// announce its length, 0 included, and stream it.
void SetMethodAndBody(CURL* curl, const std::string& method, bool noBody, TExchange& ex) {
  if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && noBody) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ex.BodySize));
  } else {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(ex.BodySize));
    if (method != "PUT") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
  curl_easy_setopt(curl, CURLOPT_READDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, RewindBody);
  curl_easy_setopt(curl, CURLOPT_SEEKDATA, &ex);
}

void SetWatchers(CURL* curl, TExchange& ex) {
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, BeforeRequest);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteReply);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, WatchProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ex);
}

ScopedCurl NewEasyHandle() {
  CURLcode init = InitCurlOnce();
  if (init != CURLE_OK) throw HttpFailureBecause(kStepOpeningCurl, kHttpInternalError, curl_easy_strerror(init));
  ScopedCurl curl(curl_easy_init());
  if (!curl) throw HttpFailureBecause(kStepOpeningCurl, kHttpInternalError, "no memory for a transfer");
  return curl;
}

FilePtr OpenUploadFile(const std::string& bodyFile, TExchange& ex) {
  FilePtr upload = OpenFile(bodyFile, "rb");
  if (!upload) throw ERelayError(Format("Cannot open file \"%s\". %s", bodyFile.c_str(), LastFileErrorText().c_str()));
  ex.BodyFile = upload.get();
  ex.BodyFileName = bodyFile;
  ex.BodySize = FileSizeOf(bodyFile);
  CheckUploadSize(bodyFile, ex.BodySize);
  return upload;
}

}  // namespace

THttpTransportTraits HttpTransportTraits() {
  return {.TakesCaFile = true, .ProxyDefault = "from the environment (https_proxy, http_proxy, no_proxy)"};
}

bool CrackUrl(const std::string& url, TCrackedUrl& cracked) {
  ScopedCurlUrl handle(curl_url());
  if (!handle) throw HttpFailureBecause(kStepOpeningCurl, kHttpInternalError, "no memory for an address");
  CURLU* u = handle.get();
  // Any scheme is taken apart, so that the caller judges it; the path stays as written.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK)
    return false;
  std::string text;
  UrlPart(u, CURLUPART_SCHEME, 0, cracked.Scheme);
  cracked.Scheme = AsciiLower(cracked.Scheme);
  cracked.HasUserInfo = UrlPart(u, CURLUPART_USER, 0, text) || UrlPart(u, CURLUPART_PASSWORD, 0, text) ||
                        UrlPart(u, CURLUPART_OPTIONS, 0, text);
  UrlPart(u, CURLUPART_HOST, 0, cracked.Host);
  int64_t port = 0;
  cracked.Port = UrlPart(u, CURLUPART_PORT, CURLU_DEFAULT_PORT, text) && TryParseInt64(text, port)
                     ? static_cast<int>(port)
                     : 0;
  UrlPart(u, CURLUPART_PATH, 0, cracked.Path);
  if (UrlPart(u, CURLUPART_QUERY, 0, text)) cracked.Path += "?" + text;
  return true;
}

THttpResponse TRelayHttp::Send(const THttpRequest& request) const {
  TUrlParts parts = SplitUrl(request.Url);
  // libcurl's own words for a failure; declared first, so it outlives the handle that writes it.
  char detail[CURL_ERROR_SIZE] = {};
  ScopedCurl curl = NewEasyHandle();
  CURL* c = curl.get();

  TExchange ex;
  FilePtr upload;
  if (!request.BodyFile.empty()) {
    upload = OpenUploadFile(request.BodyFile, ex);
  } else {
    ex.Body = &request.Body;
    ex.BodySize = static_cast<int64_t>(request.Body.size());
  }
  THttpReplySink sink(request.OutFile);
  ex.Sink = &sink;
  ex.IdleLimitMs = FTimeoutMs;
  ex.StopRule = CallStopRule();
  ex.HasDeadline = FDeadlineMs > 0;
  ex.DeadlineAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(FDeadlineMs);

  SetCommonOptions(c, parts.Secure);
  std::string target = std::string(parts.Secure ? "https://" : "http://") + parts.Host + ":" +
                       std::to_string(parts.Port) + parts.Path;
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  ScopedCurlList headerList = HeaderList(request.Headers);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
  SetMethodAndBody(c, request.Method, request.BodyFile.empty() && request.Body.empty(), ex);
  SetWatchers(c, ex);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  if (request.EndsWhenStalled) {
    // Averaged over the window, as a stall is meant: a transfer that drips never passes it.
    ex.StallWatched = true;
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(kStallBytesPerSecond));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<int64_t>(StallWindowMs() / 1000, 1)));
  }

  CURLcode code = curl_easy_perform(c);
  if (ex.Failure) std::rethrow_exception(ex.Failure);
  if (code != CURLE_OK) {
    // A body that breaks off leaves its file with the bytes written so far, as it would
    // on Windows, where the file is created as soon as the status is known.
    if (ex.HeadersDone) {
      try {
        sink.Open();
      } catch (...) {
      }
    }
    // Only the low-speed limit times out on an open connection without our own watchers.
    if (ex.StallWatched && code == CURLE_OPERATION_TIMEDOUT && ex.Connected && !ex.IdleTimedOut && !ex.Stopped)
      throw StallFailure(FailedStep(ex, code, parts.Host), false);
    if (ex.IdleTimedOut) code = CURLE_OPERATION_TIMEDOUT;
    int mapped = ex.Stopped ? kHttpCancelled : MappedCode(ex, code);
    throw HttpFailureBecause(FailedStep(ex, code, parts.Host), mapped, FailureReason(ex, code, detail, FDeadlineMs));
  }

  THttpResponse response;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  response.Status = static_cast<int>(status);
  response.RetryAfter = ex.RetryAfter;
  sink.SetStatus(response.Status);
  response.Body = sink.Finish();
  return response;
}

}  // namespace relay
