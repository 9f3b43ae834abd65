// Pictures: JPEG and PNG files checked and measured on the server, sent to the browser inline as
// data URLs (the login pictures, the main menu's 64 px glyphs), and the icon lists of menus.
#pragma once

#include <string>
#include <vector>

#include "platform/web/ui/control.h"

namespace uni {

// A checked picture: its bytes, type and size. Empty when nothing is loaded.
class TUniPicture {
 public:
  // Throws EUniError for a file that cannot be read or is no JPEG/PNG picture.
  void LoadFromFile(const std::string& path);
  void LoadFromBytes(std::string bytes);
  void Clear();
  bool Empty() const { return bytes_.empty(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::string& Mime() const { return mime_; }
  // "data:image/jpeg;base64,..." or "" when empty.
  std::string DataUrl() const;

 private:
  std::string bytes_;
  std::string mime_;
  int width_ = 0, height_ = 0;
};

// Size of a JPEG through libjpeg (the whole picture is decoded, so a damaged file is caught here
// and not in the browser); false when the bytes are no readable JPEG.
bool ReadJpegSize(const std::string& bytes, int& width, int& height);
std::string Base64(const std::string& bytes);

// Pictures by index, for button glyphs.
class TUniImageList : public TUniControl {
 public:
  explicit TUniImageList(TUniControl* AOwner) : TUniControl(AOwner) {}
  const char* Kind() const override { return "imageList"; }
  int Add(const TUniPicture& picture);
  int AddFromFile(const std::string& path);
  int Count() const { return static_cast<int>(pictures_.size()); }
  const TUniPicture* Picture(int index) const;
  void Clear() { pictures_.clear(); }

 private:
  std::vector<TUniPicture> pictures_;
};

// Icons by index (icon names of the browser's set), for menu items.
class TUniNativeImageList : public TUniControl {
 public:
  explicit TUniNativeImageList(TUniControl* AOwner) : TUniControl(AOwner) {}
  const char* Kind() const override { return "nativeImageList"; }
  int Add(const std::string& iconName);
  int Count() const { return static_cast<int>(icons_.size()); }
  std::string Icon(int index) const;

 private:
  std::vector<std::string> icons_;
};

// A fixed picture.
class TUnimImage : public TUniControl {
 public:
  explicit TUnimImage(TUniControl* AOwner) : TUniControl(AOwner) {}
  const char* Kind() const override { return "image"; }
  const TUniPicture& Picture() const { return picture_; }
  void LoadFromFile(const std::string& path);
  void SetPicture(const TUniPicture& p);
  void RenderProps(json& props) const override;

 private:
  void Send();
  TUniPicture picture_;
};

}  // namespace uni
