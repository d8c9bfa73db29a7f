// The installer update end to end: loopback HTTPS server, signed test installers, fake msiexec.
#include "commands/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_app.h"
#include "json/record.h"
#include "support/update_fixture.h"

namespace tav::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeApp;
using test::update_material;

// Drives download_and_run_update against a loopback server and judges it by the returned answer,
// the events and exits that FakeApp recorded, and the server log, msiexec log and temporary folder
// reached through update_material(). Those last three are shared by the tests, so they have to be
// emptied before a run for its checks to mean anything. The settings built here accept localhost,
// the test publisher and the test authority; tests that need a refusal change one field of a copy.
UpdateSettings test_settings() {
  UpdateSettings s;
  s.update_host = "localhost";
  s.update_publisher = test::kTestPublisher;
  s.trust_store = update_material().ca;
  return s;
}

// The command answers with JSON text, so an expected string goes through the same kind of writer
// to get its quotes and escapes.
std::string json_string(const std::string& s) {
  json::Writer w;
  w.string(s);
  return w.take();
}

// Ends with the update host of test_settings(); a test that changes the host has to spell out its
// own message.
const std::string kRefused = "Dominio no permitido. Solo se permiten descargas de localhost";

class UpdateTest : public ::testing::Test {
 protected:
  // Table tests whose rows start an installer also call this between rows, because the logs and
  // the temporary folder would otherwise still hold the previous row's results.
  void SetUp() override {
    const auto& m = update_material();
    ASSERT_GT(m.port, 0);
    m.clear_logs();
    for (const auto& entry : fs::directory_iterator(m.temp_dir)) fs::remove_all(entry.path());
  }

  // No installer started, no exit asked, no file left behind.
  void expect_nothing_started(const FakeApp& app) {
    // Progress events are allowed here, since a bad signature is found only after the download.
    // The empty folder shows that a refused or broken download removed its own file.
    const auto& m = update_material();
    EXPECT_FALSE(fs::exists(m.msiexec_log));
    EXPECT_TRUE(app.exits().empty());
    for (const auto& e : app.events()) EXPECT_NE(e.name, "update-started");
    EXPECT_TRUE(fs::is_empty(m.temp_dir)) << "files left in the temporary folder";
  }
};

TEST_F(UpdateTest, SignedInstallerFromTheUpdateHostStartsAndExits) {
  const auto& m = update_material();
  const std::string bytes = test::read_file(m.dir / "signed.msi");
  FakeApp app;
  auto answer = download_and_run_update(
      app, m.url("localhost", "/releases/tavolerina-1.0.2.msi?serve=signed.msi"), test_settings());
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  const fs::path target = m.temp_dir / "tavolerina-1.0.2.msi";
  EXPECT_EQ(*answer, json_string("Instalador ejecutado: " + target.string()));

  // The installer runs as a separate process, so its log may appear after the answer; the wait is
  // limited to five seconds.
  auto log = test::wait_for_msiexec(5s);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "arg /i");
  EXPECT_EQ(log[1], "arg " + target.string());
  // Exactly two arguments, "/i" and the path. The log may hold other lines, so only those
  // beginning with "arg" are counted.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& l) { return l.rfind("arg", 0) == 0; }),
            2);

  EXPECT_EQ(test::read_file(target), bytes);
  struct stat st {};
  // lstat does not follow links, so a symbolic link at the target would fail the regular file
  // check below. Mode 0600 leaves reading and writing to the owner alone.
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto events = app.events();
  ASSERT_GE(events.size(), 2u);
  uint64_t last = 0;
  int last_percentage = 0;
  // The last event is left out of the loop because it must be "update-started", which is checked
  // afterwards.
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].name, "download-progress");
    auto parsed = json::parse(events[i].payload);
    ASSERT_TRUE(parsed.ok()) << events[i].payload;
    const json::Value& v = *parsed;
    // Comparing the whole text, not just the parsed values, also fixes the key order and the
    // absence of spaces.
    ASSERT_EQ(events[i].payload,
              "{\"downloaded\":" + std::to_string(v["downloaded"].get<uint64_t>()) +
                  ",\"total\":" + std::to_string(bytes.size()) +
                  ",\"percentage\":" + std::to_string(v["percentage"].get<int>()) + "}");
    // The byte count must grow with each event, starting above zero. The percentage may repeat,
    // because two chunks can fall within the same whole percent.
    EXPECT_GT(v["downloaded"].get<uint64_t>(), last);
    EXPECT_GE(v["percentage"].get<int>(), last_percentage);
    last = v["downloaded"].get<uint64_t>();
    last_percentage = v["percentage"].get<int>();
  }
  EXPECT_EQ(last, bytes.size());
  EXPECT_EQ(last_percentage, 100);
  EXPECT_EQ(events.back().name, "update-started");
  EXPECT_EQ(events.back().payload, "null");

  EXPECT_EQ(app.exits(), std::vector<int>{0});
  // exit_at() is empty when no exit was asked, so it is checked before being read. The exit must
  // follow "update-started" by at least 450 ms, not come together with it.
  ASSERT_TRUE(app.exit_at());
  EXPECT_GE(*app.exit_at() - events.back().at, 450ms);
}

