/*
 * Builds and tears down the per-session data module. The constructor pairs each database with its
 * read and write transactions, runs every feature's setup, and calls UniGUIMainModuleCreate last.
 * That method reads the theme, language and view cookies; a failure on any one is logged and its
 * default kept. It then applies them to the session and calls LoadSetting, which rebuilds the
 * connection names and parameters from the settings file. Finally it attaches the main database
 * and copies the card-terminal addresses into the client. The destructor leaves the lock keeper
 * before UniGUIMainModuleDestroy closes anything.
 */
#include "core/mainmodule.h"

#include <stdexcept>

#include "core/appfiles.h"
#include "core/captions.h"
#include "platform/rtl/inifile.h"
#include "platform/web/ui/uisession.h"
#include "terminal/privat.h"

namespace {

// Returns an empty string when the calling thread serves no session, so callers treat "no session"
// the same as "no cookie".
std::string SessionCookie(const char* name) {
  uni::Session* s = uni::CurrentSession();
  return s ? s->Cookie(name) : std::string();
}

// The conversion the cookies go through: a plain decimal or hexadecimal integer, else an error
// whose message is what the log receives.
int CookieToInt(const std::string& text) {
  // Parsing into 64 bits lets out-of-range text be rejected rather than wrapped: "3000000000"
  // parses but exceeds INT32_MAX, so it throws.
  int64_t v;
  if (!rtl::TryStrToInt(text, v) || v < INT32_MIN || v > INT32_MAX)
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  return static_cast<int>(v);
}

// Builds one DBParams entry: ParamLine("user_name", "SYSDBA") gives "user_name=SYSDBA".
std::string ParamLine(const char* name, const std::string& value) { return std::string(name) + "=" + value; }

// A statement the session has run stays compiled in the engine, in memory of its attachment, until
// it is let go. The busiest roads of a waiter (a dish tap, a table opened again) use fewer than
// this many; those used less often are prepared again when they come back.
constexpr size_t kPreparedStatementsKept = 16;

}  // namespace

TUniMainModule* UniMainModule() { return uni::MainModuleAs<TUniMainModule>(); }

std::string DatabaseNameByProtocol(int protocol, const std::string& server, const std::string& database,
                                   const std::string& current) {
  switch (protocol) {
    case 0: return database;
    case 1: return "\\\\" + server + "\\" + database;
    case 2: return server + "@" + database;
    case 3: return server + ":" + database;
    default: return current;
  }
}

bool ConnectDatabase(fbdata::TpFIBDatabase& db) {
  // An open connection is reported at once, without being closed and reopened.
  if (db.Connected()) return true;
  try {
    db.Close();
    db.Open();
    WriteLogLine("Database Open");
    return true;
  } catch (const std::exception& e) {
    // The engine's message and the database name go on one tab-separated log line, so a refused
    // server can be told from a wrong path.
    WriteLogLine(std::string(e.what()) + "\t" + db.DBName);
    return false;
  }
}

// The connections are wired before the feature setups, and UniGUIMainModuleCreate runs last; it is
// what loads the settings and attaches the main database.
TUniMainModule::TUniMainModule() {
  webdatabase.Name = "webdatabase";
  TrRead.Name = "TrRead";
  TrWrite.Name = "TrWrite";
  TrRead.DefaultDatabase = &webdatabase;
  TrWrite.DefaultDatabase = &webdatabase;
  TrRead.TRParams = fbdata::TpFIBTransaction::ReadParams();
  TrWrite.TRParams = fbdata::TpFIBTransaction::WriteParams();
  webdatabase.DefaultTransaction = &TrRead;
  webdatabase.DefaultUpdateTransaction = &TrWrite;
  webdatabase.AttachTimeout = AttachLimit;
  webdatabase.MaxPreparedStatements = kPreparedStatementsKept;
  // Used only while "Protocol" is outside the known forms.
  webdatabase.DBName = "127.0.0.1/3050:/var/lib/ewaiter/pos.fdb";
  // These lines do not last: LoadSetting always ends in MainDatabaseFromSettings, which clears
  // DBParams and refills it from the settings file.
  webdatabase.DBParams = {"lc_ctype=UTF8", "password=lindworm7", "user_name=sysdba"};

  LoginDatabase.Name = "LoginDatabase";
  LoginReadTr.Name = "LoginReadTr";
  LoginWriteTr.Name = "LoginWriteTr";
  LoginReadTr.DefaultDatabase = &LoginDatabase;
  LoginWriteTr.DefaultDatabase = &LoginDatabase;
  LoginReadTr.TRParams = fbdata::TpFIBTransaction::ReadParams();
  LoginWriteTr.TRParams = fbdata::TpFIBTransaction::WriteParams();
  LoginDatabase.DefaultTransaction = &LoginReadTr;
  LoginDatabase.DefaultUpdateTransaction = &LoginWriteTr;
  LoginDatabase.AttachTimeout = AttachLimit;

  InitLoginData();
  InitPrintData();
  InitFrontData();
  InitBillData();
  InitStockData();
  InitStockSearch();
  InitReceiptSearch();
  UniGUIMainModuleCreate();
}

