// Reading ticket elements: the tag is read from the text, the members are held aside and read
// as the tagged variant's fields once the whole element has been read.
#include "printing/ticket_model.h"

#include <array>

namespace tav::printing {
namespace {

constexpr std::array<std::string_view, 7> kTags = {"newLine", "image",      "heading1", "heading2",
                                                   "text",    "listOrders", "qrCode"};

// The tag value at the reader's position.
bool read_tag(json::Reader& r, int& tag) {
  int c = r.skip_ws();
  if (c < 0) return r.peek_fail("EOF while parsing a value");
  if (c != '"') return r.fail_invalid_type("variant identifier");
  r.eat();
  std::string scratch;
  std::string_view s;
  if (!r.parse_str(scratch, s)) return false;
  for (size_t i = 0; i < kTags.size(); ++i) {
    if (kTags[i] == s) {
      tag = static_cast<int>(i);
      return true;
    }
  }
  return r.fail(
      "unknown variant `" + std::string(s) +
      "`, expected one of `newLine`, `image`, `heading1`, `heading2`, `text`, `listOrders`, "
      "`qrCode`");
}

template <class V>
bool variant_from(const json::Content& fields, TicketElement& out, std::string& err) {
  V v{};
  if (!json::from_content(fields, v, err)) return false;
  out.value = std::move(v);
  return true;
}

bool build(int tag, const json::Content& fields, TicketElement& out, std::string& err) {
  switch (tag) {
    case 0:
      // newLine takes any members; in the positional form it takes no items.
      if (fields.kind == json::Content::Seq && !fields.seq.empty()) {
        err = json::long_sequence(fields.seq.size(), 0);
        return false;
      }
      out.value = NewLine{};
      return true;
    case 1:
      return variant_from<Image>(fields, out, err);
    case 2:
      return variant_from<Heading1>(fields, out, err);
    case 3:
      return variant_from<Heading2>(fields, out, err);
    case 4:
      return variant_from<Text>(fields, out, err);
    case 5:
      return variant_from<ListOrders>(fields, out, err);
    default:
      return variant_from<QrCode>(fields, out, err);
  }
}

}  // namespace

bool read_value(json::Reader& r, TicketElement& out) {
  int c = r.skip_ws();
  if (c < 0) return r.peek_fail("EOF while parsing a value");
  if (c != '{' && c != '[') return r.fail_invalid_type("internally tagged enum TicketElement");
  if (!r.enter()) return false;
  r.eat();
  int tag = -1;
  json::Content fields;
  bool ok = true;
  if (c == '{') {
    fields.kind = json::Content::Map;
    bool first = true;
    std::string scratch;
    for (;;) {
      bool has = false;
      std::string_view key;
      if (!r.next_key(first, has, scratch, key)) {
        ok = false;
        break;
      }
      if (!has) break;
      if (key == "type") {
        if (tag >= 0) {
          ok = r.fail_data("duplicate field `type`");
          break;
        }
        if (!r.object_colon() || !read_tag(r, tag)) {
          ok = false;
          break;
        }
        continue;
      }
      fields.map.push_back(json::ContentMember{std::string(key), json::Content{}});
      if (!r.object_colon() || !json::read_content(r, fields.map.back().second)) {
        ok = false;
        break;
      }
    }
    if (ok && tag < 0) ok = r.fail_data("missing field `type`");
    if (ok)
      ok = r.end_object();
    else
      r.end_object(false);
  } else {
    fields.kind = json::Content::Seq;
    bool first = true;
    bool has = false;
    if (!r.next_element(first, has)) {
      ok = false;
    } else if (!has) {
      ok = r.fail_data("missing field `type`");
    } else if (!read_tag(r, tag)) {
      ok = false;
    } else {
      for (;;) {
        if (!r.next_element(first, has)) {
          ok = false;
          break;
        }
        if (!has) break;
        fields.seq.emplace_back();
        if (!json::read_content(r, fields.seq.back())) {
          ok = false;
          break;
        }
      }
    }
    if (ok)
      ok = r.end_array();
    else
      r.end_array(false);
  }
  r.leave();
  if (!ok) {
    r.fix_position();
    return false;
  }
  // The variant's fields are read only now: their errors take the position of whatever
  // encloses the element.
  std::string err;
  if (!build(tag, fields, out, err)) return r.fail_data(std::move(err));
  return true;
}

Result<std::vector<TicketElement>> read_ticket(std::string_view text) {
  return json::from_text<std::vector<TicketElement>>(text);
}

}  // namespace tav::printing
