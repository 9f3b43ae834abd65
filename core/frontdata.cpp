// The restaurant front of the session module: halls and tables, the chairs of a table, menu
// groups and items, the open bills of the shift and the discount cards, with their display texts.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/common.h"
#include "core/dbtext.h"
#include "core/mainmodule.h"
#include "platform/data/charset.h"
#include "platform/rtl/sysutils.h"

using fbdata::TpFIBDataSet;
using fbdata::Variant;

namespace {

// Red markup is how the front marks what is already in use: a chair that has an open bill, or a
// menu item that is already on the current bill. The calc-field handlers at the end of this file
// apply it through Red.
const char* const kRed = "<font color=\"#FF0000\">";
const char* const kRedEnd = "</font>";

std::string Red(const std::string& text) { return kRed + text + kRedEnd; }

// Numbers of the display texts: significant digits only, two fraction digits at most, with the
// process-wide separators. A value that shows no digit at all (0, or one that rounds to it)
// reads 0, so a free item still shows a price.
std::string NumberText(const Variant& v) {
  // With "###.##" there are at most two fraction digits and no padding zeros, so 7.25 reads 7.25
  // with the process's decimal separator. A value of 0 or 0.001 can leave a text with no digit in
  // it.
  std::string s = rtl::FormatFloat("###.##", v.AsFloat(), rtl::ProcessFormats());
  // The test looks for any digit rather than for an empty text. A result that holds only a
  // separator or a sign therefore also reads 0.
  if (s.find_first_of("0123456789") == std::string::npos) return "0";
  return s;
}

// For the open-check flag and the quantity on the bill, NULL and 0 both mean none, so the handlers
// need only this one test.
bool IsNullOrZero(const Variant& v) { return v.IsNull() || v == Variant(0); }

// How a word reaches the database: as it is, or without its accents where the connection's
// character set lacks a letter (Hungarian over WIN1251).
using WordFilter = std::function<std::string(const std::string&)>;


// ---- halls and tables ----

const char* const kHallsSQL =
    "Select a.*, 0 as imgfld\n"
    "from XF_TABLES a\n"
    "where a.idkey=a.idparent and a.idactive=0 and\n"
    "  not exists(select gr2.idkey from xf_menu_pos gr2\n"
    "             where gr2.IDMASTERKEY=a.idkey and gr2.cashplace=upper(?cashplace))";

// The tables with their open bills of the shift. The sum, flag and owner are read from one and
// the same bill (any one of the table's open bills), so they always belong together.
std::string TablesSQL(bool oneTable) {
  // This shared tail is pasted into both the count and the join below. It selects bills of the
  // row's table in shift ?idcashjornal that are unsaved (idsave 0) with a sum above 0. Because the
  // text is the same in both places, the count and the joined bill always agree on which bills are
  // open.
  const std::string openBills =
      "from invoice03 inv\n"
      "   where Inv.XF_TABLE=xft.idkey and inv.idcashjornal=?idcashjornal and inv.idsave=0 and inv.saleamount>0";
  // With oneTable set, the query reads one table by its key, and a table with no open bill gets
  // SaleAmount 0. The list form keeps NULL there instead. It lists the active tables whose parent
  // is the hall ?idkey and leaves out the hall's own row, because a hall is its own parent.
  return std::string("Select xft.*,\n") +
         (oneTable ? "  cast(coalesce(fb.saleamount,0) as numeric(15,2)) as SaleAmount,\n"
                   : "  cast(fb.saleamount as numeric(15,2)) as SaleAmount,\n") +
         "  cast(coalesce(fb.XF_PRINT1,0) as integer) as XF_PRINT1,\n"
         "  cast(coalesce(fb.username,'') as varchar(100)) as Username,\n"
         "  cast((select count(*) " + openBills + ") as integer) as CountBiils,\n"
         "  (select first 1 s.idtime from xf_reservation s\n"
         "   where s.idtable=xft.idkey and s.idcancel=0 and\n"
         // Counted on the timestamp: on the time of day alone the hold wraps at midnight, and a
         // reservation made for just after midnight would vanish from the map until two o'clock.
         "   s.iddate=current_date and dateadd (s.idlock minute to s.iddate + s.idtime)>=current_timestamp\n"
         "   order by s.idtime) as idtime\n"
         "from XF_TABLES xft\n"
         "left join invoice03 fb on fb.idkey=(select first 1 inv.idkey " + openBills + ")\n" +
         (oneTable ? "where xft.idkey=?idkey"
                   : "where xft.idparent=?idkey and xft.idparent<>xft.idkey and xft.IDACTIVE=0");
}

// ---- chairs ----

std::string ChairsSQL(const WordFilter& word) {
  // The block yields one row per chair: first -1, then 1 up to the table's places, skipping 0. For
  // places 4 the rows are -1, 1, 2, 3, 4; for places 0 or NULL only -1 is returned. Each row
  // carries the common picture with key 2 and the chair word of :idlang followed by the number. An
  // idlang outside 0 to 3 makes the text NULL. IDOpenCheck is 1 when the shift has an unsaved bill
  // on that chair with a line whose isgo is not 2. An unknown table gives no rows.
  return "execute block (idtable integer = ?idtable, IDCASHJORNAL integer = ?IDCASHJORNAL, idlang integer = ?idlang)\n"
         "returns (idchair smallint, text varchar(200) character set UTF8, img blob sub_type 0, IDOpenCheck smallint)\n"
         "as\n"
         "declare variable i integer;\n"
         "declare variable places integer;\n"
         "declare variable found integer;\n"
         "begin\n"
         "  img = null;\n"
         "  select a.picture from xf_common_pic a where a.idkey=2 into :img;\n"
         "  found = 0;\n"
         "  select 1, a.places from xf_tables a where a.idkey=:idtable into :found, :places;\n"
         "  if (found = 0) then exit;\n"
         "  i = -1;\n"
         "  while (i <= coalesce(places, 0) or i = -1) do\n"
         "  begin\n"
         "    if (exists(select s.idkey from invoice03 s\n"
         "               inner join Dealership03 w on w.idinvoice03=s.idkey\n"
         "               where s.IDCASHJORNAL=:IDCASHJORNAL and s.XF_TABLE=:idtable and s.XF_CHAIR=:i and\n"
         "                     s.idsave=0 and w.isgo<>2)) then\n"
         "      IDOpenCheck = 1;\n"
         "    else\n"
         "      IDOpenCheck = 0;\n"
         "    text = (case :idlang when 0 then 'Место ' when 1 then 'Місце ' when 2 then '" + word("Szék ") +
         "' when 3 then 'Place ' end) || cast(:i as varchar(2));\n"
         "    idchair = i;\n"
         "    suspend;\n"
         "    if (i = -1) then i = 1; else i = i + 1;\n"
         "  end\n"
         "end";
}

// ---- menu ----

// A group is left out when it, or a group above it, is hidden from the cash place.
const char* const kHiddenGroup =
    "not exists(select gr1.idcommoditytree\n"
    "from sp_getallchild(com.idkey,3) gr1\n"
    "inner join xf_menu_pos gr2 on gr2.idmasterkey=gr1.idcommoditytree and gr2.cashplace=?cashplace)";

// The two branches exclude each other. When ?lastidkey is NULL, the child branch demands idparent
// = idkey, which its own first test forbids, so only the roots come back. When a key is given, the
// root branch fails its NULL test, so only that group's children come back. IDPreviews, IDLevel
// and IDinvoice are passed back as columns, with '' or 0 in place of NULL.
std::string GroupsBranch(bool roots) {
  return std::string(
             "Select COM.IDKEY, COM.IDPARENT, COM.TEXT, coalesce(COM.idsort,'9999') as IDNo, COM.Picture,\n"
             "  coalesce(cast(?IDPreviews as varchar(1000)),'') as IDPreviews,\n"
             "  coalesce(cast(?IDLevel as integer),0) as idlevel,\n"
             "  coalesce(cast(?IDinvoice as integer),0) as idinvoice\n"
             "from Commoditytree COM\n"
             "where com.idactive=0 and com.idclass=1 and\n") +
         (roots ? "  cast(?lastidkey as integer) is null and com.idkey=coalesce(com.idparent,com.idkey) and\n"
                : "  com.idkey<>coalesce(com.idparent,com.idkey) and "
                  "com.idparent=coalesce(cast(?lastidkey as integer),com.idkey) and\n") +
         "  " + kHiddenGroup + "\n";
}

// The menu select and its refresh share these columns, so a refreshed row has the same shape as a
// selected one. Today's schedule exception, when there is one, overrides the price, the active
// flag and the discount lock. An item whose ccol7 is '0' counts with factor 1. QuantityBill sums
// this item's quantity on bill :idinvoice, skipping lines whose isgo is 2. It is NULL when the
// item is not on the bill.
const char* const kMenuColumns =
    "Select CT.TEXT as GroupText, a.idkey, a.idkey as IdCommodity, a.code1, a.text, a.propertytext, a.barcode,\n"
    "  a.ccol4, a.ccol7 as IDSCALE, coalesce(a.picture,CT.picture) as picture,\n"
    "  coalesce(ME.SALEPRICE,a.SALEPRICEs) as saleprice,\n"
    "  coalesce(ME.IDActive,a.IDActive) as IDActive,\n"
    "  a.zed, coalesce(mmq.IDLOCKDISCOUNT,a.LOCKDISCOUNT) as LOCKDISCOUNT, a.idsort,\n"
    "  cast(iif(a.ccol7='0',1,a.quantityfactor) as numeric(15,3)) as quantityfactor,\n"
    "  cast(iif(a.ccol7='0',1,a.quantityfactor) as numeric(15,3)) as QUANTITYBOX,\n"
    "  a.idcolor, a.xf_stop, a.ccol8 as IDMark,\n"
    "  coalesce((Select Sum(dea.QUANTITYFACTOR) from Dealership03 Dea where dea.idcommodity=a.idkey and "
    "Dea.idinvoice03=:idinvoice and dea.isgo<>2),null) as QuantityBill\n";

// Today's schedule exception: the first active schedule flagged for today's weekday whose time
// window holds now (a missing bound is open).
const char* const kMenuExceptJoin =
    "left join xf_menu_except ME on ME.id_xf_menu_list=a.idkey and ME.id_xf_menu_schedule=(\n"
    "  select first 1 QW.idkey from xf_menu_schedule QW\n"
    "  where QW.IDActive=0 and\n"
    "  (case EXTRACT(WEEKDAY from current_date) when 0 then QW.day7 when 1 then QW.day1 when 2 then QW.day2\n"
    "    when 3 then QW.day3 when 4 then QW.day4 when 5 then QW.day5 when 6 then QW.day6 end)=-1 and\n"
    "  coalesce(QW.idtimestart1,current_time)<=current_time and\n"
    "  coalesce(QW.idtimeend1,current_time)>=current_time)\n"
    "left join xf_menu_schedule mmq on mmq.idkey=me.id_xf_menu_schedule\n";

// The query returns the active, unstopped items of the groups that sp_getallchild lists for ?IDKey
// and ?IDViewType. An item is dropped when any group that sp_getallchild lists for its own group
// with mode 3 is inactive (-1) or hidden at the cash place. @@WhereSearch%@ is a macro slot for a
// search condition.
std::string MenuSQL() {
  return std::string(kMenuColumns) +
         "from Commodity a\n"
         "inner join sp_getallchild(?IDKey,?IDViewType) G on a.idcommoditytree=G.idcommoditytree and\n"
         "  a.idclass=1 and coalesce(a.XF_STOP,0)=0 and\n"
         "  a.idactive=0\n"
         "inner join CommodityTree CT on CT.IDKey=a.IDCommodityTree and ct.idactive=0\n" +
         kMenuExceptJoin +
         "where not exists(select gr1.idcommoditytree from sp_getallchild(a.idcommoditytree,3) gr1\n"
         "  inner join commoditytree gr2 on gr2.idkey=gr1.idcommoditytree and gr2.idactive=(-1) and gr2.idclass=1)\n"
         "and not exists(select gr1.idcommoditytree from sp_getallchild(a.idcommoditytree,3) gr1\n"
         "  inner join xf_menu_pos gr2 on gr2.idmasterkey=gr1.idcommoditytree and gr2.cashplace=?cashplace)\n"
         "@@WhereSearch%@\n"
         "Order by a.idsort,a.text";
}

// One item again. The group join of the select is left out: its parameter IDKey would take the
// item's own IDKEY here (statement parameters prefer the row's fields), and the row would vanish.
std::string MenuRefreshSQL() {
  // The filters on class, stop and active repeat those of the select. An item that has been
  // stopped or deactivated since the list was read therefore yields no row on refresh.
  return std::string(kMenuColumns) +
         "from Commodity a\n"
         "inner join CommodityTree CT on CT.IDKey=a.IDCommodityTree and ct.idactive=0\n" +
         kMenuExceptJoin +
         "where a.idclass=1 and coalesce(a.XF_STOP,0)=0 and a.idactive=0 and\n"
         "  A.IDKEY = :OLD_IDKEY";
}

// ---- open bills ----

std::string ActiveBillsSQL(const WordFilter& word) {
  // This builds the "when" arms for languages 0 to 3. Only the words for 2 and 3 pass through the
  // filter.
  auto byLang = [&word](const char* w0, const char* w1, const char* w2, const char* w3) {
    return std::string("when 0 then '") + w0 + "' when 1 then '" + w1 + "' when 2 then '" + word(w2) +
           "' when 3 then '" + word(w3) + "'";
  };
  // This builds a whole case over a column from pairs of value and word, with each word filtered.
  // For inv.idsave it gives case inv.idsave when 0 then '…' when -1 then '…' when 2 then '…' end.
  // A value that is not listed yields NULL.
  auto byValue = [&word](const char* column, const std::pair<int, const char*>* words, int n) {
    std::string s = std::string("case ") + column;
    for (int i = 0; i < n; ++i) s += " when " + std::to_string(words[i].first) + " then '" + word(words[i].second) + "'";
    return s + " end";
  };
  // Each row is one language, in the order of :idlang. Each column is one idsave value: 0, -1 and
  // 2 for open, saved and canceled. The pay table below maps idparam 0 to 3 the same way.
  const std::pair<int, const char*> open[4][3] = {
      {{0, "Открытый"}, {-1, "Сохраненный"}, {2, "Отмененный"}},
      {{0, "Відкритий"}, {-1, "Збережений"}, {2, "Скасований"}},
      {{0, "Nyitott rendelések"}, {-1, "Mentett"}, {2, "Törölve"}},
      {{0, "Open"}, {-1, "Saved"}, {2, "Canceled"}}};
  const std::pair<int, const char*> pay[4][4] = {
      {{0, "Наличные"}, {1, "Кредитная карта"}, {2, "Без оплаты"}, {3, "Частичная оплата наличные"}},
      {{0, "Готівка"}, {1, "Кредитна картка"}, {2, "Без оплати"}, {3, "Часткова оплата готівкою"}},
      {{0, "Készpénz"}, {1, "Bankkártya"}, {2, "Fizetés nélkül"}, {3, "Részletfizetés"}},
      {{0, "Cash"}, {1, "Credit Card"}, {2, "No payment"}, {3, "Partial cash"}}};
  // The outer case picks the language by :idlang, and the byValue case inside it picks the word by
  // value. The result is one nested case per language.
  std::string openText = "case :idlang";
  std::string payText = "case :idlang";
  for (int lang = 0; lang < 4; ++lang) {
    openText += " when " + std::to_string(lang) + " then " + byValue("inv.idsave", open[lang], 3);
    payText += " when " + std::to_string(lang) + " then " + byValue("inv.idparam", pay[lang], 4);
  }
  openText += " end";
  payText += " end";
  // The query lists the open bills of shift ?IDKey: unsaved, with a sum above 0. Every text column
  // is cast to UTF8 at a fixed length. AmountSer and AmountBon are the bill's payments of master
  // types 1 and 2, with 0 when there are none. @@FILTER1%@ is a macro slot for further conditions.
  return "Select 12 as IDDocumenttype,\n"
         "  cast(case :idlang " + byLang("Продажа", "Продаж", "Forgalom", "Sale") +
         " end as varchar(8) character set UTF8) as DocumentTypeText,\n"
         "  inv.idkey, inv.idparam, inv.iddate, inv.idno, inv.idcurrency, inv.description, inv.username,\n"
         "  inv.lastcreate, inv.lastupdate, inv.invoicediscount, inv.saleamount, inv.amountpay, inv.iszprint,\n"
         "  inv.idstate, inv.idsave, C.Text as CustomerText, D.Text as DepotText, inv.XF_CHAIR, inv.XF_TABLE,\n"
         "  DC.Text as DiscountName, inv.AMOUNTFISCAL, inv.IDDATEPRINT, inv.AMOUNTFISCAL2, inv.iszprint2,\n"
         "  inv.Fiscalno2,\n"
         "  cast(" + openText + " as varchar(18) character set UTF8) as Opentext,\n"
         "  cast(" + payText + " as varchar(25) character set UTF8) as paytext,\n"
         "  inv.Fiscalno,\n"
         "  cast(coalesce((select sum(p.amount) from invoice03_pay p where p.idinvoice03=inv.idkey and"
         " p.idmastertype=1),0) as numeric(15,2)) as AmountSer,\n"
         "  cast(coalesce((select sum(p.amount) from invoice03_pay p where p.idinvoice03=inv.idkey and"
         " p.idmastertype=2),0) as numeric(15,2)) as AmountBon,\n"
         "  inv.text1, inv.text2,\n"
         // The table's text is taken over to UTF8 first: the chair word may hold letters the
         // database's own set lacks (Hungarian over WIN1251 on a UTF8 connection).
         "  cast(coalesce(xt.text,'') as varchar(50) character set UTF8)||' '||iif(inv.xf_chair>0,(case :idlang when 0 then 'Место' when 1 then 'Місце'"
         " when 2 then '" + word("Szék") + "' when 3 then 'Chair' end)||' '||cast(inv.xf_chair as varchar(3)),'')"
         " as tablename\n"
         "from Invoice03 Inv\n"
         "inner join Depot D on D.IDKey=Inv.IDDepot and inv.idsave=0 and inv.SaleAmount>0\n"
         "left join Customer C on C.IDKey=Inv.IDCustomer\n"
         "left join DiscountCard DC on DC.IDKey=Inv.IDDiscountCard\n"
         "left join XF_TABLES xt on xt.IDKey=Inv.XF_TABLE\n"
         "where (not inv.IDCashJornal is null) and inv.IDCashJornal=?IDKey @@FILTER1%@";
}

// A card is any row that is not its own parent, and DISCOUNT is read from its parent row. The
// inner join drops a card whose parent row is missing.
const char* const kDiscountCardsSQL =
    "Select b.IDKEY, b.IDDISCOUNTNO, b.TEXT, b.PHONE, b.ADRES, c.DISCOUNT\n"
    "from DISCOUNTCARD b inner join discountcard c on c.idkey=b.idparent\n"
    "where b.idkey<>b.idparent @@WhereSearch%@";

// Every front dataset is bound to the web database and the read transaction TrRead. No update
// transaction is set here.
void ReadOnlyFront(TpFIBDataSet& d, fbdata::TpFIBDatabase& db, fbdata::TpFIBTransaction& tr) {
  d.Database = &db;
  d.Transaction = &tr;
}

}  // namespace

