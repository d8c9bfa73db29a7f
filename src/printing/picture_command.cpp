// The picture of an image element: through a private temporary PNG file into raster commands.
#include "printing/picture_command.h"

#include <unistd.h>

#include <string>

#include "platform/temp_dir.h"
#include "platform/utf8.h"
#include "printing/png_file.h"
#include "printing/raster.h"

namespace tav::printing {
namespace {

// Closes and deletes the temporary file on every path.
class TempPicture {
 public:
  explicit TempPicture(platform::TempFile f) : file_(std::move(f)) {}
  ~TempPicture() {
    if (file_.fd >= 0) ::close(file_.fd);
    ::unlink(file_.path.c_str());
  }
  TempPicture(const TempPicture&) = delete;
  TempPicture& operator=(const TempPicture&) = delete;
  const platform::TempFile& file() const { return file_; }

 private:
  platform::TempFile file_;
};

}  // namespace

void add_picture_commands(const Picture& picture, CommandQueue& q) {
  auto dir = platform::user_temp_dir();
  if (!dir) return;
  // A private folder and an unpredictable, exclusively created name: no other local user can
  // put a link where the picture is written.
  auto created = platform::create_private_file(
      *dir, "temp_print_image_" + std::to_string(::getpid()) + "_", ".png");
  if (!created) return;
  TempPicture temp(created.take());
  if (!write_png(temp.file().fd, picture)) return;

  q.add({"\x1B\x61\x01", 3});
  if (!platform::is_valid_utf8(temp.file().path.native())) return;  // the PNG reader needs it
  q.add({"\x18", 1});
  auto read = read_png_rgba(temp.file().path);
  if (!read) return;
  std::string& buf = q.buffer();
  size_t before = buf.size();
  if (append_raster_command(fit_to_paper(*read), buf)) {
    q.end_command();
  } else {
    buf.resize(before);
  }
}

}  // namespace tav::printing
