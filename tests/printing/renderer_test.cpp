// Golden byte streams of the ticket renderer, sent to a fake printer over loopback TCP.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/temp_dir.h"
#include "printing/network_driver.h"
#include "printing/order_line.h"
#include "printing/recording_driver.h"
#include "printing/ticket_renderer.h"
#include "support/fake_printer.h"

namespace tav::printing {
namespace {

using test::hex_bytes;

// The trailing space here and the leading one in kEnd keep the hex pairs apart when a body is put
// between them.
const std::string kStart = "1B 40 1B 74 13 ";
const std::string kEnd = " 1B 64 01 1D 56 41 00";

// A failed read is recorded and gives an empty ticket instead of calling take() on an error, so
// the remaining cases still run.
std::vector<TicketElement> ticket(const std::string& json) {
  auto r = read_ticket(json);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  return r.ok() ? r.take() : std::vector<TicketElement>{};
}

std::string spaces(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "20 ";
  return s;
}

// Prints over a real TCP connection and returns what the fake printer received.
std::string print_over_tcp(const std::vector<TicketElement>& elements, const TicketImages& images,
                           size_t max_length, Result<void>* result = nullptr) {
  test::FakePrinter printer;
  {
    // The inner block ends the driver before the fake printer is asked for its ticket, so nothing
    // more can be written to the connection.
    auto driver = NetworkDriver::open(printer.host(), printer.port(), std::nullopt);
    EXPECT_TRUE(driver.ok());
    // EXPECT_TRUE goes on after a failure, and ASSERT_TRUE cannot be used in a function that
    // returns a value, so this return guards the dereference below.
    if (!driver) return {};
    Result<void> r = print_ticket(**driver, elements, images, max_length);
    if (result != nullptr) *result = r;
  }
  // The placeholder differs from the empty string, which QrDataLimit expects for a connection that
  // carried no bytes.
  return printer.next_ticket().value_or("<nothing>");
}

struct Case {
  const char* name;
  std::string json;
  size_t max_length;
  std::string body;  // hex between the initialisation and the closing feed and cut
};

TEST(Renderer, GoldenStreams) {
  // The 22 letters a to v are followed by a two-byte character, placed so that the name's limit at
  // max_length 50 falls between its bytes. The expected stream then holds only the 22 letters:
  // half a character is dropped, not sent.
  std::string long_name = "abcdefghijklmnopqrstuv\u00f1xyzxyzxyz";
  std::string q7089(7089, 'q');
  // Characters outside the code page go out as their UTF-8 bytes: U+2713 becomes E2 9C 93, while
  // the euro sign becomes the single byte D5. The first worked order line is two spaces, "2 Cafe
  // con leche" padded to K = 50 - 17 - 3 = 30, a space and the 13 characters of the prices, 46 in
  // all.
  const std::vector<Case> cases = {
      {"empty ticket", "[]", 50, ""},
      {"text bold center", R"([{"type":"text","text":"Hola","format":["bold","center"]}])", 50,
       "1D 21 00 1B 2D 00 1B 45 00 1B 61 00 1B 45 01 1B 61 01 48 6F 6C 61 1B 64 01 1B 3F 0A 00"},
      {"heading2 centres before bold",
       R"([{"type":"heading2","text":"Hola","format":["bold","center"]}])", 50,
       "1D 21 22 1B 2D 00 1B 45 00 1B 61 00 1B 61 01 1B 45 01 48 6F 6C 61 1B 64 01 1B 3F 0A 00"},
      {"heading1 words in fixed order, each once",
       R"([{"type":"heading1","text":"A","format":["underline","bold","underline","left"]}])", 50,
       "1D 21 11 1B 2D 00 1B 45 00 1B 61 00 1B 45 01 1B 2D 01 41 1B 64 01 1B 3F 0A 00"},
      {"words match exactly", R"([{"type":"text","text":"A","format":["Bold","centre"," bold"]}])",
       50, "1D 21 00 1B 2D 00 1B 45 00 1B 61 00 41 1B 64 01 1B 3F 0A 00"},
      {"no format", R"([{"type":"text","text":"A"}])", 50,
       "1D 21 00 1B 2D 00 1B 45 00 1B 61 00 41 1B 64 01 1B 3F 0A 00"},
      {"empty text still has its commands", R"([{"type":"text","text":""}])", 50,
       "1D 21 00 1B 2D 00 1B 45 00 1B 61 00 1B 64 01 1B 3F 0A 00"},
      {"code page 858 and UTF-8 fallback",
       R"([{"type":"text","text":"\u20ac\u00f1-\u2713\u0131\u00c7\u2550"}])", 50,
       "1D 21 00 1B 2D 00 1B 45 00 1B 61 00 D5 A4 2D E2 9C 93 C4 B1 80 CD 1B 64 01 1B 3F 0A 00"},
      {"new line", R"([{"type":"newLine","text":""}])", 50, "1B 64 01"},
      {"first worked order line",
       R"([{"type":"listOrders","orders":[{"text":"Cafe con leche","quantity":2,"price":1.5,"total":3,"description":[]}]}])",
       50,
       "1D 21 00 1B 2D 00 1B 45 00 1B 61 00 "
       "20 20 32 20 43 61 66 65 20 63 6F 6E 20 6C 65 63 68 65 " +
           spaces(15) + "31 2E 35 30 D5 20 20 20 33 2E 30 30 D5 1B 64 01 20 1B 64 01"},
      {"second worked order line is cut",
       R"([{"type":"listOrders","orders":[{"text":"Hamburguesa completa con patatas","quantity":1,"price":12.5,"total":12.5,"description":["sin cebolla","poco hecha"]}]}])",
       50,
       "1D 21 00 1B 2D 00 1B 45 00 1B 61 00 20 20 31 20 "
       "48 61 6D 62 75 72 67 75 65 73 61 20 63 6F 6D 70 6C 65 74 61 20 " +
           spaces(6) +
           "31 32 2E 35 30 D5 20 20 20 31 32 2E 35 30 D5 1B 64 01 "
           "20 20 20 20 73 69 6E 20 63 65 62 6F 6C 6C 61 1B 64 01 "
           "20 20 20 20 70 6F 63 6F 20 68 65 63 68 61 1B 64 01 20 1B 64 01"},
      {"max_length 0 drops the name",
       R"([{"type":"listOrders","orders":[{"text":"Agua","quantity":1,"price":1,"total":1,"description":[]}]}])",
       0,
       "1D 21 00 1B 2D 00 1B 45 00 1B 61 00 20 20 20 31 2E 30 30 D5 20 20 20 31 2E 30 30 D5 "
       "1B 64 01 20 1B 64 01"},
      {"cut inside a two-byte character drops it",
       R"([{"type":"listOrders","orders":[{"text":")" + long_name +
           R"(","quantity":2,"price":1.5,"total":3,"description":[]}]}])",
       50,
       "1D 21 00 1B 2D 00 1B 45 00 1B 61 00 20 20 32 20 "
       "61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 75 76 " +
           spaces(4 + 3) + "31 2E 35 30 D5 20 20 20 33 2E 30 30 D5 1B 64 01 20 1B 64 01"},
      {"two decimals tie to even and keep the sign",
       R"([{"type":"listOrders","orders":[{"text":"X","quantity":0,"price":0.125,"total":-0.375,"description":[]}]}])",
       20,
       // R = "0.12€   -0.38€" is 18 bytes, K = 0
       "1D 21 00 1B 2D 00 1B 45 00 1B 61 00 20 20 20 30 2E 31 32 D5 20 20 20 2D 30 2E 33 38 D5 "
       "1B 64 01 20 1B 64 01"},
      {"order block has no style reset and no orders",
       R"([{"type":"listOrders","orders":[]},{"type":"newLine"}])", 50,
       "1D 21 00 1B 2D 00 1B 45 00 1B 61 00 1B 64 01"},
      {"qr default size", R"([{"type":"qrCode","content":"AB"}])", 50,
       "1D 28 6B 04 00 31 41 31 00 1D 28 6B 03 00 31 43 04 1D 28 6B 03 00 31 45 31 "
       "1D 28 6B 05 00 31 50 30 41 42 1D 28 6B 03 00 31 51 30"},
      {"qr size capped at 15", R"([{"type":"qrCode","content":"","size":20}])", 50,
       "1D 28 6B 04 00 31 41 31 00 1D 28 6B 03 00 31 43 0F 1D 28 6B 03 00 31 45 31 "
       "1D 28 6B 03 00 31 50 30 1D 28 6B 03 00 31 51 30"},
      {"qr size 0 kept", R"([{"type":"qrCode","content":"\u20ac","size":0}])", 50,
       "1D 28 6B 04 00 31 41 31 00 1D 28 6B 03 00 31 43 00 1D 28 6B 03 00 31 45 31 "
       "1D 28 6B 06 00 31 50 30 E2 82 AC 1D 28 6B 03 00 31 51 30"},
      {"image without a prepared picture", R"([{"type":"image","url":"http://x/a.png"}])", 50,
       "20 1B 64 01"},
      {"image with neither source", R"([{"type":"image"}])", 50, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = hex_bytes(kStart + c.body + kEnd);
    Result<void> r;
    // No pictures are passed, so the image case with a url shows what remains when none was
    // prepared: a space and a feed.
    std::string got = print_over_tcp(ticket(c.json), {}, c.max_length, &r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(expected, got) << test::first_difference(expected, got);
  }
}

