// The print, open-drawer and printer-list routes: what reaches the jobs and what the client
// reads, with recording jobs behind them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "printing/job_limits.h"
#include "server_fixture.h"
#include "support/console_capture.h"

// Set on a thread, allocations of a megabyte or more fail there, as they do when memory runs
// out: a body of several megabytes cannot be decoded on it.
namespace {
// Per thread, so only the thread that sets it sees allocations fail; the test's own thread and the
// other server threads keep allocating while a job runs with it set. It has to be declared at file
// scope because the replaced operator new below, which must be global, reads it.
thread_local bool large_allocations_fail = false;
}  // namespace

// Replaces the allocator of the whole test program, not just of this file's tests. The default
// array and nothrow forms end up here as well, so a large std::string or std::vector buffer is
// caught like any other allocation.
void* operator new(std::size_t size) {
  // The bound is inclusive: 1,048,576 bytes fail, 1,048,575 still go through. Small allocations
  // must keep working with the flag set, since throwing, catching and reporting the failure may
  // need a few of their own.
  if (large_allocations_fail && size >= (std::size_t{1} << 20)) throw std::bad_alloc();
  // malloc may return null for a size of zero, while operator new must return a distinct non-null
  // pointer, hence the one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory now comes from malloc, so both the plain and the sized form have to hand it to free;
// leaving either at the library's default could pair malloc with a different deallocator.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tav::server {
namespace {

// Each test starts with a server already running on port_ over the recording jobs_. Tests that
// need altered services start a second server on the same runtime and must send to that server's
// port themselves, as port_ still belongs to the first one.
class PrintRoutesTest : public test::ServerFixture {
 protected:
  void SetUp() override { start(); }
};

// One row of the print and drawer tables. An empty calls list is an expectation too: the request
// has to be answered without any job being started.
struct Case {
  std::string name;
  std::string body;
  int status;
  std::string reply;
  std::vector<std::string> calls;
};

// Besides the replies, the rows fix the order of the checks. Pictures are resolved before the
// connection kind is judged, so a bad image with "serial" reports the image; a missing vendor_id
// is reported before a missing product_id. Ids count as missing by absence, not by value, so 0:0
// prints. A null or absent address takes the default host, whereas an empty string is passed on as
// given.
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
    // Taking the calls in every round also empties the record; otherwise the next row would be
    // compared with this row's calls as well.
    EXPECT_EQ(jobs_->take_calls(), c.calls);
  }
}

TEST_F(PrintRoutesTest, PrintJobErrorsShowTheOutermostMessageOnly) {
  // The error carries two messages, the inner cause and the context wrapped round it. The reply
  // must hold the context alone, so "connection refused" may not appear in it.
  jobs_->print_result = Error("connection refused").context("Failed to open network driver");
  test::HttpReply r = post("/print", R"({"ticket_data":[],"connection_type":"network"})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"status":"Failed to print: Failed to open network driver"})");
  // print_result still holds the error from above, so the changed reply shows that a throwing job
  // is answered by its own fixed message and not by that result.
  jobs_->throw_in_job = true;
  // Capturing starts only after the first request, so the exact comparison below covers just what
  // the throwing job prints.
  test::ConsoleCapture cap;
  r = post("/print", R"({"ticket_data":[],"connection_type":"network"})");
  EXPECT_EQ(r.body, R"({"status":"Failed to print: Failed to execute printing task"})");
  EXPECT_EQ(cap.err(), "exception caught in a print, drawer or printer-list job: job fault\n");
}

