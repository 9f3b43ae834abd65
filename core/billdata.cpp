// The current bill of the session module: its datasets, the dataset event handler of the
// module's container and the bill rules it applies (line pricing, header defaults, opening or
// taking over the bill of a table and chair, discount and total).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/appfiles.h"
#include "core/common.h"
#include "core/dbtext.h"
#include "core/mainmodule.h"
#include "core/waitermessage.h"
#include "platform/data/charset.h"
#include "platform/data/fberror.h"
#include "platform/data/format.h"

using fbdata::ExactDecimal;
using fbdata::TKindDataSetEvent;
using fbdata::TpFIBDataSet;
using fbdata::TpFIBTransaction;
using fbdata::Variant;

namespace {

// How long a write that meets another session's lock probe tries again. A probe holds the row
// for well under a millisecond, unless its thread is kept waiting on a busy machine; a lock held
// for longer than this is a real conflict.
constexpr std::chrono::milliseconds kProbeWaitBound{250};

// The table-and-chair form of the bill header's HowOpen macro: the only form whose open creates
// or takes over the bill.
constexpr const char* kHowOpenByTable = " and inv.xf_table=:xf_table and inv.XF_CHAIR=:XF_CHAIR";

const char* const kRed = "<font color=\"#FF0000\">";
const char* const kRedEnd = "</font>";

const std::vector<std::string> kInvoice03Insert = {
    "IDKEY", "IDPARENT", "IDPARENTDOCUMENT", "IDPARAM", "IDCOMPANY", "IDDATE", "IDNO", "IDCURRENCY",
    "RATEAMOUNT", "TAXNDS", "TAXNDSTYPE", "TAXAMOUNT", "DESCRIPTION", "TEXT1", "TEXT2", "TEXT3", "USERNAME",
    "LASTCREATE", "LASTUPDATE", "IDDEPOT", "INVOICEDISCOUNT", "IDDISCOUNTCARD", "IDMEDIATOR", "IDCASHJORNAL",
    "SALEAMOUNT", "COSTAMOUNT", "AMOUNTPAY", "IDREPL", "ISZPRINT", "IDSAVE", "FREE_TEXT1", "FREE_TEXT2",
    "FREE_TEXT3", "FREE_TEXT4", "AMOUNTAVANS", "AMOUNTPAY1", "AMOUNTPAY2", "IDCURRENCYPAY1", "IDCURRENCYPAY2",
    "AMOUNTAVANS1", "AMOUNTAVANS2", "IDCURRENCYAVANS1", "IDCURRENCYAVANS2", "RATEAMOUNTPAY1", "RATEAMOUNTPAY2",
    "RATEAMOUNTAVANS1", "RATEAMOUNTAVANS2", "IDCREDITCARD", "IDCUSTOMER", "IDFINISH", "IDCUSTOMERBACK",
    "AMOUNTBACK", "IDCASHPAPER", "IDCLOSEBACK", "AMOUNTSALE1", "FREE_TEXT5", "IDGIFTTOKEN", "IDCOLORDEAFAUL",
    "IDSTATE", "IDRECIPE", "IDRESIPEIMG", "idclass", "xf_table", "XF_CHAIR", "XF_PRINT1", "XF_PRINT2",
    "BANKAMOUNT1", "BANKAMOUNT2", "BANKTEXT1", "BANKTEXT2"};

std::vector<std::string> Invoice03Update() {
  std::vector<std::string> cols;
  for (const auto& c : kInvoice03Insert)
    if (c != "IDKEY" && c != "RATEAMOUNT" && c != "AMOUNTAVANS1") cols.push_back(c);
  for (const char* c : {"AMOUNTFISCAL", "FISCALNO", "AMOUNTFISCAL2", "FISCALNO2", "ISZPRINT2"}) cols.push_back(c);
  return cols;
}

const std::vector<std::string> kDealership03Insert = {
    "IDKEY", "IDINVOICE03", "IDPARENT", "IDPARENTDOCUMENT", "IDCOMMODITY", "IDSCHEME", "IDMEASURE",
    "IDMEASUREADD", "IDMEASUREFACTOR", "COSTPRICE", "SALEPRICE", "IDCOLOR", "BARCODE", "USEBYDATE", "PARAM1",
    "PARAM2", "QUANTITYFACTOR", "QUANTITYBOX", "QUANTITYFROM", "QUANTITY", "DESCRIPTION", "SALEPRICEEXPECT",
    "SALEPRICEDISCOUNT", "SALEPRICEDOC", "QUANTITYBACK", "NCOL1", "NCOL2", "NCOL3", "NCOL4", "NCOL5", "CCOL1",
    "CCOL2", "CCOL3", "CCOL4", "CCOL5", "ISGO", "IDUNIQUEREPL", "IDGIFTTOKEN", "CCOL7", "IDDISHTYPE",
    "XF_REASON", "XF_PRINT", "XF_ITEM_ARRAY", "XF_DESCRIPTIOM"};

std::vector<std::string> Dealership03Update() {
  std::vector<std::string> cols;
  for (const auto& c : kDealership03Insert)
    if (c != "IDKEY" && c != "SALEPRICEEXPECT") cols.push_back(c);
  return cols;
}

// How a literal of the header's texts reaches the database: as it is, or, where the connection's
// character set lacks a letter (Hungarian over WIN1251), with that letter's accent dropped.
using WordFilter = std::function<std::string(const std::string&)>;

// The payment type's text by IDPARAM and the language parameter.
std::string PayText(const WordFilter& word) {
  const char* words[4][8] = {
      {"Наличные", "Кредитная карта", "Без оплаты", "Частичная оплата наличные", "Персонал", "X-Клуб", "Интернет",
       "Отель"},
      {"Готівка", "Кредитна картка", "Без оплати", "Часткова оплата готівкою", "Персонал", "X-Клуб", "Інтернет",
       "Готель"},
      {"Készpénz", "Bankkártya", "Fizetés nélkül", "Részletfizetés", "Személyzet", "X-Club", "Web", "Hotel"},
      {"Cash", "Credit Card", "No payment", "Partial cash", "Staff", "X-Club", "Web", "Hotel"}};
  std::string s = "cast(case :idlang";
  for (int lang = 0; lang < 4; ++lang) {
    s += "\n    when " + std::to_string(lang) + " then case inv.idparam";
    for (int p = 0; p < 8; ++p) s += " when " + std::to_string(p) + " then '" + word(words[lang][p]) + "'";
    s += " end";
  }
  return s + " end as varchar(25)) as paytext";
}

// The header's columns. The select and the refresh statement name the table and chair alike, a
// blank between them and none after a table taken as a whole: a header re-read after a post shows
// the title it had when it opened.
std::string DoctitleColumns(const WordFilter& word) {
  const std::string tableName =
      "coalesce(xt.text,'')||iif(inv.xf_chair>0,' '||"
      "(case :idlang when 0 then 'Место' when 1 then 'Місце' when 2 then '" + word("Szék") +
      "' when 3 then 'Chair' end)"
      "||' '||cast(inv.xf_chair as varchar(3)),'')";
  return "Select Inv.*,\n"
         "  C.Text as CustomerText, DC.text as DiscountName, m.text as mediatortext,\n"
         "  dc.IDDATE as birthdate, dc.IDDATE1 as birthdate1, dc.IDDATE2 as birthdate2, dc.IDDATE3 as birthdate3,\n"
         "  D.Text as DepotText,\n  " +
         PayText(word) +
         ",\n"
         "  cast(Inv.Saleamount-coalesce((select sum(p.amount) from invoice03_pay p where p.idinvoice03=inv.idkey),0)"
         " as pd_amount) as AmountToPay,\n"
         "  (select cast(sum(bon.Bonus) as pd_amount) from XF_BONUS bon where bon.iddiscountcard=inv.iddiscountcard)"
         " as BonusBalance,\n"
         "  cast(coalesce((select sum(p.amount) from INVOICE03_PAY p where p.idinvoice03=inv.idkey and"
         " p.idmastertype=1),0) as pd_amount) as AmountSer,\n"
         "  cast(coalesce((select sum(p.amount) from INVOICE03_PAY p where p.idinvoice03=inv.idkey and"
         " p.idmastertype=2),0) as pd_amount) as AmountBon,\n"
         "  " +
         tableName + " as tablename\n";
}

const char* const kDoctitleJoins =
    "left join Customer C on C.IDKey=Inv.IDCustomer\n"
    "left join DiscountCard DC on DC.IDKey=Inv.IDDiscountCard\n"
    "left join Mediator m on m.idkey=inv.idmediator\n"
    "left join XF_TABLES xt on xt.idkey=inv.XF_TABLE\n";

std::string DocInsideColumns() {
  return "Select Dea.*, CT.Text as GroupText, Com.Code1, Com.Code2, Com.text, Com.TextAdd, Com.PropertyText,\n"
         "  Com.KEEPPLACE, Com.PropertyTextAdd, Com.LOCKDISCOUNT, Com.IDCommodityTree, Com.SALEPRICES1,\n"
         "  Com.IDCommoditytype, coalesce(Com.CCol7,'0') as IDScale, coalesce(Com.CCol8,'0') as IDMark,\n"
         "  cast(dea.quantity*dea.salepricedoc as pd_amount) as SaleAmount,\n"
         "  cast(dea.quantity*dea.SalepriceExpect as pd_amount) as SaleAmount1,\n"
         "  DEA.NCol5 as QuickRemainder\n";
}

// The discount of a bill and its lines. A null discount (a card without its discount group, or
// a bill whose discount was never set) prices the lines at their list price: a null price
// would drop the line out of the bill's total. A row is written only where its values change:
// the block runs after every dish, and rewriting every line of a long bill each time left a back
// version of each behind, which no garbage collection could take while older transactions ran.
const char* const kApplyDiscount = R"SQL(execute block (
  idcard integer = ?idcard,
  IDInvoice integer = ?IDInvoice,
  ScriptDiscount integer = ?ScriptDiscount)