TEST(Renderer, QrDataLimit) {
  auto element = [](size_t n) {
    return std::vector<TicketElement>{{QrCode{std::string(n, 'q'), std::nullopt}}};
  };
  auto q = render_ticket(element(7089), {}, 50);
  ASSERT_TRUE(q.ok());
  // The length field counts the data plus three more bytes, low byte first: 7089 + 3 = 7092 =
  // 0x1BB4, hence B4 1B.
  std::string store = hex_bytes("1D 28 6B B4 1B 31 50 30");
  EXPECT_NE(q->bytes().find(store), std::string::npos);

  Result<void> r;
  // This is one character past the limit. The error comes before the first write, although the
  // connection is already open.
  std::string got = print_over_tcp(element(7090), {}, 50, &r);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "Input error: QR code data is too long (7090), its length should be smaller than 7090");
  EXPECT_EQ(got, "");  // nothing is sent when the render fails
}

TEST(Renderer, OrderColumnOutOfRange) {
  Order o{"X", 1, 1, 1, {}};
  std::vector<TicketElement> t{{ListOrders{{o}}}};
  // R is 17 bytes: K = max_length - 20
  EXPECT_TRUE(render_ticket(t, {}, 65535 + 20).ok());
  // With 17 bytes of prices, 65556 gives K = 65536, one past the widest column that can be
  // formatted.
  auto r = render_ticket(t, {}, 65536 + 20);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Formatting argument out of range");
  EXPECT_FALSE(render_ticket(t, {}, SIZE_MAX).ok());
}