// A large body is decoded on the blocking pool; one whose decoding fails there (memory ran
// out) answers as every print task of the route that ends without its result does.
TEST_F(PrintRoutesTest, ALargePrintBodyWhoseDecodingFailsAnswersAsAFailedPrintTask) {
  auto services = test::fake_services(*runtime_, jobs_);
  // The init capture copies the current pool function before the assignment replaces it, so the
  // wrapper calls the real pool and not itself. The flag is set inside the job because it must be
  // raised on the pool's thread; it is lowered afterwards since that thread goes on to serve other
  // work.
  services->run_blocking = [pool = services->run_blocking](std::function<void()> job,
                                                           std::function<void()> done) {
    pool(
        [job = std::move(job)] {
          large_allocations_fail = true;
          job();
          large_allocations_fail = false;
        },
        std::move(done));
  };
  uint16_t port = 0;
  {
    // Startup output is swallowed in a scope of its own, which ends before the later capture
    // begins. Port 0 lets the system choose a free port, so the one to use is the returned value.
    test::ConsoleCapture quiet;
    auto started = start_local_api_server(*runtime_, services, 0);
    ASSERT_TRUE(started.ok());
    port = *started;
  }
  // 3 << 20 is 3,145,728 characters, well over the one-megabyte limit. 'A' is a valid base64 digit
  // and the length is a multiple of four, so the text itself is well formed and the failure comes
  // from memory alone.
  const std::string body = R"({"ticket_data":[{"type":"image","base64_data":")" +
                           std::string(3 << 20, 'A') + R"("}],"connection_type":"network"})";
  test::ConsoleCapture cap;
  test::HttpReply r = test::http_exchange(
      port, test::make_request("POST", "/print", port, "Content-Type: application/json\r\n", body));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"status":"Failed to print: Failed to execute printing task"})");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // The exact match also proves that the failure is reported once, as a reading error and not as a
  // job error; the empty call list then shows that no print job followed.
  EXPECT_EQ(cap.err(), "exception caught in reading a print body: std::bad_alloc\n");
  EXPECT_TRUE(jobs_->take_calls().empty());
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
  // drawer_result is still set to the error above, yet the reply changes: a job that throws yields
  // no result, so the fixed message takes its place. The second request goes by USB, covering the
  // other drawer path.
  jobs_->throw_in_job = true;
  r = post("/open-drawer", R"({"connection_type":"usb","vendor_id":1,"product_id":2})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"Failed to open drawer: Failed to execute drawer command"})");
}

// A pool that lets go of its jobs long after they ran, also when they threw: each print and
// drawer job gives its printer's place up as it ends, so that the next one for the same printer,
// sent once the first is answered, finds it free.
TEST_F(PrintRoutesTest, AJobGivesItsPlaceUpAsItEndsNotWhenThePoolLetsGoOfIt) {
  auto services = test::fake_services(*runtime_, jobs_);
  auto kept = std::make_shared<std::vector<std::function<void()>>>();
  auto kept_mutex = std::make_shared<std::mutex>();
  // The wrapper shares ownership of the list and its mutex, so both stay valid for as long as the
  // services can call it. The lock covers only the push, not the running of the job.
  services->run_blocking = [pool = services->run_blocking, kept, kept_mutex](
                               std::function<void()> job, std::function<void()> done) {
    // The pool's copy and the kept one point to the same job, so whatever the job captured is
    // destroyed only once both are gone. The kept lambda is never called; holding its capture is
    // its whole purpose. A place released by the destruction of the job's captures would therefore
    // stay taken here.
    auto shared_job = std::make_shared<std::function<void()>>(std::move(job));
    pool([shared_job] { (*shared_job)(); }, std::move(done));
    std::lock_guard lock(*kept_mutex);
    kept->push_back([shared_job] {});
  };
  // With both bounds at one, a single place not given back is enough to have the next request
  // refused, even one for a different printer.
  services->job_limits = std::make_shared<printing::JobLimits>(1, 1);
  uint16_t port = 0;
  {
    test::ConsoleCapture quiet;
    auto started = start_local_api_server(*runtime_, services, 0);
    ASSERT_TRUE(started.ok());
    port = *started;
  }
  // The reply is compared only in the pass where jobs succeed.
  struct Round {
    const char* name;
    std::string target;
    std::string body;
    std::string reply;
  };
  const std::vector<Round> rounds = {
      {"network print", "/print", R"({"ticket_data":[],"connection_type":"network"})",
       R"({"status":"Printed successfully"})"},
      {"usb print", "/print",
       R"({"ticket_data":[],"connection_type":"usb","vendor_id":1,"product_id":2})",
       R"({"status":"Printed successfully"})"},
      {"network drawer", "/open-drawer", R"({"connection_type":"network"})",
       R"({"status":"Drawer opened successfully"})"},
      {"usb drawer", "/open-drawer", R"({"connection_type":"usb","vendor_id":1,"product_id":2})",
       R"({"status":"Drawer opened successfully"})"},
  };
  // The throwing pass runs on the same server after the normal one, so a place lost in any earlier
  // round would show in it too. There the test asks only that no request is refused for lack of a
  // place.
  for (const bool throws : {false, true}) {
    jobs_->throw_in_job = throws;
    for (const Round& r : rounds) {
      SCOPED_TRACE(std::string(r.name) + (throws ? ", the job throwing" : ""));
      test::ConsoleCapture quiet;
      // The first request alone proves little about its own place; the second is the earliest that
      // can find it still taken.
      for (int i = 0; i < 3; ++i) {
        const test::HttpReply reply = test::http_exchange(
            port, test::make_request("POST", r.target, port, "Content-Type: application/json\r\n",
                                     r.body));
        EXPECT_EQ(reply.body.find("Too many"), std::string::npos) << reply.body;
        if (!throws) EXPECT_EQ(reply.body, r.reply);
      }
    }
  }
}

