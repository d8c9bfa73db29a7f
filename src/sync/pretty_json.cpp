// Indented JSON for the console.
#include "sync/pretty_json.h"

namespace tav::sync {
namespace {

// Prints a JSON value by recursion: scalars and empty containers go straight to the writer, while
// other containers put each child on its own line, one level deeper.
void write_indented(json::Writer& w, const json::Value& v, int depth) {
  const bool is_array = v.is_array();
  if ((!is_array && !v.is_object()) || v.empty()) {
    w.value(v);
    return;
  }
  // At depth 1 the children get 4 blanks and the closing bracket 2, level with the line that
  // opened it.
  const std::string inner(static_cast<size_t>(depth + 1) * 2, ' ');
  const std::string close =
      "\n" + std::string(static_cast<size_t>(depth) * 2, ' ') + (is_array ? "]" : "}");
  if (is_array) {
    w.join("[\n", ",\n", close, v, [&](const json::Value& element) {
      w.raw(inner);
      write_indented(w, element, depth + 1);
    });
  } else {
    w.join("{\n", ",\n", close, v.items(), [&](const auto& member) {
      w.raw(inner);
      w.string(member.key());
      w.raw(": ");
      write_indented(w, member.value(), depth + 1);
    });
  }
}

}  // namespace

void write_pretty(json::Writer& w, const json::Value& v) { write_indented(w, v, 0); }

std::string pretty_json(const json::Value& v) {
  json::Writer w;
  write_pretty(w, v);
  return w.take();
}

}  // namespace tav::sync
