// TRelayHttp against real servers on 127.0.0.1: statuses, bodies, streaming and failures.
#include <gtest/gtest.h>

#include <chrono>

#include <zlib.h>

#include <memory>

#include "base/errors.h"
#include "net/http.h"
#include "net/http_failure.h"
#include "net/http_failure_match.h"
#include "net/http_test_server.h"
#include "os/files.h"
#include "os/paths.h"
#include "support/python_server.h"
#include "support/test_support.h"

namespace relay {
namespace {

using test::TempDir;

// The failure of a call as "<kind>: <message>", so tables can name the exception type too.
template <class F>
std::string FailureOf(F call) {
  // The handlers go from the narrowest type to the widest. With std::exception first, it would
  // take the exceptions derived from it and the tables could no longer tell a transport failure
  // from another error.
  try {
    call();
  } catch (const EHttpError& e) {
    return std::string("EHttpError: ") + e.what();
  } catch (const ERelayError& e) {
    return std::string("ERelayError: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return "no failure";
}

// The bytes the server's /bytes/N sends.
std::string Pattern(size_t n) {
  std::string bytes(n, '\0');
  // The values run from 0 to 250 and start again, so byte 251 is 0. As 251 is prime, the pattern
  // does not line up with chunks whose size is a power of two, and a lost or repeated chunk shifts
  // what follows.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

uint32_t Crc32(const std::string& bytes) {
  // zlib takes the length as uInt, so the cast holds only for inputs below 4 GiB, which the test
  // contents are.
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Wine's WinHTTP takes no IPv6 literal, neither in WinHttpCrackUrl nor in WinHttpConnect;
// Windows' takes both.
constexpr const char* kWineHasNoIpv6 = "Wine's WinHttpCrackUrl cuts an IPv6 literal at its first colon; the other "
                                       "cases passed";

TEST(SplitUrlTest, SplitsSchemeHostPortAndPath) {
  struct Case {
    const char* url;
    bool secure;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"HTTPS://host/x", true, "host", 443, "/x"},
      {"https://host", true, "host", 443, "/"},
      {"http://host:8080/a/b?c=1", false, "host", 8080, "/a/b?c=1"},
      {"hTTp://example.org", false, "example.org", 80, "/"},
      {"http://h:81", false, "h", 81, "/"},
      {"http://h/p:q", false, "h", 80, "/p:q"},
      {"https://127.0.0.1:8443/relay/poll", true, "127.0.0.1", 8443, "/relay/poll"},
      {"http://h/x?key=1#part", false, "h", 80, "/x?key=1"},
      {"http://[::1]:8080", false, "[::1]", 8080, "/"},
      {"https://[::1]/relay/hello", true, "[::1]", 443, "/relay/hello"},
      {"http://[2001:db8::7]:81/a?b=[c]", false, "[2001:db8::7]", 81, "/a?b=[c]"},
  };
  bool ipv6Skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    if (test::RunningUnderWine() && std::string_view(c.host).starts_with("[")) {
      ipv6Skipped = true;
      continue;
    }
    TUrlParts parts = SplitUrl(c.url);
    EXPECT_EQ(parts.Secure, c.secure);
    EXPECT_EQ(parts.Host, c.host);
    EXPECT_EQ(parts.Port, c.port);
    EXPECT_EQ(parts.Path, c.path);
  }
  if (ipv6Skipped) GTEST_SKIP() << kWineHasNoIpv6;
}

TEST(SplitUrlTest, RefusesOtherSchemesUserInfoAndBadPorts) {
  const char* const scheme = "EHttpError: Only http:// and https:// URLs are supported";
  const char* const userInfo = "EHttpError: The address must not hold a user name or password";
  const char* const malformed = "EHttpError: Not a valid http:// or https:// address";
  struct Case {
    const char* url;
    const char* failure;
  } cases[] = {
      {"ftp://host/", scheme},
      {"ftp://user:secret@host/", scheme},
      {"host/x", scheme},
      {"https:/host/x", scheme},
      {"", scheme},
      {"http://user:secret@host/", userInfo},
      {"https://user@host:8443/", userInfo},
      {"http://:secret@[::1]:8080/", userInfo},
      {"http://h:abc/", malformed},
      {"http://h:99999999999999999999/", malformed},
      {"http://h:70000/", malformed},
      {"http://h:0/", malformed},
      {"http://[::1/", malformed},
      {"http://", malformed},
      {"http://:8080/", malformed},
      {"http://a%7fb/", malformed},
      {"http://a%0ab.example/", malformed},
      {"http://a%20b/", malformed},
  };
  for (const Case& c : cases) {
    std::string failure = FailureOf([&] { SplitUrl(c.url); });
    EXPECT_EQ(failure, c.failure) << c.url;
    EXPECT_EQ(failure.find("secret"), std::string::npos) << c.url;
  }
}

TEST(SplitUrlTest, ServerAddressProblemsAreSentencesWithoutTheAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://brimtallow.example", ""},
      {"http://127.0.0.1:8080/", ""},
      {"http://user:secret@127.0.0.1:9", "The server address must not hold a user name or password."},
      {"https://secret@brimtallow.example", "The server address must not hold a user name or password."},
      {"ftp://nowhere", "The server address must start with http:// or https://."},
      {"brimtallow.example", "The server address must start with http:// or https://."},
      {"http://h:secret/", "The server address is not a valid http:// or https:// address."},
  };
  for (const auto& [server, problem] : cases) {
    EXPECT_EQ(ServerAddressProblem(server), problem) << server;
    EXPECT_EQ(FailureOf([&] { CheckServerAddress(server); }),
              *problem == '\0' ? std::string("no failure") : std::string("ERelayError: ") + problem);
  }
}

TEST(HttpFailureTest, FormatsStepTextAndCode) {
  struct Case {
    std::string_view step;
    int code;
    const char* message;
  } cases[] = {
      {kStepSending, 12002, "Sending the request failed: timed out (12002)"},
      {kStepSending, 12007, "Sending the request failed: host name not found (12007)"},
      {kStepSending, 12029, "Sending the request failed: cannot connect (12029)"},
      {kStepReading, 12030, "Reading the response failed: connection dropped (12030)"},
      {kStepSending, 12175, "Sending the request failed: TLS / certificate error (12175)"},
      {kStepUploading, 12152, "Uploading failed: WinHTTP error (12152)"},
      {kStepWaiting, 12182, "Waiting for the response failed: WinHTTP error (12182)"},
      {kStepOpening, 12004, "Opening WinHTTP failed: WinHTTP error (12004)"},
  };
  // The std::string makes this a comparison of text; two const char pointers would be compared by
  // address. Codes without wording of their own, such as 12152, fall back to "WinHTTP error" and
  // keep the number.
  for (const Case& c : cases) EXPECT_EQ(HttpFailure(c.step, c.code).what(), std::string(c.message));
}

TEST(HttpFailureTest, TheLibcurlFormGivesTheReasonInsteadOfTheNumber) {
  const struct {
    std::string_view Step;
    int Code;
    const char* Reason;
    const char* Message;
  } cases[] = {
      {kStepSending, 12029, "Failed to connect to 127.0.0.1 port 1", "Sending the request failed: cannot connect (Failed to connect to 127.0.0.1 port 1)"},
      {kStepSending, 12175, "SSL certificate problem: self-signed certificate",
       "Sending the request failed: TLS / certificate error (SSL certificate problem: self-signed certificate)"},
      {kStepWaiting, 12152, "Weird server reply", "Waiting for the response failed: Weird server reply"},
      {kStepReading, 12017, "", "Reading the response failed: stopped"},
      {kStepOpeningCurl, 12004, "", "Opening libcurl failed: network error"},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpFailureBecause(c.Step, c.Code, c.Reason).what(), std::string(c.Message));
}

TEST(HttpFailureTest, UploadsOf4GiBOrMoreAreRefused) {
  // The limit is exclusive: 4294967295 bytes pass and 4294967296 do not. The shift needs the
  // 64-bit one, as shifting a 32-bit int by 32 is undefined.
  EXPECT_EQ(FailureOf([] { CheckUploadSize("result.zip", (int64_t{1} << 32) - 1); }), "no failure");
  EXPECT_EQ(FailureOf([] { CheckUploadSize("result.zip", int64_t{1} << 32); }),
            "ERelayError: Cannot upload file \"result.zip\". Files of 4 GiB or more are not supported");
}

TEST(HttpFailureTest, HeaderBlockEndsEveryLineWithCrLf) {
  // No headers give an empty block and not a lone line end, while the last header gets its CR LF
  // like the others.
  EXPECT_EQ(HeaderBlock({}), "");
  EXPECT_EQ(HeaderBlock({"Authorization: Bearer x", "Accept: application/json"}),
            "Authorization: Bearer x\r\nAccept: application/json\r\n");
}

TEST(HttpOfflineTest, NothingTouchesTheNetworkOrFilesBeforeTheUrlIsAccepted) {
  TempDir dir;
  std::string out = dir.File("out.bin");
  TRelayHttp http(5000);
  EXPECT_EQ(FailureOf([&] { http.Send({.Method = "GET", .Url = "ftp://127.0.0.1/", .OutFile = out}); }),
            "EHttpError: Only http:// and https:// URLs are supported");
  EXPECT_FALSE(FileExists(out));
}

class HttpTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(test::HttpTestServer().Running()) << test::HttpTestServer().Error(); }