TEST_F(UpdateTest, RefusedBeforeAnyDownload) {
  const auto& m = update_material();
  struct Case {
    std::string url;
    UpdateSettings settings;
    std::string error;
    bool prefix = false;  // the parser's own description follows
  };
  // With an empty update host even localhost is refused, and the message then ends right after "de
  // ". The host with a space is malformed and refuses in the same way.
  UpdateSettings empty_host = test_settings();
  empty_host.update_host = "";
  UpdateSettings bad_host = test_settings();
  bad_host.update_host = "local host";
  const Case cases[] = {
      {"not a url", test_settings(), "URL inválida: ", true},
      {"/releases/setup.msi", test_settings(), "URL inválida: ", true},
      {"http://localhost:" + std::to_string(m.port) + "/s.msi?serve=signed.msi", test_settings(),
       kRefused},
      {m.url("evillocalhost", "/s.msi?serve=signed.msi"), test_settings(), kRefused},
      {m.url("127.0.0.1", "/s.msi?serve=signed.msi"), test_settings(), kRefused},
      {m.url("localhost@127.0.0.1", "/s.msi?serve=signed.msi"), test_settings(), kRefused},
      {m.url("localhost", "/s.msi?serve=signed.msi"), empty_host,
       "Dominio no permitido. Solo se permiten descargas de "},
      {m.url("localhost", "/s.msi?serve=signed.msi"), bad_host,
       "Dominio no permitido. Solo se permiten descargas de local host"},
  };
  for (const Case& c : cases) {
    FakeApp app;
    auto answer = download_and_run_update(app, c.url, c.settings);
    ASSERT_FALSE(answer.ok()) << c.url;
    if (c.prefix) {
      EXPECT_EQ(answer.error().message().rfind(c.error, 0), 0u) << answer.error().message();
      // The message must be longer than the prefix, which proves that a description follows it.
      EXPECT_GT(answer.error().message().size(), c.error.size());
    } else {
      EXPECT_EQ(answer.error().message(), c.error) << c.url;
    }
    EXPECT_TRUE(app.events().empty()) << c.url;
    expect_nothing_started(app);
  }
  // No row clears the server log, so this single check covers the whole table.
  EXPECT_TRUE(m.server_requests().empty());
}