TUniMainModule::~TUniMainModule() {
  // Before anything goes: the lock keeper must not renew this session's lock any more.
  LeaveLockKeeper();
  try {
    // A failure is logged, not allowed to leave the destructor, because destructors are noexcept
    // by default and an escaping exception would terminate the process.
    UniGUIMainModuleDestroy();
  } catch (const std::exception& e) {
    WriteLogLine(e.what());
  }
}

void TUniMainModule::UniGUIMainModuleCreate() {
  PrivatBank = std::make_unique<TPrivat>();

  FormatSettings = rtl::TFormatSettings{};
  FormatSettings.CurrencyFormat = 0;
  FormatSettings.DecimalSeparator = '.';
  FormatSettings.ThousandSeparator = ' ';
  FormatSettings.DateSeparator = '/';
  FormatSettings.ShortDateFormat = "dd/MM/yyyy";
  FormatSettings.TimeSeparator = ':';
  FormatSettings.LongTimeFormat = "hh:nn:ss";
  FormatSettings.ShortTimeFormat = "hh:nn:ss";

  // The language 0 and theme "neptune" set here stay in force when the cookie reads below throw.
  POSSetting = std::make_unique<TPOSSetting>();
  POSSetting->CurrentLang = 0;
  POSSetting->CurrentTheme = "neptune";

  try {
    std::string theme = SessionCookie("_theme");
    // A missing theme cookie gives "neptune"; any other text is taken as it is.
    POSSetting->CurrentTheme = theme.empty() ? std::string("neptune") : theme;
  } catch (const std::exception& e) {
    WriteLogLine(e.what());
  }
  try {
    std::string lang = SessionCookie("_Lang");
    // A missing cookie selects language 1, not 0. Text that fails to parse is logged and leaves
    // the 0 set above.
    if (lang.empty()) POSSetting->CurrentLang = 1;
    else POSSetting->CurrentLang = CookieToInt(lang);
  } catch (const std::exception& e) {
    WriteLogLine(e.what());
  }
  int view = 0;
  try {
    std::string v = SessionCookie("_view");
    if (v.empty()) {
      PhoneMode = mtNormal;
    } else {
      view = CookieToInt(v);
      if (view == 1) PhoneMode = mtBig;
      else if (view == 0) PhoneMode = mtNormal;
    }
  } catch (const std::exception& e) {
    WriteLogLine(e.what());
  }
  // The final mode comes from `view` alone. A cookie "1" gives mtBig; "2", no cookie, or text that
  // fails to parse (view stays 0) give mtNormal.
  PhoneMode = view == 1 ? mtBig : mtNormal;

  TouchTheme = POSSetting->CurrentTheme;
  if (uni::Session* s = uni::CurrentSession()) {
    s->SetTheme(TouchTheme);
    s->SetPhoneBig(PhoneMode == mtBig);
    s->SetDisabledKeys({"Backspace", "Tab", "Escape"});
    s->SetUserScalable(true);
  }

  // Must follow the creation of POSSetting, which LoadSetting writes through. It must also come
  // before the captions below, because GetLangCaption reads POSVemlaSelvora, which LoadSetting
  // sets.
  LoadSetting();

  if (uni::Session* s = uni::CurrentSession()) {
    s->SetLoadingMessage(GetLangCaption("Wait"));
    // The title bar's close button shows only its cross: a screen reader reads it by this name.
    if (auto* ui = dynamic_cast<uni::UiSession*>(s->Hooks())) ui->SetCloseButtonHint(GetLangCaption("btnclose"));
  }

  // The result is ignored: a failed attach is already logged by ConnectDatabase, and the session
  // goes on without the connection.
  IsConnected();

  // Copied only after LoadSetting has read IP1, IPPort1, IP2 and IPPort2 from the settings file.
  PrivatBank->tcpip1 = POSSetting->IP1;
  PrivatBank->ipport1 = POSSetting->IPPort1;
  PrivatBank->tcpip2 = POSSetting->IP2;
  PrivatBank->ipport2 = POSSetting->IPPort2;
}