as
declare variable discountvalue pd_amount;
declare variable discountvalueEx pd_amount;
declare variable SalepriceEx pd_amount;
declare variable idgroup integer;
declare variable carddate date;
declare variable found smallint;
declare variable Discount pd_amount;
declare variable b_Discount pd_amount;
declare variable SaleAmount numeric(18,2);
declare variable SaleInvoice pd_amount;
declare variable amount1 pd_amount; declare variable amount2 pd_amount; declare variable amount3 pd_amount;
declare variable amount4 pd_amount; declare variable amount5 pd_amount;
declare variable discount1 pd_amount; declare variable discount2 pd_amount; declare variable discount3 pd_amount;
declare variable discount4 pd_amount; declare variable discount5 pd_amount;
declare variable c_amount1 pd_amount; declare variable c_amount2 pd_amount; declare variable c_amount3 pd_amount;
declare variable c_amount4 pd_amount; declare variable c_amount5 pd_amount;
declare variable c_discount1 pd_amount; declare variable c_discount2 pd_amount; declare variable c_discount3 pd_amount;
declare variable c_discount4 pd_amount; declare variable c_discount5 pd_amount;
declare variable tierBill pd_amount;
declare variable tierTurnover pd_amount;
declare variable lineid integer;
declare variable lockdiscount smallint;
declare variable ccol2 varchar(50);
declare variable idcommodity integer;
begin
  -- A bill closed at another terminal since the phone last looked keeps the prices it was paid at.
  if (not exists(select 1 from invoice03 i where i.idkey=:IDInvoice and i.idsave=0)) then
    exit;
  if (coalesce(idcard, 0) = 0) then
  begin
    select a.invoicediscount from invoice03 a where a.idkey=:IDInvoice into :discountvalue;
    discountvalue = coalesce(discountvalue, 0);
    update dealership03 dea set
      dea.salepricediscount=:discountvalue,
      dea.SALEPRICEDOC=Round(dea.SALEPRICEEXPECT-dea.SALEPRICEEXPECT*:discountvalue/100,2)
    where dea.idinvoice03=:IDInvoice
      and not (dea.isgo=0 and coalesce(dea.ccol2,'')<>'lock'
               and exists(select 1 from commodity com where com.idkey=dea.idcommodity and com.lockdiscount=-1))
      and (dea.salepricediscount is distinct from cast(:discountvalue as type of column dealership03.salepricediscount)
           or dea.SALEPRICEDOC is distinct from
              cast(Round(dea.SALEPRICEEXPECT-dea.SALEPRICEEXPECT*:discountvalue/100,2)
                   as type of column dealership03.SALEPRICEDOC));
  end
  else
  begin
    select dc.idparent, dc.iddate from discountcard dc where dc.idkey=:idcard into :idgroup, :carddate;
    found = 0;
    select 1, coalesce(b.Discount,0), b.b_discount,
        b.amount1, b.amount2, b.amount3, b.amount4, b.amount5,
        coalesce(b.discount1,0), coalesce(b.discount2,0), coalesce(b.discount3,0), coalesce(b.discount4,0),
        coalesce(b.discount5,0),
        b.c_amount1, b.c_amount2, b.c_amount3, b.c_amount4, b.c_amount5,
        coalesce(b.c_discount1,0), coalesce(b.c_discount2,0), coalesce(b.c_discount3,0), coalesce(b.c_discount4,0),
        coalesce(b.c_discount5,0)
      from discountcard b where b.idkey=:idgroup
      into :found, :Discount, :b_Discount,
        :amount1, :amount2, :amount3, :amount4, :amount5,
        :discount1, :discount2, :discount3, :discount4, :discount5,
        :c_amount1, :c_amount2, :c_amount3, :c_amount4, :c_amount5,
        :c_discount1, :c_discount2, :c_discount3, :c_discount4, :c_discount5;
    if (found = 1) then
    begin
      -- A card without turnover, or a bill without an amount, meets no tier of that kind.
      select sum(x.amount) from XF_BONUS x where x.iddiscountcard=:idcard into :SaleAmount;
      select a.saleamount from invoice03 a where a.idkey=:IDInvoice into :SaleInvoice;
      if (extract(day from current_date)=extract(day from carddate)
          and extract(month from current_date)=extract(month from carddate)) then
        b_Discount = coalesce(b_Discount, 0);
      else
        b_Discount = 0;
      tierBill = 0;
      if (SaleInvoice <= c_amount1) then tierBill = c_discount1;
      else if (SaleInvoice > c_amount1 and SaleInvoice <= c_amount2) then tierBill = c_discount2;
      else if (SaleInvoice > c_amount2 and SaleInvoice <= c_amount3) then tierBill = c_discount3;
      else if (SaleInvoice > c_amount3 and SaleInvoice <= c_amount4) then tierBill = c_discount4;
      else if (SaleInvoice > c_amount4 and SaleInvoice <= c_amount5) then tierBill = c_discount5;
      tierTurnover = 0;
      if (SaleAmount <= amount1) then tierTurnover = discount1;
      else if (SaleAmount > amount1 and SaleAmount <= amount2) then tierTurnover = discount2;
      else if (SaleAmount > amount2 and SaleAmount <= amount3) then tierTurnover = discount3;
      else if (SaleAmount > amount3 and SaleAmount <= amount4) then tierTurnover = discount4;
      else if (SaleAmount > amount4 and SaleAmount <= amount5) then tierTurnover = discount5;
      if (Discount < 0) then
        discountvalue = Discount;
      else
        discountvalue = maxvalue(coalesce(ScriptDiscount,0), b_Discount, Discount, tierBill, tierTurnover);
    end
    update invoice03 a set a.invoicediscount=:discountvalue
      where a.idkey=:IDInvoice
        and a.invoicediscount is distinct from cast(:discountvalue as type of column invoice03.invoicediscount);
    for select dea.idkey, com.lockdiscount, dea.ccol2, dea.idcommodity
      from dealership03 dea left join commodity com on com.idkey=dea.idcommodity
      where dea.idinvoice03=:IDInvoice and dea.isgo=0
      into :lineid, :lockdiscount, :ccol2, :idcommodity
    do
    begin
      if (lockdiscount = -1) then
      begin
        if (coalesce(ccol2,'')<>'lock') then
          update dealership03 a set a.SALEPRICEDISCOUNT=0,a.SalePriceDoc=a.SalepriceExpect
          where a.idkey=:lineid
            and (a.SALEPRICEDISCOUNT is distinct from 0 or a.SalePriceDoc is distinct from a.SalepriceExpect);
      end
      else
      begin
        found = 0;
        SalepriceEx = null;
        discountvalueEx = null;
        select first 1 1, e.saleprice, e.discount from discount_exception e
          where e.iddiscount=:idgroup and e.idcommodity=:idcommodity
          into :found, :SalepriceEx, :discountvalueEx;
        if (found = 1) then
        begin
          if (discountvalueEx is not null and SalepriceEx = 0) then
            update dealership03 a set a.SALEPRICEDISCOUNT=:discountvalueEx,
              a.SALEPRICEDOC=Round(a.SALEPRICEEXPECT-a.SALEPRICEEXPECT*:discountvalueex/100,2)
            where a.idkey=:lineid
              and (a.SALEPRICEDISCOUNT is distinct from
                     cast(:discountvalueEx as type of column dealership03.SALEPRICEDISCOUNT)
                   or a.SALEPRICEDOC is distinct from
                     cast(Round(a.SALEPRICEEXPECT-a.SALEPRICEEXPECT*:discountvalueex/100,2)
                          as type of column dealership03.SALEPRICEDOC));
          else if (discountvalueEx is not null and SalepriceEx > 0) then
            update dealership03 a set a.SALEPRICEDISCOUNT=0, a.SALEPRICEDOC=:SalepriceEx
            where a.idkey=:lineid
              and (a.SALEPRICEDISCOUNT is distinct from 0
                   or a.SALEPRICEDOC is distinct from cast(:SalepriceEx as type of column dealership03.SALEPRICEDOC));
        end
        else if (coalesce(ccol2,'')<>'lock') then
          update dealership03 a set a.SALEPRICEDISCOUNT=coalesce(:discountvalue,0),
            a.SALEPRICEDOC=Round(a.SALEPRICEEXPECT-a.SALEPRICEEXPECT*coalesce(:discountvalue,0)/100,2)
          where a.idkey=:lineid
            and (a.SALEPRICEDISCOUNT is distinct from
                   cast(coalesce(:discountvalue,0) as type of column dealership03.SALEPRICEDISCOUNT)
                 or a.SALEPRICEDOC is distinct from
                   cast(Round(a.SALEPRICEEXPECT-a.SALEPRICEEXPECT*coalesce(:discountvalue,0)/100,2)
                        as type of column dealership03.SALEPRICEDOC));
      end
    end
  end
