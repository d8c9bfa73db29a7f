// The renderer's queue of printer commands: one byte buffer cut into commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tav::printing {

// Each command goes to the connection with one write; keeping them in one buffer saves an
// allocation per command on tickets of a few hundred commands.
class CommandQueue {
 public:
  void add(std::string_view bytes) {
    data_.append(bytes);
    ends_.push_back(data_.size());
  }
  // Appends to the command being built; end_command() closes it (possibly empty).
  std::string& buffer() { return data_; }
  void end_command() { ends_.push_back(data_.size()); }

  size_t size() const { return ends_.size(); }
  std::span<const uint8_t> command(size_t i) const {
    size_t begin = i == 0 ? 0 : ends_[i - 1];
    return {reinterpret_cast<const uint8_t*>(data_.data()) + begin, ends_[i] - begin};
  }
  // Every command concatenated, as the printer receives them.
  const std::string& bytes() const { return data_; }

 private:
  std::string data_;
  std::vector<size_t> ends_;
};

}  // namespace tav::printing