TEST(Renderer, OrderLinesAreMaxLengthMinusFourCharacters) {
  for (size_t max_length : {30u, 42u, 50u, 64u}) {
    for (const char* name : {"Agua", "Hamburguesa completa con patatas fritas y ensalada",
                             "Ca\u00f1a de cerveza \u20ac\u20ac\u20ac \u00f1\u00f1\u00f1\u00f1"}) {
      auto line = order_main_line(Order{name, 12, 3.5, 42, {}}, max_length);
      ASSERT_TRUE(line.ok());
      size_t chars = 0;
      // Bytes of the form 10xxxxxx continue a UTF-8 character, so counting the others counts
      // characters.
      for (char c : *line) chars += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
      // K is worked out from bytes, and each of the two euro signs in the prices has three bytes
      // for one character, so the line ends 2 x 2 = 4 characters short of max_length.
      EXPECT_EQ(chars, max_length - 4) << name << " at " << max_length;
    }
  }
}

TEST(Renderer, TwoDecimals) {
  const std::pair<double, const char*> cases[] = {
      {0.125, "0.12"}, {0.375, "0.38"},     {2.675, "2.67"},  // 2.675 is below the tie in binary
      {-1.5, "-1.50"}, {1e6, "1000000.00"}, {0, "0.00"},     {0.005, "0.01"}, {12.345, "12.35"}};
  // 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit. 0.005 and
  // 12.345 are stored slightly above the tie and go up.
  for (auto [v, s] : cases) EXPECT_EQ(two_decimals(v), s) << v;
}

TEST(Renderer, OneWritePerCommandThenOneFlush) {
  test::RecordingDriver d;
  ASSERT_TRUE(print_ticket(d, {}, {}, 50).ok());
  EXPECT_EQ(d.writes, (std::vector<std::string>{hex_bytes("1B 40"), hex_bytes("1B 74 13"),
                                                hex_bytes("1B 64 01"), hex_bytes("1D 56 41 00")}));
  EXPECT_EQ(d.flushes, 1);

  test::RecordingDriver empty_text;
  ASSERT_TRUE(print_ticket(empty_text, ticket(R"([{"type":"text","text":""}])"), {}, 50).ok());
  // Two opening commands, four style resets, the text, the two commands that end it, then the
  // closing feed and cut: 2 + 4 + 1 + 2 + 2 = 11, which puts the text at index 6.
  EXPECT_EQ(empty_text.writes.size(), 11u);  // the empty text is a write of its own
  EXPECT_EQ(empty_text.writes[6], "");
}