end)SQL";

// Saving (idsavetype 0) or cancelling (1) a bill. Only an open bill is saved or cancelled: its
// row is taken first, on the condition that it is still open, and `changed` says whether it was
// (0: saved or cancelled elsewhere, or gone; nothing written).
const char* const kSaveInvoice = R"SQL(execute block (
  idkey integer = ?idkey,
  idsavetype integer = ?idsavetype,
  idminus integer = ?idminus)
returns (changed integer)
as
declare variable lineid integer;
declare variable ccol7 varchar(50);
declare variable iddate date;
declare variable saleamount pd_amount;
declare variable iddiscountcard integer;
declare variable amountavans2 pd_amount;
declare variable kamount pd_amount;
declare variable mybonus pd_amount;
begin
  changed = 0;
  if (idsavetype = 0) then
  begin
    update invoice03 set idsave=idsave where idkey=:idkey and idsave=0;
    if (row_count = 0) then
    begin
      suspend;
      exit;
    end
    for select dea.idkey, coalesce(com.ccol7,'0') from dealership03 dea
      left join commodity com on com.idkey=dea.idcommodity
      where dea.idinvoice03=:idkey and dea.isgo=0
      into :lineid, :ccol7
    do
    begin
      if (idminus = 2 or (idminus = 1 and ccol7<>'0')) then
      begin
        update dealership03 set isgo=-1 where idkey=:lineid;
        when exception ZVK_ERROR do
          update dealership03 set IsGo=(3) where idkey=:lineid;
      end
      else
        update dealership03 set isgo=-1 where idkey=:lineid;
    end
    select a.iddate, a.saleamount, a.iddiscountcard, a.AMOUNTAVANS2 from invoice03 a where a.idkey=:idkey
      into :iddate, :saleamount, :iddiscountcard, :amountavans2;
    if (iddiscountcard is not null
        and not exists(select 1 from invoice03_pay p where p.idinvoice03=:idkey)) then
    begin
      select coalesce(sum(dea.salepricedoc*dea.quantity),0) from dealership03 dea
        inner join commodity com on com.idkey=dea.idcommodity
        where dea.idinvoice03=:idkey and dea.isgo in (0,-1) and coalesce(com.LOCKDISCOUNT,0)<>(-1)
          and coalesce(dea.ccol2,'')<>'lock'
        into :kamount;
      mybonus = null;
      select round(:KAmount*b.B_BONUS/b.b_amount,2) from discountcard c
        inner join discountcard b on b.idkey=c.idparent
        where c.idkey=:iddiscountcard and b.b_amount>0
        into :mybonus;
      mybonus = coalesce(mybonus, 0);
      update or insert into XF_BONUS (IDKEY,IDMASTERKEY,IDDATE,AMOUNT,IDDISCOUNTCARD,BONUS,DESCRIPTION)
        values (gen_id(documentgen,1), :idkey, :iddate, :saleamount, :iddiscountcard, :mybonus, 'Бонуси  за продаж')
        matching (IDMASTERKEY);
    end
    if (iddiscountcard is not null and amountavans2 > 0) then
      update or insert into XF_BONUS (IDKEY,IDMASTERKEY,IDDATE,AMOUNT,IDDISCOUNTCARD,BONUS,DESCRIPTION)
        values (gen_id(documentgen,1), :idkey * -1, :iddate, :amountavans2, :iddiscountcard, :amountavans2,
                'Бонуси за решту')
        matching (IDMASTERKEY);
    update invoice03 set idsave=-1 where idkey=:idkey;
    changed = 1;
  end
  else if (idsavetype = 1) then
  begin
    update invoice03 set idsave=2 where idkey=:idkey and idsave=0;
    if (row_count = 0) then
    begin
      suspend;
      exit;
    end
    update dealership03 set isgo=2 where idinvoice03=:idkey;
    delete from invoice03_pay where idinvoice03=:idkey;
    delete from XF_BONUS where IDMASTERKEY=:idkey;
    changed = 1;
  end
  suspend;
