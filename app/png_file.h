// png_file.h: RGB pictures into PNG files for every program (stb_image_write).
#pragma once

// Writes `height` rows of `width` RGB pixels, the first row written at `rgb`
// and each next one `stride` bytes on (negative for a bottom-up buffer such
// as glReadPixels gives). False when the file cannot be written.
bool writePngFile(const char* path, int width, int height, const unsigned char* rgb, int stride);