TEST_F(PrintRoutesTest, DrawerBodiesThatDoNotReadNeverReachTheHandler) {
  // The bodies are, in turn, an object without its required field, an id one above the 16-bit
  // maximum of 65535, a null where a string is required, and an array in place of an object.
  for (const std::string body : {R"({})", R"({"connection_type":"usb","vendor_id":65536})",
                                 R"({"connection_type":null})", R"(["usb",null,null])"}) {
    test::HttpReply r = post("/open-drawer", body);
    EXPECT_EQ(r.status, 400) << body;
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(r.body.rfind("Request body deserialize error: ", 0), 0u) << r.body;
  }
  EXPECT_TRUE(jobs_->take_calls().empty());
}

// The job bounds, route by route: 64 places for one printer, shared by its prints and drawer
// kicks, and 128 for all printers together (written out, so a changed bound shows here). A
// request that finds no place is answered at once while the others wait for their printers.
TEST_F(PrintRoutesTest, JobBoundsTable) {
  struct Bound {
    std::string name;
    // Split at the first space only, so the path may not contain one while the body may.
    std::vector<std::string> paths_and_bodies;  // "path body", one per request
    // How many requests, counted from the front of the list, get a place; those after them must be
    // refused.
    size_t waiting;
    std::string refusal;  // the reply of each request beyond the bound
  };
  auto many = [](size_t n, const std::string& path, const std::string& body) {
    return std::vector<std::string>(n, path + " " + body);
  };
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string print_a =
      R"({"ticket_data":[],"connection_type":"network","ip_address":"127.0.0.5"})";
  const std::string drawer_a = R"({"connection_type":"network","ip_address":"127.0.0.5"})";
  const std::string drawer_usb = R"({"connection_type":"usb","vendor_id":1,"product_id":2})";
  const std::string print_b =
      R"({"ticket_data":[],"connection_type":"network","ip_address":"127.0.0.6"})";
  const std::string print_c =
      R"({"ticket_data":[],"connection_type":"usb","vendor_id":3,"product_id":4})";
  // The counts decide which bound is hit. In the fourth row 50 + 50 + 28 fills all 128 places, and
  // the last 7 go to a printer holding only 50 of its 64, so the overall bound must be what
  // refuses them. In the last row 64 + 64 = 128, and the drawer's printer has no job at all.
  const std::vector<Bound> bounds = {
      {"prints to one printer", many(70, "/print", print_a), 64,
       R"({"status":"Failed to print: Too many jobs waiting for this printer"})"},
      {"drawer kicks of one printer", many(70, "/open-drawer", drawer_usb), 64,
       R"({"status":"Failed to open drawer: Too many jobs waiting for this printer"})"},
      {"prints and kicks share a printer's places",
       join(many(64, "/print", print_a), many(5, "/open-drawer", drawer_a)), 64,
       R"({"status":"Failed to open drawer: Too many jobs waiting for this printer"})"},
      {"all printers together",
       join(join(many(50, "/print", print_a), many(50, "/print", print_b)),
            join(many(28, "/print", print_c), many(7, "/print", print_b))),
       128, R"({"status":"Failed to print: Too many print and drawer jobs at once"})"},
      {"kicks when all printers are busy",
       join(join(many(64, "/print", print_a), many(64, "/print", print_b)),
            many(5, "/open-drawer", drawer_usb)),
       128, R"({"status":"Failed to open drawer: Too many print and drawer jobs at once"})"},
  };
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.name);
    std::promise<void> release;
    // Every job of the row waits on the same future, which is why it is shared; one set_value then
    // lets them all go.
    jobs_->hold = release.get_future().share();
    std::vector<std::unique_ptr<test::RawConnection>> clients;
    for (const std::string& pb : b.paths_and_bodies) {
      const size_t space = pb.find(' ');
      clients.push_back(std::make_unique<test::RawConnection>(port_));
      clients.back()->send(test::make_request("POST", pb.substr(0, space), port_,
                                              "Content-Type: application/json\r\n",
                                              pb.substr(space + 1)));
      // In order, so the requests beyond the bound are the last ones.
      if (clients.size() <= b.waiting) {
        ASSERT_TRUE(jobs_->wait_for_calls(clients.size(), std::chrono::seconds(5)))
            << "request " << clients.size() << " did not start its job";
      }
    }
    // Read while the accepted jobs are still held: a refusal that waited for a printer would run
    // into the five-second limit here.
    for (size_t i = b.waiting; i < clients.size(); ++i) {
      EXPECT_EQ(clients[i]->read_reply(false, std::chrono::seconds(5)).body, b.refusal) << i;
    }
    // Checked before the release, so the count shows that the refused requests never started a
    // job.
    EXPECT_EQ(jobs_->take_calls().size(), b.waiting);
    release.set_value();
    for (size_t i = 0; i < b.waiting; ++i) {
      EXPECT_EQ(clients[i]->read_reply(false, std::chrono::seconds(5)).status, 200) << i;
    }
    jobs_->hold = {};
  }
}