end)SQL";

void SetDoctitleTexts(TpFIBDataSet& d, const WordFilter& word) {
  d.SelectSQL = DoctitleColumns(word) +
                       "from Invoice03 Inv\n"
                       "inner join Depot D on D.IDKey=Inv.IDDepot and inv.idcashjornal=?idcashjornal and inv.idsave=0 "
                       "@@HowOpen%and inv.xf_table=:xf_table and inv.XF_CHAIR=:XF_CHAIR@\n" +
                       kDoctitleJoins;
  d.RefreshSQL = DoctitleColumns(word) +
                        "from Invoice03 Inv\n"
                        "inner join Depot D on D.IDKey=Inv.IDDepot and inv.idsave=0 and inv.xf_table=:xf_table and "
                        "inv.XF_CHAIR=:XF_CHAIR\n" +
                        kDoctitleJoins + "where INV.IDKEY = :OLD_IDKEY";
}

// The letters of the header's Hungarian words without their accents.

TpFIBTransaction* UpdateTransactionOf(TpFIBDataSet& d) {
  if (d.UpdateTransaction) return d.UpdateTransaction;
  if (d.Database && d.Database->DefaultUpdateTransaction) return d.Database->DefaultUpdateTransaction;
  return d.Transaction;
}

bool IsZero(const Variant& v) { return v == Variant(0); }

}  // namespace

long double TUniMainModule::RoundTo(long double value, int digit) { return fbdata::RoundTo(value, digit); }