TEST(Renderer, ConnectionErrorsPassUnchanged) {
  test::RecordingDriver d;
  d.fail_write_at = 2;
  Result<void> r = print_ticket(d, ticket(R"([{"type":"text","text":"A"}])"), {}, 50);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "IO error: Broken pipe");
  EXPECT_EQ(d.all(), hex_bytes("1B 40 1B 74 13"));  // what was written stays written
  // After a failed write the flush is not tried; the second half of the test makes the flush
  // itself the failing call.
  EXPECT_EQ(d.flushes, 0);

  test::RecordingDriver f;
  f.fail_flush = true;
  r = print_ticket(f, {}, {}, 50);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "IO error: flush failed");
}

TEST(Renderer, PictureKeys) {
  auto t = ticket(R"([{"type":"image","base64_data":"AAA"},{"type":"text","text":"x"},
    {"type":"image","base64_data":"BBB"},{"type":"image","url":"u","base64_data":"AAA"},
    {"type":"image","base64_data":"AAA"},{"type":"image"}])");
  // The number is the position of the first element with the same data, counting elements of other
  // kinds: the text at 1 makes BBB number 2. Element 4 repeats the data of element 0 and shares
  // its key, so one prepared picture can serve both. A url wins over the data.
  EXPECT_EQ(picture_key(t, 0), "base64_image_0");
  EXPECT_EQ(picture_key(t, 2), "base64_image_2");
  EXPECT_EQ(picture_key(t, 3), "u");
  EXPECT_EQ(picture_key(t, 4), "base64_image_0");
  EXPECT_EQ(picture_key(t, 5), "");
}

// --- pictures ---

Picture solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  Picture p{w, h, 4, 8, {}};
  for (uint32_t i = 0; i < w * h; ++i) p.samples.insert(p.samples.end(), rgba.begin(), rgba.end());
  return p;
}

std::string picture_stream(const Picture& p) {
  std::vector<TicketElement> t{{Image{std::string("pic"), std::nullopt}}};
  return print_over_tcp(t, {{"pic", p}}, 50);
}

std::string raster_expectation(unsigned row_bytes, unsigned height, const std::string& row) {
  std::string body = "1B 61 01 18 1D 76 30 00 ";
  char hdr[32];
  // Both sizes go low byte first: a height of 300, which is 0x012C, is written as 2C 01.
  std::snprintf(hdr, sizeof(hdr), "%02X %02X %02X %02X ", row_bytes & 0xFF, row_bytes >> 8,
                height & 0xFF, height >> 8);
  body += hdr;
  for (unsigned y = 0; y < height; ++y) body += row + " ";
  return hex_bytes(kStart + body + "20 1B 64 01" + kEnd);
}

TEST(Renderer, WidePictureIsScaledTo144) {
  // 288 x 100 is halved to 144 x 50, and a row of 144 dots takes 144 / 8 = 18 bytes.
  std::string row;
  for (int i = 0; i < 18; ++i) row += "FF ";
  std::string expected = raster_expectation(18, 50, row);
  std::string got = picture_stream(solid(288, 100, {0, 0, 0, 255}));
  EXPECT_EQ(expected, got) << test::first_difference(expected, got);
}

TEST(Renderer, NarrowTallPictureIsNotScaled) {
  // Rows are rounded up to whole bytes: 100 dots need 13, of which 12 are full. The height of 300
  // is no cause for scaling, since only the width counts here.
  std::string row;
  for (int i = 0; i < 12; ++i) row += "FF ";
  row += "F0";  // 100 dots: the last byte ends with four blank bits
  std::string expected = raster_expectation(13, 300, row);
  std::string got = picture_stream(solid(100, 300, {0, 0, 0, 255}));
  EXPECT_EQ(expected, got) << test::first_difference(expected, got);
}

