// Background commands whose work lands later answer that they are not available yet.
#include "main/connectivity.h"
#include "main/update.h"

namespace tav {

Result<std::string> download_and_run_update(shell::AppHandle&, const std::string&) {
  return Error("Comando no disponible todavía");
}

Result<std::string> check_internet_connectivity() { return Error("Comando no disponible todavía"); }

}  // namespace tav