void TUniMainModule::InitBillData() {
  DocTr.Name = "DocTr";
  DocTr.DefaultDatabase = &webdatabase;
  DocTr.TRParams = fbdata::TpFIBTransaction::WriteParams();
  auto beforeStart = [this](TpFIBTransaction& t) { DocTrBeforeStart(t); };
  auto afterEnd = [this](TpFIBTransaction& t, fbdata::TTransactionAction a, bool force) {
    DocTrAfterEnd(t, a, force);
  };
  DocTr.BeforeStart = beforeStart;
  DocTr.AfterEnd = afterEnd;
  TrWrite.BeforeStart = beforeStart;
  TrWrite.AfterEnd = afterEnd;

  DataSetsContainer1.Name = "DataSetsContainer1";
  DataSetsContainer1.OnDataSetEvent = [this](TpFIBDataSet& d, TKindDataSetEvent e) {
    DataSetsContainer1DataSetEvent(d, e);
  };

  // ---- bill header ----
  Doctitle.Database = &webdatabase;
  Doctitle.Transaction = &TrRead;
  Doctitle.UpdateTransaction = &DocTr;
  Doctitle.AutoCommit = true;
  Doctitle.Container = &DataSetsContainer1;
  Doctitle.GeneratorName = "DOCUMENTGEN";
  Doctitle.KeyField = "IDKEY";
  Doctitle.UpdateTableName = "INVOICE03";
  Doctitle.UpdateOnlyModifiedFields = true;
  Doctitle.EmptyStrToNull = true;
  SetDoctitleTexts(Doctitle, [](const std::string& w) { return w; });
  Doctitle.InsertSQL = InsertStatement("INVOICE03", kInvoice03Insert);
  // A bill saved or cancelled elsewhere is changed no more: the post finds no row and says so.
  Doctitle.UpdateSQL = UpdateStatement("INVOICE03", Invoice03Update()) + " AND IDSAVE=0";
  Doctitle.DeleteSQL = "DELETE FROM INVOICE03 WHERE IDKEY = :OLD_IDKEY";
  dsDoctitle.SetDataSet(&Doctitle);

  // ---- bill lines ----
  DocInside.Database = &webdatabase;
  DocInside.Transaction = &TrRead;
  DocInside.UpdateTransaction = &DocTr;
  DocInside.AutoCommit = true;
  DocInside.Container = &DataSetsContainer1;
  DocInside.DataSource = &dsDoctitle;
  DocInside.GeneratorName = "DOCUMENTGEN";
  DocInside.KeyField = "IDKEY";
  DocInside.UpdateTableName = "DEALERSHIP03";
  DocInside.SelectSQL = DocInsideColumns() +
                        "from Dealership03 Dea\n"
                        "inner join Commodity Com on Dea.IDCommodity=Com.IDKey and Dea.IDInvoice03=?IDKey and "
                        "dea.isgo<>2\n"
                        "inner join CommodityTree CT on Com.IDCommodityTree=CT.IDKey\n"
                        "order by dea.idkey";
  DocInside.RefreshSQL = DocInsideColumns() +
                         "from Dealership03 Dea\n"
                         "inner join Commodity Com on Dea.IDCommodity=Com.IDKey\n"
                         "inner join CommodityTree CT on Com.IDCommodityTree=CT.IDKey\n"
                         "where DEA.IDKEY = :OLD_IDKEY";
  DocInside.InsertSQL = InsertStatement("DEALERSHIP03", kDealership03Insert);
  // A line cancelled on another device is gone for this one: writing it would bring it back.
  DocInside.UpdateSQL = UpdateStatement("DEALERSHIP03", Dealership03Update()) + " AND ISGO<>2";
  DocInside.DeleteSQL = "UPDATE DEALERSHIP03 SET ISGO = 2 WHERE IDKEY = :OLD_IDKEY";
  for (const char* f : {"SALEAMOUNT", "SALEAMOUNT1", "SALEPRICE"}) DocInside.DeclareField(f).DisplayFormat = "###.##";
  DocInside.DeclareField("QUANTITYFACTOR").DisplayFormat = "###.###";
  DocInside.DeclareField("QUANTITYFACTOR").EditFormat = "###.###";
  DocInside.AddCalcField("html_text", fbdata::TFieldType::ftString, 500);
  DocInside.AddCalcField("html_priceqt", fbdata::TFieldType::ftString, 200);
  DocInside.AddCalcField("Html_amount", fbdata::TFieldType::ftString, 200);
  DocInside.OnCalcFields = [this](TpFIBDataSet& d) { DocInsideCalcFields(d); };
  dsDocInside.SetDataSet(&DocInside);

  // ---- discount, save, card terminal amount ----
  ApplyDiscount.Database = &webdatabase;
  ApplyDiscount.Transaction = &DocTr;
  ApplyDiscount.SQL = kApplyDiscount;
  SaveInvoice.Database = &webdatabase;
  SaveInvoice.Transaction = &DocTr;
  SaveInvoice.SQL = kSaveInvoice;
  BankSQL.Database = &webdatabase;
  BankSQL.Transaction = &TrRead;
  BankSQL.SelectSQL =
      "select round(sum(dea.salepricedoc*dea.Quantity),2) as amount\n"
      "from dealership03 dea\n"
      "where dea.idinvoice03=?idkey and dea.isgo<>2 @@bankmacro%@";

  // ---- bill lock ----
  LockDatabase.Name = "LockDatabase";
  LockTransaction.Name = "LockTransaction";
  LockTransaction.DefaultDatabase = &LockDatabase;
  LockTransaction.TRParams = {"write", "read_committed", "rec_version", "nowait"};
  LockDocument.Database = &LockDatabase;
  LockDocument.Transaction = &LockTransaction;
  LockDocument.SQL =
      "Update Invoice03  set IDKey=IDKey\n"
      "where IDKey=?IDKey";
  LockState.Database = &LockDatabase;
  LockState.Transaction = &LockTransaction;
  LockState.SQL = "select IDSAVE, XF_TABLE, XF_CHAIR from INVOICE03 where IDKEY=?IDKey";
  FindLockBill.Database = &webdatabase;
  FindLockBill.Transaction = &TrRead;
  FindLockBill.SelectSQL =
      "Select Inv.IDKey\n"
      "from Invoice03 Inv\n"
      "inner join Depot D on D.IDKey=Inv.IDDepot and\n"
      "inv.idcashjornal=?idcashjornal and\n"
      "inv.idsave=0 @@HowOpen%and inv.xf_table=:xf_table and inv.XF_CHAIR=:XF_CHAIR@";
  Company.Database = &webdatabase;
  Company.Transaction = &TrRead;
  Company.SelectSQL = "Select * from Company";

  // The total update: a short transaction of its own, committed at once.
  TotalTr.Name = "TotalTr";
  TotalTr.DefaultDatabase = &webdatabase;
  TotalTr.TRParams = fbdata::TpFIBTransaction::WriteParams();
  TotalSQL.Database = &webdatabase;
  TotalSQL.Transaction = &TotalTr;
  // A total that is already right is not written again: a save whose lines kept their prices
  // leaves no back version of the header behind. The sum is taken once.
  TotalSQL.SQL = R"SQL(execute block (IDKey integer = ?IDKey)
as
declare variable total type of column invoice03.saleamount;
begin
  select Sum(dea.SalePriceDoc*Dea.Quantity) from Dealership03 Dea
    where Dea.idinvoice03=:IDKey and dea.isgo<>2 into :total;
  Update Invoice03 Inv Set Inv.saleamount=:total
    where Inv.IDKey=:IDKey and Inv.idsave=0 and Inv.saleamount is distinct from :total;
end)SQL";
}

