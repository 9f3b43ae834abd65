// Login, rights and the cash-shift check of the session module.
#include <stdexcept>

#include "core/appfiles.h"
#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "core/waitermessage.h"
#include "platform/data/charset.h"
#include "platform/web/ui/dialogs.h"

using fbdata::Variant;

// Four statements serve the login path. xf_UserName finds the waiter by password on the web
// database. LoginSQL checks a user name and password on the separate login database. xc_cashjornal
// reads one shift with its totals, and xc_cashjornal_check finds the state of the cash place's
// latest shift.
void TUniMainModule::InitLoginData() {
  xf_UserName.Database = &webdatabase;
  xf_UserName.Transaction = &TrRead;
  xf_UserName.UpdateTransaction = &TrWrite;
  xf_UserName.EmptyStrToNull = true;
  // A user matches on the whole password, or when the typed text equals the stored password's last
  // four characters (the whole of it when it is shorter). A stored 123456 is found by 3456, and a
  // stored 12 by 12.
  xf_UserName.SelectSQL =
      "select a.* from userprivilage a\n"
      "where (a.idpassword=:idpassword)\n"
      // Firebird 3 types a parameter compared with a four-character substring as four characters
      // long, so a longer typed password would fail the statement instead of finding no match.
      "or (substring(a.idpassword from iif(CHAR_LENGTH(a.idpassword)>3,CHAR_LENGTH(a.idpassword)-3,1) for 4)=cast(:idpassword as varchar(50)))";
  // The refresh finds the row again only while the user is active (idactive 0). checkWRights
  // relies on this.
  xf_UserName.RefreshSQL = "select * from USERPRIVILAGE where (USERPRIVILAGE.IDKEY = :OLD_IDKEY) and idactive=0";

  LoginSQL.Database = &LoginDatabase;
  LoginSQL.Transaction = &LoginReadTr;
  LoginSQL.UpdateTransaction = &LoginWriteTr;
  // With AutoCommit, the LASTUPDATE stamp that LoginDataCheck posts is committed along with the
  // post.
  LoginSQL.AutoCommit = true;
  LoginSQL.SelectSQL =
      "select a.* from LOGINS a\n"
      "where upper(a.username)=upper(:username) and\n"
      "a.upassword=:pass";
  LoginSQL.UpdateSQL = "update LOGINS set UPASSWORD=:UPASSWORD, LASTUPDATE=:LASTUPDATE where IDKEY=:OLD_IDKEY";

  xc_cashjornal.Database = &webdatabase;
  xc_cashjornal.Transaction = &TrRead;
  // The query reads the shift ?idkey with its depot's text. It also reads the sums of the payments
  // of master types 1 and 2 on that shift's bills, with 0 when there are none.
  xc_cashjornal.SelectSQL =
      "select c.text as Depottext, a.*,\n"
      "  coalesce((select sum(s.amount) from invoice03_pay s inner join invoice03 i on i.idkey=s.idinvoice03\n"
      "            where i.idcashjornal=a.idkey and s.idmastertype=1), 0) as AmountSer,\n"
      "  coalesce((select sum(s.amount) from invoice03_pay s inner join invoice03 i on i.idkey=s.idinvoice03\n"
      "            where i.idcashjornal=a.idkey and s.idmastertype=2), 0) as AmountBon\n"
      "from cashjornal a\n"
      "inner join depot c on c.idkey=a.iddepot and A.idkey=?idkey";

  xc_cashjornal_check.Database = &webdatabase;
  xc_cashjornal_check.Transaction = &TrWrite;
  // The block takes the depot's latest shift (highest idkey) for the cash place, matched
  // case-blind. needclose is 2 with amount 0 when there is no shift, 2 when the shift is closed, 1
  // when it is still open but was opened more than two days ago or on a future date, and 0
  // otherwise. A shift opened three days ago and not closed gives 1; one opened two days ago gives
  // 0.
  xc_cashjornal_check.SQL =
      "execute block (CASHPLACE varchar(20) = ?CASHPLACE, IDDEPOT integer = ?IDDepot)\n"
      "returns (idkey integer, needclose integer, amount numeric(15,3), iddate date)\n"
      "as\n"
      "declare variable LIDDateOpen date;\n"
      "declare variable LIDDateClose date;\n"
      "declare variable LAmountEnd numeric(15,3);\n"
      "begin\n"
      "  idkey = null;\n"
      "  select first 1 a.idkey, a.IDDateOpen, a.IDDateClose, a.AmountEnd from CashJornal a\n"
      "  where a.iddepot=:iddepot and upper(a.cashplace)=upper(:cashplace)\n"
      "  order by a.idkey desc\n"
      "  into :idkey, :LIDDateOpen, :LIDDateClose, :LAmountEnd;\n"
      "  if (idkey is null) then\n"
      "  begin\n"
      "    needclose = 2; amount = 0; iddate = current_date;\n"
      "  end\n"
      "  else if (LIDDateClose is null and (LIDDateOpen+2<current_date or LIDDateOpen>current_date)) then\n"
      "  begin\n"
      "    needclose = 1; amount = LAmountEnd; iddate = LIDDateOpen;\n"
      "  end\n"
      "  else if (LIDDateClose is not null) then\n"
      "  begin\n"
      "    needclose = 2; amount = LAmountEnd; iddate = current_date;\n"
      "  end\n"
      "  else\n"
      "  begin\n"
      "    needclose = 0; amount = LAmountEnd; iddate = LIDDateOpen;\n"
      "  end\n"
      "  suspend;\n"
      "end";
}

