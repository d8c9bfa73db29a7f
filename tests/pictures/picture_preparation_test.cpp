// Picture preparation: keys, inline texts, downloads from a loopback server, and every format.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "json/record.h"
#include "pictures/base64.h"
#include "pictures/decode_budget.h"
#include "pictures/picture_decode.h"
#include "pictures/picture_download.h"
#include "pictures/ticket_image_preparation.h"
#include "printing/ticket_renderer.h"
#include "support/eventually.h"
#include "support/picture_server.h"
#include "support/test_pictures.h"

namespace tav::pictures {
namespace {

using printing::Picture;

// Two rows of two opaque RGBA pixels. Red and green are there because they fall on different sides
// of the threshold: their greys are 54 and 182, and the inline treatment turns 78 and below black,
// 79 and above white.
std::vector<uint8_t> checker_rgba() {
  // white, black / red, green: the inline treatment gives white, black, black, white.
  return {255, 255, 255, 255, 0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255};
}
const std::vector<uint8_t> kBlackWhiteOfChecker = {255, 255, 255, 255, 0,   0,   0,   255,
                                                   0,   0,   0,   255, 255, 255, 255, 255};

std::string png_base64() { return test::base64(test::png_file(2, 2, checker_rgba())); }

// EXPECT rather than ASSERT, since ASSERT can only return from a void function. A list that does
// not parse is reported here and the test goes on with an empty ticket.
std::vector<printing::TicketElement> ticket(const std::string& json_list) {
  auto t = printing::read_ticket(json_list);
  EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().message());
  return t.ok() ? t.take() : std::vector<printing::TicketElement>{};
}

TEST(Base64, StrictStandardAlphabet) {
  EXPECT_EQ(decode_base64_strict(""), "");
  EXPECT_EQ(decode_base64_strict("TWFu"), "Man");
  EXPECT_EQ(decode_base64_strict("TWE="), "Ma");
  EXPECT_EQ(decode_base64_strict("TQ=="), "M");
  // Covers the last two characters of the alphabet: 62, 63, 62, 63 in six bits each join to the
  // bytes fb ff bf.
  EXPECT_EQ(decode_base64_strict("+/+/"), "\xfb\xff\xbf");
  // Besides missing, misplaced or surplus padding, blanks and the URL-safe characters, leftover
  // bits that are not zero are refused. In "TR==" the R is 17, 010001, and its last four bits
  // belong to no byte; "TQ==" with Q = 16, 010000, is the one accepted spelling of "M". "TWF="
  // fails likewise on the last two bits of F = 5.
  for (const char* bad : {"TWE", "TQ", "TW\nFu", "TW Fu", "-_-_", "TQ=a", "TR==", "TWF=", "=TWE",
                          "TQ==TWFu", "TWFu="}) {
    EXPECT_FALSE(decode_base64_strict(bad).has_value()) << bad;
  }
}

TEST(PrepareBase64, InlineTexts) {
  const std::string b64 = png_base64();
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: succeeds
  };
  // A comma makes the text a data URL whatever it begins with, which is why the texts without a
  // lower-case "data:" are refused with the part before the comma in the message. Without a comma
  // the whole text goes to the strict base64 decoder, a leading blank included. Nothing after the
  // comma is valid base64 of no bytes, so that case fails one step later, as a picture. The quotes
  // are uneven, two before and one after, so stripping cannot depend on pairs.
  const std::vector<Case> cases = {
      {"data URL", "data:image/png;base64," + b64, ""},
      {"wrapped in quotes", "\"\"data:image/png;base64," + b64 + "\"", ""},
      {"jpeg label on a png", "data:image/jpeg;base64," + b64, ""},
      {"bare base64", b64, ""},
      {"nothing after the comma", "data:image/png;base64,",
       "Failed to load image from base64 data - content may not be a valid image"},
      {"two commas", "data:image/png;base64,AAAA,AAAA", "Invalid data URL format"},
      {"no data: prefix", "image/png;base64,AAAA",
       "Data URL does not contain an image. MIME type: image/png;base64"},
      {"upper-case DATA", "DATA:image/png;base64,AAAA",
       "Data URL does not contain an image. MIME type: DATA:image/png;base64"},
      {"split over lines", "data:image/png;base64," + b64.substr(0, 8) + "\n" + b64.substr(8),
       "Failed to decode base64 data"},
      {"padding left out", "data:image/png;base64,TQ", "Failed to decode base64 data"},
      {"url-safe alphabet", "data:image/png;base64,ab-_", "Failed to decode base64 data"},
      {"blank kept", " " + b64, "Failed to decode base64 data"},
      {"not a picture", test::base64("hello world!"),
       "Failed to load image from base64 data - content may not be a valid image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = prepare_base64_image(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r->channels, 4);
      EXPECT_EQ(r->depth, 8);
      EXPECT_EQ(r->samples, kBlackWhiteOfChecker);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(PrepareBase64, EveryFormatDecodesByItsLeadingBytes) {
  const std::vector<uint8_t> rgb = {255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0};
  const std::vector<uint8_t> rgba = checker_rgba();
  const std::vector<std::pair<std::string, std::string>> files = {
      {"png", test::png_file(2, 2, rgba)},   {"bmp", test::bmp_file(2, 2, rgb)},
      {"webp", test::webp_file(2, 2, rgba)}, {"gif", test::gif_file(2, 2, rgb)},
      {"tiff", test::tiff_file(2, 2, rgb)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    // The label names no real format, so the decoder has to be chosen from the bytes. The files
    // made from rgb carry no alpha, yet must come out with alpha 255 like the others.
    auto r = prepare_base64_image("data:image/whatever;base64," + test::base64(bytes));
    ASSERT_TRUE(r.ok()) << r.error().full();
    EXPECT_EQ(r->width, 2u);
    EXPECT_EQ(r->samples, kBlackWhiteOfChecker);
  }
  // JPEG is lossy: a picture of two wide bands, black over white.
  std::vector<uint8_t> bands;
  // The edge between rows 7 and 8 lies on the border of JPEG's 8 x 8 blocks, so each block is one
  // flat colour and compression cannot blur the bands into each other.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint8_t v = y < 8 ? 0 : 255;
      bands.insert(bands.end(), {v, v, v});
    }
  }
  auto j = prepare_base64_image(test::base64(test::jpeg_file(16, 16, bands)));
  ASSERT_TRUE(j.ok()) << j.error().full();
  EXPECT_EQ(j->samples[0], 0);
  // Red of the bottom right pixel: row 15, column 15 is pixel 255, at byte 1020.
  EXPECT_EQ(j->samples[(15 * 16 + 15) * 4], 255);
}

TEST(DecodePicture, KeepsThePixelFormatOfTheFile) {
  auto grey = decode_picture(test::grey_png_file(3, 1, {0, 128, 255}));
  ASSERT_TRUE(grey.ok());
  EXPECT_EQ(grey->channels, 1);
  EXPECT_EQ(grey->depth, 8);
  EXPECT_EQ(grey->samples, (std::vector<uint8_t>{0, 128, 255}));
  auto deep = decode_picture(test::grey16_png_file(2, 1, {0, 65535}));
  ASSERT_TRUE(deep.ok());
  EXPECT_EQ(deep->channels, 1);
  EXPECT_EQ(deep->depth, 16);
  auto rgba = decode_picture(test::png_file(2, 2, checker_rgba()));
  ASSERT_TRUE(rgba.ok());
  EXPECT_EQ(rgba->channels, 4);
  EXPECT_FALSE(decode_picture("").ok());
  // From here on the inputs begin like real files but hold no usable picture: a familiar start
  // must not be enough, and the failure has to come back as a result.
  EXPECT_FALSE(decode_picture("\x89PNG\r\n\x1a\n truncated").ok());
  EXPECT_FALSE(decode_picture("GIF89a").ok());
  // The length is given because the text has a zero byte inside; without it the string would end
  // after "II*".
  EXPECT_FALSE(decode_picture(std::string("II*\0garbage", 11)).ok());
  EXPECT_FALSE(decode_picture("BMxx").ok());
  EXPECT_FALSE(decode_picture("RIFF\x10\0\0\0WEBPVP8 ").ok());
  EXPECT_FALSE(decode_picture("\xFF\xD8\xFF\xE0 not really").ok());
}

// Sampled straight after decoding or fitted by the renderer, a picture prints the same dots.
TEST(DecodePicture, SamplingToThePaperPrintsTheSameAsTheFullPicture) {
  std::vector<uint8_t> rgba;
  std::vector<uint8_t> grey;
  std::vector<uint16_t> grey16;
  for (uint32_t y = 0; y < 120; ++y) {
    for (uint32_t x = 0; x < 331; ++x) {
      const auto v = static_cast<uint8_t>((x * 7 + y * 13 + (x * y) % 29) & 0xFF);
      // Alpha is 0 on every third diagonal and 255 elsewhere, so sampling has to treat transparent
      // pixels as the renderer does.
      rgba.insert(rgba.end(), {v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2),
                               static_cast<uint8_t>((x + y) % 3 == 0 ? 0 : 255)});
      grey.push_back(v);
      // Times 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535, and 128 becomes
      // 32896, the same byte twice.
      grey16.push_back(static_cast<uint16_t>(v * 257));
    }
  }
  struct Case {
    const char* name;
    std::string file;
  };
  // The first three are wider than the 144 dots checked below, so they must be sampled down. The
  // last one reads the same 39720 grey values as rows of 120, which is already narrower than that.
  const std::vector<Case> cases = {
      {"rgba", test::png_file(331, 120, rgba)},
      {"grey", test::grey_png_file(331, 120, grey)},
      {"grey 16-bit", test::grey16_png_file(331, 120, grey16)},
      {"narrow and tall", test::grey_png_file(120, 331, grey)},
  };
  // Nothing is downloaded here: "u" is just the key under which the renderer finds the picture in
  // the map passed to it.
  const auto elements = ticket(R"([{"type":"image","url":"u"}])");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto full = decode_picture(c.file);
    auto sampled = decode_ticket_picture(c.file);
    ASSERT_TRUE(full.ok() && sampled.ok());
    EXPECT_LE(sampled->width, 144u);
    auto from_full = printing::render_ticket(elements, {{"u", *full}}, 50);
    auto from_sampled = printing::render_ticket(elements, {{"u", *sampled}}, 50);
    ASSERT_TRUE(from_full.ok() && from_sampled.ok());
    EXPECT_EQ(from_full->bytes(), from_sampled->bytes());
    // Two tickets without their picture would also be equal; the size rules that out.
    EXPECT_GT(from_full->bytes().size(), 900u) << "the picture printed";
  }
}

