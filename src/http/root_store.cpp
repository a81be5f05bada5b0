#include "http/root_store.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <mutex>

#include "http/http_error.h"

namespace zephlane::http {
namespace {

// Where the HTTP library would look for the system's roots; the TLS library's defaults when it
// names none. Read from the library, not from SSL_CERT_FILE, which adds roots instead.
struct SystemRoots {
  std::string file;
  std::string dir;
};

SystemRoots system_roots() {
  SystemRoots roots{X509_get_default_cert_file(), X509_get_default_cert_dir()};
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return roots;
  char* file = nullptr;
  char* dir = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &file) == CURLE_OK && file != nullptr) roots.file = file;
  if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &dir) == CURLE_OK && dir != nullptr) roots.dir = dir;
  curl_easy_cleanup(easy);
  return roots;
}

struct X509Deleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

}  // namespace

RootStore::RootStore(const std::vector<std::string>& extra_pem_blocks) : store_(X509_STORE_new()) {
  if (store_ == nullptr) throw HttpBuildError("no memory for the trust store");
  std::vector<std::unique_ptr<X509, X509Deleter>> extras;
  for (std::size_t i = 0; i < extra_pem_blocks.size(); ++i) {
    const std::string& pem = extra_pem_blocks[i];
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    ERR_clear_error();
    if (certificate == nullptr) {
      X509_STORE_free(store_);
      throw HttpBuildError("root certificate " + std::to_string(i + 1) + " of " +
                           std::to_string(extra_pem_blocks.size()) + " does not decode as a PEM certificate");
    }
    extras.emplace_back(certificate);
  }
  const SystemRoots system = system_roots();
  // A missing bundle or directory leaves only the extras: verification then fails, as it should.
  if (!system.file.empty()) X509_STORE_load_file(store_, system.file.c_str());
  if (!system.dir.empty()) X509_STORE_load_path(store_, system.dir.c_str());
  for (const auto& certificate : extras) X509_STORE_add_cert(store_, certificate.get());
  // A root that is already in the store is not an error worth reporting to a handshake.
  ERR_clear_error();
}

RootStore::~RootStore() {
  X509_STORE_free(store_);
}

std::shared_ptr<const RootStore> RootStore::shared(const std::vector<std::string>& extra_pem_blocks) {
  static std::mutex mutex;
  static std::vector<std::string> last_blocks;
  static std::shared_ptr<const RootStore> last_store;
  std::lock_guard lock(mutex);
  if (!last_store || last_blocks != extra_pem_blocks) {
    last_store = std::make_shared<const RootStore>(extra_pem_blocks);
    last_blocks = extra_pem_blocks;
  }
  return last_store;
}

std::size_t RootStore::certificate_count() const {
  std::size_t count = 0;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store_);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509) ++count;
  }
  return count;
}

void RootStore::install_in(SSL_CTX* context) const {
  SSL_CTX_set1_cert_store(context, store_);
}

}  // namespace zephlane::http