// The function returns true only for a found, active user, and every false return sets AMess. A
// password longer than 50 characters is refused as incorrect without querying the database.
bool TUniMainModule::LoginCheck(const std::string& APassword, std::string& AMess) {
  if (!IsConnected()) {
    AMess = "no connection";
    return false;
  }
  // Spaces around the typed text are ignored, so " 1234 " logs in as 1234.
  const std::string typed = rtl::Trim(APassword);
  // The statement carries a password as 50 characters of the connection's character set: one
  // that cannot be carried names no user, so it is a wrong password like any other.
  bool fits = fbdata::Utf8Length(typed) <= 50;
  if (fits) {
    try {
      webdatabase.ConnectionCharset().FromUtf8(typed);
    } catch (const std::exception&) {
      fits = false;
    }
  }
  if (!fits) {
    AMess = GetLangCaption("PASSWORDISINCORRECT");
    return false;
  }
  // The dataset is closed first so that the new parameter takes effect when it is reopened.
  xf_UserName.Close();
  xf_UserName.ParamByName("IDPassword").AsString = typed;
  if (!ReOpenDataSets({&xf_UserName}, false)) {
    // The engine's text is in the log; the waiter is not left with an empty message.
    AMess = kDatabaseFailedMessage;
    return false;
  }
  // When several users share a password, or its last four characters, the first row returned
  // decides.
  if (xf_UserName.Active() && !xf_UserName.FieldByName("IDKey").IsNull) {
    if (xf_UserName.FieldByName("IDACTIVE").Value() == Variant(-1)) {
      AMess = GetLangCaption("NOTACTIVETED");
      return false;
    }
    return true;
  }
  AMess = GetLangCaption("PASSWORDISINCORRECT");
  return false;
}

// A match on user name (case-blind) and password points webdatabase at that row's server and file,
// as in srv:base.fdb, with its user, password and character set. The old parameters are cleared so
// none of them carry over. LASTUPDATE is stamped whether or not the connection came up, and the
// result of IsConnected is returned. The two early false returns leave AMess unchanged.
bool TUniMainModule::LoginDataCheck(const std::string& AUserName, const std::string& APassword,
                                    std::string& AMess) {
  if (!IsLoginConnected()) return false;
  LoginSQL.ParamByName("username").AsString = AUserName;
  LoginSQL.ParamByName("pass").AsString = APassword;
  if (!ReOpenDataSets({&LoginSQL}, false)) return false;
  if (LoginSQL.Active() && !LoginSQL.FieldByName("IDKey").IsNull) {
    webdatabase.Close();
    webdatabase.DBParams.clear();
    webdatabase.DBName = LoginSQL.FieldByName("DATASERVER").AsString() + ":" + LoginSQL.FieldByName("DATAFILE").AsString();
    webdatabase.DBParams.push_back("user_name=" + LoginSQL.FieldByName("DATAUSER").AsString());
    webdatabase.DBParams.push_back("password=" + LoginSQL.FieldByName("DATAPASSWORD").AsString());
    webdatabase.DBParams.push_back("lc_ctype=" + LoginSQL.FieldByName("DATACODEPAGE").AsString());
    bool result = IsConnected();
    LoginSQL.Edit();
    LoginSQL.FieldByName("LASTUPDATE").AsDateTime = rtl::Now();
    LoginSQL.Post();
    return result;
  }
  AMess = GetLangCaption("PASSWORDISINCORRECT");
  return false;
}

