// What the desktop commands may ask of the running application, from any thread.
#pragma once

#include <string>

namespace tav::commands {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends the event with its JSON payload text to every web view.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  // Asks the application to exit with `code`; the run call then returns it.
  virtual void exit(int code) = 0;
};

}  // namespace tav::commands