TEST(DecodePicture, RefusesPicturesBeyondTheMemoryLimit) {
  // A valid PNG header announcing 60000 x 60000 RGBA pixels: 13.4 GB decoded.
  std::string png = test::png_file(1, 1, {0, 0, 0, 255});
  const uint32_t big = 60000;
  // Width and height are big-endian at bytes 16 and 20 of a PNG, after the 8-byte signature and
  // the length and type of the first chunk. 60000 is 0xEA60, written as 00 00 EA 60.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>((big >> (24 - 8 * i)) & 0xFF);
    png[20 + i] = static_cast<char>((big >> (24 - 8 * i)) & 0xFF);
  }
  auto r = decode_picture(png);
  EXPECT_FALSE(r.ok());
}

class PrepareTicket : public ::testing::Test {
 protected:
  // Downloads use the system's proxy settings; the loopback server must be reached directly.
  void SetUp() override {
    ::setenv("no_proxy", "127.0.0.1,127.0.0.2,127.0.0.3,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,127.0.0.2,127.0.0.3,localhost", 1);
  }
  // GoogleTest builds a new fixture for each test, so served paths and the request count do not
  // carry over.
  test::PictureServer server_;
};

TEST_F(PrepareTicket, KeysByUrlOrPosition) {
  const std::string b64 = png_base64();
  server_.serve("/a.png", 200, test::png_file(2, 2, checker_rgba()));
  // The number in a key is the element's place in the whole ticket, counted from 0 with texts and
  // line breaks included: the inline pictures stand at 1 and 4. The element at 5 has both a url
  // and base64_data that cannot be decoded; it succeeds because the url takes precedence.
  auto images = prepare_ticket_images(
      ticket(R"([{"type":"text","text":"a"},{"type":"image","base64_data":")" + b64 +
             R"("},{"type":"newLine"},{"type":"text","text":"b"},{"type":"image","base64_data":")" +
             b64 + R"("},{"type":"image","url":")" + server_.url("/a.png") +
             R"(","base64_data":"not base64!"},{"type":"image","url":")" + server_.url("/a.png") +
             R"("}])"));
  ASSERT_TRUE(images.ok()) << images.error().full();
  std::vector<std::string> keys;
  for (const auto& [k, v] : *images) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"base64_image_1", "base64_image_4", server_.url("/a.png")}));
  EXPECT_EQ(server_.requests(), 2);  // the same url twice: two downloads, one entry
}