// These are the root groups, under the same rules as the root branch of the groups query but
// without the passed-through columns. DynSQLChildSQL below takes the children of ?idkey. There a
// NULL ?idkey matches no row, because the comparison with NULL is never true.
const char* const TUniMainModule::DynSQLRootSQL =
    "select COM.IDKEY, COM.IDPARENT, COM.TEXT,coalesce(COM.IDSort,'9999') AS IDNo\n"
    "from commoditytree COM\n"
    "where com.idactive=0 and\n"
    "com.idclass=1 and\n"
    "com.idkey=coalesce(com.idparent,com.idkey) and\n"
    "not exists(select gr1.idcommoditytree\n"
    "from sp_getallchild(com.idkey,3) gr1\n"
    "inner join xf_menu_pos gr2 on gr2.idmasterkey=gr1.idcommoditytree and gr2.cashplace=?cashplace)";

const char* const TUniMainModule::DynSQLChildSQL =
    "select COM.IDKEY, COM.IDPARENT, COM.TEXT,coalesce(COM.IDSort,'9999') AS IDNo\n"
    "from commoditytree COM\n"
    "where com.idactive=0 and\n"
    "com.idclass=1 and\n"
    "com.idkey<>coalesce(com.idparent,com.idkey) and com.idparent=?idkey and\n"
    "not exists(select gr1.idcommoditytree\n"
    "from sp_getallchild(com.idkey,3) gr1\n"
    "inner join xf_menu_pos gr2 on gr2.idmasterkey=gr1.idcommoditytree and gr2.cashplace=?cashplace)";

