// The ticket renderer: ticket elements into one ESC/POS stream over one printer connection.
#include "printing/ticket_renderer.h"

#include <unistd.h>

#include <algorithm>
#include <type_traits>

#include "printing/codepage858.h"
#include "printing/order_line.h"
#include "printing/picture_command.h"
#include "printing/qr_command.h"

namespace tav::printing {
namespace {

// Builds a ticket as a queue of printer commands, then hands the finished queue to a connection.
// The helpers share one CommandQueue: fixed commands go in whole through add, while converted text
// and QR bytes are written into buffer() and must be closed with end_command before the next
// command. Size, weight, underline and justification are printer state that outlives an element,
// so styled text and order lists set all four before their first line. An error from an element
// travels through TRY and drops the queue.
constexpr std::string_view kInitialise{"\x1B\x40", 2};
constexpr std::string_view kCodePage858{"\x1B\x74\x13", 3};
// The length is spelled out because the command ends in a zero byte, at which a string_view built
// from the bare literal would stop.
constexpr std::string_view kUnderlineOff{"\x1B\x2D\x00", 3};
constexpr std::string_view kUnderlineOn{"\x1B\x2D\x01", 3};
constexpr std::string_view kBoldOff{"\x1B\x45\x00", 3};
constexpr std::string_view kBoldOn{"\x1B\x45\x01", 3};
constexpr std::string_view kJustifyLeft{"\x1B\x61\x00", 3};
constexpr std::string_view kJustifyCentre{"\x1B\x61\x01", 3};
constexpr std::string_view kLineFeed{"\x1B\x64\x01", 3};
constexpr std::string_view kStyleReset{"\x1B\x3F\x0A\x00", 4};
constexpr std::string_view kFullCut{"\x1D\x56\x41\x00", 4};

// Packs width minus one into the high four bits and height minus one into the low four: 1 by 1
// gives 0x00, 2 by 2 gives 0x11, 3 by 3 gives 0x22. Both factors must be 1 to 8; a 0 would wrap,
// as they are unsigned.
void add_size(CommandQueue& q, unsigned w, unsigned h) {
  char cmd[3] = {0x1D, 0x21, static_cast<char>((w - 1) * 16 + (h - 1))};
  q.add({cmd, 3});
}

void add_line(CommandQueue& q, std::string_view utf8) {
  append_cp858(utf8, q.buffer());
  q.end_command();
  q.add(kLineFeed);
}

// Exact, case-sensitive match: "Bold" turns nothing on, and an unknown word is ignored without an
// error.
bool has_word(const std::vector<std::string>& format, std::string_view word) {
  return std::find(format.begin(), format.end(), word) != format.end();
}

enum class Style { kBold, kUnderline, kCenter };

// The commands follow `order`, not the order of the words in `format`, and a repeated word still
// sends its command once. A missing `format` and an empty one give the same plain text.
template <size_t N>
void add_styled_text(CommandQueue& q, unsigned size, const std::string& text,
                     const std::optional<std::vector<std::string>>& format,
                     const Style (&order)[N]) {
  add_size(q, size, size);
  q.add(kUnderlineOff);
  q.add(kBoldOff);
  q.add(kJustifyLeft);
  if (format) {
    for (Style s : order) {
      switch (s) {
        case Style::kBold:
          if (has_word(*format, "bold")) q.add(kBoldOn);
          break;
        case Style::kUnderline:
          if (has_word(*format, "underline")) q.add(kUnderlineOn);
          break;
        case Style::kCenter:
          if (has_word(*format, "center")) q.add(kJustifyCentre);
          break;
      }
    }
  }
  add_line(q, text);
  q.add(kStyleReset);
}

constexpr Style kTextOrder[] = {Style::kBold, Style::kUnderline, Style::kCenter};
// With "underline" and "center" both given, a Heading2 sends centre and then underline, while
// kTextOrder sends underline first.
constexpr Style kHeading2Order[] = {Style::kCenter, Style::kBold, Style::kUnderline};

// An empty list queues only the four style commands. `max_length` shapes the main line alone;
// descriptions are neither cut nor wrapped here.
Result<void> add_orders(CommandQueue& q, const ListOrders& list, size_t max_length) {
  add_size(q, 1, 1);
  q.add(kUnderlineOff);
  q.add(kBoldOff);
  q.add(kJustifyLeft);
  std::string indented;
  for (const Order& order : list.orders) {
    add_line(q, TRY(order_main_line(order, max_length)));
    for (const std::string& d : order.description) {
      indented.assign("    ");
      indented += d;
      add_line(q, indented);
    }
    add_line(q, " ");
  }
  return success();
}

}  // namespace

// The element at `position` must hold an Image, otherwise std::get throws. A `url` wins over
// `base64_data` when both are present.
std::string picture_key(const std::vector<TicketElement>& elements, size_t position) {
  const auto& image = std::get<Image>(elements[position].value);
  if (image.url) return *image.url;
  if (!image.base64_data) return {};
  // A repeated picture shares the key of its first occurrence, the one the route prepared.
  for (size_t i = 0; i < position; ++i) {
    // An earlier image that has a `url` is skipped even if its data is equal, because its own key
    // is that url. With equal data at 1 and 4 both get "base64_image_1"; if the one at 1 also has
    // a url, the one at 4 gets "base64_image_4".
    const auto* other = std::get_if<Image>(&elements[i].value);
    if (other != nullptr && !other->url && other->base64_data == image.base64_data) {
      return "base64_image_" + std::to_string(i);
    }
  }
  return "base64_image_" + std::to_string(position);
}

Result<CommandQueue> render_ticket(const std::vector<TicketElement>& elements,
                                   const TicketImages& images, size_t max_length) {
  CommandQueue q;
  // Has to come first: ESC @ resets the printer's settings and would undo a code page selected
  // before it.
  q.add(kInitialise);
  q.add(kCodePage858);
  for (size_t i = 0; i < elements.size(); ++i) {
    Result<void> r = std::visit(
        [&](const auto& e) -> Result<void> {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, NewLine>) {
            q.add(kLineFeed);
          } else if constexpr (std::is_same_v<E, Text>) {
            add_styled_text(q, 1, e.text, e.format, kTextOrder);
          } else if constexpr (std::is_same_v<E, Heading1>) {
            add_styled_text(q, 2, e.text, e.format, kTextOrder);
          } else if constexpr (std::is_same_v<E, Heading2>) {
            add_styled_text(q, 3, e.text, e.format, kHeading2Order);
          } else if constexpr (std::is_same_v<E, ListOrders>) {
            return add_orders(q, e, max_length);
          } else if constexpr (std::is_same_v<E, QrCode>) {
            TRY(append_qr_command(e, q.buffer()));
            q.end_command();
          } else if constexpr (std::is_same_v<E, Image>) {
            // An image without any source prints nothing, not even the blank line. One whose key
            // is not in `images` is no error and leaves just the blank line.
            if (!e.url && !e.base64_data) return success();
            auto it = images.find(picture_key(elements, i));
            if (it != images.end()) add_picture_commands(it->second, q);
            add_line(q, " ");
          }
          return success();
        },
        elements[i].value);
    // A TRY inside the lambda returns only from the lambda, so the element's result is checked
    // again here to stop the ticket.
    TRY(std::move(r));
  }
  q.add(kLineFeed);
  q.add(kFullCut);
  return q;
}

Result<void> print_ticket(PrinterDriver& connection, const std::vector<TicketElement>& elements,
                          const TicketImages& images, size_t max_length) {
  CommandQueue queue = TRY(render_ticket(elements, images, max_length));
  TRY(connection.write_commands(queue));
  return connection.flush();
}

}  // namespace tav::printing