TEST_F(PrepareTicket, TextOnlyTicketsDownloadNothing) {
  auto images = prepare_ticket_images(ticket(R"([{"type":"text","text":"a"},{"type":"newLine"}])"));
  ASSERT_TRUE(images.ok());
  EXPECT_TRUE(images->empty());
  EXPECT_EQ(server_.requests(), 0);
}

TEST_F(PrepareTicket, UrlPictures) {
  server_.serve("/ok.png", 200, test::png_file(2, 2, checker_rgba()));
  // The status does not decide: a 404 whose body is a picture is accepted, while the 404 with HTML
  // fails at decoding.
  server_.serve("/missing-but-png", 404, test::png_file(2, 2, checker_rgba()));
  server_.serve("/html", 404, "<html>nope</html>");
  server_.serve("/hop", 302, "", server_.url("/ok.png"));
  server_.serve("/loop", 302, "", server_.url("/loop"));
  server_.serve("/to-file", 302, "", "file:///etc/passwd");
  // Six bytes are served against a length of 100000, so the transfer breaks off in the middle of
  // the body.
  server_.serve("/cut", 200, "\x89PNG\r\n", "", 100000);
  struct Case {
    std::string url;
    std::string error;
  };
  // The message tells how far a download came. "Failed to send request" covers addresses, schemes,
  // connections and redirects that lead to no final answer; "Failed to get bytes" a body that
  // broke off; "Failed to load image" a complete body that is no picture.
  const std::vector<Case> cases = {
      {server_.url("/ok.png"), ""},
      {server_.url("/missing-but-png"), ""},
      {server_.url("/hop"), ""},
      {server_.url("/html"), "Failed to load image"},
      {server_.url("/loop"), "Failed to send request"},
      {server_.url("/cut"), "Failed to get bytes"},
      {server_.url("/to-file"), "Failed to send request"},
      {"", "Failed to send request"},
      {"/relative.png", "Failed to send request"},
      {"127.0.0.1/x.png", "Failed to send request"},
      {"file:///etc/passwd", "Failed to send request"},
      {"ftp://127.0.0.1/x.png", "Failed to send request"},
      {"http://127.0.0.1:1/refused.png", "Failed to send request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = prepare_url_image(c.url);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().full();
      // Darkened by 400: every colour channel 0, alpha kept.
      EXPECT_EQ(r->channels, 4);
      // Even white ends at 0, since 255 - 400 is clamped; every fourth byte is alpha.
      for (size_t i = 0; i < r->samples.size(); ++i) {
        EXPECT_EQ(r->samples[i], i % 4 == 3 ? 255 : 0);
      }
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST_F(PrepareTicket, FirstFailureEndsTheWalk) {
  server_.serve("/ok.png", 200, test::png_file(2, 2, checker_rgba()));
  // The third element has neither url nor base64_data and would fail with a different message, so
  // this one shows that the second element's failure was reported first.
  auto r = prepare_ticket_images(ticket(R"([{"type":"image","url":")" + server_.url("/ok.png") +
                                        R"("},{"type":"image","url":")" + server_.url("/bad") +
                                        R"("},{"type":"image"}])"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Failed to load image");
  auto none = prepare_ticket_images(ticket(R"([{"type":"image"},{"type":"image","url":""}])"));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "Image element must have either url or base64_data");
}

}  // namespace
}  // namespace tav::pictures

