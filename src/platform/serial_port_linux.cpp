// Serial ports on Linux: libserialport lists them, termios opens and writes them.
#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errno_error.h"
#include "platform/serial_port.h"

namespace tav::platform {
namespace {

// termios takes speed constants, not plain numbers, so the rate is mapped here. A rate without a
// case of its own gets B9600.
speed_t speed_for(uint32_t baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B9600;
  }
}

// Owns the descriptor that open() has locked and configured; the destructor gives up the lock and
// the exclusive mode before closing it.
class TermiosPort : public SerialPort {
 public:
  TermiosPort(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}
  ~TermiosPort() override {
    ::flock(fd_, LOCK_UN);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }

  Result<void> write_all(std::span<const uint8_t> bytes) override {
    size_t done = 0;
    // A write may take only part of the bytes, so the loop goes on from `done`. The time-out
    // covers each wait, not the whole call: a slow port that keeps taking bytes never runs into
    // it.
    while (done < bytes.size()) {
      pollfd p{fd_, POLLOUT, 0};
      int n = ::poll(&p, 1, static_cast<int>(timeout_.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno_error(errno);
      if (n == 0) return Error("Operation timed out");
      ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (w < 0) {
        // The descriptor is non-blocking, so a write can still find the buffer full after poll();
        // the loop then waits again.
        if (errno == EINTR || errno == EAGAIN) continue;
        return errno_error(errno);
      }
      // Without this a write that takes nothing would repeat forever.
      if (w == 0) return Error("Write took no bytes");
      done += static_cast<size_t>(w);
    }
    return success();
  }

  Result<void> drain() override {
    // A signal can interrupt the wait before the output is out, so it is started again.
    while (::tcdrain(fd_) != 0) {
      if (errno != EINTR) return errno_error(errno);
    }
    return success();
  }

 private:
  int fd_;
  std::chrono::milliseconds timeout_;
};

class LinuxSerialPorts : public SerialPorts {
 public:
  Result<std::vector<SerialPortInfo>> list() override {
    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK) {
      char* msg = sp_last_error_message();
      // The text is copied into the Error before libserialport's own copy is freed.
      Error e(msg != nullptr ? msg : "cannot list the serial ports");
      sp_free_error_message(msg);
      return e;
    }
    std::vector<SerialPortInfo> out;
    // The list ends with a null pointer. Names are copied, since the ports go away with
    // sp_free_port_list().
    for (sp_port** p = ports; *p != nullptr; ++p) {
      SerialPortInfo info;
      info.name = sp_get_port_name(*p);
      int vid = 0, pid = 0;
      // A USB port whose ids cannot be read stays in the list with is_usb false, so the ids count
      // only when the flag is set.
      if (sp_get_port_transport(*p) == SP_TRANSPORT_USB &&
          sp_get_port_usb_vid_pid(*p, &vid, &pid) == SP_OK) {
        info.is_usb = true;
        info.vendor_id = static_cast<uint16_t>(vid);
        info.product_id = static_cast<uint16_t>(pid);
      }
      out.push_back(std::move(info));
    }
    sp_free_port_list(ports);
    return out;
  }

  Result<std::unique_ptr<SerialPort>> open(const std::string& name,
                                           const SerialSettings& settings) override {
    // Accepts a full path or a bare name: ttyUSB0 becomes /dev/ttyUSB0.
    std::string path = name.starts_with("/") ? name : "/dev/" + name;
    // O_NONBLOCK keeps the open from waiting for a carrier signal and leaves the waiting in
    // write_all() to poll(); O_NOCTTY keeps the port from becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno_error(errno);
    // The advisory lock also keeps out a second open by this program or by root, which the
    // terminal's exclusive mode lets through.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
      // A lock held elsewhere is reported as a busy device. The code is saved first because
      // close() may change errno.
      int err = errno == EWOULDBLOCK ? EBUSY : errno;
      ::close(fd);
      return errno_error(err);
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
      int err = errno;
      ::close(fd);
      return errno_error(err);
    }
    ::cfmakeraw(&t);
    t.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    // CLOCAL ignores the modem control lines, so a device that does not drive them can still be
    // written to.
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    ::cfsetispeed(&t, speed_for(settings.baud_rate));
    ::cfsetospeed(&t, speed_for(settings.baud_rate));
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
      int err = errno;
      ::close(fd);
      return errno_error(err);
    }
    // From here the port object closes the descriptor; the failure paths above close it
    // themselves.
    return std::unique_ptr<SerialPort>(new TermiosPort(fd, settings.timeout));
  }
};

}  // namespace

SerialPorts& system_serial_ports() {
  static LinuxSerialPorts ports;
  return ports;
}

}  // namespace tav::platform