// This sets up each front dataset: its statement, calc fields and handlers, data sources and
// container. The chair and open-bill statements start out with the words unfiltered. FitFrontTexts
// rebuilds them before each open, for the character set of the connection at that time.
void TUniMainModule::InitFrontData() {
  using fbdata::TFieldType;

  ReadOnlyFront(xf_halls, webdatabase, TrRead);
  xf_halls.SelectSQL = kHallsSQL;
  DSxf_halls.SetDataSet(&xf_halls);

  ReadOnlyFront(xf_tables, webdatabase, TrRead);
  xf_tables.SelectSQL = TablesSQL(false);
  // As the detail of the halls, the tables query takes its ?idkey from the current hall row.
  xf_tables.DataSource = &DSxf_halls;
  // The sum is shown with the same "###.##" pattern that NumberText uses.
  xf_tables.DeclareField("SALEAMOUNT").DisplayFormat = "###.##";

  ReadOnlyFront(xf_table, webdatabase, TrRead);
  xf_table.SelectSQL = TablesSQL(true);
  xf_table.DeclareField("SALEAMOUNT").DisplayFormat = "###.##";

  ReadOnlyFront(ChiarSQL, webdatabase, TrRead);
  ChiarSQL.SelectSQL = ChairsSQL([](const std::string& w) { return w; });
  ChiarSQL.AddCalcField("html_text", TFieldType::ftString, 200);
  ChiarSQL.OnCalcFields = [this](TpFIBDataSet& d) { ChiarSQLCalcFields(d); };
  // FitFrontTexts does nothing while the connection's character set is the one the statements were
  // last built for.
  ChiarSQL.BeforeOpen = [this](TpFIBDataSet&) { FitFrontTexts(); };
  DSChiarSQL.SetDataSet(&ChiarSQL);

  ReadOnlyFront(xf_groups, webdatabase, TrRead);
  // ORDER BY 4,1 sorts by IDNo and then by key. A group without a sort value takes '9999'.
  xf_groups.SelectSQL = GroupsBranch(false) + "union all\n" + GroupsBranch(true) + "ORDER BY 4,1";
  xf_groups.Container = &DataSetsContainer1;

  // DynSQL is bound here, but it is given no statement.
  ReadOnlyFront(DynSQL, webdatabase, TrRead);

  ReadOnlyFront(xf_menu, webdatabase, TrRead);
  xf_menu.SelectSQL = MenuSQL();
  xf_menu.RefreshSQL = MenuRefreshSQL();
  xf_menu.AddCalcField("html_text", TFieldType::ftString, 300);
  xf_menu.AddCalcField("html_priceqt", TFieldType::ftString, 200);
  xf_menu.OnCalcFields = [this](TpFIBDataSet& d) { xf_menuCalcFields(d); };
  xf_menu.Container = &DataSetsContainer1;
  ContainerMenu = &xf_menu;
  DSxf_menu.SetDataSet(&xf_menu);

  ReadOnlyFront(ActiveBills, webdatabase, TrRead);
  ActiveBills.SelectSQL = ActiveBillsSQL([](const std::string& w) { return w; });
  ActiveBills.AddCalcField("html_saleamount", TFieldType::ftString, 100);
  ActiveBills.OnCalcFields = [this](TpFIBDataSet& d) { ActiveBillsCalcFields(d); };
  ActiveBills.BeforeOpen = [this](TpFIBDataSet&) { FitFrontTexts(); };
  ActiveBills.Container = &DataSetsContainer1;
  DSActiveBills.SetDataSet(&ActiveBills);

  ReadOnlyFront(DiscountCards, webdatabase, TrRead);
  DiscountCards.SelectSQL = kDiscountCardsSQL;
  DSDiscountCards.SetDataSet(&DiscountCards);
}

