// The TLS connections a FakeGoogle holds open, so stopping can end them. Internal to the fake.
#pragma once

#include <openssl/ssl.h>

#include <map>
#include <mutex>

namespace zephlane::fakes {

class ConnectionRegistry {
 public:
  // Follows every connection of `ctx` from its handshake until the library frees it (before it
  // closes the socket, so a registered descriptor is always still ours).
  void attach(SSL_CTX* ctx);
  // shutdown(2) on every open connection: workers waiting on idle keep-alive ones let go at once.
  void shutdown_all();

 private:
  static void on_info(const SSL* ssl, int where, int ret);
  static void on_free(void* parent, void* ptr, CRYPTO_EX_DATA* ad, int idx, long argl, void* argp);

  std::mutex mu_;
  std::map<const SSL*, int> fds_;
};

}  // namespace zephlane::fakes
