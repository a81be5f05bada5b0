// Cutting a connection, which the server library has no call for.
#include <openssl/ssl.h>
#include <sys/socket.h>

#include "fakes/router.h"

namespace zephlane::fakes {

void drop_connection(const httplib::Request& req, httplib::Response& res) {
  // shutdown(2) sends a FIN before any answer byte; the library's own write then fails and it
  // closes the socket as for any broken connection.
  const int fd = req.ssl ? SSL_get_fd(req.ssl) : -1;
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  res.status = 500;
  res.body.clear();
}

}  // namespace zephlane::fakes
