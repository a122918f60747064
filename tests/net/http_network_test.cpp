// The network settings: a CA bundle that lets a server with a private CA through, and a
// named proxy with the hosts that bypass it, against the local test server.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "config/scoped_env.h"
#include "net/http.h"
#include "net/http_test_server.h"
#include "os/files.h"

namespace relay {
namespace {

// The settings of one test; the defaults come back afterwards.
class TScopedNetwork {
public:
  explicit TScopedNetwork(const THttpNetwork& network) { SetHttpNetwork(network); }
  ~TScopedNetwork() { SetHttpNetwork({}); }
  TScopedNetwork(const TScopedNetwork&) = delete;
  TScopedNetwork& operator=(const TScopedNetwork&) = delete;
};

std::string Outcome(const THttpRequest& request) {
  try {
    THttpResponse response = TRelayHttp(30000).Send(request);
    return std::to_string(response.Status) + " " + response.Body;
  } catch (const std::exception& e) {
    return std::string("failed: ") + e.what();
  }
}

class HttpNetworkTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(test::HttpTestServer().Running()) << test::HttpTestServer().Error(); }
};

TEST_F(HttpNetworkTest, ACaBundleLetsAServerOfAPrivateCaThrough) {
  const std::string url = test::LocalSecureUrl("/status/200?body=trusted");
  test::ScopedEnv noBundle("CURL_CA_BUNDLE", std::nullopt);
  test::ScopedEnv noCertFile("SSL_CERT_FILE", std::nullopt);
  ASSERT_TRUE(FileExists(test::LocalCaFile()));
  EXPECT_TRUE(StartsWith(Outcome({.Method = "GET", .Url = url}), "failed: ")) << "refused without the bundle";
  if (!HttpTransportTraits().TakesCaFile) {
    // The Windows build keeps the system store, whatever ca_file says.
    TScopedNetwork network({.CaFile = test::LocalCaFile()});
    EXPECT_TRUE(StartsWith(Outcome({.Method = "GET", .Url = url}), "failed: "));
    return;
  }
  {
    TScopedNetwork network({.CaFile = test::LocalCaFile()});
    EXPECT_EQ(Outcome({.Method = "GET", .Url = url}), "200 trusted");
  }
  for (const char* variable : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    test::ScopedEnv bundle(variable, test::LocalCaFile());
    EXPECT_EQ(Outcome({.Method = "GET", .Url = url}), "200 trusted") << variable;
  }
  // The setting wins over the environment: a bundle without the server's CA refuses it.
  test::TempDir dir;
  std::string other = dir.Write("other.pem", "-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n");
  test::ScopedEnv bundle("CURL_CA_BUNDLE", test::LocalCaFile());
  TScopedNetwork network({.CaFile = other});
  std::string refused = Outcome({.Method = "GET", .Url = url});
  EXPECT_TRUE(StartsWith(refused, "failed: Sending the request failed: TLS / certificate error (")) << refused;
}

TEST_F(HttpNetworkTest, ANamedProxyCarriesTheRequestsExceptForTheHostsThatBypassIt) {
  const std::string proxy = test::LocalUrl("");
  const std::string target = "http://relay-test-host.invalid/relay/poll";
  {
    TScopedNetwork network({.Proxy = proxy});
    std::string outcome = Outcome({.Method = "POST", .Url = target, .Body = "{}"});
    if (test::RunningUnderWine() && !StartsWith(outcome, "200 ")) {
      GTEST_SKIP() << "Wine's WinHTTP did not use the named proxy: " << outcome;
    }
    // WinHTTP names the default port in the address it asks the proxy for.
    EXPECT_TRUE(outcome == "200 proxied " + target ||
                outcome == "200 proxied http://relay-test-host.invalid:80/relay/poll")
        << outcome;
  }
  {
    TScopedNetwork network({.Proxy = proxy, .NoProxy = "example.org,relay-test-host.invalid"});
    std::string outcome = Outcome({.Method = "POST", .Url = target, .Body = "{}"});
    EXPECT_TRUE(StartsWith(outcome, "failed: Sending the request failed: host name not found")) << outcome;
  }
  // Without the setting nothing goes through the stand-in (the tests keep the environment's
  // proxies away from 127.0.0.1 and the target cannot be resolved).
  std::string direct = Outcome({.Method = "POST", .Url = target, .Body = "{}"});
  EXPECT_TRUE(StartsWith(direct, "failed: ")) << direct;
}

TEST(HttpNetwork, AProxyIsShownWithoutItsCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://proxy:3128", "http://proxy:3128"},
      {"http://user:secret@proxy:3128", "http://***@proxy:3128"},
      {"user@proxy:3128", "***@proxy:3128"},
      {"", ""},
  };
  for (const auto& [proxy, shown] : cases) EXPECT_EQ(ProxyForDisplay(proxy), shown) << proxy;
}

}  // namespace
}  // namespace relay
