/*
 * Tracks the descriptor of each server TLS connection so shutdown_all can cut them. attach puts
 * the registry in the context's ex-data and installs on_info, which records the descriptor at
 * handshake start and tags the connection with an ex-data slot whose free callback is on_free.
 * When OpenSSL frees that connection, on_free drops its entry. One mutex guards the map, because
 * server threads and shutdown_all all reach it.
 */
#include "fakes/connection_registry.h"

#include <sys/socket.h>

namespace zephlane::fakes {
namespace {

int ctx_index() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// The index is allocated on the first call only, so the on_free passed then is the one that stays
// attached.
int ssl_index(CRYPTO_EX_free* on_free) {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, on_free);
  return index;
}

}  // namespace

void ConnectionRegistry::attach(SSL_CTX* ctx) {
  SSL_CTX_set_ex_data(ctx, ctx_index(), this);
  SSL_CTX_set_info_callback(ctx, &ConnectionRegistry::on_info);
}

void ConnectionRegistry::on_info(const SSL* ssl, int where, int /*ret*/) {
  if (!(where & SSL_CB_HANDSHAKE_START)) return;
  auto* self = static_cast<ConnectionRegistry*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ctx_index()));
  const int fd = SSL_get_fd(ssl);
  if (!self || fd < 0) return;
  std::lock_guard lock(self->mu_);
  self->fds_[ssl] = fd;
  // on_free finds the registry through this mark; unmarked connections (libcurl's too) pass.
  SSL_set_ex_data(const_cast<SSL*>(ssl), ssl_index(&ConnectionRegistry::on_free), self);
}

void ConnectionRegistry::on_free(void* parent, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  auto* self = static_cast<ConnectionRegistry*>(ptr);
  if (!self) return;
  std::lock_guard lock(self->mu_);
  self->fds_.erase(static_cast<const SSL*>(parent));
}

// Holding the lock keeps on_free from erasing entries while the loop runs.
void ConnectionRegistry::shutdown_all() {
  std::lock_guard lock(mu_);
  for (const auto& [ssl, fd] : fds_) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace zephlane::fakes