TEST_F(UpdateTest, BadSignaturesAreRefusedAndDeleted) {
  const auto& m = update_material();
  struct Case {
    const char* served;
    const char* why;
  };
  // These files differ in where verification fails: no signature at all, contents that no longer
  // match it, and a valid signature by the wrong publisher.
  const Case cases[] = {
      {"unsigned.msi", "not signed"},
      {"tampered.msi", "changed after signing"},
      {"other.msi", "signed by another publisher of the same authority"},
  };
  // No SetUp() between rows: each one must leave the folder empty and the installer unstarted, as
  // expect_nothing_started checks. The host downloads.localhost is accepted as a subdomain of
  // localhost.
  for (const Case& c : cases) {
    FakeApp app;
    auto answer = download_and_run_update(
        app, m.url("downloads.localhost", std::string("/setup.msi?serve=") + c.served),
        test_settings());
    ASSERT_FALSE(answer.ok()) << c.why;
    EXPECT_EQ(answer.error().message().rfind("Error al ejecutar instalador: ", 0), 0u)
        << answer.error().message();
    // Progress events prove that the refusal came from the signature step and not from the URL or
    // the transfer.
    EXPECT_FALSE(app.events().empty()) << "the download itself went through";
    expect_nothing_started(app);
  }

  // A publisher setting left empty trusts nobody, the right signer included.
  UpdateSettings nobody = test_settings();
  nobody.update_publisher = "";
  FakeApp app;
  auto answer =
      download_and_run_update(app, m.url("localhost", "/setup.msi?serve=signed.msi"), nobody);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message().rfind("Error al ejecutar instalador: ", 0), 0u);
  expect_nothing_started(app);
}

TEST_F(UpdateTest, SignatureByAnotherPublisherNamesIt) {
  const auto& m = update_material();
  FakeApp app;
  auto answer = download_and_run_update(app, m.url("localhost", "/setup.msi?serve=other.msi"),
                                        test_settings());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message(),
            "Error al ejecutar instalador: el archivo está firmado por \"Other Test Publisher\" y "
            "no por \"Tavolerina Test Publisher\"");
}

TEST_F(UpdateTest, RedirectsAreCheckedAtEveryHop) {
  const auto& m = update_material();
  const std::string port = std::to_string(m.port);
  struct Case {
    std::string path;
    std::string error;  // empty: the installer starts
  };
  const Case cases[] = {
      {"/redirect/downloads.localhost/s.msi?serve=signed.msi", ""},
      {"/chain/10/s.msi?serve=signed.msi", ""},
      {"/redirect/127.0.0.1/s.msi?serve=signed.msi", kRefused},
      {"/redirect/evillocalhost/s.msi?serve=signed.msi", kRefused},
      {"/redirect-http/localhost/s.msi?serve=signed.msi", kRefused},
      {"/chain/2/redirect/127.0.0.1/s.msi?serve=signed.msi", kRefused},
      {"/chain/11/s.msi?serve=signed.msi",
       "Error al iniciar descarga: too many redirects (more than 10)"},
  };
  for (const Case& c : cases) {
    // Rows that succeed leave an installer and log lines behind, which would make
    // expect_nothing_started fail in a later refused row.
    SetUp();
    FakeApp app;
    auto answer = download_and_run_update(app, m.url("localhost", c.path), test_settings());
    if (c.error.empty()) {
      EXPECT_TRUE(answer.ok()) << c.path << ": " << answer.error().message();
      // Waiting here also keeps this row's msiexec from writing its log after the next row has
      // cleared it.
      EXPECT_FALSE(test::wait_for_msiexec(5s).empty()) << c.path;
      continue;
    }
    ASSERT_FALSE(answer.ok()) << c.path;
    EXPECT_EQ(answer.error().message(), c.error) << c.path;
    EXPECT_TRUE(app.events().empty()) << c.path;
    expect_nothing_started(app);
    // A logged request begins with the host and port it was sent to, so fetching a forbidden host
    // would show up as a line with another beginning.
    for (const auto& line : m.server_requests()) {
      EXPECT_EQ(line.rfind("localhost:" + port + " ", 0), 0u)
          << "a refused hop was fetched: " << line;
    }
  }
}

