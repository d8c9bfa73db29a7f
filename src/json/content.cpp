// Reading values into Content.
#include "json/content.h"

namespace tav::json {

// Builds a Content tree from JSON text and words what a tree holds for type errors. The first byte
// of a value picks its kind, and a scalar then fills the field that goes with that kind. Arrays
// and objects recurse through the reader, each child being appended to its parent and then filled
// in place. On false the reader holds the error and the tree may be partly filled.
bool read_content(Reader& r, Content& out) {
  int c = r.skip_ws();
  if (c < 0) return r.peek_fail("EOF while parsing a value");
  switch (c) {
    case 'n':
      r.eat();
      out.kind = Content::Null;
      return r.parse_ident("ull");
    case 't':
      r.eat();
      out.kind = Content::Bool;
      out.b = true;
      return r.parse_ident("rue");
    case 'f':
      r.eat();
      out.kind = Content::Bool;
      out.b = false;
      return r.parse_ident("alse");
    case '"': {
      r.eat();
      std::string scratch;
      std::string_view s;
      if (!r.parse_str(scratch, s)) return false;
      out.kind = Content::String;
      // The view may point into scratch, which ends with this block, so the text is copied.
      out.s.assign(s);
      return true;
    }
    case '[':
      out.kind = Content::Seq;
      // Elements are added to whatever out.seq already holds, so the caller passes a fresh
      // Content.
      return r.read_array([&] { return read_content(r, out.seq.emplace_back()); });
    case '{':
      out.kind = Content::Map;
      return r.read_object([&](std::string_view key) {
        // Appended without looking for the same key, so a repeated key gives a second member.
        out.map.push_back(ContentMember{std::string(key), Content{}});
        return r.object_colon() && read_content(r, out.map.back().second);
      });
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!r.parse_number(n)) return false;
        switch (n.kind) {
          case Number::U64:
            out.kind = Content::U64;
            out.u = n.u;
            break;
          case Number::I64:
            out.kind = Content::I64;
            out.i = n.i;
            break;
          case Number::F64:
            out.kind = Content::F64;
            out.f = n.f;
            break;
        }
        return true;
      }
      return r.peek_fail("expected value");
  }
}

std::string unexpected_content(const Content& c) {
  switch (c.kind) {
    case Content::Null:
      return "null";
    case Content::Bool:
      return c.b ? "boolean `true`" : "boolean `false`";
    case Content::U64:
      // The initializers follow the order kind, u, i, f.
      return unexpected_number(Number{Number::U64, c.u, 0, 0});
    case Content::I64:
      return unexpected_number(Number{Number::I64, 0, c.i, 0});
    case Content::F64:
      return unexpected_number(Number{Number::F64, 0, 0, c.f});
    case Content::String:
      return unexpected_string(c.s);
    case Content::Seq:
      return "sequence";
    case Content::Map:
      return "map";
  }
  return {};
}

std::string invalid_type(const Content& c, std::string_view expected) {
  return "invalid type: " + unexpected_content(c) + ", expected " + std::string(expected);
}

}  // namespace tav::json
