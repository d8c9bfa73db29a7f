// Starting the installer: arguments, no waiting, no inherited descriptors beyond 0-2.
#include "platform/installer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/update_fixture.h"

namespace tav::platform {
namespace {

using namespace std::chrono_literals;
using test::update_material;

TEST(Installer, StartsMsiexecWithOnlyTheStandardDescriptors) {
  const auto& m = update_material();
  m.clear_logs();
  // A listening socket as the program has one, left inheritable on purpose.
  int leaked = ::socket(AF_INET, SOCK_STREAM, 0);
  // Numbers 0 to 2 are the descriptors the child may keep, so the socket must lie above them for
  // the check to mean anything.
  ASSERT_GE(leaked, 3);
  ::listen(leaked, 1);
  struct stat st {};
  ASSERT_EQ(::fstat(leaked, &st), 0);
  // Linux shows a socket descriptor as a link of this form with its inode, which identifies the
  // socket under whatever number the child might hold it.
  const std::string socket_link = "socket:[" + std::to_string(st.st_ino) + "]";

  // The space proves that the path arrives as one argument.
  const std::filesystem::path package = m.temp_dir / "with space.msi";
  auto started = start_installer(package);
  ::close(leaked);
  ASSERT_TRUE(started.ok()) << started.error().message();

  // start_installer does not wait for the process, so its log needs time to appear.
  auto log = test::wait_for_msiexec(5s);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "arg /i");
  EXPECT_EQ(log[1], "arg " + package.string());
  for (const auto& line : log) {
    EXPECT_EQ(line.find(socket_link), std::string::npos) << "inherited: " << line;
    EXPECT_EQ(line.find("fd " + std::to_string(leaked) + " socket"), std::string::npos) << line;
  }
}

TEST(Installer, MissingMsiexecIsTheSystemError) {
  update_material();
  // Copied, because setenv may invalidate the text getenv points to. PATH is put back before the
  // assertions, so that a failing one cannot leave later tests without it.
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", "/nonexistent", 1);
  auto started = start_installer("/tmp/x.msi");
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message(), "No such file or directory");
}

}  // namespace
}  // namespace tav::platform