namespace tav::pictures {
namespace {

// A picture address must not lead the download to another port or to another local address:
// a printer's raw port prints whatever request reaches it.
TEST_F(PrepareTicket, RedirectsStayOnThePortAndOffLocalAddressesNotNamed) {
  // The origin must exist first, because same_port takes over its port number on another loopback
  // address. Thus "/to-other-address" differs from the origin in the address alone. Both targets
  // serve a good picture, so a redirect that was followed would succeed and be noticed.
  test::PictureServer origin("127.0.0.2");
  test::PictureServer other_port("127.0.0.3");
  test::PictureServer same_port("127.0.0.3", origin.port());
  origin.serve("/ok.png", 200, test::png_file(2, 2, checker_rgba()));
  for (auto* s : {&other_port, &same_port}) {
    s->serve("/ok.png", 200, test::png_file(2, 2, checker_rgba()));
  }
  origin.serve("/to-other-port", 302, "", other_port.url("/ok.png"));
  origin.serve("/to-other-address", 302, "", same_port.url("/ok.png"));
  origin.serve("/to-itself", 302, "", origin.url("/ok.png"));
  struct Case {
    std::string path;
    bool printed;
  };
  for (const Case& c : std::vector<Case>{
           {"/to-other-port", false}, {"/to-other-address", false}, {"/to-itself", true}}) {
    SCOPED_TRACE(c.path);
    auto r = prepare_url_image(origin.url(c.path));
    if (c.printed) {
      EXPECT_TRUE(r.ok()) << r.error().full();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), "Failed to send request");
    }
  }
  // The error alone does not prove that the targets were left alone; the counts show that no
  // request reached them.
  EXPECT_EQ(other_port.requests(), 0);
  EXPECT_EQ(same_port.requests(), 0);
}

