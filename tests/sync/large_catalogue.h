// Large catalogue pushes for the crash test and the benchmarks.
#pragma once

#include <string>

namespace tav::test {

// A push body with the given counts; tables are spread over the zones, printers alternate
// between network and usb.
inline std::string large_catalogue_body(const std::string& establishment_id, int zones, int tables,
                                        int menus, int sections, int items, int printers) {
  // The JSON is joined by hand and establishment_id goes in unescaped, so it must hold no quote,
  // backslash or control character.
  std::string b = R"({"establishment":{"id":")" + establishment_id +
                  R"(","name":"Gran Café","cif":"B1"},"zones":[)";
  for (int z = 0; z < zones; ++z) {
    // The comma goes before each element but the first, so a count of zero leaves a valid empty
    // list; the loops below do the same.
    if (z > 0) b += ',';
    b += R"({"id":"z)" + std::to_string(z) + R"(","name":"Zona )" + std::to_string(z) +
         R"(","disabled":false,"sortOrder":)" + std::to_string(z) + "}";
  }
  b += R"(],"tables":[)";
  for (int t = 0; t < tables; ++t) {
    if (t > 0) b += ',';
    // The remainder deals tables out in turn: with 2 zones, t5 goes to z1. zones must be above
    // zero whenever tables is, or this divides by zero.
    b += R"({"id":"t)" + std::to_string(t) + R"(","name":"Mesa )" + std::to_string(t) +
         R"(","zoneId":"z)" + std::to_string(t % zones) +
         R"(","pax":4,"paxOnTable":0,"billDemanded":false,"disabled":false})";
  }
  b += R"(],"menus":[)";
  for (int m = 0; m < menus; ++m) {
    if (m > 0) b += ',';
    const std::string mid = std::to_string(m);
    b += R"({"id":"m)" + mid + R"(","name":"Carta )" + mid +
         R"(","disabled":false,"isCombined":false,"price":12.5,"sections":[)";
    for (int s = 0; s < sections; ++s) {
      if (s > 0) b += ',';
      const std::string sid = mid + "_" + std::to_string(s);
      b += R"({"id":"s)" + sid + R"(","name":"Sección )" + sid +
           R"(","disabled":false,"sortOrder":)" + std::to_string(s) +
           R"(,"isForAdmins":false,"items":[)";
      for (int i = 0; i < items; ++i) {
        if (i > 0) b += ',';
        // The id carries its whole path, so item 3 of section 2 in menu 1 is i1_2_3 and ids stay
        // unique across menus; 10 menus of 10 sections of 1000 items give 100,000 rows.
        const std::string iid = sid + "_" + std::to_string(i);
        b += R"({"id":"i)" + iid + R"(","name":"Plato )" + iid +
             R"(","description":"Con patatas","price":9.95,"status":"available",)"
             R"("extraOptions":"[]","vatRate":10,"sortOrder":)" +
             std::to_string(i) + R"(,"workSpaces":["cocina"]})";
      }
      b += "]}";
    }
    b += "]}";
  }
  b += R"(],"printers":[)";
  for (int p = 0; p < printers; ++p) {
    if (p > 0) b += ',';
    // Even numbers are network printers, odd ones usb. Each branch first closes the name's quote,
    // and the parentheses are needed because + binds tighter than ?:.
    b += R"({"id":"p)" + std::to_string(p) + R"(","name":"Impresora )" + std::to_string(p) +
         (p % 2 == 0 ? R"(","ip":"127.0.0.1","printerType":"network")"
                     : R"(","vendorId":1208,"productId":514,"printerType":"usb")") +
         R"(,"disabled":false,"workSpaces":["cocina","barra"]})";
  }
  b += "]}";
  return b;
}

}  // namespace tav::test
