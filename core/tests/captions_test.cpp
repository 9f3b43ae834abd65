/*
 * Tests the caption lookup: LangCaptionList picks a language's key/text list, GetLangCaption
 * answers a key from that list or from the session fields of a CaptionContext, and SameCaptionKey
 * is the key comparison. The helpers build a context for a language and read the lists into sets,
 * so the tests can compare lists by plain set difference. The tests pin the exact shape of each
 * list, the choice of list by language index, and the exact texts returned. They also check the
 * key comparison, the echo of keys a list lacks, and the three session keys that answer in any
 * language.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/captions.h"
#include "platform/rtl/sysutils.h"

namespace {

// Values for CurrentLang. Index 0 also selects the first list (see LanguageIndexChoosesTheList),
// and indices outside 0 to 3 select no list at all.
constexpr int kUkr = 1, kHun = 2, kEng = 3;

// The default app type "selvora" makes "selvorabiz" give the waiter line. The empty client makes
// "GetLicenseInfo" give an empty font element. The list lookups do not read either field.
CaptionContext Ctx(int lang, std::string appType = "selvora", std::string client = {}) {
  CaptionContext c;
  c.CurrentLang = lang;
  c.POSVemlaSelvora = std::move(appType);
  c.ClientInfo = std::move(client);
  return c;
}

// Uses the default session, so the result depends only on the language and the key.
std::string Caption(int lang, std::string_view key) { return GetLangCaption(Ctx(lang), key); }

// The set drops any repeated key, so a list's size and its key count differ only when a key
// appears twice with the same spelling. The ordered set is what Minus needs.
std::set<std::string> KeysOf(int lang) {
  std::set<std::string> keys;
  for (const CaptionEntry& e : LangCaptionList(lang)) keys.insert(e.key);
  return keys;
}

// Keys of a that are not in b. set_difference needs sorted input, which std::set gives. The
// comparison is exact and case-sensitive, unlike the lookup's.
std::set<std::string> Minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

// The shape of the three lists: sizes and exactly which keys each one lacks. A key dropped,
// doubled or misspelt while the lists were written shows up here. The names of the title bar's
// icon buttons are in all three lists: "refresh" of its own, and "menu", "bill" and "BillFunc",
// which were English only.
TEST(CaptionLists, SizesAndMissingKeysAreAsDocumented) {
  // Worked numbers: Ukrainian 102, Hungarian 94 and English 111 entries. Hungarian is a subset of
  // Ukrainian (94 shared), so all three share the 81 keys common to Hungarian and English. The
  // union is 102 + 29 English-only = 131.
  const auto ukr = KeysOf(kUkr), hun = KeysOf(kHun), eng = KeysOf(kEng);
  // The "+ 4" in the two counts below is the four icon-button keys. English gets "+ 1" because
  // only "refresh" is new to it.
  EXPECT_EQ(LangCaptionList(kUkr).size(), 98u + 4u);
  EXPECT_EQ(LangCaptionList(kHun).size(), 90u + 4u);
  EXPECT_EQ(LangCaptionList(kEng).size(), 110u + 1u);

  std::set<std::string> all = ukr;
  all.insert(hun.begin(), hun.end());
  all.insert(eng.begin(), eng.end());
  EXPECT_EQ(all.size(), 130u + 1u);
  size_t inAllThree = 0;
  // The bool converts to 0 or 1, so this counts keys present in every list.
  for (const auto& k : all) inAllThree += ukr.count(k) && hun.count(k) && eng.count(k);
  EXPECT_EQ(inAllThree, 77u + 4u);

  // Keys that only the English list has. Neither other list has them, which is why both English
  // differences below start from this set.
  const std::set<std::string> englishOnly = {
      "Reason", "AFTERBILL", "DEVINVOICE", "INFO", "IDDATEOPEN", "POSNAME", "mainform", "bill1",
      "bill2", "menuname", "btnbill", "btngrp", "TEXTmenu", "newrow", "billno",
      "billrow", "comment", "billdiscount", "billPrintX", "billPrintZ", "billhidemenu",
      "CancelBillRowAsk?", "cardnotfound", "editbill", "printedbills", "printedbills1",
      "printedbills2", "printedbills3", "cardnumber"};
  // Keys in the Ukrainian list only. "mlogin" (Ukrainian and English) and notEnglish (Ukrainian
  // and Hungarian) are each added where they apply.
  const std::set<std::string> ukrainianOnly = {"iddepotin", "iddepotout", "pricecheck", "invoice05",
                                               "invoice04", "new", "edit"};
  const std::set<std::string> notEnglish = {
      "CANCELITEM", "costamount", "idcolor", "barcode", "iddate", "iddepot", "idsupplier",
      "idno", "inventory", "invoice01", "inventories", "invoice01s", "description"};
  // These size checks catch an entry repeated in the literals above, which the set would silently
  // drop.
  EXPECT_EQ(englishOnly.size(), 29u);
  EXPECT_EQ(notEnglish.size(), 13u);

  EXPECT_EQ(Minus(eng, ukr), englishOnly);
  EXPECT_EQ(Minus(eng, hun), [&] {
    auto s = englishOnly;
    s.insert("mlogin");
    return s;
  }());
  EXPECT_EQ(Minus(ukr, hun), [&] {
    auto s = ukrainianOnly;
    s.insert("mlogin");
    return s;
  }());
  EXPECT_EQ(Minus(ukr, eng), [&] {
    auto s = ukrainianOnly;
    s.insert(notEnglish.begin(), notEnglish.end());
    return s;
  }());
  EXPECT_EQ(Minus(hun, eng), notEnglish);
  // Every Hungarian key is also a Ukrainian key.
  EXPECT_TRUE(Minus(hun, ukr).empty());
}

// The lookup stops at the first match, so a key held twice (under the lookup's comparison) would
// hide its second text for ever.
TEST(CaptionLists, NoListHoldsAKeyTwice) {
  for (int lang : {kUkr, kHun, kEng}) {
    std::map<std::string, int> seen;
    for (const CaptionEntry& e : LangCaptionList(lang)) {
      // ++seen gives 1 on the first sight of a key after rtl::UpperCase. Two keys that differ only
      // in letter case therefore fail here, and the message names the language and the key.
      EXPECT_EQ(++seen[rtl::UpperCase(e.key)], 1) << "language " << lang << " key " << e.key;
    }
  }
}

TEST(CaptionLists, LanguageIndexChoosesTheList) {
  // Comparing data() shows that index 0 returns the very list of index 1, not merely equal
  // contents.
  EXPECT_EQ(LangCaptionList(0).data(), LangCaptionList(1).data());
  EXPECT_NE(LangCaptionList(1).data(), LangCaptionList(2).data());
  EXPECT_NE(LangCaptionList(2).data(), LangCaptionList(3).data());
  // Indices without a list give an empty list instead of failing.
  for (int lang : {-1, 4, 9, 100}) EXPECT_TRUE(LangCaptionList(lang).empty()) << lang;
}

struct ThreeTexts {
  // The key as the lookup receives it; the three columns hold the expected result for each list.
  const char* key;
  const char* ukr;  // nullptr: the list lacks the key and the key itself is shown
  const char* hun;
  const char* eng;
};

// Messages, prompts and rights captions, whose wording in every language is fixed.
const ThreeTexts kFixedTexts[] = {
    {"accessdenide", "Дана функція не доступна", "Ez a függvény nem érhető el", "Access denided"},
    {"PASSWORDISINCORRECT", "Пароль не вірний", "A jelszó helytelen", "Password is incorrect"},
    {"NOTACTIVETED", "Доступ заблоковано", "A hozzáférés le van tiltva", "Access denided"},
    {"NOTWORKTIME", "Не ваш робочий день", "Nem a te munkanapod", "You are not working today"},
    {"opensaleshiftnotfound", "Помилка! Відкрийте торгову зміну на основновному терміналі!", "Hiba! Nyiss kereskedési műszakot a főterminálon!", "Error! Active saleshift is not found!"},
    {"opensaleshiftistoolong", "Помилка! Зміна триває більше 24 годин. Необхідно закрити зміну на основному терміналі!", "Hiba! A műszak több mint 24 óráig tart. Le kell zárni a műszakot a főterminálon!", "Error! The saleshift has been running for more than 24 hours. To continue work, it is necessary to close the current shift and open a new one. Use the Close Change command."},
    {"posnameisempty", "Помилка! В налаштуваннях не вказано і`мя терміналу!", "Hiba! A terminálnév nincs megadva a beállításokban!", "Error! POS name is empty!"},
    {"CancelBillAsk?", "Скасувати чек? Ви впевнені?", "Megszakítja az ellenőrzést? Biztos vagy ebben?", "Cancel bill? Are you sure?"},
    {"CancelBillRowAsk?", nullptr, nullptr, "Delete row? Are you sure?"},
    {"cardnotfound", nullptr, nullptr, "Card number is not valid or card has been locked"},
    {"CANCELITEM", "Скасувати рядок в чеку ", "Pozició visszavonása", nullptr},
    {"wait", "Зачекайте будь ласка...", "Kérjük, várjon...", "Wait please..."},
    {"Pay1", "До сплати", "До сплати", "До сплати"},
    {"Pay2", "Сума сплати", "Сума сплати", "Сума сплати"},
    {"Pay3", "Оплата", "Оплата", "Оплата"},
    {"zvkresource.qel_res_kassazvkresource.qel_res_mw_sale", "Продаж", "Értékesítés ", "Sale"},
    {"zvkresource.zvk_cash_list", "Клубні картки", "Kedvezményes klubkártyák", "Discount card"},
    {"zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_NOTOWNERTABLE", "Редагування не своїх замовлень", "Más felhasználó nyugtáinak módosítása", "Modify not ownered bills"},
    {"zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_edititem", "Редагування", "Pozició módosítása", "Modify"},
    {"zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_editprinted", "Редагування після друку службового замовлення", "Pozició szerekesztése nyomtatás után", "Modify after service printing"},
    {"zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_EDITAFTERPRINTINVOICE", "Редагування після друку попереднього чеку", "Nyugta módosítása Előnyugrta nyomtatása után", "Change the receipt after printing the previous receipt to the customer"},
    {"zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_cancelitem", "Скасовувати позицію", "Pozició visszavonása", "Cancel row"},
    {"zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_cancelprinted", "Скасовувати позицію після друку службового замовлення", "Pozició visszavonása nyomtatás után", "Cancel row after service printing"},
    {"zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_beforebill", "Друк попереднього замовлення", "Előnyugta nyomtatása a vendég számára", "Print the previous reciept to the client"},
    {"zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_PRINTBEFOREAGAIN", "Повторний друк попереднього замовлення", "Az előnyugta újranyomtatása", "Double printing the previous reciept to the client"},
    {"zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_SAVEINVOICENOTPRINTED", "Друк попереднього замовлення без друку службового замовлення", "Nyugta lezárása. Nyomtatás kihagyása", "Close bill without printing service order"},
    {"zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_cancelinvoice", "Скачувати чек", "Törlése", "Cancel bill"},
    {"zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_cancelinvoiceprinted", "Скачувати чек після друку", "Nyugta visszavonása nyomtatás után", "Cancel bill after printing"},
    // Names of the title bar's icon buttons.
    {"refresh", "Оновити", "Frissítés", "Refresh"},
    {"menu", "Меню", "Menü", "Menu"},
    {"bill", "Чек", "Számla", "Bill"},
    {"BillFunc", "Функції чека", "Számla funkciók", "Bill functions"},
    {"btnclose", "Закрити", "Bezárás", "Close"},
};

TEST(CaptionLookup, FixedTextsInEveryLanguage) {
  for (const ThreeTexts& t : kFixedTexts) {
    // Index 0 is checked against the Ukrainian column. For example, "CancelBillRowAsk?" has no
    // Ukrainian text, so kUkr returns the key itself.
    EXPECT_EQ(Caption(kUkr, t.key), t.ukr ? t.ukr : t.key) << t.key;
    EXPECT_EQ(Caption(0, t.key), t.ukr ? t.ukr : t.key) << t.key;
    EXPECT_EQ(Caption(kHun, t.key), t.hun ? t.hun : t.key) << t.key;
    EXPECT_EQ(Caption(kEng, t.key), t.eng ? t.eng : t.key) << t.key;
  }
}

// One lookup: the language, the key passed, and the exact string expected back.
struct Case {
  int lang;
  const char* key;
  const char* expected;
};

// Blanks, odd signs and texts that are easy to "tidy up" by mistake.
TEST(CaptionLookup, TextsAreKeptExactly) {
  // Trailing blanks ("Payment "), the double blank in "Fizetendő  végösszeg", the sign "№" and the
  // apostrophe in "і`мя" must all come back byte for byte.
  const Case cases[] = {
      {kEng, "people", "Guests count "},
      {kEng, "CANCELINVOICE", "Cancel bill "},
      {kEng, "DISCOUNT", "Discount "},
      {kEng, "PAY", "Payment "},
      {kEng, "Reason", "Reason "},
      {kEng, "carddiscount", "Discount %"},
      {kEng, "billno", "No:"},
      {kEng, "wait", "Wait please..."},
      {kEng, "theme", "Theame"},
      {kEng, "CancelBillRowAsk?", "Delete row? Are you sure?"},
      {kEng, "opensaleshiftistoolong",
       "Error! The saleshift has been running for more than 24 hours. To continue work, it is "
       "necessary to close the current shift and open a new one. Use the Close Change command."},
      {kUkr, "CANCELITEM", "Скасувати рядок в чеку "},
      {kUkr, "idno", "№"},
      {kUkr, "costamount", "Сума закупки"},
      {kUkr, "posnameisempty", "Помилка! В налаштуваннях не вказано і`мя терміналу!"},
      {kHun, "billpaymentamount", "Fizetendő  végösszeg"},
      {kHun, "zvkresource.qel_res_kassazvkresource.qel_res_mw_sale", "Értékesítés "},
      {kHun, "CANCELITEM", "Pozició visszavonása"},
  };
  // The std::string is compared with the char literal byte for byte, so any trimmed blank fails.
  for (const Case& c : cases) EXPECT_EQ(Caption(c.lang, c.key), c.expected) << c.lang << " " << c.key;
}

// Keys compare with only a to z upper-cased; the result keeps the caller's own spelling when
// nothing matches.
TEST(CaptionLookup, KeyComparison) {
  // Only the letters a to z are case-folded. So "sEaRcH" finds "Search", while the long s, a
  // leading or trailing blank, and a longer or shorter key find nothing. Those keys come back
  // exactly as given. "PAY1" in English returns the shared Ukrainian text of "Pay1".
  const Case cases[] = {
      {kEng, "search", "Search"},
      {kEng, "Search", "Search"},
      {kEng, "SEARCH", "Search"},
      {kEng, "sEaRcH", "Search"},
      {kEng, "Wait", "Wait please..."},
      {kEng, "cancelbillask?", "Cancel bill? Are you sure?"},
      {kEng, "PAY1", "До сплати"},
      {kEng, "ſearch", "ſearch"},       // long s: a full Unicode fold would make it "S"
      {kEng, "SEARCH ", "SEARCH "},     // a trailing blank is part of the key
      {kEng, " search", " search"},
      {kEng, "SEARC", "SEARC"},
      {kEng, "SEARCHX", "SEARCHX"},
      {kEng, "", ""},
      {kEng, "NoSuchKey", "NoSuchKey"},
      {kEng, "Item", "Item"},
      {kEng, "TEXT", "Item"},
      {kEng, "text", "Item"},
      {kUkr, "text", "Найменування"},
  };
  for (const Case& c : cases) EXPECT_EQ(Caption(c.lang, c.key), c.expected) << c.lang << " [" << c.key << "]";
  // Mixed case in both ASCII halves still matches. Cyrillic and "é" are not folded, and "_" versus
  // "-" differ because no letter is involved.
  EXPECT_TRUE(SameCaptionKey("zvkresource.zvk_CASH_LIST", "ZVKRESOURCE.zvk_cash_list"));
  EXPECT_FALSE(SameCaptionKey("пошук", "ПОШУК"));
  EXPECT_FALSE(SameCaptionKey("é", "É"));
  EXPECT_FALSE(SameCaptionKey("a_", "A-"));
}

// Keys a list lacks show as themselves, which the forms rely on for "%" and the document rights.
TEST(CaptionLookup, MissingKeysShowThemselves) {
  // Pairs of echo and hit. For example, "iddepotin" is absent from Hungarian, so it comes back
  // unchanged, but it gives "Куди" from Ukrainian. The echo keeps the caller's spelling: "Barcode"
  // stays "Barcode".
  const Case cases[] = {
      {kEng, "CANCELITEM", "CANCELITEM"},
      {kEng, "barcode", "barcode"},
      {kEng, "pricecheck", "pricecheck"},
      {kEng, "Barcode", "Barcode"},
      {kHun, "edit", "edit"},
      {kHun, "iddepotin", "iddepotin"},
      {kHun, "mlogin", "mlogin"},
      {kHun, "Reason", "Reason"},
      {kUkr, "printedbills2", "printedbills2"},
      {kUkr, "mainform", "mainform"},
      {kUkr, "iddepotin", "Куди"},
      {kUkr, "edit", "Редагування"},
      {kHun, "barcode", "Vonalkód"},
      {kEng, "mlogin", "Name"},
      {kEng, "printedbills2", "Inprogress"},
  };
  for (const Case& c : cases) EXPECT_EQ(Caption(c.lang, c.key), c.expected) << c.lang << " " << c.key;
  // Index 0 is included, so these five keys are absent from every list, the shared first list too.
  for (int lang : {0, kUkr, kHun, kEng}) {
    for (const char* key : {"%", "zvkresource.zvk_invoiceinv", "zvkresource.zvk_invoice01",
                            "zvkresource.zvk_invoice05", "zvkresource.zvk_invoice04"}) {
      EXPECT_EQ(Caption(lang, key), key) << lang;
    }
  }
}

TEST(CaptionLookup, LanguageWithoutAListGivesKeysBack) {
  // Indices with no list return every key unchanged, whatever its case.
  for (int lang : {-1, 4, 9}) {
    for (const char* key : {"SEARCH", "search", "wait", "Pay1", "people", "CANCELITEM"}) {
      EXPECT_EQ(Caption(lang, key), key) << lang;
    }
  }
  // Index 0 is not "no list": it answers from the first list.
  EXPECT_EQ(Caption(0, "search"), "Пошук");
  EXPECT_EQ(Caption(0, "wait"), "Зачекайте будь ласка...");
}

// Expected answers to "selvorabiz": the first for the app type "selvora" in any case, the second
// for every other app type.
const char kWaiterLine[] = "<font size=\"-2\" >Selvora XE e-Waiter version 2.13</font>";
const char kStockLine[] = "<font size=\"-2\" >Vemla ТСД version 2.13</font>";

// Three keys answer from the session in every language, also without a list.
TEST(CaptionLookup, SessionKeys) {
  struct SessionCase {
    const char* appType;
    const char* key;
    const char* expected;
  };
  // Only "selvora" matches, compared without regard to case. The empty string, "selvora " with a
  // blank, and any other value all give the stock line. "apptype" returns the context's app type
  // exactly as stored, case included. "apptype " with a trailing blank is not a session key and
  // comes back as itself.
  const SessionCase cases[] = {
      {"selvora", "selvorabiz", kWaiterLine},
      {"SELVORA", "selvorabiz", kWaiterLine},
      {"Selvora", "SelvoraBiz", kWaiterLine},
      {"vemla", "selvorabiz", kStockLine},
      {"", "selvorabiz", kStockLine},
      {"selvora ", "selvorabiz", kStockLine},
      {"other", "SELVORABIZ", kStockLine},
      {"vemla", "apptype", "vemla"},
      {"Selvora", "APPTYPE", "Selvora"},
      {"", "AppType", ""},
      {"vemla", "apptype ", "apptype "},
  };
  // Indices -1 and 9 have no list, yet the session keys still answer.
  for (int lang : {0, kUkr, kHun, kEng, -1, 9}) {
    for (const SessionCase& c : cases) {
      EXPECT_EQ(GetLangCaption(Ctx(lang, c.appType), c.key), c.expected)
          << lang << " " << c.appType << " " << c.key;
    }
    for (const char* key : {"GetLicenseInfo", "getlicenseinfo", "GETLICENSEINFO"}) {
      // The ClientInfo text is placed unchanged inside a font element of size -1, whatever the
      // key's letter case.
      EXPECT_EQ(GetLangCaption(Ctx(lang, "vemla", "Browser Chrome IP:127.0.0.1"), key),
                "<font size=\"-1\">Browser Chrome IP:127.0.0.1</font>")
          << lang;
    }
    // An empty ClientInfo still yields the element, with nothing inside it.
    EXPECT_EQ(GetLangCaption(Ctx(lang), "GetLicenseInfo"), "<font size=\"-1\"></font>");
  }
}

}  // namespace
