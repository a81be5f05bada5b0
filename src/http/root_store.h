// The trust store of every TLS connection: the system's roots (the CA bundle and directory the
// HTTP library would load) plus any extra roots, decoded once per process and shared by every
// connection of every client. Loading the bundle for each new connection would cost more CPU
// than a fast download's own bytes, and contend on the TLS library's locks.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_store_st X509_STORE;

namespace zephlane::http {

class RootStore {
 public:
  // Throws HttpBuildError when an extra block does not decode as one X.509 certificate.
  explicit RootStore(const std::vector<std::string>& extra_pem_blocks);
  ~RootStore();
  RootStore(const RootStore&) = delete;
  RootStore& operator=(const RootStore&) = delete;

  // The store for these extra roots; every client built with the same ones (all 25 of the pool)
  // shares it.
  static std::shared_ptr<const RootStore> shared(const std::vector<std::string>& extra_pem_blocks);
  // Certificates held now (the directory's are looked up as needed and not counted).
  std::size_t certificate_count() const;
  // Makes the context verify against this store.
  void install_in(SSL_CTX* context) const;

 private:
  X509_STORE* store_;
};

}  // namespace zephlane::http
