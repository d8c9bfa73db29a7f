// The print, open-drawer and printer-list routes: what reaches the jobs and what the client
// reads, with recording jobs behind them.
#include <gtest/gtest.h>

#include "server_fixture.h"
#include "support/console_capture.h"

namespace tav::server {
namespace {

class PrintRoutesTest : public test::ServerFixture {
 protected:
  void SetUp() override { start(); }
};

struct Case {
  std::string name;
  std::string body;
  int status;
  std::string reply;
  std::vector<std::string> calls;
};

TEST_F(PrintRoutesTest, PrintTable) {
  const std::vector<Case> cases = {
      {"network defaults",
       R"({"ticket_data":[],"connection_type":"network"})",
       200,
       R"({"status":"Printed successfully"})",
       {"print_network 192.168.1.220:9100 no-timeout width=50 elements=0 images=0"}},
      {"null optionals",
       R"({"ticket_data":[],"connection_type":"network","max_length":null,"ip_address":null})",
       200,
       R"({"status":"Printed successfully"})",
       {"print_network 192.168.1.220:9100 no-timeout width=50 elements=0 images=0"}},
      {"empty address stays empty",
       R"({"ticket_data":[],"connection_type":"network","ip_address":""})",
       200,
       R"({"status":"Printed successfully"})",
       {"print_network :9100 no-timeout width=50 elements=0 images=0"}},
      {"width and ids ignored",
       R"({"ticket_data":[{"type":"newLine"}],"connection_type":"NETWORK","ip_address":"127.0.0.5","max_length":42,"vendor_id":1,"product_id":2})",
       200,
       R"({"status":"Printed successfully"})",
       {"print_network 127.0.0.5:9100 no-timeout width=42 elements=1 images=0"}},
      {"usb",
       R"({"ticket_data":[],"connection_type":"USB","vendor_id":1208,"product_id":3605,"ip_address":"x"})",
       200,
       R"({"status":"Printed successfully"})",
       {"print_usb 1208:3605 width=50 elements=0 images=0"}},
      {"usb zero ids",
       R"({"ticket_data":[],"connection_type":"usb","vendor_id":0,"product_id":0})",
       200,
       R"({"status":"Printed successfully"})",
       {"print_usb 0:0 width=50 elements=0 images=0"}},
      {"usb without ids",
       R"({"ticket_data":[],"connection_type":"usb"})",
       500,
       R"({"status":"Failed to print: Missing vendor_id for USB connection"})",
       {}},
      {"usb with product only",
       R"({"ticket_data":[],"connection_type":"usb","product_id":3})",
       500,
       R"({"status":"Failed to print: Missing vendor_id for USB connection"})",
       {}},
      {"usb with vendor only",
       R"({"ticket_data":[],"connection_type":"usb","vendor_id":3})",
       500,
       R"({"status":"Failed to print: Missing product_id for USB connection"})",
       {}},
      {"serial",
       R"({"ticket_data":[],"connection_type":"serial"})",
       500,
       R"({"status":"Failed to print: Invalid connection type"})",
       {}},
      {"blank before usb",
       R"({"ticket_data":[],"connection_type":" usb","vendor_id":1,"product_id":1})",
       500,
       R"({"status":"Failed to print: Invalid connection type"})",
       {}},
      {"picture failure before the kind",
       R"({"ticket_data":[{"type":"image","url":""}],"connection_type":"serial"})",
       500,
       R"({"status":"Failed to print: Failed to send request"})",
       {}},
      {"image without source",
       R"({"ticket_data":[{"type":"image"}],"connection_type":"network"})",
       500,
       R"({"status":"Failed to print: Image element must have either url or base64_data"})",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::HttpReply r = post("/print", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(jobs_->take_calls(), c.calls);
  }
}

TEST_F(PrintRoutesTest, PrintJobErrorsShowTheOutermostMessageOnly) {
  jobs_->print_result = Error("connection refused").context("Failed to open network driver");
  test::HttpReply r = post("/print", R"({"ticket_data":[],"connection_type":"network"})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"status":"Failed to print: Failed to open network driver"})");
  jobs_->throw_in_job = true;
  test::ConsoleCapture cap;
  r = post("/print", R"({"ticket_data":[],"connection_type":"network"})");
  EXPECT_EQ(r.body, R"({"status":"Failed to print: Failed to execute printing task"})");
  EXPECT_EQ(cap.err(), "exception caught in a print, drawer or printer-list job: job fault\n");
}

TEST_F(PrintRoutesTest, DrawerTable) {
  const std::vector<Case> cases = {
      {"network default host",
       R"({"connection_type":"network"})",
       200,
       R"({"status":"Drawer opened successfully"})",
       {"drawer_network 192.168.1.220:9100 no-timeout"}},
      {"network with ids, no address",
       R"({"connection_type":"Network","vendor_id":1,"product_id":2})",
       200,
       R"({"status":"Drawer opened successfully"})",
       {"drawer_network 192.168.1.220:9100 no-timeout"}},
      {"Kelvin sign",
       "{\"connection_type\":\"networ\u212A\",\"ip_address\":\"127.0.0.3\"}",
       200,
       R"({"status":"Drawer opened successfully"})",
       {"drawer_network 127.0.0.3:9100 no-timeout"}},
      {"usb",
       R"({"connection_type":"usb","vendor_id":1208,"product_id":514,"ip_address":"1.2.3.4"})",
       200,
       R"({"status":"Drawer opened successfully"})",
       {"drawer_usb 1208:514"}},
      {"usb zero ids",
       R"({"connection_type":"usb","vendor_id":0,"product_id":0})",
       200,
       R"({"status":"Drawer opened successfully"})",
       {"drawer_usb 0:0"}},
      {"usb no ids",
       R"({"connection_type":"usb"})",
       200,
       R"({"status":"Failed to open drawer: Missing vendor_id for USB connection"})",
       {}},
      {"usb product only",
       R"({"connection_type":"usb","product_id":1})",
       200,
       R"({"status":"Failed to open drawer: Missing vendor_id for USB connection"})",
       {}},
      {"usb vendor only",
       R"({"connection_type":"usb","vendor_id":1})",
       200,
       R"({"status":"Failed to open drawer: Missing product_id for USB connection"})",
       {}},
      {"empty kind",
       R"({"connection_type":""})",
       200,
       R"({"status":"Failed to open drawer: Invalid connection type"})",
       {}},
      {"blank before usb",
       R"({"connection_type":" usb"})",
       200,
       R"({"status":"Failed to open drawer: Invalid connection type"})",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::HttpReply r = post("/open-drawer", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
    EXPECT_EQ(jobs_->take_calls(), c.calls);
  }
}

TEST_F(PrintRoutesTest, DrawerFailuresAnswer200WithTheTopMessage) {
  jobs_->drawer_result = Error("no route to host").context("Failed to open network driver");
  test::HttpReply r = post("/open-drawer", R"({"connection_type":"network"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"Failed to open drawer: Failed to open network driver"})");
  jobs_->throw_in_job = true;
  r = post("/open-drawer", R"({"connection_type":"usb","vendor_id":1,"product_id":2})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"Failed to open drawer: Failed to execute drawer command"})");
}

TEST_F(PrintRoutesTest, DrawerBodiesThatDoNotReadNeverReachTheHandler) {
  for (const std::string body : {R"({})", R"({"connection_type":"usb","vendor_id":65536})",
                                 R"({"connection_type":null})", R"(["usb",null,null])"}) {
    test::HttpReply r = post("/open-drawer", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body.rfind("Request body deserialize error: ", 0), 0u) << r.body;
  }
  EXPECT_TRUE(jobs_->take_calls().empty());
}

}  // namespace
}  // namespace tav::server