// ---- the handler ---------------------------------------------------------------------------

void TUniMainModule::DataSetsContainer1DataSetEvent(TpFIBDataSet& DataSet, TKindDataSetEvent Event) {
  using namespace fbdata;
  TpFIBDataSet& D = DataSet;
  const int lang = POSSetting ? POSSetting->CurrentLang : 0;

  // 1. The language of every query that has one (Russian has no captions: Ukrainian stands in).
  if (Event == deBeforeOpen)
    if (TParam* p = D.FindParam("idlang")) p->AsInteger = lang == 0 ? 1 : lang;
  // 2, 3. Every change is committed at once; a cancelled one is rolled back.
  if (Event == deAfterCancel) {
    TpFIBTransaction* tr = UpdateTransactionOf(D);
    if (tr && tr->Active()) tr->Rollback();
  }
  if (Event == deAfterPost || Event == deAfterDelete) {
    TpFIBTransaction* tr = UpdateTransactionOf(D);
    if (tr && tr->Active()) tr->Commit();
  }
  // 4. The menu items show how much of each is on the current bill.
  if (ContainerMenu && &D == ContainerMenu && (Event == deBeforeOpen || Event == deBeforeRefresh)) {
    SetDefaultFormats({&D});
    D.ParamByName("idinvoice").AsInteger = Doctitle.FieldByName("idkey").AsInteger;
  }
  // 5. Bill lines.
  if (&D == &DocInside) {
    if (Event == deBeforeOpen || Event == deBeforeRefresh) SetDefaultFormats({&D});
    if (Event == deAfterPost || Event == deAfterDelete) {
      TWriteRun run(*this);
      UpdateDiscount();
      if (!discountTotalled_)
        TotalAfterChange(Event == deAfterPost ? kLineStoredTotalLater : kLineCancelledTotalLater);
      if (ContainerMenu && ContainerMenu->Active() && !ContainerMenu->FieldByName("idkey").IsNull)
        ContainerMenu->Refresh();
      if (Doctitle.Active() && !Doctitle.FieldByName("idkey").IsNull) Doctitle.Refresh();
    }
    if (Event == deBeforePost) {
      DocInsideBeforePost();
      retakeAtPost_ = true;
    }
    if (Event == deBeforeDelete) retakeAtPost_ = true;
  }
  // 6. Stock documents.
  if (ContainerStockRules) ContainerStockRules(D, Event);
  // 7. Bill header.
  if (&D != &Doctitle) return;
  if (Event == deBeforeOpen || Event == deBeforeRefresh) SetDefaultFormats({&D});
  if (Event == deBeforeOpen) FitDoctitleTexts();
  if (Event == deBeforePost) {
    DoctitleBeforePost();
    retakeAtPost_ = true;
  }
  if (Event == deAfterOpen) {
    DoctitleAfterOpen();
    // A total the opening could not write is the next opening's to repair, not news to the waiter.
    totalNotice_.clear();
  }
  if (Event == deBeforeOpen) Doctitle.ParamByName("idlang").AsInteger = lang;
  if (Event == deOnNewRecord) DoctitleNewRecord();
  // Held already (taken before the opening's own writes, or at their end): taking it again would
  // only run the same update in the same transaction.
  if (Event == deAfterOpen && !Doctitle.FieldByName("IDKEY").IsNull && !BillLockHeld()) LockRecord(-1, false);
  if (Event == deBeforeClose) {
    // Whatever bill the header showed is no longer held by this session.
    billHeld_ = false;
    if (!Doctitle.FieldByName("IDKEY").IsNull) LockRecord(-1, true);
  }
  if (Event == deAfterPost || Event == deAfterDelete || Event == deAfterCancel) {
    TWriteRun run(*this);
    UpdateDiscount();
    if (!discountTotalled_) TotalAfterChange(Event == deAfterCancel ? nullptr : kChangeStoredTotalLater);
  }
}

void TUniMainModule::FitDoctitleTexts() {
  if (!webdatabase.Connected()) return;
  // A word must pass the connection and, as the computed columns are of the database's default
  // character set, the database too.
  const fbdata::Charset& connection = webdatabase.ConnectionCharset();
  const std::string key = connection.Name() + "/" + webdatabase.DBName;
  if (key == doctitleTextsCharset_) return;
  std::string stored = rtl::Trim(webdatabase.QueryValue("select rdb$character_set_name from rdb$database").AsString());
  std::shared_ptr<const fbdata::Charset> database;
  try {
    database = fbdata::Charset::ForName(stored);
  } catch (const std::exception&) {
    // A set this program cannot convert: only the connection's answer counts.
  }
  SetDoctitleTexts(Doctitle, [&](const std::string& w) {
    try {
      connection.FromUtf8(w);
      if (database) database->FromUtf8(w);
      return w;
    } catch (const std::exception&) {
      return DropHungarianAccents(w);
    }
  });
  doctitleTextsCharset_ = key;
}

void TUniMainModule::SetDefaultFormats(const std::vector<TpFIBDataSet*>& list) {
  for (TpFIBDataSet* d : list) {
    if (!d || d->Active()) continue;
    d->DefaultFormats.NumericDisplayFormat = "##0.00";
    d->DefaultFormats.TimeDisplayFormat = "HH:mm";
    d->DefaultFormats.DateTimeDisplayFormat = "dd.mm.yyyy HH:mm";
  }
}