  static std::string Url(const std::string& path) { return test::LocalUrl(path); }
  static std::string SecureUrl(const std::string& path) { return test::LocalSecureUrl(path); }

  // gtest builds a new fixture for each test, so neither files nor client state pass from one test
  // to the next.
  TempDir Dir;
  TRelayHttp Http{30000};
};

TEST_F(HttpTest, EveryStatusComesBackWithItsBodyInMemoryAndInAFile) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    std::string body;
  } cases[] = {
      {"GET", "/status/200?body=hello", 200, "hello"},
      {"POST", "/status/201?body=caf%C3%A9%20%E2%82%AC", 201, "caf\xC3\xA9 \xE2\x82\xAC"},
      {"GET", "/status/404?body=%7B%22error%22%3A%22not_found%22%7D", 404, "{\"error\":\"not_found\"}"},
      {"POST", "/status/401?body=Unauthorized", 401, "Unauthorized"},
      {"PUT", "/status/500?body=oops", 500, "oops"},
      {"GET", "/status/503?body=", 503, ""},
      {"GET", "/status/200", 200, ""},
      {"POST", "/status/204", 204, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    THttpResponse inMemory = Http.Send({.Method = c.method, .Url = Url(c.path)});
    EXPECT_EQ(inMemory.Status, c.status);
    EXPECT_EQ(inMemory.Body, c.body);

    std::string out = Dir.Write("reply.bin", "an older, longer file that must be replaced");
    THttpResponse inFile = Http.Send({.Method = c.method, .Url = Url(c.path), .OutFile = out});
    EXPECT_EQ(inFile.Status, c.status);
    EXPECT_EQ(inFile.Body, "");
    EXPECT_EQ(ReadFileBytes(out), c.body);
  }
}

