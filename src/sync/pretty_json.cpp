// Indented JSON for the console.
#include "sync/pretty_json.h"

namespace tav::sync {
namespace {

void write_indented(json::Writer& w, const json::Value& v, int depth) {
  const bool is_array = v.is_array();
  if ((!is_array && !v.is_object()) || v.empty()) {
    w.value(v);
    return;
  }
  const std::string inner(static_cast<size_t>(depth + 1) * 2, ' ');
  w.raw(is_array ? "[\n" : "{\n");
  bool first = true;
  auto separate = [&] {
    if (!first) w.raw(",\n");
    first = false;
    w.raw(inner);
  };
  if (is_array) {
    for (const json::Value& element : v) {
      separate();
      write_indented(w, element, depth + 1);
    }
  } else {
    for (const auto& [key, element] : v.items()) {
      separate();
      w.string(key);
      w.raw(": ");
      write_indented(w, element, depth + 1);
    }
  }
  w.raw("\n");
  w.raw(std::string(static_cast<size_t>(depth) * 2, ' '));
  w.raw(is_array ? "]" : "}");
}

}  // namespace

void write_pretty(json::Writer& w, const json::Value& v) { write_indented(w, v, 0); }

std::string pretty_json(const json::Value& v) {
  json::Writer w;
  write_pretty(w, v);
  return w.take();
}

}  // namespace tav::sync
