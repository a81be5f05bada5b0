// One GET through HttpClient into a file, for the HTTP/3 benchmark (bench/h3_bench.py): the
// transfer layer alone, over HTTP/3 or HTTP/2, with no engine around it.
//
//   zephlane_http_get --url https://localhost:4433/big.bin --out FILE [--http 3|2] [--ca FILE]
//
// Prints one JSON line {"status", "seconds", "bytes", "version", "error"}; exits 0 on a 2xx.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/client_pool.h"
#include "http/http_client.h"

namespace {

using zephlane::http::HttpClient;

// The exit code 2 keeps bad arguments, and a file that cannot be opened, apart from a failed
// transfer, which exits 1.
[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr, "%s\nusage: zephlane_http_get --url URL --out FILE [--http 3|2] [--ca FILE]\n",
               problem.c_str());
  std::exit(2);
}

// Collects the body into large writes, as a download's file sink would.
class FileSink {
 public:
  // The file is created with mode 0644 if it is missing, and emptied if it exists.
  explicit FileSink(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
    if (fd_ < 0) usage("cannot open " + path);
    buffer_.reserve(kBuffer);
  }
  ~FileSink() { ::close(fd_); }
  // Blocks pile up until the buffer holds at least 1 MiB; one large block can push it past that
  // size before the flush.
  void add(std::string_view block) {
    buffer_.append(block);
    bytes_ += block.size();
    if (buffer_.size() >= kBuffer) flush();
  }
  // The loop resumes after a partial write. A write that returns zero or less throws, and main
  // records the message in the error field.
  void flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n <= 0) throw std::runtime_error("write failed");
      done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }
  // This counts every byte received, including those still waiting in the buffer.
  std::uint64_t bytes() const { return bytes_; }

 private:
  static constexpr std::size_t kBuffer = 1 << 20;
  int fd_;
  std::string buffer_;
  std::uint64_t bytes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string url, out, ca;
  int version = 3;
  // Options come in pairs; a last key with no value after it is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--url") {
      url = value;
    } else if (key == "--out") {
      out = value;
    } else if (key == "--http") {
      version = std::atoi(value.c_str());
    } else if (key == "--ca") {
      ca = value;
    } else {
      usage("unknown option " + key);
    }
  }
  // Any --http value other than 2 or 3, a non-number included, fails here with the same message.
  if (url.empty() || out.empty() || (version != 2 && version != 3)) usage("--url and --out are required");

  std::vector<std::string> roots;
  if (!ca.empty()) {
    std::ifstream in(ca);
    std::stringstream text;
    text << in.rdbuf();
    roots = zephlane::http::scan_pem_certificates(text.str());
  }
  // These defaults still give a complete line when the transfer throws: status 0 is not 2xx, so
  // the program then exits 1.
  nlohmann::json line = {{"status", 0}, {"bytes", 0}, {"version", ""}, {"error", nullptr}};
  const auto start = std::chrono::steady_clock::now();
  try {
    auto client = HttpClient::build(version == 3 ? zephlane::http::h3_client_settings(roots)
                                                 : zephlane::http::h2_client_settings(roots));
    FileSink sink(out);
    zephlane::http::Request request{.url = url, .accept_encoding = false};
    request.on_body = [&](std::string_view block) {
      sink.add(block);
      return true;
    };
    const auto response = client->send(request);
    // The last part, under 1 MiB, is written only here; the destructor just closes the descriptor.
    sink.flush();
    line["status"] = response.status;
    line["version"] = response.http_version;
    line["bytes"] = sink.bytes();
  } catch (const std::exception& e) {
    line["error"] = e.what();
  }
  // The time covers building the client and opening the file as well as the transfer.
  line["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s\n", line.dump().c_str());
  const int status = line["status"].get<int>();
  return status >= 200 && status < 300 ? 0 : 1;
}