// The name is upper-cased, so win1251 and WIN1251 count as the same set, and an empty name is
// looked up as NONE. The stored name lets later opens on the same connection skip the rebuild.
void TUniMainModule::FitFrontTexts() {
  std::string name = rtl::UpperCase(webdatabase.CharsetName());
  if (name == frontTextsCharset_) return;
  std::shared_ptr<const fbdata::Charset> cs;
  try {
    cs = fbdata::Charset::ForName(name.empty() ? std::string("NONE") : name);
  } catch (const std::exception&) {
    // A set the program cannot convert fails the open anyway; the words stay as they are.
  }
  // A word is tested by converting it from UTF-8 into the set. If that throws, the word goes
  // through DropHungarianAccents; "Szék" over WIN1251 is such a case. When no set was found, every
  // word stays as it is.
  WordFilter word = [cs](const std::string& w) {
    if (!cs) return w;
    try {
      cs->FromUtf8(w);
      return w;
    } catch (const std::exception&) {
      return DropHungarianAccents(w);
    }
  };
  // The name is stored only after both statements have been rebuilt with the filter.
  ChiarSQL.SelectSQL = ChairsSQL(word);
  ActiveBills.SelectSQL = ActiveBillsSQL(word);
  frontTextsCharset_ = name;
}

// This sets what the hall map reads: the cash place for the halls, and for the tables the key of
// the shift held in xc_cashjornal. CheckCashJornal reopens xc_cashjornal on the shift it finds.
void TUniMainModule::PrepareTables() {
  xf_halls.ParamByName("cashplace").AsString = POSSetting->CurrentPOS;
  // No current shift (no row, or no key) is an error: the hall map is reached only after the
  // shift check found one.
  xf_tables.ParamByName("idcashjornal").AsInteger = xc_cashjornal.FieldByName("idkey").Value().ToInteger();
}

