// png_file.cpp: stb_image_write's PNG writer, compiled once for every program.
#include "app/png_file.h"

#include <cerrno>
#include <cstdio>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace {

// The open file and whether every write to it went through.
struct PngFile {
  FILE* file;
  bool ok;
  int error;  // the errno of the first failed write
};

// stb_image_write's sink: each piece written and checked.
void writePiece(void* context, void* data, int size) {
  PngFile* out = static_cast<PngFile*>(context);
  if (!out->ok || size <= 0) return;
  if (std::fwrite(data, 1, static_cast<size_t>(size), out->file) != static_cast<size_t>(size)) {
    out->ok = false;
    out->error = errno;
  }
}

}  // namespace

// The PNG through a checked sink; stb's own file writer ignores failed writes.
bool writePngFile(const char* path, int width, int height, const unsigned char* rgb, int stride) {
  PngFile out = {std::fopen(path, "wb"), true, 0};
  if (out.file == nullptr) return false;
  const bool encoded = stbi_write_png_to_func(writePiece, &out, width, height, 3, rgb, stride) != 0;
  if (out.ok && std::fflush(out.file) != 0) out = {out.file, false, errno};
  const bool closed = std::fclose(out.file) == 0;
  if (out.ok && !closed) out.error = errno;
  if (!out.ok || !closed) errno = out.error;
  return encoded && out.ok && closed;
}
