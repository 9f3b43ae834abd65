/*
 * Guesses a browser kind and a set of platforms from substrings of the user agent, and corrects
 * the platforms with the touch report the page sends. Each function tests its substrings in a
 * fixed order, and the first match decides.
 */
#include "platform/web/session/clientinfo.h"

namespace uni {

namespace {
bool Has(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }
}  // namespace

int BrowserTypeFromUserAgent(std::string_view ua) {
  // Order matters: Opera and Edge carry "Chrome", Chrome carries "Safari".
  if (Has(ua, "OPR/") || Has(ua, "Opera")) return btOpera;
  if (Has(ua, "Konqueror")) return btKonqueror;
  if (Has(ua, "Firefox/") || Has(ua, "FxiOS/")) return btFirefox;
  if (Has(ua, "MSIE ") || Has(ua, "Trident/")) return btIE;
  if (Has(ua, "Chrome/") || Has(ua, "CriOS/") || Has(ua, "Chromium/")) return btChrome;
  if (Has(ua, "Safari/")) return btSafari;
  return btUnknown;
}

TUniPlatforms PlatformsFromUserAgent(std::string_view ua) {
  TUniPlatforms p;
  if (Has(ua, "iPhone") || Has(ua, "iPod")) {
    p.Include(upiOS);
    p.Include(upiPhone);
  } else if (Has(ua, "iPad")) {
    p.Include(upiOS);
    p.Include(upiPad);
  } else if (Has(ua, "Android")) {
    p.Include(upAndroid);
  } else if (Has(ua, "Windows")) {
    p.Include(upWindows);
    p.Include(upDesktop);
  } else if (Has(ua, "Macintosh") || Has(ua, "Mac OS X")) {
    p.Include(upMacOS);
    p.Include(upDesktop);
  } else if (Has(ua, "Linux") || Has(ua, "X11")) {
    p.Include(upLinux);
    p.Include(upDesktop);
  } else {
    p.Include(upUnknown);
  }
  return p;
}

void ApplyTouchReport(TUniPlatforms& platforms, bool touch, int maxTouchPoints) {
  // Only a macOS set reporting more than one touch point is rewritten to an iPad; the touch flag
  // alone never changes it.
  if (platforms.Contains(upMacOS) && (touch || maxTouchPoints > 1) && maxTouchPoints > 1) {
    platforms.Exclude(upMacOS);
    platforms.Exclude(upDesktop);
    platforms.Include(upiOS);
    platforms.Include(upiPad);
  }
}

}  // namespace uni
