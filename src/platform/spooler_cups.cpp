// The spooler on CUPS: destinations as installed printers, RAW jobs over IPP.
#include <cups/cups.h>

#include <mutex>

#include "platform/spooler.h"

namespace tav::platform {
namespace {

// IPP numbers its success codes lowest, up to this one; errors such as not-found (0x0406) lie
// above it.
bool ipp_failed(ipp_status_t s) { return s > IPP_STATUS_OK_EVENTS_COMPLETE; }

// A connection of its own for every call, so concurrent jobs never share one.
struct Http {
  // Stays null when the connection fails; installed_printers() and open_printer() check it before
  // going on.
  http_t* http = nullptr;
  Http() {
    // Connects in blocking mode and gives up after 30,000 ms.
    http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000,
                        nullptr);
  }
  ~Http() {
    if (http != nullptr) httpClose(http);
  }
  // A copy would close the same connection twice.
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;
};

// CUPS keeps only the latest error, so this must be called before any other CUPS request. Without
// a text from CUPS the message is `what` alone.
Error last_error(const char* what) {
  const char* text = cupsLastErrorString();
  return Error(std::string(what) + (text != nullptr && *text ? std::string(": ") + text : ""));
}

// One job on one connection. job_, document_open_ and finished_ record how far it got, and the
// destructor decides from them what to abandon or cancel.
class CupsPrinter : public SpoolerPrinter {
 public:
  CupsPrinter(std::unique_ptr<Http> http, std::string name)
      : http_(std::move(http)), name_(std::move(name)) {}

  ~CupsPrinter() override {
    // Finishing an unfinished document would print what part of it was sent; dropping the
    // connection in the middle of the request abandons it instead.
    if (document_open_) http_ = std::make_unique<Http>();
    // A job that was created but not accepted in full is cancelled, also when starting or
    // finishing its document failed. The request needs a connection that is not in the middle of a
    // document, hence the new one above.
    if (job_ != 0 && !finished_) cupsCancelJob2(http_->http, name_.c_str(), job_, 0);
  }

  Result<void> start_document(const std::string& title) override {
    // The id is stored before the document starts, so that a failure there still leaves the
    // destructor a job to cancel.
    job_ = cupsCreateJob(http_->http, name_.c_str(), title.c_str(), 0, nullptr);
    if (job_ == 0) return last_error("cannot create the job");
    // The raw format asks CUPS to pass the bytes on without converting them; the final 1 marks
    // this as the job's last document.
    http_status_t s =
        cupsStartDocument(http_->http, name_.c_str(), job_, title.c_str(), CUPS_FORMAT_RAW, 1);
    if (s != HTTP_STATUS_CONTINUE) return last_error("cannot start the document");
    document_open_ = true;
    return success();
  }

  // A raw document is one stream of bytes, so the page steps have nothing to send.
  Result<void> start_page() override { return success(); }

  Result<size_t> write(std::span<const uint8_t> bytes) override {
    if (!document_open_) return Error("no document");
    http_status_t s = cupsWriteRequestData(http_->http, reinterpret_cast<const char*>(bytes.data()),
                                           bytes.size());
    if (s != HTTP_STATUS_CONTINUE) return last_error("cannot send the data");
    // CUPS reports only success or failure here, so a success counts as the whole span.
    return bytes.size();
  }

  void end_page() override {}

  Result<void> end_document() override {
    if (!document_open_) return Error("no document");
    // Cleared before the request: the document is over whatever the answer, and finished_ alone
    // tells whether the job was accepted.
    document_open_ = false;
    ipp_status_t s = cupsFinishDocument(http_->http, name_.c_str());
    if (ipp_failed(s)) return last_error("the job was not accepted");
    finished_ = true;
    return success();
  }

 private:
  std::unique_ptr<Http> http_;
  std::string name_;
  int job_ = 0;
  bool document_open_ = false;
  bool finished_ = false;
};

class CupsSpooler : public Spooler {
 public:
  Result<std::vector<InstalledPrinter>> installed_printers() override {
    Http http;
    if (http.http == nullptr) return last_error("cannot reach the print server");
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(http.http, &dests);
    // A count of 0 can mean a failure or no printers. Not-found is taken as the latter and gives
    // an empty list.
    if (n == 0 && ipp_failed(cupsLastError()) && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
      return last_error("cannot list the printers");
    }
    std::vector<InstalledPrinter> out;
    for (int i = 0; i < n; ++i) {
      if (dests[i].instance != nullptr) continue;  // instances share their queue's name
      const char* model =
          cupsGetOption("printer-make-and-model", dests[i].num_options, dests[i].options);
      if (model == nullptr) continue;  // like a printer without a driver name
      // Both strings are copied, because they belong to `dests`, which is freed after the loop.
      out.push_back({dests[i].name, model});
    }
    cupsFreeDests(n, dests);
    return out;
  }

  Result<std::unique_ptr<SpoolerPrinter>> open_printer(const std::string& name) override {
    if (name.empty()) return Error("no printer name");
    auto http = std::make_unique<Http>();
    if (http->http == nullptr) return last_error("cannot reach the print server");
    // Looked up only to report an unknown name now instead of at the first job; the printer itself
    // works with the name.
    cups_dest_t* dest = cupsGetNamedDest(http->http, name.c_str(), nullptr);
    if (dest == nullptr) return last_error("no such printer");
    cupsFreeDests(1, dest);
    // The connection used for the lookup moves into the printer and carries its job.
    return std::unique_ptr<SpoolerPrinter>(new CupsPrinter(std::move(http), name));
  }
};

}  // namespace

Spooler& system_spooler() {
  static CupsSpooler spooler;
  return spooler;
}

}  // namespace tav::platform
