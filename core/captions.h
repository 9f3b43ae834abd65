// The caption table: every text the forms show, by key, in Ukrainian, Hungarian and English.
// The lists are built into the program; nothing outside it feeds them.
#pragma once

#include <span>
#include <string>
#include <string_view>

struct CaptionEntry {
  const char* key;
  const char* text;  // UTF-8; trailing blanks belong to the text
};

// What the lookup needs from the calling session. The session module fills it from its settings
// record (`CurrentLang`), its application type and its client description.
struct CaptionContext {
  int CurrentLang = 0;                // 0 and 1 Ukrainian, 2 Hungarian, 3 English, other: no list
  std::string POSVemlaSelvora;        // "selvora" or "vemla"
  std::string ClientInfo;             // "Browser <name> IP:<address>"
};

// The list that a language index reads: 0 and 1 Ukrainian, 2 Hungarian, 3 English; any other
// index (negative ones included) reads no list and gets an empty span.
std::span<const CaptionEntry> LangCaptionList(int lang);

// True when two keys are equal after upper-casing the ASCII letters a to z only; every other
// character (Cyrillic and accented letters included) must agree exactly.
bool SameCaptionKey(std::string_view a, std::string_view b);

// The text of `key` in the session's language. "apptype", "selvorabiz" and "GetLicenseInfo"
// answer from the session in every language; a key that the language's list lacks (or a
// language without a list) gives the key back as passed. Never fails, keeps no state.
std::string GetLangCaption(const CaptionContext& ctx, std::string_view key);