TEST_F(HttpTest, SendsHeaderLinesAndBodyAsGiven) {
  struct Case {
    const char* method;
    std::string body;
  } cases[] = {
      {"POST", "{\"a\":\"\xC3\xA9\"}"},
      {"POST", ""},
      {"PUT", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + (" " + c.body));
    THttpResponse r = Http.Send({.Method = c.method,
                                 .Url = Url("/echo/a?b=1&c=%20"),
                                 .Headers = {"X-First: one", "Authorization: Bearer tok"},
                                 .Body = c.body});
    EXPECT_EQ(r.Status, 200);
    EXPECT_NE(r.Body.find(std::string("method ") + c.method + "\npath /echo/a?b=1&c=%20\n"), std::string::npos) << r.Body;
    EXPECT_NE(r.Body.find("header X-First: one\n"), std::string::npos) << r.Body;
    EXPECT_NE(r.Body.find("header Authorization: Bearer tok\n"), std::string::npos) << r.Body;
    EXPECT_NE(r.Body.find("header User-Agent: BrimtallowRelay/1.0.0\n"), std::string::npos) << r.Body;
    EXPECT_NE(r.Body.find(Format("header Content-Length: %zu\n", c.body.size())), std::string::npos) << r.Body;
    EXPECT_NE(r.Body.find(Format("body-length %zu\n", c.body.size())), std::string::npos) << r.Body;
    EXPECT_TRUE(EndsWith(r.Body, "\nbody " + c.body)) << r.Body;
    EXPECT_EQ(r.Body.find("Expect"), std::string::npos) << r.Body;
  }
}

