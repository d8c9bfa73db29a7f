// Rendering speed of typical tickets: a 30-line customer ticket with a QR code, and one with a
// 144 x 144 picture (its temporary file included). Goals: under 20 us and under 3 ms.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "printing/ticket_renderer.h"

namespace tav::printing {
namespace {

// Swallows the bytes, so only the renderer's own work is measured.
class NullDriver : public PrinterDriver {
 public:
  // Running total over the driver's whole life; nothing resets it between tickets, so a reader has
  // to divide by the number of tickets printed.
  size_t bytes = 0;
  // Succeeds whatever it is given, so no run ever measures a failed write.
  Result<void> write(std::span<const uint8_t> b) override {
    bytes += b.size();
    return success();
  }
  Result<void> flush() override { return success(); }
};

std::vector<TicketElement> customer_ticket() {
  std::vector<TicketElement> t;
  t.push_back({Heading1{"Bar Restaurante La Plaza", std::vector<std::string>{"center", "bold"}}});
  t.push_back({Text{"C/ Mayor 12, 28013 Madrid", std::vector<std::string>{"center"}}});
  t.push_back({Text{"NIF B12345678 - Tel. 910 000 000", std::vector<std::string>{"center"}}});
  t.push_back({NewLine{}});
  t.push_back({Text{"Mesa 7 - Terraza   16/12/2026 13:45", std::nullopt}});
  t.push_back({Text{"Atendido por: Lucía", std::nullopt}});
  ListOrders orders;
  const char* names[] = {"Caña de cerveza",
                         "Tinto de verano",
                         "Croquetas de jamón (6 uds.)",
                         "Patatas bravas",
                         "Ensalada mixta",
                         "Calamares a la romana",
                         "Agua mineral 50 cl",
                         "Café con leche",
                         "Tarta de queso",
                         "Pan"};
  // Quantities cycle through 1, 2, 3 and the last price is quantity times unit price: i = 4 gives
  // 2 at 7.10, 14.20 in all. Orders 0, 4 and 8 carry a note, the others an empty list.
  for (int i = 0; i < 10; ++i) {
    orders.orders.push_back(Order{
        names[i], static_cast<uint32_t>(1 + i % 3), 2.5 + i * 1.15, (2.5 + i * 1.15) * (1 + i % 3),
        i % 4 == 0 ? std::vector<std::string>{"sin sal"} : std::vector<std::string>{}});
  }
  t.push_back({orders});
  // The amounts from here on are fixed text, not sums of the orders above, so changing an order
  // leaves them as they are.
  t.push_back({Text{"Base imponible          45,87 €", std::nullopt}});
  t.push_back({Text{"IVA 10%                  4,59 €", std::nullopt}});
  t.push_back({Heading2{"TOTAL 50,46 €", std::vector<std::string>{"bold"}}});
  t.push_back({Text{"Tarjeta                 50,46 €", std::nullopt}});
  t.push_back({NewLine{}});
  t.push_back({QrCode{"https://invoice.example.invalid/factura?h=Y29kZT1BQjEyJm9wZW5BdD0xNzY1",
                      std::nullopt}});
  t.push_back({Text{"¡Gracias por su visita!", std::vector<std::string>{"center"}}});
  return t;
}

void BM_TextTicketWithQr(benchmark::State& state) {
  // Built once outside the timed loop, so creating the elements doesn't count.
  auto t = customer_ticket();
  NullDriver d;
  for (auto _ : state) {
    auto r = print_ticket(d, t, {}, 48);
    // Keeps the compiler from dropping a result that nothing else reads.
    benchmark::DoNotOptimize(r);
  }
  // The driver's total spans every iteration, so the division gives the bytes of one ticket.
  state.counters["bytes"] = static_cast<double>(d.bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TextTicketWithQr)->Unit(benchmark::kMicrosecond);

void BM_PictureTicket(benchmark::State& state) {
  auto t = customer_ticket();
  // The name must match the key in `images` below, which is how the element and its samples are
  // paired.
  t.insert(t.begin(), {Image{std::string("logo"), std::nullopt}});
  Picture logo{144, 144, 4, 8, {}};
  for (uint32_t y = 0; y < 144; ++y) {
    for (uint32_t x = 0; x < 144; ++x) {
      // A checkerboard of 12-pixel squares, opaque where the two square indices add up to an even
      // number.
      bool ink = ((x / 12) + (y / 12)) % 2 == 0;
      // Varied alpha for the other squares, wrapped to fit a byte: x = 12, y = 0 gives 84.
      uint8_t a = static_cast<uint8_t>((x * 7 + y * 3) % 256);
      // Four samples per pixel, black plus alpha, so the picture holds 144 x 144 x 4 = 82,944
      // bytes.
      logo.samples.insert(logo.samples.end(), {0, 0, 0, ink ? uint8_t(255) : a});
    }
  }
  TicketImages images{{"logo", logo}};
  NullDriver d;
  for (auto _ : state) {
    auto r = print_ticket(d, t, images, 48);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PictureTicket)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tav::printing

BENCHMARK_MAIN();