void TUniMainModule::UniGUIMainModuleDestroy() {
  PrivatBank.reset();
  // Closing the datasets lets their close events run (the bill header's releases its lock).
  webdatabase.Close();
  {
    // The lock connection is closed under lockMu_ because the header gives the lock keeper's
    // thread use of it under the same mutex.
    std::lock_guard<std::recursive_mutex> guard(lockMu_);
    LockDatabase.Close();
  }
  // Reset last; afterwards GetLangCaption falls back to language 0 instead of reading it.
  POSSetting.reset();
}

void TUniMainModule::LoadSetting() {
  // Recorded for isapply; before this runs, uPlat holds whatever it was default-constructed with.
  if (uni::Session* s = uni::CurrentSession()) uPlat = s->ClientInfo().Platforms;
  // Closed before its name and parameters change, so the new ones apply at the next attach
  // (IsConnected).
  webdatabase.Close();
  WriteLogLine("Setting file \t" + GetIniFileName());
  rtl::TIniFile ini(GetIniFileName());

  const char* login = "Login Setting";
  LoginDatabase.Close();
  LoginDatabase.DBParams.clear();
  // The login name is always "server:database", whatever the main database's Protocol says.
  LoginDatabase.DBName = ini.ReadString(login, "Server", "127.0.0.1") + ":" + ini.ReadString(login, "Database", "logindata");
  LoginDatabase.DBParams.push_back(ParamLine("user_name", ini.ReadString(login, "UserName", "SYSDBA")));
  LoginDatabase.DBParams.push_back(ParamLine("password", ini.ReadString(login, "Password", "lindworm7")));
  LoginDatabase.DBParams.push_back(ParamLine("lc_ctype", ini.ReadString(login, "CodePage", "UTF8")));

  const char* pos = "POS Setting";
  // POSSetting must already exist; UniGUIMainModuleCreate makes it before calling here.
  TPOSSetting& p = *POSSetting;
  p.CurrentPOS = ini.ReadString(pos, "Qel_terminal_name", "kassa 1");
  p.CurrentNetID = ini.ReadString(pos, "Qel_inetid", "kassa 1");
  p.CurrentPOSorUser = ini.ReadBool(pos, "Qel_terminal_byUser", false);
  p.Printer1 = ini.ReadString(pos, "Qel_Printer1", "");
  p.Printer2 = ini.ReadString(pos, "Qel_Printer2", "");
  p.ReportLang = ini.ReadInteger(pos, "IDLang", 0);
  p.ShowDialog = ini.ReadBool(pos, "ShowDialog", true);
  p.UseCarousel = ini.ReadBool(pos, "UseCarousel", true);
  // -1 when the key is absent.
  p.CurrrentDepot = ini.ReadInteger(pos, "POS_IDDepot", -1);
  PaperWidth = ini.ReadInteger(pos, "PaperWidth", 0);
  POSVemlaSelvora = ini.ReadString(pos, "POSVemlaSelvora", "selvora");
  p.IP1 = ini.ReadString(pos, "IP1", "");
  p.IPPort1 = ini.ReadInteger(pos, "IPPort1", 0);
  p.Marchant1 = ini.ReadInteger(pos, "Marchant1", 0);
  p.IP2 = ini.ReadString(pos, "IP2", "");
  p.IPPort2 = ini.ReadInteger(pos, "IPPort2", 0);
  p.Marchant2 = ini.ReadInteger(pos, "Marchant2", 0);
  POSTerminalColor1 = ini.ReadString(pos, "POSTerminalColor1", "");
  POSTerminalColor2 = ini.ReadString(pos, "POSTerminalColor2", "");

  MainDatabaseFromSettings(webdatabase, ini);
  WriteLogLine("Load setting for the database " + webdatabase.DBName);
}