TEST_F(HttpTest, FollowsRedirectsAndKeepsOnlyTheFinalReply) {
  std::string out = Dir.File("input.zip");
  THttpResponse r =
      Http.Send({.Method = "GET", .Url = Url("/redirect/302?to=/status/200%3Fbody%3Dfinal"), .OutFile = out});
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(ReadFileBytes(out), "final");

  struct Case {
    const char* path;
    const char* start;
    const char* length;
    bool wineFollows;
  } cases[] = {
      {"/redirect/303?to=/echo/after", "method GET\npath /echo/after\n", "body-length 0\n", false},
      {"/redirect/307?to=/echo/after", "method POST\npath /echo/after\n", "body-length 8\n", true},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    if (test::RunningUnderWine() && !c.wineFollows) {
      skipped = true;
      continue;
    }
    r = Http.Send(
        {.Method = "POST", .Url = Url(c.path), .Headers = {"Content-Type: application/json"}, .Body = "{\"a\":12}"});
    EXPECT_EQ(r.Status, 200) << c.path;
    EXPECT_TRUE(StartsWith(r.Body, c.start)) << r.Body;
    EXPECT_NE(r.Body.find(c.length), std::string::npos) << r.Body;
  }
  if (skipped) GTEST_SKIP() << "Wine returns a 303 reply to a POST instead of following it as Windows does";
}

TEST_F(HttpTest, StreamsAnUploadFromAFile) {
  // Several chunks and a ragged end, so a lost, repeated or cut chunk changes the CRC.
  std::string content = Pattern(3 * kHttpChunkSize * 16 + 7);
  std::reverse(content.begin(), content.begin() + 1000);
  std::string file = Dir.Write("upload.zip", content);
  THttpResponse r = Http.Send({.Method = "PUT",
                               .Url = Url("/echo/upload"),
                               .Headers = {"Content-Type: application/zip"},
                               .Body = "ignored body",
                               .BodyFile = file});
  EXPECT_EQ(r.Status, 200);
  EXPECT_NE(r.Body.find(Format("header Content-Length: %zu\n", content.size())), std::string::npos) << r.Body.substr(0, 400);
  EXPECT_NE(r.Body.find(Format("body-length %zu\nbody-crc32 %u\n", content.size(), Crc32(content))), std::string::npos)
      << r.Body.substr(0, 400);

  std::string empty = Dir.Write("empty.zip", "");
  r = Http.Send({.Method = "PUT", .Url = Url("/echo/upload"), .Body = "ignored body", .BodyFile = empty});
  EXPECT_NE(r.Body.find("body-length 0\n"), std::string::npos) << r.Body;
}

TEST_F(HttpTest, StreamsADownloadIntoAFile) {
  size_t size = 3 * 1024 * 1024 + 13;
  std::string out = Dir.File("input.zip");
  THttpResponse r = Http.Send({.Method = "GET", .Url = Url(Format("/bytes/%zu", size)), .OutFile = out});
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(r.Body, "");
  EXPECT_TRUE(ReadFileBytes(out) == Pattern(size));
}

TEST_F(HttpTest, AHugeReplyIsRefusedInMemoryButNotIntoAFile) {
  std::string path = Format("/bytes/%zu", kMaxReplyInMemory + 1);
  EXPECT_EQ(FailureOf([&] { Http.Send({.Method = "GET", .Url = Url(path)}); }),
            "EHttpError: Reading the response failed: the reply is larger than 64 MiB");
  std::string out = Dir.File("big.bin");
  EXPECT_EQ(Http.Send({.Method = "GET", .Url = Url(path), .OutFile = out}).Status, 200);
  EXPECT_EQ(FileSizeOf(out), static_cast<int64_t>(kMaxReplyInMemory + 1));
}

// The stall window shortened through the seam for one test, restored however it ends.
struct TStallWindowScope {
  explicit TStallWindowScope(int64_t ms) { SetStallWindowForTests(ms); }
  ~TStallWindowScope() { SetStallWindowForTests(0); }
};

TEST_F(HttpTest, ATransferThatStallsEndsSayingSo) {
  const TStallWindowScope window(2000);
  const std::string upload = Dir.Write("result.zip", std::string(32 * 1024 * 1024, 'r'));
  struct {
    const char* Name;
    THttpRequest Request;
    const char* Step;
  } cases[] = {
      // A byte every 200 ms: never idle, far below 1 KiB/s.
      {"a download that drips", {.Method = "GET", .Url = Url("/drip"), .OutFile = Dir.File("a.zip"), .EndsWhenStalled = true},
       "Reading the response"},
      {"a download that stops", {.Method = "GET", .Url = Url("/stall"), .OutFile = Dir.File("b.zip"), .EndsWhenStalled = true},
       "Reading the response"},
      {"an upload the server stops reading", {.Method = "PUT", .Url = Url("/stopread"), .BodyFile = upload, .EndsWhenStalled = true},
       "Uploading"},
  };
  // Only the Windows build shows WinHTTP's number.
  const std::string code = PathDelim() == '\\' ? " (12002)" : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(FailureOf([&] { Http.Send(c.Request); }),
              std::string("EHttpError: ") + c.Step + " failed: the transfer stalled, under 1 KiB/s for 2 s" + code);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  }
  // The stall rule is for transfers: a call that is none waits for its own limits.
  EXPECT_TRUE(test::SameFailure(FailureOf([&] { TRelayHttp(3000).Send({.Method = "GET", .Url = Url("/stall")}); }),
                                "EHttpError: Reading the response failed: timed out (12002)"));
}

