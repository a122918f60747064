// The platform-neutral half of the HTTP transport: failure messages, headers and the reply sink.
#include "net/http.h"

#include <algorithm>
#include <cstdio>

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
    // Codes without a case, such as kHttpRedirectFailed, stay distinguishable because HttpFailure
    // appends the number.
    default: return "WinHTTP error";
  }
}

namespace {

int64_t gStallWindowMs = kStallWindowMs;

}  // namespace

int64_t StallWindowMs() { return gStallWindowMs; }

void SetStallWindowForTests(int64_t ms) { gStallWindowMs = ms > 0 ? ms : kStallWindowMs; }

EHttpError StallFailure(std::string_view step, bool withCode) {
  std::string text = Format("%s failed: the transfer stalled, under %lld KiB/s for %lld s", std::string(step).c_str(),
                            static_cast<long long>(kStallBytesPerSecond / 1024),
                            static_cast<long long>(std::max<int64_t>(StallWindowMs() / 1000, 1)));
  if (withCode) text += Format(" (%d)", kHttpTimedOut);
  return EHttpError(text);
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
    if (FBytes.size() + size > kMaxReplyInMemory)
      throw EHttpReplyError(Format("%s failed: the reply is larger than %zu MiB", std::string(kStepReading).c_str(),
                                   kMaxReplyInMemory / (1024 * 1024)),
                            FStatus);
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
    try {
      return Utf8Text(bytes);
    } catch (const ERelayError& e) {
      throw EHttpReplyError(e.what(), FStatus);
    }
  }
  if (std::fclose(FFile.release()) != 0)
    throw ERelayError(Format("Cannot write file \"%s\". %s", FOutFile.c_str(), LastFileErrorText().c_str()));
  return std::string();
}

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", the one date form HTTP senders must use; -1 otherwise.
int64_t ImfFixdateSeconds(const std::string& text) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char weekday[4] = {}, monthName[4] = {}, zone[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  if (std::sscanf(text.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3[A-Z]%n", weekday, &day, monthName,
                  &year, &hour, &minute, &second, zone, &used) != 8 ||
      static_cast<size_t>(used) != text.size() || std::string(zone) != "GMT")
    return -1;
  int month = 0;
  while (month < 12 && std::string(kMonths[month]) != monthName) ++month;
  if (month == 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return -1;
  return DaysFromCivil(year, month + 1, day) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace

int64_t RetryAfterSeconds(const std::string& text, int64_t nowUnixSeconds) {
  const std::string value = Trim(text);
  if (value.empty()) return -1;
  if (value.find_first_not_of("0123456789") == std::string::npos) {
    int64_t seconds = 0;
    return value.size() <= 12 && TryParseInt64(value, seconds) ? seconds : -1;
  }
  const int64_t at = ImfFixdateSeconds(value);
  return at < 0 ? -1 : std::max<int64_t>(at - nowUnixSeconds, 0);
}

}  // namespace relay
