// Shared helpers for the HTTP layer's tests: clients that trust the test CA, environment
// variables restored after a test, temporary files and a port nobody listens on.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_google.h"
#include "http/client_pool.h"
#include "http/http_client.h"
#include "support/scoped_env.h"

namespace zephlane::http::testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> test_ca_roots() {
  return scan_pem_certificates(read_file(fakes::TestPki::get().ca_file()));
}

// The error a request must end in; a test failure (and an Other error) when it succeeds.
inline HttpError send_expecting_error(HttpClient& client, const Request& request, std::stop_token stop = {}) {
  try {
    const Response response = client.send(request, stop);
    ADD_FAILURE() << "expected an error, got status " << response.status;
  } catch (const HttpError& e) {
    return e;
  }
  return HttpError(ErrorKind::Other, "no error");
}

inline std::shared_ptr<HttpClient> test_client(ClientSettings settings = {}) {
  settings.extra_roots_pem = test_ca_roots();
  return HttpClient::build(std::move(settings));
}

class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    static int counter = 0;
    path_ = (std::filesystem::temp_directory_path() /
             ("zephlane-http-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter)))
                .string();
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() { std::filesystem::remove(path_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A loopback port that was free a moment ago: connecting to it is refused.
inline int unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace zephlane::http::testing