void MainDatabaseFromSettings(fbdata::TpFIBDatabase& db, const rtl::TIniFile& ini) {
  const char* section = "Database Setting";
  int protocol = ini.ReadInteger(section, "Protocol", 0);
  std::string server = ini.ReadString(section, "Server", "Empty");
  std::string database = ini.ReadString(section, "DataBase", "Empty");
  std::string codePage = ini.ReadString(section, "CodePage", "WIN1251");
  std::string userName = ini.ReadString(section, "UserName", "");
  std::string password = ini.ReadString(section, "Password", "");
  std::string role = ini.ReadString(section, "Role", "");
  db.DBParams.clear();
  // A missing Protocol reads as 0, so the name is the DataBase value alone, or "Empty" when that
  // key is missing too. An unknown protocol keeps the name the connection already has.
  db.DBName = DatabaseNameByProtocol(protocol, server, database, db.DBName);
  // A value of only spaces adds no line at all instead of an empty value; a non-blank value is
  // sent untrimmed.
  if (!rtl::Trim(userName).empty()) db.DBParams.push_back(ParamLine("user_name", userName));
  if (!rtl::Trim(password).empty()) db.DBParams.push_back(ParamLine("password", password));
  if (!rtl::Trim(role).empty()) db.DBParams.push_back(ParamLine("sql_role_name", role));
  // The code page defaults to WIN1251; a CodePage key present but blank drops lc_ctype entirely.
  if (!rtl::Trim(codePage).empty()) db.DBParams.push_back(ParamLine("lc_ctype", codePage));
}

bool TUniMainModule::IsConnected() { return ConnectDatabase(webdatabase); }
bool TUniMainModule::IsLoginConnected() { return ConnectDatabase(LoginDatabase); }

std::string TUniMainModule::ClientInfo() const {
  // Indexed by the session's BrowserType; the first entry also names the client when there is no
  // session.
  static const char* const kNames[] = {"Не відомо", "IE", "Firefox", "Chrome", "Safary", "Opera", "Konqueror"};
  std::string name, address;
  if (uni::Session* s = uni::CurrentSession()) {
    int kind = s->ClientInfo().BrowserType;
    // A type outside 0..6 leaves the name empty, giving "Browser  IP:" followed by the address.
    if (kind >= 0 && kind <= 6) name = kNames[kind];
    address = s->ClientInfo().RemoteAddress;
  } else {
    name = kNames[0];
  }
  return "Browser " + name + " IP:" + address;
}

// True only when the client platforms recorded by LoadSetting include iOS.
bool TUniMainModule::isapply() const { return uPlat.Contains(uni::upiOS); }

std::string TUniMainModule::GetLangCaption(std::string_view key) const {
  CaptionContext ctx;
  // Falls back to language 0 when POSSetting does not exist, that is, before creation or after
  // destruction.
  ctx.CurrentLang = POSSetting ? POSSetting->CurrentLang : 0;
  ctx.POSVemlaSelvora = POSVemlaSelvora;
  // Only one key reads the client's description; the rest need not build it.
  if (SameCaptionKey(key, "GetLicenseInfo")) ctx.ClientInfo = ClientInfo();
  return ::GetLangCaption(ctx, key);
}

void TUniMainModule::SetStringList(std::vector<std::string>& AStringList, fbdata::TpFIBDataSet& ADataSet,
                                   const std::string& AField) {
  // Cleared first, so the list holds this dataset's values only; an empty dataset yields an empty
  // list.
  AStringList.clear();
  ADataSet.First();
  while (!ADataSet.Eof()) {
    AStringList.push_back(ADataSet.FieldByName(AField).AsString);
    ADataSet.Next();
  }
  ADataSet.First();
}
