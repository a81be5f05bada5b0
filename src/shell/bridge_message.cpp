#include "shell/bridge_message.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <memory>

#include "core/hex.h"
#include "shell/permissions.h"

namespace zephlane::shell {
namespace {

// Texts from the core are UTF-8 checked, but a stray byte must not make a reply unsendable.
std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// SHA-256: the page trusts an equal tag to mean an equal answer, so it must not collide, even for
// names chosen to.
std::string digest_hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return hex_lower(digest);
}

// Writes a value's text exactly as dump() makes it, straight into `out`.
void write_json(const Json& value, nlohmann::detail::output_adapter_t<char> out) {
  nlohmann::detail::serializer<Json> serializer(std::move(out), ' ', Json::error_handler_t::replace);
  serializer.dump(value, false, false, 0);
}

// Takes a text's SHA-256 as it is written, so that an unchanged answer of megabytes is
// recognised without its text ever being held.
class DigestSink : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  DigestSink() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) ctx_.reset();
  }
  void write_character(char c) override {
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = c;
  }
  void write_characters(const char* s, std::size_t length) override {
    if (used_ + length > buffer_.size()) flush();
    if (length >= buffer_.size()) {
      update(s, length);
      return;
    }
    std::copy_n(s, length, buffer_.data() + used_);
    used_ += length;
  }
  std::size_t bytes() const { return bytes_ + used_; }
  // Empty when the digest could not be taken.
  std::string hex() {
    flush();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    if (!ctx_ || EVP_DigestFinal_ex(ctx_.get(), digest, nullptr) != 1) return {};
    return hex_lower(digest);
  }

 private:
  void flush() {
    update(buffer_.data(), used_);
    used_ = 0;
  }
  void update(const char* s, std::size_t length) {
    bytes_ += length;
    if (ctx_) EVP_DigestUpdate(ctx_.get(), s, length);
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
  std::array<char, 64 * 1024> buffer_{};
  std::size_t used_ = 0;
  std::size_t bytes_ = 0;
};

std::string same_reply(std::string_view tag) {
  return "{\"same\":\"" + std::string(tag) + "\"}";
}

// A large reply with its digest `tag`: {"same"} when the page holds it, else tagged.
std::string with_tag(std::string reply, const std::string& tag, std::string_view known) {
  if (tag == known) return same_reply(tag);
  reply.pop_back();
  reply += ",\"tag\":\"" + tag + "\"}";
  return reply;
}

}  // namespace

std::variant<BridgeMessage, std::string> parse_bridge_message(std::string_view text) {
  Json message;
  try {
    message = json::parse_strict(text);
  } catch (const std::exception& e) {
    return std::string("invalid bridge message: ") + e.what();
  }
  if (!message.is_object()) return std::string("invalid bridge message: expected an object");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return std::string("invalid bridge message: missing `cmd`");
  }
  BridgeMessage out{cmd->get<std::string>(), Json::object()};
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return std::string("invalid bridge message: `args` must be an object");
    out.args = *args;
  }
  auto known = message.find("known");
  if (known != message.end() && !known->is_null()) {
    if (!known->is_string()) return std::string("invalid bridge message: `known` must be a string");
    out.known = known->get<std::string>();
  }
  return out;
}

bool is_shell_operation(std::string_view cmd) {
  return cmd.starts_with(kShellPrefix);
}

std::string ok_reply(const Json& value) {
  // The value's text goes straight after the key: a listing's answer runs to megabytes, which a
  // copy into a wrapping object should not cost.
  std::string reply = "{\"ok\":";
  write_json(value, nlohmann::detail::output_adapter<char>(reply));
  reply += '}';
  return reply;
}

std::string tagged_reply(std::string reply, std::string_view known) {
  if (reply.size() < kTaggedReplyBytes) return reply;
  const std::string tag = digest_hex(reply);
  return with_tag(std::move(reply), tag, known);
}

AnswerReply answer_reply(const Json& value, std::string_view known) {
  if (!known.empty()) {
    // Most answers to a "known" are unchanged refreshes: their digest is taken from the text as
    // it streams past, and only a changed one is written out.
    auto sink = std::make_shared<DigestSink>();
    sink->write_characters("{\"ok\":", 6);
    write_json(value, sink);
    sink->write_character('}');
    if (sink->bytes() >= kTaggedReplyBytes) {
      const std::string tag = sink->hex();
      if (tag == known) return {same_reply(known), true};
      // Changed: written out once, tagged with the digest already taken.
      if (!tag.empty()) return {with_tag(ok_reply(value), tag, known), true};
    }
  }
  std::string text = ok_reply(value);
  const bool large = text.size() >= kTaggedReplyBytes;
  return {tagged_reply(std::move(text), known), large};
}

std::string error_reply(std::string_view text) {
  Json reply = Json::object();
  reply["error"] = std::string(text);
  return dump(reply);
}

std::string event_envelope(std::string_view event, const Json& payload) {
  Json envelope = Json::object();
  envelope["event"] = std::string(event);
  envelope["payload"] = payload;
  return dump(envelope);
}

std::string dispatch_script(std::string_view envelope) {
  return "window.__ZEPHLANE_DISPATCH__(" + std::string(envelope) + ");";
}

}  // namespace zephlane::shell
