// The platform-neutral half of the HTTP transport: URL splitting and failure messages.
#include "net/http.h"

#include "base/errors.h"
#include "base/utf8.h"
#include "net/http_failure.h"

namespace relay {

// Gives a transport what it needs around the exchange itself: the URL taken apart, a uniform error
// text, an upload size limit and a place for the reply. In the libcurl transport SplitUrl runs
// before anything is opened, Write then takes each chunk of the reply, and Finish ends a
// successful call. The sink opens its file only on first use, so a call that fails before the
// reply's headers are complete leaves an existing output file untouched.
TUrlParts SplitUrl(const std::string& url) {
  TUrlParts parts;
  std::string rest;
  if (StartsText("https://", url)) {
    parts.Secure = true;
    parts.Port = 443;
    rest = url.substr(8);
  } else if (StartsText("http://", url)) {
    parts.Port = 80;
    rest = url.substr(7);
  } else {
    throw EHttpError("Only http:// and https:// URLs are supported");
  }

  size_t slash = rest.find('/');
  std::string hostPart = slash == std::string::npos ? rest : rest.substr(0, slash);
  parts.Path = slash == std::string::npos ? "/" : rest.substr(slash);

  size_t colon = hostPart.find(':');
  if (colon == std::string::npos) {
    parts.Host = hostPart;
    return parts;
  }
  parts.Host = hostPart.substr(0, colon);
  std::string portText = hostPart.substr(colon + 1);
  int64_t port = 0;
  if (!TryParseInt64(portText, port)) throw ERelayError(Format("'%s' is not a valid integer value", portText.c_str()));
  // A port that does not fit in 16 bits would be cut to some other port by the platform.
  if (port < 1 || port > 65535) throw EHttpError(Format("'%s' is not a valid port number", portText.c_str()));
  parts.Port = static_cast<int>(port);
  return parts;
}

std::string HttpFailureCodeText(int code) {
  switch (code) {
    case kHttpTimedOut: return "timed out";
    case kHttpNameNotResolved: return "host name not found";
    case kHttpCannotConnect: return "cannot connect";
    case kHttpConnectionDropped: return "connection dropped";
    case kHttpSecureFailure: return "TLS / certificate error";
    case kHttpCancelled: return "stopped";  // the user stopped the connector during the call
    // Codes without a case, such as kHttpRedirectFailed, stay distinguishable because HttpFailure
    // appends the number.
    default: return "WinHTTP error";
  }
}

EHttpError HttpFailure(std::string_view step, int code) {
  return EHttpError(
      Format("%s failed: %s (%d)", std::string(step).c_str(), HttpFailureCodeText(code).c_str(), code));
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
  // Write comes here for every chunk; opening again with "wb" would cut off what is already
  // written.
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
    // Checked before appending, so the buffer never exceeds the limit; a reply of exactly that
    // size passes.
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
  // A reply without a body never reached Write, yet its output file must exist, empty.
  Open();
  if (!FFile) {
    std::string bytes = std::move(FBytes);
    FBytes.clear();
    // Converted only once whole, since a chunk may end inside a multi-byte character.
    return Utf8Text(bytes);
  }
  // Closing flushes buffered bytes, so a full disk may show only here; release() prevents a second
  // close.
  if (std::fclose(FFile.release()) != 0)
    throw ERelayError(Format("Cannot write file \"%s\". %s", FOutFile.c_str(), LastFileErrorText().c_str()));
  return std::string();
}

}  // namespace relay
