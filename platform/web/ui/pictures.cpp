/*
 * Checks picture bytes as JPEG or PNG, measures them and encodes them as base64 data URLs for the
 * browser. LoadFromBytes tries a full libjpeg decode first, then reads the PNG header fields
 * directly. It stores bytes, type and size only once one of them succeeds. The two lists hand out
 * indexes in insertion order. TUnimImage sends its picture's data URL and size as render
 * properties, or as changes once it is rendered.
 */
#include "platform/web/ui/pictures.h"

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

#include "platform/web/session/session.h"

namespace uni {

namespace {

// libjpeg gets a pointer to mgr as cinfo->err, so mgr must stay the first member for JpegErrorExit
// to cast that pointer back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Replaces libjpeg's exit on a fatal error: it jumps back to the setjmp in DecodeJpeg, which then
// returns false.
extern "C" void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

extern "C" void JpegQuiet(j_common_ptr, int) {}

// No C++ object with a destructor lives in this frame: longjmp leaves it safely.
bool DecodeJpeg(const unsigned char* data, unsigned long size, JDIMENSION* w, JDIMENSION* h,
                JSAMPLE* line, size_t lineSize) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegQuiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_GRAYSCALE;
  cinfo.scale_num = 1;
  // At 1/8 scale a picture 4000 pixels wide comes out 500 samples wide, far under the 8192 samples
  // the caller passes.
  cinfo.scale_denom = 8;  // checking the data does not need full size
  jpeg_start_decompress(&cinfo);
  // Grayscale gives one sample per pixel, so output_width is the row length in samples, and a
  // wider row would not fit in line.
  if (static_cast<size_t>(cinfo.output_width) > lineSize) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Every row goes into the same buffer and is thrown away, because reading to the last scanline
  // is what proves the data decodes. The size handed back is still the file's full image_width and
  // image_height, not the scaled output.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = line;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  *w = cinfo.image_width;
  *h = cinfo.image_height;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Reads four bytes from at as a big-endian unsigned number; the caller must keep at + 3 inside b.
uint32_t BigEndian32(const std::string& b, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

}  // namespace

bool ReadJpegSize(const std::string& bytes, int& width, int& height) {
  // Bytes not starting with the JPEG start marker FF D8 are refused before libjpeg sees them, so
  // PNG input just yields false.
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xD8)
    return false;
  std::vector<JSAMPLE> line(8192);
  JDIMENSION w = 0, h = 0;
  if (!DecodeJpeg(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()),
                  &w, &h, line.data(), line.size()))
    return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return width > 0 && height > 0;
}

std::string Base64(const std::string& bytes) {
  static const char* kAbc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  // Each full three-byte group becomes four characters, and the one or two leftover bytes are
  // padded below. For "Ma" this loop does nothing and the two-byte branch gives "TWE=". Empty
  // input gives an empty string.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAbc[v >> 18];
    out += kAbc[(v >> 12) & 63];
    out += kAbc[(v >> 6) & 63];
    out += kAbc[v & 63];
  }
  if (i + 1 == bytes.size()) {
    uint32_t v = at(i) << 16;
    out += kAbc[v >> 18];
    out += kAbc[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
    out += kAbc[v >> 18];
    out += kAbc[(v >> 12) & 63];
    out += kAbc[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// ---------------------------------------------------------------- picture

void TUniPicture::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EUniError("Cannot open the picture \"" + path + "\"");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    LoadFromBytes(std::move(bytes));
  } catch (const EUniError& e) {
    throw EUniError(std::string(e.what()) + ": \"" + path + "\"");
  }
}

// Nothing is stored until a format is recognised and measured, so a throw leaves the previous
// picture, type and size untouched.
void TUniPicture::LoadFromBytes(std::string bytes) {
  int w = 0, h = 0;
  std::string mime;
  static const char kPng[] = "\x89PNG\r\n\x1a\n";
  if (ReadJpegSize(bytes, w, h)) {
    mime = "image/jpeg";
  } else if (bytes.size() >= 24 && bytes.compare(0, 8, kPng, 8) == 0 && bytes.compare(12, 4, "IHDR") == 0) {
    w = static_cast<int>(BigEndian32(bytes, 16));
    h = static_cast<int>(BigEndian32(bytes, 20));
    mime = "image/png";
    // A width or height that is not positive as an int is refused.
    if (w <= 0 || h <= 0) throw EUniError("Not a picture");
  } else {
    throw EUniError("Not a JPEG or PNG picture");
  }
  bytes_ = std::move(bytes);
  mime_ = mime;
  width_ = w;
  height_ = h;
}

void TUniPicture::Clear() {
  bytes_.clear();
  mime_.clear();
  width_ = height_ = 0;
}

std::string TUniPicture::DataUrl() const {
  if (bytes_.empty()) return {};
  return "data:" + mime_ + ";base64," + Base64(bytes_);
}

// ---------------------------------------------------------------- lists

int TUniImageList::Add(const TUniPicture& picture) {
  pictures_.push_back(picture);
  return Count() - 1;
}

int TUniImageList::AddFromFile(const std::string& path) {
  TUniPicture p;
  p.LoadFromFile(path);
  return Add(p);
}

const TUniPicture* TUniImageList::Picture(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  // The pointer points into the vector, so a later Add or Clear can invalidate it.
  return &pictures_[static_cast<size_t>(index)];
}

int TUniNativeImageList::Add(const std::string& iconName) {
  icons_.push_back(iconName);
  return Count() - 1;
}

std::string TUniNativeImageList::Icon(int index) const {
  if (index < 0 || index >= Count()) return {};
  return icons_[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------- image

void TUnimImage::LoadFromFile(const std::string& path) {
  picture_.LoadFromFile(path);
  Send();
}

void TUnimImage::SetPicture(const TUniPicture& p) {
  picture_ = p;
  Send();
}

void TUnimImage::Send() {
  // Before the control is rendered there is nothing to update; RenderProps carries the same three
  // properties on the first render.
  if (!Rendered()) return;
  Changed("src", picture_.DataUrl());
  Changed("pictureWidth", picture_.Width());
  Changed("pictureHeight", picture_.Height());
}

void TUnimImage::RenderProps(json& p) const {
  TUniControl::RenderProps(p);
  p["src"] = picture_.DataUrl();
  p["pictureWidth"] = picture_.Width();
  p["pictureHeight"] = picture_.Height();
}

}  // namespace uni
