// Preparation of a ticket's pictures: keys, sources, decoding and the pixel treatment.
#include "pictures/ticket_image_preparation.h"

#include "pictures/base64.h"
#include "pictures/picture_decode.h"
#include "pictures/picture_download.h"
#include "pictures/picture_steps.h"

namespace tav::pictures {
namespace {

constexpr const char* kNoImageSource = "Image element must have either url or base64_data";
constexpr const char* kFailedToLoadImage = "Failed to load image";
constexpr const char* kInvalidDataUrl = "Invalid data URL format";
constexpr const char* kNotAnImage = "Data URL does not contain an image. MIME type: ";
constexpr const char* kBadBase64 = "Failed to decode base64 data";
constexpr const char* kBadInlineImage =
    "Failed to load image from base64 data - content may not be a valid image";

// At most the bytes the text decodes to.
size_t decoded_size(std::string_view base64) { return base64.size() / 4 * 3; }

// Each picture's work grows `held` beyond what it held before (`beside`); the caller takes it
// back to that.
Result<printing::Picture> url_image(const std::string& url, DecodeBudget& budget,
                                    DecodeBudget::Reservation& held) {
  DownloadLimits limits;
  limits.budget = &budget;
  limits.share = &held;
  const size_t beside = held.bytes();
  DownloadedPicture download = TRY(download_picture(url, limits));
  // While the decode waits for room for its raster the downloaded bytes stay, outside the
  // budget: holding their share during the wait could leave every picture waiting on another.
  DecodeShare share{budget, held, {}, {}, beside, DecodeBudget::Clock::now() + kPictureTimeLimit};
  auto picture = decode_ticket_picture(download.bytes, share);
  if (!picture) return std::move(picture).error().context(kFailedToLoadImage);
  brighten(*picture, -400);
  return std::move(picture).take();
}

Result<printing::Picture> base64_image(const std::string& base64_data, DecodeBudget& budget,
                                       DecodeBudget::Reservation& held) {
  std::string_view text = base64_data;
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  std::string_view data = text;
  const size_t comma = text.find(',');
  if (comma != std::string_view::npos) {
    if (text.find(',', comma + 1) != std::string_view::npos) return Error(kInvalidDataUrl);
    const std::string_view media = text.substr(0, comma);
    if (media.substr(0, 11) != "data:image/") return Error(kNotAnImage + std::string(media));
    data = text.substr(comma + 1);
  }
  const size_t beside = held.bytes();
  const auto deadline = DecodeBudget::Clock::now() + kPictureTimeLimit;
  // The bytes are counted from before they exist. While the decode waits for room for its
  // raster they are dropped, and decoded again from the text once it has room; while either
  // waits, the text is held outside the budget, as downloaded bytes are.
  auto room = budget.grow_letting_go_until(held, decoded_size(data), deadline);
  if (!room.ok()) return std::move(room).error().context(kBadInlineImage);
  auto bytes = decode_base64_strict(data);
  if (!bytes) return Error(kBadBase64);
  DecodeShare share{budget,
                    held,
                    [&] { bytes.reset(); },
                    [&] {
                      bytes = decode_base64_strict(data);
                      return std::string_view(*bytes);
                    },
                    beside,
                    deadline};
  auto picture = decode_ticket_picture(*bytes, share);
  if (!picture) return std::move(picture).error().context(kBadInlineImage);
  return inline_black_and_white(*picture);
}

}  // namespace

Result<printing::Picture> prepare_url_image(const std::string& url, DecodeBudget& budget) {
  DecodeBudget::Reservation held;
  return url_image(url, budget, held);
}

Result<printing::Picture> prepare_base64_image(const std::string& base64_data,
                                               DecodeBudget& budget) {
  DecodeBudget::Reservation held;
  return base64_image(base64_data, budget, held);
}

Result<printing::TicketImages> prepare_ticket_images(
    const std::vector<printing::TicketElement>& ticket_data) {
  return prepare_ticket_images_within(decode_budget(), ticket_data);
}

Result<printing::TicketImages> prepare_ticket_images_within(
    DecodeBudget& budget, const std::vector<printing::TicketElement>& ticket_data,
    DecodeBudget::Reservation& held) {
  printing::TicketImages images;
  const size_t beside = held.bytes();
  for (size_t n = 0; n < ticket_data.size(); ++n) {
    const auto* image = std::get_if<printing::Image>(&ticket_data[n].value);
    if (image == nullptr) continue;
    if (!image->url && !image->base64_data) return Error(kNoImageSource);
    auto picture = image->url ? url_image(*image->url, budget, held)
                              : base64_image(*image->base64_data, budget, held);
    held.shrink_to(beside);
    if (!picture) return std::move(picture).error();
    images.insert_or_assign(image->url ? *image->url : "base64_image_" + std::to_string(n),
                            std::move(picture).take());
  }
  return images;
}

Result<printing::TicketImages> prepare_ticket_images_within(
    DecodeBudget& budget, const std::vector<printing::TicketElement>& ticket_data) {
  DecodeBudget::Reservation held;
  return prepare_ticket_images_within(budget, ticket_data, held);
}

}  // namespace tav::pictures