// With every place taken, a print or a drawer kick is refused from its head: the reply comes
// before the body is sent, and the connection ends as the body is left unread.
TEST_F(PrintRoutesTest, WhenAllPlacesAreTakenRequestsAreRefusedBeforeTheirBody) {
  std::promise<void> release;
  jobs_->hold = release.get_future().share();
  std::vector<std::unique_ptr<test::RawConnection>> holders;
  // The jobs are spread over three addresses, .10, .11 and .12, giving 43, 43 and 42 of the 128.
  // Sent to one printer, they would meet its bound of 64 and the overall bound would never be
  // reached.
  for (size_t i = 0; i < printing::kJobsOverall; ++i) {
    holders.push_back(std::make_unique<test::RawConnection>(port_));
    holders.back()->send(test::make_request(
        "POST", "/print", port_, "",
        R"({"ticket_data":[],"connection_type":"network","ip_address":"127.0.0.)" +
            std::to_string(10 + i % 3) + R"("})"));
  }
  // The order of the senders does not matter here, but all jobs must be holding their places
  // before the next requests go out, or those could still find one free.
  ASSERT_TRUE(jobs_->wait_for_calls(printing::kJobsOverall, std::chrono::seconds(5)))
      << "the jobs did not all start";
  struct Case {
    std::string path;
    int status;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"/print", 500, R"({"status":"Failed to print: Too many print and drawer jobs at once"})"},
      {"/open-drawer", 200,
       R"({"status":"Failed to open drawer: Too many print and drawer jobs at once"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    test::RawConnection client(port_);
    // The header announces 7,900,000 bytes and none are sent. A server that read the body before
    // deciding would keep waiting, and the read below would give up after two seconds.
    client.send(test::make_request("POST", c.path, port_, "Content-Length: 7900000\r\n"));
    const test::HttpReply r = client.read_reply(false, std::chrono::seconds(2));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
    EXPECT_TRUE(client.closed_by_peer());
  }
  release.set_value();
  // The held requests must still finish normally once released; being refused is limited to the
  // newcomers.
  for (auto& h : holders) EXPECT_EQ(h->read_reply().status, 200);
  jobs_->take_calls();
  jobs_->hold = {};
}

}  // namespace
}  // namespace tav::server