// Downloads draw on the budget the decodes share: with no room left a download waits, and
// gives up at its time limit.
TEST_F(PrepareTicket, DownloadsShareTheDecodeBudget) {
  server_.serve("/big", 200, std::string(3 << 20, 'x'));
  DecodeBudget budget(4 << 20);
  {
    // This share takes the whole budget and gives it back at the end of the block, which is what
    // lets the second download through.
    DecodeBudget::Share others = budget.share();
    ASSERT_TRUE(others.grow_now(4 << 20));
    DecodeBudget::Share share = budget.share();
    const auto start = std::chrono::steady_clock::now();
    auto r = download_picture(server_.url("/big"), share, std::chrono::seconds(2));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "Failed to get bytes");
    // Well above the 2 s limit to allow for a slow machine, but still a bound on the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  }
  {
    DecodeBudget::Share share = budget.share();
    ASSERT_TRUE(share.grow_now(100));  // what the caller held already
    auto r = download_picture(server_.url("/big"), share, std::chrono::seconds(10));
    ASSERT_TRUE(r.ok()) << r.error().full();
    EXPECT_EQ(r->size(), size_t{3} << 20);
    EXPECT_EQ(r->capacity(), r->size()) << "an announced length is taken exactly";
    // The buffer, its terminator and the bytes beside.
    EXPECT_EQ(share.bytes(), r->capacity() + 1 + 100);
  }
  EXPECT_EQ(budget.in_flight(), 0u);
}