TEST_F(HttpTest, AReplyThatIsNotUtf8FailsInMemoryButNotIntoAFile) {
  EXPECT_EQ(FailureOf([&] { Http.Send({.Method = "GET", .Url = Url("/notutf8")}); }),
            "EHttpError: No mapping for the Unicode character exists in the target multi-byte code page");
  std::string out = Dir.File("reply.bin");
  THttpResponse r = Http.Send({.Method = "GET", .Url = Url("/notutf8"), .OutFile = out});
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(ReadFileBytes(out), "ok \xff\xfe bytes");
}

TEST_F(HttpTest, AServerThatClosesMidBodyFailsWhileReading) {
  EXPECT_TRUE(test::SameFailure(FailureOf([&] { Http.Send({.Method = "GET", .Url = Url("/drop")}); }),
            "EHttpError: Reading the response failed: connection dropped (12030)"));
  // The file keeps what had arrived; the caller deletes it.
  std::string out = Dir.File("partial.bin");
  EXPECT_TRUE(test::SameFailure(FailureOf([&] { Http.Send({.Method = "GET", .Url = Url("/drop"), .OutFile = out}); }),
            "EHttpError: Reading the response failed: connection dropped (12030)"));
  EXPECT_TRUE(FileExists(out));
  EXPECT_LE(FileSizeOf(out), 1000);
}

TEST_F(HttpTest, AServerThatClosesWithoutAReplyFailsWhileWaiting) {
  std::string failure = FailureOf([&] { Http.Send({.Method = "POST", .Url = Url("/nothing"), .Body = "{}"}); });
  EXPECT_TRUE(StartsWith(failure, "EHttpError: Waiting for the response failed: ")) << failure;
}

TEST_F(HttpTest, RepliesThatAreNotHttpFailInTheTransportsOwnWords) {
  // Every failure carries one of the transport's codes; the WinHTTP build gets these from
  // the platform, the libcurl build maps its own failures onto them.
  const struct {
    const char* Path;
    const char* Failure;
    bool WineAgrees;
  } cases[] = {
      {"/hugeheader", "EHttpError: Waiting for the response failed: WinHTTP error (12182)", false},
      {"/nothttp", "EHttpError: Waiting for the response failed: WinHTTP error (12152)", true},
  };
  bool skipped = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    if (test::RunningUnderWine() && !c.WineAgrees) {
      skipped = true;
      continue;
    }
    std::string failure = FailureOf([&] { Http.Send({.Method = "GET", .Url = Url(c.Path)}); });
    EXPECT_TRUE(test::SameFailure(failure, c.Failure));
  }
  if (skipped) GTEST_SKIP() << "Wine's WinHTTP takes a 200 KiB header line that Windows refuses with 12182";
}

TEST_F(HttpTest, ASilentServerTimesOut) {
  TRelayHttp impatient(1000);
  std::string out = Dir.File("never.bin");
  EXPECT_TRUE(test::SameFailure(FailureOf([&] { impatient.Send({.Method = "POST", .Url = Url("/silent"), .Body = "{}", .OutFile = out}); }),
            "EHttpError: Waiting for the response failed: timed out (12002)"));
  EXPECT_FALSE(FileExists(out));
  EXPECT_TRUE(test::SameFailure(FailureOf([&] { impatient.Send({.Method = "GET", .Url = Url("/stall")}); }),
            "EHttpError: Reading the response failed: timed out (12002)"));
}

TEST_F(HttpTest, AReplyThatDripsIsCutOffAtTheCallsDeadline) {
  TRelayHttp bounded(2000, 1500);  // no byte of the drip ever waits as long as the idle limit
  std::string out = Dir.File("drip.bin");
  EXPECT_TRUE(test::SameFailure(FailureOf([&] { bounded.Send({.Method = "GET", .Url = Url("/drip"), .OutFile = out}); }),
            "EHttpError: Reading the response failed: timed out (12002)"));
}