// A bill with a NULL sum gets an empty text. Any other sum goes through NumberText.
void TUniMainModule::ActiveBillsCalcFields(TpFIBDataSet& DataSet) {
  const Variant amount = DataSet.FieldByName("saleamount").Value;
  DataSet.FieldByName("html_saleamount").AsString = amount.IsNull() ? std::string() : NumberText(amount);
}

// The chair text is made by HtmlText. It turns red when IDOpenCheck is neither NULL nor 0, that
// is, when the chair has an open bill.
void TUniMainModule::ChiarSQLCalcFields(TpFIBDataSet& DataSet) {
  try {
    const std::string text = HtmlText(DataSet.FieldByName("Text").AsString());
    DataSet.FieldByName("html_text").AsString =
        IsNullOrZero(DataSet.FieldByName("IDOpenCheck").Value) ? text : Red(text);
  } catch (const std::exception&) {
    // A chair whose text cannot be made is shown without one.
  }
}

// An item already on the bill shows red, with the price followed by the quantity in brackets. A
// price of 12.5 with 2 on the bill gives 12.5 (2) in red. A NULL price leaves html_priceqt empty
// in both cases.
void TUniMainModule::xf_menuCalcFields(TpFIBDataSet& DataSet) {
  const std::string text = HtmlText(DataSet.FieldByName("Text").AsString());
  const Variant price = DataSet.FieldByName("saleprice").Value;
  const Variant onBill = DataSet.FieldByName("QuantityBill").Value;
  if (!IsNullOrZero(onBill)) {
    DataSet.FieldByName("html_text").AsString = Red(text);
    DataSet.FieldByName("html_priceqt").AsString =
        price.IsNull() ? std::string() : Red(NumberText(price) + " (" + NumberText(onBill) + ")");
  } else {
    DataSet.FieldByName("html_text").AsString = text;
    DataSet.FieldByName("html_priceqt").AsString = price.IsNull() ? std::string() : NumberText(price);
  }
}