// The user's row is refreshed before every check, so changes made since the login count. USERTYPE
// 1 grants every right. Otherwise AValue must appear in PRIVILAGELIST followed by a carriage
// return: with the list "A\rB\r", B is granted.
bool TUniMainModule::checkWRights(const std::string& AValue, bool ShowException) {
  if (!xf_UserName.Active()) return false;
  bool granted = false;
  Variant key = xf_UserName.FieldByName("IDKEY").Value();
  if (!key.IsNull()) {
    xf_UserName.Refresh();
    // A user blocked or removed since the login is no longer found by the refresh: never take the
    // rights of whatever row is left (several users can match one password).
    if (xf_UserName.Active() && !xf_UserName.IsEmpty() && xf_UserName.FieldByName("IDKEY").Value() == key) {
      if (xf_UserName.FieldByName("USERTYPE").Value() == Variant(1)) {
        granted = true;
      } else {
        std::string list = xf_UserName.FieldByName("PRIVILAGELIST").AsString;
        granted = list.find(AValue + "\r") != std::string::npos;
      }
    }
  }
  // A refusal is shown to the user when there is a session, and written to the log otherwise. With
  // ShowException false nothing is reported.
  if (!granted && ShowException) {
    std::string text = GetLangCaption("accessdenide") + " [" + GetLangCaption(AValue) + "]";
    if (uni::CurrentSession()) uni::ShowMessage(text);
    else WriteLogLine(text);
  }
  return granted;
}

// "IDCLOSE" yields needclose, "AMOUNTEND" the amount and "IDKEY" the shift's key; any other name
// stays at -1. -1 also means that the depot was not found or the check failed. On any other result
// xc_cashjornal is reopened on the shift, and its IDDATE is kept for CheckCashJoranlState. On -1
// xc_cashjornal is closed, except when no depot row was found.
Variant TUniMainModule::CheckCashJornal(const std::string& ReturnValue) {
  Variant result(-1);
  const int depot = POSSetting->CurrrentDepot;
  Variant found;
  try {
    found = webdatabase.QueryValue("Select first 1 a.idkey from DEPOT a where a.idkey=?idkey", {Variant(depot)});
  } catch (const std::exception& e) {
    WriteLogLine("**** Перевірка торгової зміни " + ReturnValue + " pos " + POSSetting->CurrentPOS + " Depot " +
                 std::to_string(depot) + e.what());
    CloseDataSetList({&xc_cashjornal});
    return result;
  }
  if (found.IsNull()) {
    WriteLogLine("Перевірка торгової зміни Не вказаний підрозділ");
    return result;
  }
  Variant shiftKey;
  try {
    xc_cashjornal_check.ParamByName("CashPlace").AsString = POSSetting->CurrentPOS;
    xc_cashjornal_check.ParamByName("IDDEPOT").AsInteger = depot;
    xc_cashjornal_check.ExecQuery();
    if (ReturnValue == "IDCLOSE") result = Variant(xc_cashjornal_check.FieldByName("needclose").AsInteger());
    else if (ReturnValue == "AMOUNTEND") result = Variant(xc_cashjornal_check.FieldByName("AMOUNT").AsFloat());
    else if (ReturnValue == "IDKEY") result = Variant(xc_cashjornal_check.FieldByName("IDKey").AsInteger());
    shiftKey = xc_cashjornal_check.FieldByName("IDKey").Value();
    lastCheckDate_ = xc_cashjornal_check.FieldByName("IDDATE").Value();
    xc_cashjornal_check.Close();
    // The check runs on the write transaction, which is committed right after the read. On failure
    // it is rolled back, and an error in the rollback itself is swallowed so that -1 is still
    // returned.
    if (TrWrite.Active()) TrWrite.Commit();
  } catch (const std::exception& e) {
    WriteLogLine("**** Перевірка торгової зміни " + ReturnValue + " pos " + POSSetting->CurrentPOS + " Depot " +
                 std::to_string(depot) + e.what());
    if (TrWrite.Active()) {
      try {
        TrWrite.Rollback();
      } catch (...) {
      }
    }
    result = Variant(-1);
  }
  if (!(result == Variant(-1))) {
    xc_cashjornal.ParamByName("IDkey").Value = shiftKey;
    ReOpenDataSets({&xc_cashjornal}, false);
  } else {
    CloseDataSetList({&xc_cashjornal});
  }
  return result;
}

// These are the texts for the needclose values of "IDCLOSE". For 1 the text includes the open date
// kept by the last check, in the short date format. 0, the normal state, gives an empty text.
std::string TUniMainModule::CheckCashJoranlState(int AIdx) {
  switch (AIdx) {
    case -1: return "Error";
    case 1: {
      std::string date = lastCheckDate_.IsNull() ? std::string() : rtl::FormatDateTime(rtl::ProcessFormats().ShortDateFormat, lastCheckDate_.AsDateTime());
      return "Зміну було відкрито " + date +
             " і вона триває більше 24 годин. Для продовження роботи необхідно закрити поточну зміну і відкрити нову. "
             "Використайте команду \"Закрити зміну\".";
    }
    case 2:
      return "Нема відкритої зміна для даного касового терміналу. Використайте команду \"Відкрити зміну\" для "
             "продовження роботи.";
    default: return {};
  }
}
