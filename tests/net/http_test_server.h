// The local HTTP(S) test server shared by the network tests, started on first use.
#pragma once

#include <memory>
#include <string>

#include "base/text.h"
#include "os/files.h"
#include "os/paths.h"
#include "support/python_server.h"
#include "support/test_support.h"

namespace relay::test {

// Started once per test program and stopped when it ends; check Running() before use.
inline TPythonServer& HttpTestServer() {
  static std::unique_ptr<TPythonServer> server = [] {
    // Proxies from the environment must not stand between the tests and 127.0.0.1.
    SetEnv("no_proxy", "127.0.0.1,localhost");
    SetEnv("NO_PROXY", "127.0.0.1,localhost");
    return std::make_unique<TPythonServer>(JoinPath(SourceDir(), ToNativeSeparators("tests/net/http_test_server.py")));
  }();
  return *server;
}

inline std::string LocalUrl(const std::string& path) {
  return Format("http://127.0.0.1:%d%s", HttpTestServer().Port("http"), path.c_str());
}

// The TLS port's certificate, which is its own CA.
inline std::string LocalCaFile() { return HttpTestServer().File("tls-ca.pem"); }

inline std::string LocalSecureUrl(const std::string& path) {
  return Format("https://127.0.0.1:%d%s", HttpTestServer().Port("https"), path.c_str());
}

}  // namespace relay::test