// Bodies of announced size take their whole share before their first byte. Grown share by
// share, four of them held all the budget between them and each waited for more until the
// time limit.
TEST_F(PrepareTicket, DownloadsOfAnnouncedSizeAtOnceAllArrive) {
  test::PictureServer server("127.0.0.1", 0, test::HttpServer::Connections::AtOnce);
  // A body is 1310720 bytes, 1.25 MiB. Three fit into the 4 MiB budget and a fourth would need 5
  // MiB, so some of the six downloads must wait for others to finish.
  server.serve("/big", 200, std::string((5 << 20) / 4, 'x'));
  // 20 pieces of 64 KiB, 5 ms apart, stretch a body to about 100 ms, long enough for the downloads
  // to overlap.
  server.pace(64 << 10, std::chrono::milliseconds(5));  // side by side, as over a network
  DecodeBudget budget(4 << 20);
  const auto start = std::chrono::steady_clock::now();
  // Sized before the threads start and not resized after: each thread writes its own element
  // through a reference, so no lock is needed, and the elements are read after the joins.
  std::vector<std::string> outcomes(6);
  std::vector<std::thread> downloads;
  for (std::string& outcome : outcomes) {
    downloads.emplace_back([&] {
      // Released when the lambda returns, which makes room for the downloads still waiting.
      DecodeBudget::Share share = budget.share();
      auto r = download_picture(server.url("/big"), share, std::chrono::seconds(10));
      outcome = r.ok() ? std::to_string(r->size()) : r.error().full();
    });
  }
  for (auto& t : downloads) t.join();
  // Less than the 10 s time limit, so a run in which downloads sat out their limit fails here as
  // well.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(outcomes, std::vector<std::string>(6, std::to_string((5 << 20) / 4)));
  EXPECT_EQ(budget.in_flight(), 0u);
}

// An inline picture's bytes count with its raster. While it waits for room it holds nothing:
// its bytes are dropped and made again once there is room.
TEST(PrepareBase64, TheBytesAndTheRasterDrawOnTheBudget) {
  std::vector<uint8_t> noise(128 * 128 * 4);
  uint32_t state = 1;
  // Noise hardly compresses, so the file is about as large as the raster and both weigh on the
  // budget. The top byte is taken because the low bits of such a generator repeat quickly.
  for (uint8_t& v : noise) v = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 24);
  const std::string file = test::png_file(128, 128, noise);
  const size_t raster = noise.size();
  DecodeBudget budget(3 * (file.size() + raster));
  // Room for the bytes or for the raster, not for both.
  DecodeBudget::Share others = budget.share();
  // Leaves the larger of file and raster plus 16 bytes free: enough for either one, too little for
  // their sum.
  ASSERT_TRUE(others.grow_now(budget.capacity() - std::max(file.size(), raster) - 16));
  std::optional<Result<Picture>> prepared;
  std::thread inline_picture([&] {
    prepared = prepare_base64_image("data:image/png;base64," + test::base64(file), budget);
  });
  // EXPECT, not ASSERT, until the thread is joined: returning early would destroy a joinable
  // std::thread, which ends the program.
  EXPECT_TRUE(test::within(std::chrono::seconds(1), [&] { return budget.waiting() == 1; }))
      << "it did not wait for room beside the others";
  EXPECT_EQ(budget.in_flight(), others.bytes()) << "it holds a share while it waits";
  // Has to come before the join: the thread is waiting for this room.
  others.give_back_to(0);
  inline_picture.join();
  ASSERT_TRUE(prepared.has_value());
  ASSERT_TRUE(prepared->ok()) << prepared->error().full();
  EXPECT_EQ((*prepared)->width, 128u);
  EXPECT_EQ(budget.in_flight(), 0u);
}

}  // namespace
}  // namespace tav::pictures
