// The operating-system services that printing uses, chosen in this one place.
#include "printing/printing_platform.h"

namespace tav::printing {
namespace {

PrintingPlatform& current() {
  static PrintingPlatform p{&platform::system_spooler(), &platform::system_serial_ports(),
                            &platform::system_usb()};
  return p;
}

}  // namespace

const PrintingPlatform& printing_platform() { return current(); }

ScopedPrintingPlatform::ScopedPrintingPlatform(PrintingPlatform replacement)
    : previous_(current()) {
  current() = replacement;
}

ScopedPrintingPlatform::~ScopedPrintingPlatform() { current() = previous_; }

}  // namespace tav::printing
