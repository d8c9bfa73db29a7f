// A catalogue push body that holds every record kind, in object and array forms.
#pragma once

#include <string>

namespace tav::test {

// Establishment "e1" with an address; two zones (one as an array), three tables, one menu with
// two sections and three items, two printers.
inline std::string catalogue_body(const std::string& establishment_id = "e1",
                                  const std::string& second_printer_type = "network",
                                  const std::string& zone_name = "Sala") {
  // Adjacent raw strings are joined by the compiler, and the three arguments are spliced in
  // between them without JSON escaping, so an argument holding a quote or a backslash would break
  // the body. Array records carry their values by position, in the order of the keys of the object
  // form: t3 is id, name, zoneId, openAt null, pax null, paxOnTable 1, billDemanded false,
  // disabled false. Item i3 has null for description, photo and extraOptions and ends before
  // workSpaces. The extraOptions of i1 is a string that itself contains JSON, hence its
  // backslashes. Printer p1 is given by ip, p2 by vendorId and productId.
  return R"({"establishment":{"id":")" + establishment_id +
         R"(","name":"CAFÉ  Sol","cif":"B123","logo":"x",)"
         R"("address":{"address":"Calle Mayor 1","city":"","region":"M","country":"ES","zipCode":"28001",)"
         R"("countryCode":"ES","phoneCountryCode":"+34","phone":"600","email":"a@b.es","_id":"ad"}},)"
         R"("zones":[{"id":"z1","name":")" +
         zone_name +
         R"(","disabled":false,"sortOrder":2},["z2","Terraza",true,-1]],)"
         R"("tables":[{"id":"t1","name":"Mesa 1","zoneId":"z1","openAt":1700000000000,"pax":4,)"
         R"("paxOnTable":2,"billDemanded":true,"disabled":false},)"
         R"({"id":"t2","name":"Mesa 2","zoneId":"z1","paxOnTable":0,"billDemanded":false,"disabled":true},)"
         R"(["t3","T3","z2",null,null,1,false,false]],)"
         R"("menus":[{"id":"m1","name":"Carta","disabled":false,"isCombined":true,"price":12.5,"sections":[)"
         R"({"id":"s1","name":"Entrantes","disabled":false,"sortOrder":1,"isForAdmins":true,"items":[)"
         R"({"id":"i1","name":"Bravas","description":"Picantes","price":5,"photo":"p.png","status":"available",)"
         R"("extraOptions":"[{\"name\":\"Alioli\"}]","vatRate":10,"sortOrder":1,"workSpaces":["cocina","barra"]},)"
         R"({"id":"i2","name":"Olivas","price":2.5,"status":"hidden","vatRate":21,"sortOrder":2}]},)"
         R"(["s2","Postres",true,2,false,[["i3","Flan",null,3.25,null,"available",null,10,1]]]]}],)"
         R"("printers":[{"id":"p1","name":"Cocina","ip":"127.0.0.9","printerType":"network",)"
         R"("disabled":false,"workSpaces":["cocina"]},)"
         R"({"id":"p2","name":"Barra","vendorId":1208,"productId":514,"printerType":")" +
         second_printer_type + R"(","disabled":true}]})";
}

}  // namespace tav::test
