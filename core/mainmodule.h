// The session data module: one per browser session. It owns the session's connections and their
// transactions, the settings record, the card-terminal client and, as the features arrive, every
// dataset the forms show or edit.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/database.h"
#include "platform/data/dataset.h"
#include "platform/data/query.h"
#include "platform/rtl/sysutils.h"
#include "platform/web/session/clientinfo.h"
#include "platform/web/session/session.h"

class TPrivat;

// The session's settings record.
struct TPOSSetting {
  std::string CurrentUser;
  int CurrentLang = 0;
  std::string CurrentPOS;
  std::string CurrentNetID;
  bool CurrentPOSorUser = false;
  int CurrrentDepot = 0;
  std::string CurrentTheme;
  bool ShowDialog = false;
  bool UseCarousel = false;
  int ReportLang = 0;
  std::string Printer1;
  std::string Printer2;
  std::string IP1;
  int IPPort1 = 0;
  int Marchant1 = 0;
  std::string IP2;
  int IPPort2 = 0;
  int Marchant2 = 0;
};
using FPOSSetting = TPOSSetting*;

// The phone view sizes the view cookie selects.
enum TUniModernToolkitMode { mtNormal, mtBig };

class TUniMainModule : public uni::TUniGUIMainModule {
 public:
  TUniMainModule();
  ~TUniMainModule() override;

  // ---- connections ----
  fbdata::TpFIBDatabase webdatabase;
  fbdata::TpFIBTransaction TrRead;
  fbdata::TpFIBTransaction TrWrite;
  fbdata::TpFIBDatabase LoginDatabase;
  fbdata::TpFIBTransaction LoginReadTr;
  fbdata::TpFIBTransaction LoginWriteTr;

  // ---- own fields ----
  int PaperWidth = 0;
  std::unique_ptr<TPrivat> PrivatBank;
  std::unique_ptr<TPOSSetting> POSSetting;
  std::string POSTerminalColor1;
  std::string POSTerminalColor2;
  std::string POSVemlaSelvora;

  // The session's own number and date formats (the process-wide ones stay untouched).
  rtl::TFormatSettings FormatSettings;
  TUniModernToolkitMode PhoneMode = mtNormal;
  std::string TouchTheme = "neptune";

  void LoadSetting();
  bool IsConnected();
  bool IsLoginConnected();
  std::string ClientInfo() const;
  bool isapply() const;
  // The caption of `key` in the session's language.
  std::string GetLangCaption(std::string_view key) const;
  // Lists field `AField` of every row of `ADataSet`, first to last; leaves it on the first row.
  void SetStringList(std::vector<std::string>& AStringList, fbdata::TpFIBDataSet& ADataSet,
                     const std::string& AField);

  // ---- login, rights and cash shift ----
  // The logged-in user's row, held for the whole session.
  fbdata::TpFIBDataSet xf_UserName{"xf_UserName"};
  fbdata::TpFIBDataSet LoginSQL{"LoginSQL"};
  // The session's current cash shift.
  fbdata::TpFIBDataSet xc_cashjornal{"xc_cashjornal"};
  fbdata::TpFIBQuery xc_cashjornal_check{"xc_cashjornal_check"};

  bool LoginCheck(const std::string& APassword, std::string& AMess);
  bool LoginDataCheck(const std::string& AUserName, const std::string& APassword, std::string& AMess);
  bool checkWRights(const std::string& AValue, bool ShowException);
  // "IDCLOSE", "AMOUNTEND" or "IDKEY" of the terminal's latest shift; -1 when the check fails.
  fbdata::Variant CheckCashJornal(const std::string& ReturnValue);
  std::string CheckCashJoranlState(int AIdx);

  // ---- bill datasets, the dataset event handler, bill rules and the bill lock ----

  // ---- restaurant front datasets ----

  // ---- printing ----

  // ---- stock documents ----

 protected:
  void UniGUIMainModuleCreate();
  void UniGUIMainModuleDestroy();

 private:
  void InitLoginData();
  uni::TUniPlatforms uPlat;
  fbdata::Variant lastCheckDate_;  // IDDATE of the latest shift check
};

// The session module of the session the calling thread serves.
TUniMainModule* UniMainModule();

// True when the connection is open at the end; failures are logged, never raised.
bool ConnectDatabase(fbdata::TpFIBDatabase& db);

// The main connection's name for a "Protocol" setting; any other protocol keeps `current`.
std::string DatabaseNameByProtocol(int protocol, const std::string& server, const std::string& database,
                                   const std::string& current);