TEST_F(UpdateTest, HttpErrorsAnswerWithStatusAndReason) {
  const auto& m = update_material();
  struct Case {
    const char* path;
    const char* error;
  };
  // The status is judged before any of the body is reported, hence no progress events. A code
  // without a known reason, such as 599, gets a placeholder text instead of an empty one.
  const Case cases[] = {
      {"/setup.msi?status=404", "Error HTTP: 404 Not Found"},
      {"/setup.msi?status=503", "Error HTTP: 503 Service Unavailable"},
      {"/setup.msi?status=302", "Error HTTP: 302 Found"},  // a redirect without a Location
      {"/setup.msi?status=599", "Error HTTP: 599 <unknown status code>"},
  };
  for (const Case& c : cases) {
    FakeApp app;
    auto answer = download_and_run_update(app, m.url("localhost", c.path), test_settings());
    ASSERT_FALSE(answer.ok()) << c.path;
    EXPECT_EQ(answer.error().message(), c.error);
    EXPECT_TRUE(app.events().empty()) << c.path;
    expect_nothing_started(app);
  }
}

TEST_F(UpdateTest, TransferFailures) {
  const auto& m = update_material();
  // Nothing listens on this port, so the connection itself fails. That and the failed TLS
  // handshake below count as failures to start the download; a body that breaks off has its own
  // message.
  const int closed_port = test::closed_port();

  FakeApp refused_app;
  auto refused = download_and_run_update(
      refused_app, "https://localhost:" + std::to_string(closed_port) + "/setup.msi",
      test_settings());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message().rfind("Error al iniciar descarga: ", 0), 0u)
      << refused.error().message();
  expect_nothing_started(refused_app);

  // The server is not trusted without the test authority.
  UpdateSettings system_trust = test_settings();
  system_trust.trust_store = "/etc/ssl/certs/ca-certificates.crt";
  FakeApp tls_app;
  auto tls = download_and_run_update(tls_app, m.url("localhost", "/setup.msi?serve=signed.msi"),
                                     system_trust);
  ASSERT_FALSE(tls.ok());
  EXPECT_EQ(tls.error().message().rfind("Error al iniciar descarga: ", 0), 0u)
      << tls.error().message();
  expect_nothing_started(tls_app);

  // The body breaks off after 1000 of the announced bytes.
  FakeApp cut_app;
  auto cut = download_and_run_update(
      cut_app, m.url("localhost", "/setup.msi?serve=signed.msi&truncate=1000"), test_settings());
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message().rfind("Error al descargar chunk: ", 0), 0u)
      << cut.error().message();
  // The bytes that did arrive must not remain in the temporary folder.
  expect_nothing_started(cut_app);
}

TEST_F(UpdateTest, UnannouncedLengthGivesZeroTotalAndPercentage) {
  const auto& m = update_material();
  const auto size = fs::file_size(m.dir / "signed.msi");
  FakeApp app;
  auto answer = download_and_run_update(
      app, m.url("localhost", "/dl/Tavolerina%20Setup.msi?serve=signed.msi&nolength=1"),
      test_settings());
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(*answer,
            json_string("Instalador ejecutado: " + (m.temp_dir / "Tavolerina Setup.msi").string()));
  auto events = app.events();
  // Three events are at least two progress events and the final "update-started", so the growth of
  // the byte count is compared across chunks at least once.
  ASSERT_GE(events.size(), 3u) << "the body comes in several chunks";
  uint64_t last = 0;
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    auto parsed = json::parse(events[i].payload);
    ASSERT_TRUE(parsed.ok()) << events[i].payload;
    const json::Value& v = *parsed;
    EXPECT_EQ(v["total"], 0);
    EXPECT_EQ(v["percentage"], 0);
    EXPECT_GT(v["downloaded"].get<uint64_t>(), last);
    last = v["downloaded"].get<uint64_t>();
  }
  // With no announced length to compare against, the final count must still equal the size of the
  // served file.
  EXPECT_EQ(last, size);
  EXPECT_EQ(events.back().name, "update-started");
}

