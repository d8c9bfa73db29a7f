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

Result<printing::Picture> url_image(const std::string& url, DecodeBudget::Share& share) {
  const auto deadline = DecodeBudget::Clock::now() + kPictureTimeLimit;
  const std::string bytes = TRY(download_picture(url, share));
  // While the decode waits for room for its raster the downloaded bytes stay, outside the
  // budget, as they cannot be made again.
  auto picture = decode_ticket_picture({[&bytes] { return std::string_view(bytes); }, nullptr},
                                       share, deadline);
  if (!picture) return std::move(picture).error().context(kFailedToLoadImage);
  brighten(*picture, -400);
  return std::move(picture).take();
}

Result<printing::Picture> base64_image(const std::string& base64_data, DecodeBudget::Share& share) {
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
  const auto deadline = DecodeBudget::Clock::now() + kPictureTimeLimit;
  // The bytes are counted from before they exist; while they or the raster wait for room the
  // text is held outside the budget, as downloaded bytes are.
  auto room = share.grow(decoded_size(data), deadline, DecodeBudget::Waiting::LettingGo);
  if (!room.ok()) return std::move(room).error().context(kBadInlineImage);
  auto bytes = decode_base64_strict(data);
  if (!bytes) return Error(kBadBase64);
  // While the decode waits for room for its raster the bytes are dropped, and decoded again
  // from the text once it has room.
  const PictureFile file{[&] {
                           if (!bytes) bytes = decode_base64_strict(data);
                           return std::string_view(*bytes);
                         },
                         [&] { bytes.reset(); }};
  auto picture = decode_ticket_picture(file, share, deadline);
  if (!picture) return std::move(picture).error().context(kBadInlineImage);
  return inline_black_and_white(*picture);
}

}  // namespace

Result<printing::Picture> prepare_url_image(const std::string& url, DecodeBudget& budget) {
  DecodeBudget::Share share = budget.share();
  return url_image(url, share);
}

Result<printing::Picture> prepare_base64_image(const std::string& base64_data,
                                               DecodeBudget& budget) {
  DecodeBudget::Share share = budget.share();
  return base64_image(base64_data, share);
}

Result<printing::TicketImages> prepare_ticket_images(
    const std::vector<printing::TicketElement>& ticket_data, DecodeBudget::Share& share) {
  printing::TicketImages images;
  const size_t text = share.bytes();
  for (size_t n = 0; n < ticket_data.size(); ++n) {
    const auto* image = std::get_if<printing::Image>(&ticket_data[n].value);
    if (image == nullptr) continue;
    if (!image->url && !image->base64_data) return Error(kNoImageSource);
    auto picture =
        image->url ? url_image(*image->url, share) : base64_image(*image->base64_data, share);
    share.give_back_to(text);
    if (!picture) return std::move(picture).error();
    images.insert_or_assign(image->url ? *image->url : "base64_image_" + std::to_string(n),
                            std::move(picture).take());
  }
  return images;
}

Result<printing::TicketImages> prepare_ticket_images(
    const std::vector<printing::TicketElement>& ticket_data) {
  DecodeBudget::Share share = decode_budget().share();
  return prepare_ticket_images(ticket_data, share);
}

}  // namespace tav::pictures