// ---- bill rules ----------------------------------------------------------------------------

void TUniMainModule::DocInsideBeforePost() {
  TpFIBDataSet& L = DocInside;
  const Variant billDiscount = Doctitle.FieldByName("INVOICEDISCOUNT").Value;
  const Variant lock = L.FieldByName("LOCKDISCOUNT").Value;
  L.FieldByName("IDInvoice03").Value = Doctitle.FieldByName("IDKey").Value;
  if (Variant::Compare(billDiscount, Variant(0)) > 0 && lock != Variant(-1))
    L.FieldByName("SALEPRICEDISCOUNT").Value = billDiscount;
  if (lock == Variant(0)) L.FieldByName("SALEPRICEDISCOUNT").AsInteger = 0;

  const Variant factor = L.FieldByName("QUANTITYFACTOR").Value;
  const Variant box = L.FieldByName("QUANTITYBOX").Value;
  if (!factor.IsNull() && !box.IsNull() && Variant::Compare(factor, Variant(0)) > 0 &&
      Variant::Compare(box, Variant(0)) > 0)
    L.FieldByName("Quantity").SetExact(BillLineQuantity(ExactDecimal::From(factor), ExactDecimal::From(box)));
  else
    L.FieldByName("Quantity").AsInteger = 1;
  if (IsZero(L.FieldByName("SALEPRICEEXPECT").Value))
    L.FieldByName("SALEPRICEEXPECT").Value = L.FieldByName("SALEPRICE").Value;
  if (Variant::Compare(L.FieldByName("Quantity").Value, Variant(0)) <= 0) L.FieldByName("Quantity").AsInteger = 1;

  const ExactDecimal expect = L.FieldByName("SALEPRICEEXPECT").AsExact();
  const ExactDecimal price = BillLinePrice(expect, L.FieldByName("SALEPRICEDISCOUNT").AsExact());
  L.FieldByName("SALEPRICEDOC").SetExact(price);
  const ExactDecimal quantity = L.FieldByName("QUANTITY").AsExact();
  L.FieldByName("SALEAMOUNT").SetExact(price * quantity);
  L.FieldByName("SALEAMOUNT1").SetExact(expect * quantity);
}

// The line rule's rounding is RoundTo's, ties to the even neighbour, but on the exact decimal
// values: a discount of exactly 0.015 is a tie (0.02), not the 0.01499999... of a binary number.
ExactDecimal TUniMainModule::BillLineQuantity(const ExactDecimal& Factor, const ExactDecimal& Box) {
  return ExactDecimal::Divide(Factor, Box, 3, fbdata::TRoundMode::HalfEven);
}

ExactDecimal TUniMainModule::BillLinePrice(const ExactDecimal& Expect, const ExactDecimal& Discount) {
  const ExactDecimal off = (Expect * Discount).ScaledDown(2).Rounded(2, fbdata::TRoundMode::HalfEven);
  return (Expect - off).Rounded(2, fbdata::TRoundMode::HalfEven);
}

void TUniMainModule::DoctitleBeforePost() {
  Doctitle.FieldByName("IDClass").AsInteger = 1;
  for (const char* f : {"SaleAmount", "AMOUNTSALE1", "BANKAMOUNT1", "BANKAMOUNT2"})
    if (Doctitle.FieldByName(f).IsNull) Doctitle.FieldByName(f).AsInteger = 0;
  // The amount still to pay is the database's; a bill with nothing paid shows 0 until then.
  if (Doctitle.FieldByName("AMOUNTPAY").IsNull) Doctitle.FieldByName("AMOUNTTOPAY").AsInteger = 0;
}

void TUniMainModule::DoctitleAfterOpen() {
  const bool byTable = rtl::SameText(Doctitle.ParamByName("HowOpen").AsString(), kHowOpenByTable);
  if (Doctitle.FieldByName("IDKey").IsNull) {
    // No open bill there: whatever bill the session showed before, it shows none now.
    HoldBill();
    if (!byTable) return;
    Doctitle.Append();
    Doctitle.FieldByName("idcurrency").AsString = "UAH";
    Doctitle.Post();
    // Nobody else knows the new bill yet: openings of one table and chair go one at a time.
    HoldBill();
    return;
  }
  // Another session of this server shows the bill: this one neither writes nor locks it.
  if (!HoldBill()) return;
  // The lock comes before any write: a bill another server or the back office holds is left as
  // it is, and the caller finds the lock not held.
  LockRecord(-1, false);
  if (Company.Active() && !BillLockHeld()) return;
  HealTotal();
  if (!byTable) return;
  const double today = rtl::Date();
  Doctitle.Edit();
  if (Doctitle.FieldByName("iddate").Value != Variant::Date(today)) Doctitle.FieldByName("iddate").Value = Variant::Date(today);
  const Variant amount = Doctitle.FieldByName("SaleAmount").Value;
  if (amount.IsNull() || IsZero(amount)) {
    Doctitle.FieldByName("SaleAmount").AsInteger = 0;
    Doctitle.FieldByName("IDPARAM").AsInteger = 0;
    Doctitle.FieldByName("INVOICEDISCOUNT").AsInteger = 0;
    Doctitle.FieldByName("IDDISCOUNTCARD").Clear();
    Doctitle.FieldByName("Username").AsString = xf_UserName.FieldByName("text").AsString;
  }
  Doctitle.Post();
}

void TUniMainModule::DoctitleNewRecord() {
  TpFIBDataSet& H = Doctitle;
  H.FieldByName("USERNAME").AsString = xf_UserName.FieldByName("text").AsString;
  H.FieldByName("idrepl").AsString = "";
  H.FieldByName("xf_table").Value = H.ParamByName("xf_table").Value;
  H.FieldByName("xf_chair").Value = H.ParamByName("xf_chair").Value;
  H.FieldByName("IDSAVE").AsInteger = 0;
  H.FieldByName("IDDate").Value = Variant::Date(rtl::Date());
  H.FieldByName("IDParent").Value = H.FieldByName("IDKey").Value;
  H.FieldByName("IDCompany").AsInteger = 1;
  H.FieldByName("IDCurrency").AsString = "UAH";
  H.FieldByName("IDDepot").Value = xc_cashjornal.FieldByName("IDDepot").Value;
  H.FieldByName("IDCashJornal").Value = H.ParamByName("IDCashJornal").Value;
  for (const char* f : {"TAXNDSTYPE", "INVOICEDISCOUNT", "TAXNDS", "SaleAmount", "AMOUNTSALE1", "AMOUNTTOPAY",
                        "RATEAMOUNTAVANS1", "RATEAMOUNTAVANS2"})
    H.FieldByName(f).AsInteger = 0;
  H.FieldByName("RateAmount").AsInteger = 1;
}

