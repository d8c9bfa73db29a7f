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
Result<void> variant_from(const json::Content& fields, TicketElement& out) {
  V v{};
  TRY(json::from_content(fields, v));
  out.value = std::move(v);
  return success();
}

Result<void> build(int tag, const json::Content& fields, TicketElement& out) {
  switch (tag) {
    case 0:
      // newLine takes any members; in the positional form it takes no items.
      if (fields.kind == json::Content::Seq && !fields.seq.empty()) {
        return Error(json::long_sequence(fields.seq.size(), 0));
      }
      out.value = NewLine{};
      return success();
    case 1:
      return variant_from<Image>(fields, out);
    case 2:
      return variant_from<Heading1>(fields, out);
    case 3:
      return variant_from<Heading2>(fields, out);
    case 4:
      return variant_from<Text>(fields, out);
    case 5:
      return variant_from<ListOrders>(fields, out);
    default:
      return variant_from<QrCode>(fields, out);
  }
}

}  // namespace

bool read_value(json::Reader& r, TicketElement& out) {
  int c = r.skip_ws();
  if (c < 0) return r.peek_fail("EOF while parsing a value");
  if (c != '{' && c != '[') return r.fail_invalid_type("internally tagged enum TicketElement");
  int tag = -1;
  json::Content fields;
  bool ok;
  if (c == '{') {
    fields.kind = json::Content::Map;
    ok = r.read_object([&](std::string_view key) {
      if (key != "type") {
        fields.map.push_back(json::ContentMember{std::string(key), json::Content{}});
        return r.object_colon() && json::read_content(r, fields.map.back().second);
      }
      if (tag >= 0) return r.fail_data("duplicate field `type`");
      return r.object_colon() && read_tag(r, tag);
    });
  } else {
    // The tag first, then the variant's fields in order.
    fields.kind = json::Content::Seq;
    ok = r.read_array([&] {
      if (tag < 0) return read_tag(r, tag);
      return json::read_content(r, fields.seq.emplace_back());
    });
  }
  if (!ok) return false;
  if (tag < 0) {
    r.fail_data("missing field `type`");
    r.fix_position();
    return false;
  }
  // The variant's fields are read only now: their errors take the position of whatever
  // encloses the element.
  if (auto built = build(tag, fields, out); !built.ok())
    return r.fail_data(built.error().message());
  return true;
}

Result<std::vector<TicketElement>> read_ticket(std::string_view text) {
  return json::from_text<std::vector<TicketElement>>(text);
}

}  // namespace tav::printing
