// Extra trusted roots, decoded once when a client is built and added to the trust store of
// every TLS context the client's connections use, beside the system roots.
#pragma once

#include <memory>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;

namespace zephlane::http {

class RootStore {
 public:
  // Throws HttpBuildError when a block does not decode as one X.509 certificate.
  explicit RootStore(const std::vector<std::string>& pem_blocks);
  // The decoded store for these blocks; every client built with the same roots (all 25 of the
  // pool) shares one, so a large bundle is decoded once per process.
  static std::shared_ptr<const RootStore> shared(const std::vector<std::string>& pem_blocks);
  bool empty() const { return certificates_.empty(); }
  void add_to(SSL_CTX* context) const;

 private:
  struct FreeX509 {
    void operator()(X509* certificate) const;
  };
  std::vector<std::unique_ptr<X509, FreeX509>> certificates_;
};

}  // namespace zephlane::http