void TUniMainModule::UpdateDiscount() {
  discountTotalled_ = false;
  if (!Doctitle.Active() || Doctitle.FieldByName("IDKey").IsNull || ShownBillKnownClosed()) return;
  ApplyDiscount.ParamByName("IDCard").AsInteger = Doctitle.FieldByName("IDDISCOUNTCARD").AsInteger;
  ApplyDiscount.ParamByName("IDInvoice").Value = Doctitle.FieldByName("IDkey").Value;
  ApplyDiscount.ParamByName("ScriptDiscount").AsInteger = 0;
  try {
    ApplyDiscount.ExecQuery();
    if (DocTr.Active()) DocTr.Commit();
    // The first bill of a session is made inside the header's open, before its lines are open.
    if (DocInside.Active()) DocInside.FullRefresh();
    UpdateTotal();
    discountTotalled_ = true;
  } catch (const std::exception& e) {
    WriteLogLine(e.what());
    try {
      if (DocTr.Active()) DocTr.Rollback();
    } catch (const std::exception& e2) {
      WriteLogLine(e2.what());
    }
  }
}

void TUniMainModule::TotalAfterChange(const char* notice) {
  try {
    UpdateTotal();
  } catch (const std::exception& e) {
    // The change itself is stored: it stands, and the total follows at the next change or the
    // next opening of the bill.
    WriteLogLine("Total of bill " + Doctitle.FieldByName("IDKEY").AsString() + " not updated: " + e.what());
    if (notice) totalNotice_ = notice;
  }
}

std::string TUniMainModule::TakeTotalNotice() {
  std::string notice;
  notice.swap(totalNotice_);
  return notice;
}

void TUniMainModule::HealTotal() {
  const Variant key = Doctitle.FieldByName("IDKEY").Value;
  try {
    fbdata::TpFIBQuery q("TotalCheck");
    q.Database = &webdatabase;
    q.Transaction = &TrRead;
    q.SQL =
        "select inv.SALEAMOUNT, cast((select sum(dea.SalePriceDoc*Dea.Quantity) from Dealership03 Dea "
        "where Dea.idinvoice03=inv.idkey and dea.isgo<>2) as pd_amount) from Invoice03 inv where inv.IDKey=:IDKey";
    q.ParamByName("IDKey").Value = key;
    q.ExecQuery();
    if (q.Eof()) return;
    const Variant stored = q.Fields(0).Value(), lines = q.Fields(1).Value();
    q.Close();
    // A bill without live lines and a total of 0 agree.
    auto orZero = [](const Variant& v) { return v.IsNull() ? Variant(0) : v; };
    if (Variant::Compare(orZero(stored), orZero(lines)) == 0) return;
    WriteLogLine("Bill " + key.AsString() + " total " + fbdata::FormatValue(orZero(stored), "0.00") +
                 " differs from its lines " + fbdata::FormatValue(orZero(lines), "0.00") + ": recalculated");
    UpdateTotal();
  } catch (const std::exception& e) {
    // Left for the next opening; the bill opens as it is.
    WriteLogLine("Total of bill " + key.AsString() + " not checked: " + e.what());
  }
}

void TUniMainModule::UpdateTotal() {
  if (!Doctitle.Active() || Doctitle.FieldByName("IDKey").IsNull || ShownBillKnownClosed()) return;
  // The session's own lock is a pending update of this row in another transaction.
  LockRecord(-1, true);
  try {
    TotalSQL.ParamByName("IDKey").Value = Doctitle.FieldByName("idkey").Value;
    // A lock probe from another server holds the row for a moment now and then: the update is
    // tried again for a while before such a conflict counts (the line is stored by then, and a
    // total that fails leaves the bill's sum behind its lines until it is recalculated).
    const auto until = std::chrono::steady_clock::now() + kProbeWaitBound;
    for (int attempt = 1;; ++attempt) {
      try {
        TotalSQL.ExecQuery();
        TotalTr.Commit();
        break;
      } catch (const std::exception& e) {
        try {
          if (TotalTr.Active()) TotalTr.Rollback();
        } catch (const std::exception&) {
        }
        if (!fbdata::IsLockConflict(e) || std::chrono::steady_clock::now() >= until) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt, 20)));
      }
    }
  } catch (...) {
    RetakeAfterWrite();
    throw;
  }
  // The lock is taken back before anything else: while it is let go, a probe from another server
  // passes and its opening could take the bill. Within a run of writes the run's end takes it.
  RetakeAfterWrite();
  totalNotice_.clear();
  Doctitle.Refresh();
}

void TUniMainModule::DocInsideCalcFields(TpFIBDataSet& DataSet) {
  try {
    const Variant print = DataSet.FieldByName("XF_PRINT").Value;
    const bool sent = !print.IsNull() && !IsZero(print);
    const std::string open = sent ? kRed : "";
    const std::string close = sent ? kRedEnd : "";
    DataSet.FieldByName("html_text").AsString = open + HtmlText(DataSet.FieldByName("TEXT").AsString()) + close;
    const Variant price = DataSet.FieldByName("SALEPRICEDOC").Value;
    DataSet.FieldByName("html_priceqt").AsString =
        price.IsNull() ? std::string()
                       : open + fbdata::FormatValue(price, "##0.##") + " X " +
                             fbdata::FormatValue(DataSet.FieldByName("QUANTITYFACTOR").Value, "##0.#####") + close;
    const Variant amount = DataSet.FieldByName("SALEAMOUNT").Value;
    DataSet.FieldByName("Html_amount").AsString =
        amount.IsNull() ? std::string() : open + fbdata::FormatValue(amount, "##0.##") + close;
  } catch (const std::exception&) {
    // A row that cannot be shown keeps what it got so far.
  }
}