TEST(Renderer, TransparencyAndGreyThreshold) {
  // transparent black, grey 128, grey 129, black alpha 127, black alpha 126, black,
  // transparent... white, red (grey 54): dots at 1, 3, 5, 7
  const uint8_t px[8][4] = {{0, 0, 0, 0},         {128, 128, 128, 255}, {129, 129, 129, 255},
                            {0, 0, 0, 127},       {0, 0, 0, 126},       {0, 0, 0, 255},
                            {255, 255, 255, 255}, {255, 0, 0, 255}};
  Picture p{8, 1, 4, 8, {}};
  for (auto& c : px) p.samples.insert(p.samples.end(), c, c + 4);
  // The leftmost pixel is the highest bit, so dots at 1, 3, 5 and 7 give 01010101, or 55.
  std::string expected = raster_expectation(1, 1, "55");
  std::string got = picture_stream(p);
  EXPECT_EQ(expected, got) << test::first_difference(expected, got);
}

TEST(Renderer, EveryPixelLayoutPrints) {
  struct Layout {
    const char* name;
    uint8_t channels, depth;
    std::vector<uint8_t> samples;  // 4 pixels: dot, blank, dot, blank
  };
  // In the rgb row pure red is dark enough for a dot and pure green is not. In the grey+alpha row
  // 127 and 126 lie on the two sides of the alpha threshold.
  const std::vector<Layout> layouts = {
      {"grey 8", 1, 8, {0, 255, 128, 129}},
      {"grey+alpha 8", 2, 8, {0, 255, 0, 0, 0, 127, 0, 126}},
      {"rgb 8", 3, 8, {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0}},
      // native-order 16-bit: 0x8000 keeps 128 (dot), 0x8100 gives 129 (blank)
      {"grey 16", 1, 16, {}},
  };
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.name);
    Picture p{4, 1, l.channels, l.depth, l.samples};
    if (l.depth == 16) {
      // These samples are copied in the machine's own byte order, which is why the table leaves
      // them empty: fixed bytes would suit only one endianness.
      for (uint16_t v : {uint16_t(0), uint16_t(0xFFFF), uint16_t(0x8000), uint16_t(0x8100)}) {
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        p.samples.insert(p.samples.end(), b, b + 2);
      }
    }
    // Dot, blank, dot, blank is 1010, and the four unused bits stay blank, which makes A0.
    std::string expected = raster_expectation(1, 1, "A0");
    std::string got = picture_stream(p);
    EXPECT_EQ(expected, got) << test::first_difference(expected, got);
  }
}

TEST(Renderer, BadPictureIsDroppedNotFatal) {
  // 10 x 10 pixels of four channels need 400 samples and only three are given. The ticket still
  // prints, with the same space and feed as an image that has no prepared picture.
  Picture broken{10, 10, 4, 8, {1, 2, 3}};  // fewer samples than its size
  std::string got = picture_stream(broken);
  EXPECT_EQ(got, hex_bytes(kStart + "20 1B 64 01" + kEnd));
}

TEST(Renderer, TemporaryPictureFileIsPrivateAndRemoved) {
  auto dir = platform::user_temp_dir();
  ASSERT_TRUE(dir.ok());
  // The watch is set up before printing because the file is gone again by the time printing ends;
  // its creation and removal are then read from the event queue. IN_NONBLOCK keeps that read from
  // hanging when there are no events.
  int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_GE(::inotify_add_watch(in, dir->c_str(), IN_CREATE | IN_DELETE), 0);
  std::string got = picture_stream(solid(8, 8, {0, 0, 0, 255}));
  EXPECT_NE(got.find(hex_bytes("1D 76 30 00 01 00 08 00")), std::string::npos);

  alignas(inotify_event) char buf[4096];
  ssize_t n = ::read(in, buf, sizeof(buf));
  ::close(in);
  ASSERT_GT(n, 0);
  // The process id in the prefix keeps files of other processes in the same directory out of the
  // check.
  std::string prefix = "temp_print_image_" + std::to_string(::getpid()) + "_";
  std::string created, deleted;
  for (char* p = buf; p < buf + n;) {
    auto* ev = reinterpret_cast<inotify_event*>(p);
    std::string name = ev->len ? ev->name : "";
    if (name.rfind(prefix, 0) == 0) (ev->mask & IN_CREATE ? created : deleted) = name;
    // Events vary in length, a fixed header plus len bytes of name, so the next one starts this
    // far on.
    p += sizeof(inotify_event) + ev->len;
  }
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(created, deleted);
  EXPECT_EQ(created.substr(created.size() - 4), ".png");
  EXPECT_GE(created.size(), prefix.size() + 4 + 8);  // an unpredictable part in between
  EXPECT_FALSE(std::filesystem::exists(*dir / created));
}

}  // namespace
}  // namespace tav::printing