TEST_F(UpdateTest, FileNamesInTheTemporaryFolder) {
  const auto& m = update_material();
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"/releases/?serve=signed.msi", "update_installer.msi"},
      {"/releases/..%5Cevil.msi?serve=signed.msi", "update_installer.msi"},
      {"/releases/%2E%2E?serve=signed.msi", "update_installer.msi"},
  };
  for (const Case& c : cases) {
    SetUp();
    FakeApp app;
    auto answer = download_and_run_update(app, m.url("localhost", c.path), test_settings());
    ASSERT_TRUE(answer.ok()) << c.path << ": " << answer.error().message();
    auto log = test::wait_for_msiexec(5s);
    ASSERT_GE(log.size(), 2u);
    // The second logged argument is the path msiexec received. It must lie directly in the
    // temporary folder, whatever separators or dots the URL carried.
    EXPECT_EQ(log[1], "arg " + (m.temp_dir / c.name).string()) << c.path;
  }
}

TEST_F(UpdateTest, ExistingFileOrLinkIsReplacedNotFollowed) {
  const auto& m = update_material();
  const fs::path outside = m.dir.parent_path() / "outside.txt";
  { std::ofstream(outside) << "keep"; }
  // A link already sits under the name the download will use. Writing through it would change
  // outside.txt, so "keep" must survive and the link must give way to a regular file.
  fs::create_symlink(outside, m.temp_dir / "setup.msi");
  FakeApp app;
  auto answer = download_and_run_update(app, m.url("localhost", "/setup.msi?serve=signed.msi"),
                                        test_settings());
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(test::read_file(outside), "keep");
  EXPECT_FALSE(fs::is_symlink(m.temp_dir / "setup.msi"));
  EXPECT_EQ(test::read_file(m.temp_dir / "setup.msi"), test::read_file(m.dir / "signed.msi"));
  // SetUp() empties only the temporary folder, so this file is removed by hand.
  fs::remove(outside);
}

TEST_F(UpdateTest, InstallerThatCannotStartKeepsTheProgramRunning) {
  const auto& m = update_material();
  // Copied into a string because setenv may invalidate the pointer that getenv returned. The
  // shorter PATH set next hides the fake msiexec, so starting the installer fails.
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
  FakeApp app;
  auto answer = download_and_run_update(app, m.url("localhost", "/setup.msi?serve=signed.msi"),
                                        test_settings());
  ::setenv("PATH", saved.c_str(), 1);
  // PATH is restored before this check because a failing ASSERT leaves the test at once, and later
  // tests need the fake msiexec.
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message(), "Error al ejecutar instalador: No such file or directory");
  EXPECT_TRUE(app.exits().empty());
  // "update-started" is sent only once the installer has really started, so the last event here is
  // still a progress one.
  EXPECT_EQ(app.events().back().name, "download-progress");
  // The verified file stays for another try.
  EXPECT_TRUE(fs::exists(m.temp_dir / "setup.msi"));
}

// Both calls use the file name same.msi at the same time. The tampered download must neither be
// started nor spoil the signed one, whichever finishes first. Each call has its own FakeApp so
// that exits can be told apart.
TEST_F(UpdateTest, ConcurrentCallsStartOnlyVerifiedInstallers) {
  const auto& m = update_material();
  FakeApp good_app;
  FakeApp bad_app;
  // Each thread overwrites its own result, and the main thread reads them only after both joins,
  // so they need no lock.
  Result<std::string> good = Error("not run");
  Result<std::string> bad = Error("not run");
  std::thread a([&] {
    good = download_and_run_update(good_app, m.url("localhost", "/same.msi?serve=signed.msi"),
                                   test_settings());
  });
  std::thread b([&] {
    bad = download_and_run_update(bad_app, m.url("localhost", "/same.msi?serve=tampered.msi"),
                                  test_settings());
  });
  a.join();
  b.join();
  EXPECT_TRUE(good.ok()) << good.error().message();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message().rfind("Error al ejecutar instalador: ", 0), 0u);
  EXPECT_EQ(good_app.exits(), std::vector<int>{0});
  EXPECT_TRUE(bad_app.exits().empty());
  // Waits for the fake msiexec so that it does not write its log into the next test.
  EXPECT_FALSE(test::wait_for_msiexec(5s).empty());
}

}  // namespace
}  // namespace tav::commands
