// png_file.cpp: stb_image_write's PNG writer, compiled once for every program.
#include "app/png_file.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

bool writePngFile(const char* path, int width, int height, const unsigned char* rgb, int stride) {
  return stbi_write_png(path, width, height, 3, rgb, stride) != 0;
}
