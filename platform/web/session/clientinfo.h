// What the server knows about the browser of a session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace uni {

enum TUniPlatform : uint8_t { upUnknown, upWindows, upLinux, upMacOS, upAndroid, upiOS, upiPhone, upiPad, upDesktop };

class TUniPlatforms {
 public:
  bool Contains(TUniPlatform p) const { return (bits_ >> p) & 1u; }
  void Include(TUniPlatform p) { bits_ |= 1u << p; }
  void Exclude(TUniPlatform p) { bits_ &= ~(1u << p); }
  bool operator==(const TUniPlatforms&) const = default;

 private:
  uint32_t bits_ = 0;
};

// Browser kinds: 0 not identified, 1 IE, 2 Firefox, 3 Chrome, 4 Safari, 5 Opera, 6 Konqueror.
enum TBrowserType : int { btUnknown = 0, btIE = 1, btFirefox = 2, btChrome = 3, btSafari = 4, btOpera = 5, btKonqueror = 6 };

struct TClientInfo {
  std::string RemoteAddress;
  std::string UserAgent;
  int BrowserType = btUnknown;
  TUniPlatforms Platforms;
};

int BrowserTypeFromUserAgent(std::string_view ua);
TUniPlatforms PlatformsFromUserAgent(std::string_view ua);
// What the client reports at start: an iPad that presents a desktop Safari user agent is a Mac
// with a touch screen, which no real Mac has.
void ApplyTouchReport(TUniPlatforms& platforms, bool touch, int maxTouchPoints);

}  // namespace uni
