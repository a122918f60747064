// The platform-neutral half of the HTTP transport: failure messages, headers and the reply sink.
#include "net/http.h"

#include "base/errors.h"
#include "base/utf8.h"
#include "net/http_failure.h"
#include "os/files.h"

namespace relay {

std::string HttpFailureCodeText(int code) {
  switch (code) {
    case kHttpTimedOut: return "timed out";
    case kHttpNameNotResolved: return "host name not found";
    case kHttpCannotConnect: return "cannot connect";
    case kHttpConnectionDropped: return "connection dropped";
    case kHttpSecureFailure: return "TLS / certificate error";
    case kHttpCancelled: return "stopped";  // the user stopped the connector during the call
    default: return "WinHTTP error";
  }
}

EHttpError HttpFailure(std::string_view step, int code) {
  return EHttpError(
      Format("%s failed: %s (%d)", std::string(step).c_str(), HttpFailureCodeText(code).c_str(), code));
}

EHttpError HttpFailureBecause(std::string_view step, int code, std::string_view reason) {
  std::string kind = HttpFailureCodeText(code);
  const bool general = kind == HttpFailureCodeText(kHttpInternalError);
  std::string message = std::string(step) + " failed: ";
  if (general) return EHttpError(message + (reason.empty() ? "network error" : std::string(reason)));
  return EHttpError(message + kind + (reason.empty() ? "" : " (" + std::string(reason) + ")"));
}

namespace {
THttpNetwork& NetworkSettings() {
  static THttpNetwork network;
  return network;
}
}  // namespace

void SetHttpNetwork(const THttpNetwork& network) { NetworkSettings() = network; }
const THttpNetwork& HttpNetwork() { return NetworkSettings(); }

std::string EffectiveCaFile(const THttpNetwork& network) {
  if (!network.CaFile.empty()) return network.CaFile;
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"})
    if (std::string value = GetEnv(name); !value.empty()) return value;
  return "";
}

std::string ProxyForDisplay(const std::string& proxy) {
  size_t at = proxy.rfind('@');
  if (at == std::string::npos) return proxy;
  size_t scheme = proxy.find("://");
  size_t start = scheme == std::string::npos || scheme > at ? 0 : scheme + 3;
  return proxy.substr(0, start) + "***" + proxy.substr(at);
}

std::string HeaderBlock(const TStringList& headers) {
  std::string block;
  for (const std::string& line : headers) block += line + "\r\n";
  return block;
}

void CheckUploadSize(const std::string& bodyFile, int64_t size) {
  if (size >= (int64_t{1} << 32))
    throw ERelayError(Format("Cannot upload file \"%s\". Files of 4 GiB or more are not supported", bodyFile.c_str()));
}

void THttpReplySink::Open() {
  if (FOpen) return;
  FOpen = true;
  if (FOutFile.empty()) return;
  FFile = OpenFile(FOutFile, "wb");
  if (!FFile)
    throw ERelayError(Format("Cannot create file \"%s\". %s", FOutFile.c_str(), LastFileErrorText().c_str()));
}

void THttpReplySink::Write(const char* data, size_t size) {
  Open();
  if (!FFile) {
    if (FBytes.size() + size > kMaxReplyInMemory)
      throw EHttpError(Format("%s failed: the reply is larger than %zu MiB", std::string(kStepReading).c_str(),
                              kMaxReplyInMemory / (1024 * 1024)));
    FBytes.append(data, size);
    return;
  }
  if (std::fwrite(data, 1, size, FFile.get()) != size)
    throw ERelayError(Format("Cannot write file \"%s\". %s", FOutFile.c_str(), LastFileErrorText().c_str()));
}

std::string THttpReplySink::Finish() {
  Open();
  if (!FFile) {
    std::string bytes = std::move(FBytes);
    FBytes.clear();
    return Utf8Text(bytes);
  }
  if (std::fclose(FFile.release()) != 0)
    throw ERelayError(Format("Cannot write file \"%s\". %s", FOutFile.c_str(), LastFileErrorText().c_str()));
  return std::string();
}

}  // namespace relay
