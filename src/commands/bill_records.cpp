// The formats of a stored bill's local id and orders hash.
#include "commands/bill_records.h"

#include <openssl/evp.h>

namespace tav::commands {

std::string make_local_id(int64_t saved_at_ms, std::string_view table_id, int64_t second_us) {
  std::string id = "register_";
  id += std::to_string(saved_at_ms);
  id += '_';
  id += table_id;
  id += '_';
  id += std::to_string(second_us);
  return id;
}

std::string make_orders_hash(std::string_view code, int64_t saved_at_ms) {
  std::string plain = "code=";
  plain += code;
  plain += "&openAt=";
  plain += std::to_string(saved_at_ms);
  // EVP_EncodeBlock writes padded standard base64 without line breaks, plus a terminating NUL.
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
  encoded.resize(static_cast<size_t>(n));
  return encoded;
}

}  // namespace tav::commands