TEST_F(HttpTest, AServerThatStopsTakingAnUploadFailsItWhileUploading) {
  // Larger than the socket buffers, so the failure meets the upload and not the reply.
  std::string file = Dir.Write("big.zip", std::string(32 * 1024 * 1024, 'z'));
  TRelayHttp impatient(1000);
  struct Case {
    const char* path;
    const char* failure;
  } cases[] = {
      {"/hangup", "EHttpError: Uploading failed: connection dropped (12030)"},
      {"/stopread", "EHttpError: Uploading failed: timed out (12002)"},
  };
  for (const Case& c : cases) {
    std::string out = Dir.File("never.bin");
    EXPECT_TRUE(test::SameFailure(
        FailureOf([&] { impatient.Send({.Method = "PUT", .Url = Url(c.path), .BodyFile = file, .OutFile = out}); }),
        c.failure))
        << c.path;
    EXPECT_FALSE(FileExists(out));
  }
}

TEST_F(HttpTest, ASelfSignedCertificateIsRefused) {
  std::string out = Dir.File("never.bin");
  std::string failure =
      FailureOf([&] { Http.Send({.Method = "GET", .Url = SecureUrl("/status/200?body=secret"), .OutFile = out}); });
  EXPECT_FALSE(FileExists(out));
  if (test::RunningUnderWine()) {
    EXPECT_TRUE(StartsWith(failure, "EHttpError: Sending the request failed: ")) << failure;
    GTEST_SKIP() << "Wine refuses the certificate but reports 12157 (secure channel error) where Windows reports "
                    "12175; the refusal itself was checked: "
                 << failure;
  }
  EXPECT_TRUE(test::SameFailure(failure, "EHttpError: Sending the request failed: TLS / certificate error (12175)"));
  // libcurl names the verification result itself.
  if (PathDelim() == '/') {
    EXPECT_NE(failure.find("self-signed certificate"), std::string::npos) << failure;
  }
}

TEST_F(HttpTest, UnreachableServersFailWhileSending) {
  struct Case {
    std::string url;
    const char* failure;
  } cases[] = {
      {"http://relay-test-host.invalid/relay/hello", "EHttpError: Sending the request failed: host name not found (12007)"},
      {"http://127.0.0.1:1/relay/hello", "EHttpError: Sending the request failed: cannot connect (12029)"},
  };
  for (const Case& c : cases) {
    std::string out = Dir.File("never.bin");
    EXPECT_TRUE(test::SameFailure(
        FailureOf([&] { Http.Send({.Method = "POST", .Url = c.url, .Body = "{}", .OutFile = out}); }), c.failure))
        << c.url;
    EXPECT_FALSE(FileExists(out));
  }
}

TEST_F(HttpTest, FileProblemsRaiseFileErrors) {
  std::string missing = Dir.File("missing.zip");
  EXPECT_EQ(FailureOf([&] { Http.Send({.Method = "PUT", .Url = Url("/echo/x"), .BodyFile = missing}); }).rfind(
                "ERelayError: Cannot open file \"" + missing + "\".", 0),
            0u);
  std::string unwritable = Dir.File("no-such-folder/out.bin");
  EXPECT_EQ(FailureOf([&] {
              Http.Send({.Method = "GET", .Url = Url("/status/200?body=x"), .OutFile = unwritable});
            }).rfind("ERelayError: Cannot create file \"" + unwritable + "\".", 0),
            0u);
}

}  // namespace
}  // namespace relay

namespace relay {
namespace {

TEST(RetryAfter, SecondsOrAnHttpDate) {
  // 1994-11-06 08:49:37 UTC.
  const int64_t now = 784111777;
  struct {
    const char* Text;
    int64_t Seconds;
  } cases[] = {
      {"120", 120},
      {" 0 ", 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 0},
      {"Sun, 06 Nov 1994 08:50:07 GMT", 30},
      {"Mon, 07 Nov 1994 08:49:37 GMT", 86400},
      {"Sat, 05 Nov 1994 08:49:37 GMT", 0},  // gone by
      {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400 - now},
      {"", -1},
      {"-5", -1},
      {"1.5", -1},
      {"99999999999999999999", -1},
      {"Sun, 06 Nov 1994 08:49:37 CET", -1},
      {"Sunday, 06-Nov-94 08:49:37 GMT", -1},
      {"Sun, 06 Foo 1994 08:49:37 GMT", -1},
      {"Sun, 06 Nov 1994 08:49:37 GMT trailing", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(RetryAfterSeconds(c.Text, now), c.Seconds) << c.Text;
}

}  // namespace
}  // namespace relay
