// Kitchen orders, cancellations and pre-checks: templates from POSReports/ rendered from this
// session's datasets and sent to named receipt printers.
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "core/appfiles.h"
#include "core/datasethelpers.h"
#include "core/dbtext.h"
#include "core/mainmodule.h"
#include "platform/report/delivery.h"
#include "platform/report/report.h"

using fbdata::TpFIBDataSet;
using fbdata::Variant;
using fbdata::VarType;

namespace {

// The dataset's rows as values, read without the screen noticing: the controls stay frozen and
// the dataset is put back on the row it stood on.
report::Value ToReportValue(const Variant& v) {
  // Booleans, integers, decimals and floats all reach the report as one floating number. Date,
  // time and timestamp values share DateValue. Every other kind, strings included, falls to the
  // text form.
  switch (v.Type()) {
    case VarType::Null: return {};
    case VarType::Bool:
    case VarType::Int:
    case VarType::Decimal:
    case VarType::Float: return report::Value(v.AsFloat());
    case VarType::Date:
    case VarType::Time:
    case VarType::DateTime: return report::Value(report::DateValue{v.AsDateTime()});
    default: return report::Value(v.AsString());
  }
}

// An inactive dataset yields a snapshot with no columns and no rows. An active but empty one lists
// its columns with no rows. Otherwise every row is copied from First to Eof.
report::Snapshot Snap(TpFIBDataSet& ds) {
  report::Snapshot s;
  if (!ds.Active()) return s;
  for (int i = 0; i < ds.FieldCount(); ++i) s.fields.push_back(ds.Fields(i).FieldName);
  if (ds.IsEmpty()) return s;
  // The position is taken before First moves the cursor, so the grid's row can be restored
  // afterwards.
  const int at = ds.RecNo();
  ds.DisableControls();
  try {
    for (ds.First(); !ds.Eof(); ds.Next()) {
      std::vector<report::Value> row;
      for (int i = 0; i < ds.FieldCount(); ++i) row.push_back(ToReportValue(ds.Fields(i).Value()));
      s.rows.push_back(std::move(row));
    }
    ds.SetRecNo(at);
  } catch (...) {
    ds.EnableControls();
    throw;
  }
  ds.EnableControls();
  // RecNo counts from 1 and the snapshot's current row from 0. A dataset standing on its third row
  // gives current 2, and a RecNo of 0 or below gives 0.
  s.current = at > 0 ? static_cast<size_t>(at - 1) : 0;
  return s;
}

// These are the keys the templates pass to GetRes, each paired with the text it prints. The lookup
// scans in order, so if a key were listed twice only its first text would be found.
const std::pair<const char*, const char*> kResTexts[] = {
    {"zvk_kas_place", "Офіціант"},          {"qel_pay_type", "Тип оплати"},
    {"zvk_d_amount_sale", "Сума продажу"},  {"zvk_cash_s_pay", "До сплати"},
    {"qel_res_nakoplenie6", "Бонусні бали"}, {"zvk_cash_s_back", "Решта"},
    {"tev_doclist_2", "Оплата"},            {"zvk_bonuses", "Бонуси"},
    {"zvk_Gift_caption", "Подарунковий сертифікат"}, {"zvk_f_discount", "Знижка"},
};

// Colour names of the statistics by language 0..3, colours 0..5.
const char* const kColourNames[4][6] = {
    {"Красный", "Синий", "Желтый", "Зеленый", "Оранжевый", "Фиолетовый"},
    {"Червоний", "Синій", "Жовтий", "Зелений", "Помаранч", "Фіолетовий"},
    {"Piros", "Kék", "Sárga", "Zöld", "Narancssárga", "Lila"},
    {"Red", "Blue", "Yellow", "Green", "Orange", "Purple"}};

// The amount of a sold or cancelled line in the statistics.
const std::string lineAmount =
    "iif(Dea.Quantitybox>0 and Dea.quantityfactor>0, round(Dea.Salepricedoc/Dea.Quantitybox,2)*Dea.quantityfactor,"
    " round(Dea.Salepricedoc*dea.quantity,2))";

}  // namespace

// GetRes of the templates: the texts the receipts print, by key without regard to case.
static std::string GetResText(std::string_view key) {
  // This is a linear, case-insensitive scan. A key not in the table returns empty text rather than
  // failing, so the receipt prints nothing in its place.
  for (const auto& [k, text] : kResTexts)
    if (rtl::SameText(k, key)) return text;
  return {};
}

// This only wires the print and statistics datasets to the connection and sets their statements;
// nothing is opened here. It must run before ServiceBillPrn, PrintReport or the statistics
// datasets are used.
void TUniMainModule::InitPrintData() {
  xf_prn_master.Database = &webdatabase;
  xf_prn_master.Transaction = &TrRead;
  // There is one row per department assigned to this terminal, matched on the terminal name
  // regardless of case, in iddepot order. Rows whose printer name is blank or null fail the trim
  // test, so every department ServiceBillPrn walks has a printer to send to.
  xf_prn_master.SelectSQL =
      "Select cp.iddepot, cp.terminalname, cp.printername from xf_depot_term cp\n"
      "inner join CommodityTree a on a.idkey=cp.iddepot and a.idclass=1 and trim(cp.printername)<>'' and "
      "Upper(cp.terminalname)=Upper(?terminalname)\n"
      "order by 1";

  // Only the connection is set here. The select text carries language words and is rebuilt by
  // BuildPrnSlaveSQL on each ServiceBillPrn call.
  xf_prn_slave.Database = &webdatabase;
  xf_prn_slave.Transaction = &TrRead;

  // This is the editable list of the terminal's printer assignments. Unlike xf_prn_master it keeps
  // every department and blank printers. It reads through TrRead, names TrWrite for writing, and
  // names GLOBALGEN as its generator.
  xf_depot_printers.Database = &webdatabase;
  xf_depot_printers.Transaction = &TrRead;
  xf_depot_printers.UpdateTransaction = &TrWrite;
  xf_depot_printers.GeneratorName = "GLOBALGEN";
  // With cached updates, edits stay in the dataset until they are applied. The insert, update and
  // delete statements below run only then.
  xf_depot_printers.CachedUpdates = true;
  xf_depot_printers.SelectSQL =
      "select cp.IDKEY, a.TEXT, cp.IDDEPOT, cp.TERMINALNAME, cp.PRINTERNAME from xf_depot_term cp\n"
      "inner join CommodityTree a on a.idkey=cp.iddepot\n"
      "where Upper(cp.terminalname)=Upper(?terminalname)";
  xf_depot_printers.InsertSQL =
      "insert into XF_DEPOT_TERM (IDKEY, IDDEPOT, TERMINALNAME, PRINTERNAME) values (:IDKEY, :IDDEPOT, "
      ":TERMINALNAME, :PRINTERNAME)";
  // Update and delete find the stored row by OLD_IDKEY, the key as it was read. A row whose IDKEY
  // was edited in the cache therefore still reaches its original record.
  xf_depot_printers.UpdateSQL =
      "update XF_DEPOT_TERM set IDDEPOT=:IDDEPOT, TERMINALNAME=:TERMINALNAME, PRINTERNAME=:PRINTERNAME where "
      "IDKEY=:OLD_IDKEY";
  xf_depot_printers.DeleteSQL = "delete from XF_DEPOT_TERM where IDKEY=:OLD_IDKEY";

  // This prefix is left open on purpose. Each use appends the master type and closes it, so
  // payments + "1),0)" sums the pay rows of type 1 over the journal's invoices and yields 0 when
  // there are none.
  const char* payments =
      "coalesce((select sum(s.amount) from invoice03_pay s inner join invoice03 i on i.idkey=s.idinvoice03\n"
      "  where i.idcashjornal=A.idkey and s.idmastertype=";
  SCashJornalSQL.Database = &webdatabase;
  SCashJornalSQL.Transaction = &TrRead;
  // There is one journal row per till session of the ?IDDate day, with its depot text, payment
  // sums for types 1 and 2, and a 1/0 flag for any Invoice15 row. AMOUNTDISCOUNT is (expected
  // price − document price) × quantity, summed over lines with isgo -1 of invoices with idsave -1.
  // It is null when there are no such lines.
  SCashJornalSQL.SelectSQL =
      std::string("select c.text as Depottext, A.*,\n  ") + payments + "1),0) as AmountSer,\n  " + payments +
      "2),0) as AmountBon,\n"
      "  iif(exists(select * from Invoice15 f where f.idcashjornal=A.idkey),1,0) as IDInvoice15,\n"
      "  (select Sum((dea.salepriceexpect-dea.salepricedoc)*dea.quantity) from dealership03 dea\n"
      "   inner join invoice03 inv on inv.idkey=dea.idinvoice03 and inv.idcashjornal=A.idkey and inv.idsave=-1\n"
      "   where dea.isgo=-1) as AMOUNTDISCOUNT\n"
      "from cashjornal A\n"
      "left join depot c on c.idkey=A.iddepot\n"
      "where A.IDDATEOPEN=?IDDate";
  // SCashTotal takes this source as its DataSource, and that is how its :idkey follows the journal
  // row the grid stands on.
  DSSCashJornalSQL.SetDataSet(&SCashJornalSQL);

  SCashTotal.Database = &webdatabase;
  SCashTotal.Transaction = &TrRead;
  SCashTotal.DataSource = &DSSCashJornalSQL;
  // The statement is rebuilt on every open, so the word lists are fitted to the connection's
  // character set as it is at that moment.
  SCashTotal.BeforeOpen = [this](TpFIBDataSet&) {
    // Payment type and colour texts by the language parameter.
    auto byLang = [](const std::string& what, const std::vector<std::vector<std::string>>& words) {
      // Consider words {{"a","b"},{"c"}} with what "x". They give: case :idlang when 0 then case x
      // when 0 then 'a' when 1 then 'b' end when 1 then case x when 0 then 'c' end end. A language
      // or index outside the lists yields null.
      std::string s = "case :idlang";
      for (size_t lang = 0; lang < words.size(); ++lang) {
        s += " when " + std::to_string(lang) + " then case " + what;
        for (size_t i = 0; i < words[lang].size(); ++i) s += " when " + std::to_string(i) + " then '" + words[lang][i] + "'";
        s += " end";
      }
      return s + " end";
    };
    // There are eight payment names per language, picked by inv.idparam 0 to 7, with languages in
    // the same 0 to 3 order as the colour names.
    std::vector<std::vector<std::string>> pay = {
        {"Наличные", "Кредитная карта", "Без оплаты", "Частичная оплата наличные", "Персонал", "X-Клуб", "Интернет", "Отель"},
        {"Готівка", "Кредитна картка", "Без оплати", "Часткова оплата готівкою", "Персонал", "X-Клуб", "Інтернет", "Готель"},
        {"Készpénz", "Bankkártya", "Fizetés nélkül", "Részletfizetés", "Személyzet", "X-Club", "Web", "Hotel"},
        {"Cash", "Credit Card", "No payment", "Partial cash", "Staff", "X-Club", "Web", "Hotel"}};
    std::vector<std::vector<std::string>> colours;
    for (int lang = 0; lang < 4; ++lang) colours.emplace_back(kColourNames[lang], kColourNames[lang] + 6);
    // The statement travels in the connection's character set: Hungarian words it cannot carry lose
    // their accents.
    for (auto* words : {&pay, &colours})
      for (auto& lang : *words)
        for (auto& w : lang) w = FitToConnection(webdatabase, w);
    // The payment text is cast to varchar(30) so every branch of the union below carries the same
    // column.
    const std::string payText = "cast(" + byLang("inv.idparam", pay) + " as varchar(30))";
    const std::string savedBills =
        "from invoice03 inv where inv.idcashjornal=:idkey and inv.idsave=-1";
    // The union has five kinds of row: the bill count, the average bill, each user's sum per
    // payment type, each top group's line sum per payment type, and each colour's line sum per
    // payment type. The first two rows' labels know only language 0 and any other, so languages 1
    // to 3 share the second word.
    SCashTotal.SelectSQL =
        "select cast('Статистика' as varchar(100)) as text, cast(case :idlang when 0 then 'К-во чеков' else "
        "'К-сть чеків' end as varchar(30)) as paytext, cast(count(*) as numeric(15,2)) as AValue " + savedBills +
        "\nunion all\n"
        "select 'Статистика', case :idlang when 0 then 'Средний чек' else 'Середній чек' end, "
        "cast(avg(inv.saleamount) as numeric(15,2)) " + savedBills +
        "\nunion all\n"
        "select inv.username, " + payText + ", cast(sum(inv.saleamount) as numeric(15,2)) " + savedBills +
        " group by 1, 2"
        "\nunion all\n"
        "select g.text, " + payText + ", cast(sum(" + lineAmount + ") as numeric(15,2))\n"
        "from invoice03 inv\n"
        "inner join dealership03 dea on dea.idinvoice03=inv.idkey and dea.isgo=-1\n"
        "inner join commodity com on com.idkey=dea.idcommodity\n"
        "inner join sp_getallchild(com.idcommoditytree,3) sp on 1=1\n"
        "inner join commoditytree g on g.idkey=sp.idcommoditytree and g.idkey=g.idparent\n"
        "where inv.idcashjornal=:idkey and inv.idsave=-1 group by 1, 2"
        "\nunion all\n"
        "select cast(" + byLang("dea.idcolor", colours) + " as varchar(100)), " + payText + ", cast(sum(" +
        lineAmount + ") as numeric(15,2))\n"
        "from invoice03 inv\n"
        "inner join dealership03 dea on dea.idinvoice03=inv.idkey and dea.isgo=-1\n"
        "where inv.idcashjornal=:idkey and inv.idsave=-1 group by 1, 2";
  };
  // html_avalue holds the AValue text the page shows: empty for null, otherwise formatted by the
  // "###.##" pattern.
  SCashTotal.AddCalcField("html_avalue", fbdata::TFieldType::ftString, 50);
  SCashTotal.OnCalcFields = [](TpFIBDataSet& d) {
    const Variant v = d.FieldByName("AValue").Value;
    d.FieldByName("html_avalue").AsString = v.IsNull() ? std::string() : rtl::FormatFloat("###.##", v.AsFloat());
  };

  // Both item lists below share this range, bound through :iddatestart and :iddateend.
  const std::string rangeBills = "inv.iddate between :iddatestart and :iddateend";
  SSoldItems.Database = &webdatabase;
  SSoldItems.Transaction = &TrRead;
  // Sold lines (isgo -1 or 3) in the date range are summed per commodity within its top group. The
  // @@Filter and @@Filter1 macros default to empty text and let callers add join conditions.
  // lineAmount prices packs by the box: price 30, Quantitybox 6 and quantityfactor 2 give
  // round(30/6,2)×2 = 10. Without boxes, price 30 and quantity 0.5 give 15.
  SSoldItems.SelectSQL =
      "select g.text as GroupText, com.idkey as IDCommodity, com.Code1, com.Code2, com.text, com.TextAdd,\n"
      "  com.PropertyText, com.PropertyTextAdd, sum(dea.quantity) as quantity, sum(" + lineAmount + ") as SaleAmount\n"
      "from dealership03 dea\n"
      "inner join invoice03 inv on inv.idkey=dea.idinvoice03 and " + rangeBills + " @@Filter%@\n"
      "inner join commodity com on com.idkey=dea.idcommodity @@Filter1%@\n"
      "left join sp_getallchild(com.idcommoditytree,3) sp on 1=1\n"
      "inner join commoditytree g on g.idkey=sp.idcommoditytree and g.idkey=g.idparent\n"
      "where dea.isgo in (-1,3)\n"
      // The language every statistics dataset takes when it opens; these columns carry no words.
      "  and cast(:idlang as integer) is not distinct from cast(:idlang as integer)\n"
      "group by 1, 2, 3, 4, 5, 6, 7, 8\n"
      "order by 1, 5";
  // There are two text columns, one for each summed figure. The loop below fills each from its
  // source field.
  SSoldItems.AddCalcField("html_quantity", fbdata::TFieldType::ftString, 50);
  SSoldItems.AddCalcField("html_saleamount", fbdata::TFieldType::ftString, 50);
  SSoldItems.OnCalcFields = [](TpFIBDataSet& d) {
    for (auto [from, to] : {std::pair{"quantity", "html_quantity"}, std::pair{"SaleAmount", "html_saleamount"}}) {
      const Variant v = d.FieldByName(from).Value;
      d.FieldByName(to).AsString = v.IsNull() ? std::string() : rtl::FormatFloat("###.##", v.AsFloat());
    }
  };

  SCanceledItems.Database = &webdatabase;
  SCanceledItems.Transaction = &TrRead;
  // Unlike the sold list, cancelled lines (isgo 2) are not grouped. Each line is its own row with
  // its reason, ordered by group text and then date.
  SCanceledItems.SelectSQL =
      "select inv.iddate, g.text as GroupText, com.idkey as IDCommodity, com.Code1, com.Code2, com.text, com.TextAdd,\n"
      "  com.PropertyText, com.PropertyTextAdd, " + lineAmount + " as SaleAmount, dea.idkey, dea.salepricedoc,\n"
      "  dea.quantity, dea.xf_reason\n"
      "from dealership03 dea\n"
      "inner join invoice03 inv on inv.idkey=dea.idinvoice03 and " + rangeBills + " @@filter%@\n"
      "inner join commodity com on com.idkey=dea.idcommodity\n"
      "left join sp_getallchild(com.idcommoditytree,3) sp on 1=1\n"
      "inner join commoditytree g on g.idkey=sp.idcommoditytree and g.idkey=g.idparent\n"
      "where dea.isgo=2\n"
      "order by 2, 1";
  SCanceledItems.AddCalcField("html_saleamount", fbdata::TFieldType::ftString, 50);
  SCanceledItems.OnCalcFields = [](TpFIBDataSet& d) {
    const Variant v = d.FieldByName("SaleAmount").Value;
    d.FieldByName("html_saleamount").AsString = v.IsNull() ? std::string() : rtl::FormatFloat("###.##", v.AsFloat());
  };
  // All three statistics datasets are placed in DataSetsContainer1.
  for (TpFIBDataSet* d : {&SCashTotal, &SSoldItems, &SCanceledItems}) d->Container = &DataSetsContainer1;
}

// The statement depends on the connection's character set through FitToConnection, which is why
// ServiceBillPrn calls this each time instead of InitPrintData setting it once.
void TUniMainModule::BuildPrnSlaveSQL() {
  // The department's lines; the texts by the language parameter, fitted to the connection.
  auto fit = [this](const std::string& w) { return FitToConnection(webdatabase, w); };
  // words("a","b","c","d") gives: case :IDLang when 0 then 'a' when 1 then 'b' when 2 then 'c'
  // else 'd' end. So every language above 2 takes the fourth word.
  auto words = [&](const char* w0, const char* w1, const char* w2, const char* w3) {
    return "case :IDLang when 0 then '" + fit(w0) + "' when 1 then '" + fit(w1) + "' when 2 then '" + fit(w2) +
           "' else '" + fit(w3) + "' end";
  };
  // The statement keeps the lines of bill :idkey (idclass 1) whose commodity sits under department
  // :iddepot's tree. The @@FilterPrint macro's default picks lines that are not isgo 2 and not yet
  // printed; ServiceBillPrn replaces it per mode. PaperName takes the cancel word for isgo 2 lines
  // and the order word otherwise.
  xf_prn_slave.SelectSQL =
      "select dea.idkey,\n"
      "  cast(iif(coalesce(dea.xf_item_array,0)>0, " +
      words("Подача блюд", "Подача страв", "Felszolgáló ételek", "Serving dishes") +
      " || ' № ' || dea.xf_item_array, '') as varchar(60)) as arrayname,\n"
      "  dea.xf_item_array,\n"
      "  cast(iif(dea.isgo=2, " + words("Отказ заказа", "Скасування замовлення", "Rendelés lemondása", "Cancel Request") +
      ", " + words("Заказ", "Замовлення", "Rendelés", "Request") + ") as varchar(60)) as PaperName,\n"
      "  inv.username, com.Code1, com.Text, com.propertytext,\n"
      "  dea.salepricedoc as SalePrice, dea.quantityfrom as Quantity,\n"
      "  round(Dea.Salepricedoc*Dea.Quantity,2) as SaleAmount,\n"
      "  dea.DESCRIPTION,\n"
      "  coalesce(xt.text,'')||' '||iif(inv.xf_chair>0,(case :IDLang when 0 then 'Место' when 1 then 'Місце' when 2 then '" +
      fit("Szék") +
      "' when 3 then 'Chair' end)||' '||cast(inv.xf_chair as varchar(3)),'') as tablename,\n"
      "  dea.xf_print\n"
      "from dealership03 dea\n"
      "inner join Commodity Com on com.idkey=dea.idcommodity and @@FilterPrint%dea.isgo<>2 and dea.xf_print=0@\n"
      "inner join invoice03 inv on inv.idkey=dea.idinvoice03 and inv.idclass=1 and inv.idkey=:idkey\n"
      "left join xf_tables xt on xt.idkey=inv.xf_table\n"
      "inner join sp_getallchild(:iddepot,1) sp on sp.idcommoditytree=com.idcommoditytree";
}

// PaperWidth 0 gives POSReports/56/ and 1 gives POSReports/80/. Any other value gives an empty
// folder, so PrintReportFile then tests the bare template name.
std::string TUniMainModule::GetReportPath() const {
  switch (PaperWidth) {
    case 0: return GetAppDir() + "POSReports/56/";
    case 1: return GetAppDir() + "POSReports/80/";
    default: return {};
  }
}

// The data is built afresh for each print, so every snapshot holds the rows as they stand now.
// Inside ServiceBillPrn, the Master_print snapshot's current row is the department being printed.
// The width is 48 for PaperWidth 1 and 32 for any other value.
report::ReportData TUniMainModule::CreateReport() {
  report::ReportData data;
  data.width = PaperWidth == 1 ? 48 : 32;
  for (TpFIBDataSet* d : {&Doctitle, &DocInside, &xf_prn_slave}) data.datasets[d->Name] = Snap(*d);
  // The venue's row heads every receipt; it is read once per session, like the lock's check does.
  if (!Company.Active()) Company.Open();
  data.datasets["frxOptions"] = Snap(Company);
  data.datasets["Master_print"] = Snap(xf_prn_master);

  // IDLANG follows the report language setting, while the second language variable is fixed at 1.
  data.variables["IDLANG"] = report::Value(POSSetting->ReportLang);
  data.variables["Язык_отчета"] = report::Value(1);

  auto none = [](const std::vector<report::Value>&) { return report::Value(); };
  // Each of these is registered with its argument count and always returns an empty value.
  // Templates that call them still prepare, and print nothing there.
  for (auto [name, arity] : std::initializer_list<std::pair<const char*, int>>{
           {"Interface_lang", 0}, {"GetCurrencyRes", 1}, {"GetCoinRes", 1}, {"GetColumnName", 1},
           {"GetColumnCheckName", 1}, {"GetDataList", 1}, {"ReportFileName", 0}, {"GetMonthNameUkr", 1},
           {"GetMonthName1Ukr", 1}, {"GenBarCode", 2}, {"GenQRCode", 1}})
    data.AddFunction(name, arity, none);
  data.AddFunction("GetRes", 1, [](const std::vector<report::Value>& a) {
    return report::Value(GetResText(a[0].ToString()));
  });
  // ColorFilter always returns POSTerminalColor1, and ColorFilterEx always returns
  // POSTerminalColor2 whatever its argument.
  data.AddFunction("ColorFilter", 0, [this](const std::vector<report::Value>&) {
    return report::Value(POSTerminalColor1);
  });
  data.AddFunction("ColorFilterEx", 1, [this](const std::vector<report::Value>&) {
    return report::Value(POSTerminalColor2);
  });
  // An argument of 1 picks colour 1 and 2 picks colour 2. Anything else, non-numbers included,
  // gives an empty value.
  data.AddFunction("ColorFilterBank", 1, [this](const std::vector<report::Value>& a) {
    if (a[0].IsNumber() && a[0].Number() == 1) return report::Value(POSTerminalColor1);
    if (a[0].IsNumber() && a[0].Number() == 2) return report::Value(POSTerminalColor2);
    return report::Value();
  });
  // This reads the live dataset's current row, not the snapshot. A dataset that is not found or
  // not open, or a missing field, gives an empty value.
  data.AddFunction("GetTableFieldValue", 2, [this](const std::vector<report::Value>& a) {
    TpFIBDataSet* d = Components.FindDataSet(a[0].ToString());
    if (!d || !d->Active()) return report::Value();
    fbdata::TField* f = d->FindField(a[1].ToString());
    return f ? ToReportValue(f->Value()) : report::Value();
  });
  // Datasets are searched before queries. A name matching neither gives 0, not empty, while a
  // missing parameter gives an empty value.
  data.AddFunction("GetQueryParamValue", 2, [this](const std::vector<report::Value>& a) {
    fbdata::TParam* p = nullptr;
    if (TpFIBDataSet* d = Components.FindDataSet(a[0].ToString())) p = d->FindParam(a[1].ToString());
    else if (fbdata::TpFIBQuery* q = Components.FindQuery(a[0].ToString())) p = q->FindParam(a[1].ToString());
    else return report::Value(0);
    return p ? ToReportValue(p->Value()) : report::Value();
  });
  // A template's own queries run on this session's connection, their values bound.
  data.query = [this](const std::string& sql, const std::vector<report::Value>& params) {
    // A fresh query is made for each call and read through TrRead. It is closed before the rows
    // are returned.
    fbdata::TpFIBQuery q("frxFIBComponents1");
    q.Database = &webdatabase;
    q.Transaction = &TrRead;
    q.SQL = sql;
    // Values are bound by position to parameters named p1, p2 and so on, so params[0] fills :p1. A
    // template's SQL must name its parameters in that order.
    for (size_t i = 0; i < params.size(); ++i) {
      fbdata::TParam& p = q.ParamByName("p" + std::to_string(i + 1));
      const report::Value& v = params[i];
      // Nulls clear the parameter. Numbers bind as floats and dates as date-time. Anything else
      // binds as text.
      if (v.IsNull()) p.Clear();
      else if (v.IsNumber()) p.AsFloat = v.Number();
      else if (v.IsDate()) p.AsDateTime = v.Date();
      else p.AsString = v.Text();
    }
    q.ExecQuery();
    report::Snapshot s;
    for (int i = 0; i < q.FieldCount(); ++i) s.fields.push_back(q.Fields(i).FieldName);
    for (; !q.Eof(); q.Next()) {
      std::vector<report::Value> row;
      for (int i = 0; i < q.FieldCount(); ++i) row.push_back(ToReportValue(q.Fields(i).Value()));
      s.rows.push_back(std::move(row));
    }
    q.Close();
    return s;
  };
  return data;
}

// A missing file or a failed Prepare is logged and returns false. True means only that the
// rendered document was handed to the printer under the template's name. Exceptions from loading,
// rendering or sending propagate to the caller.
bool TUniMainModule::PrintReportFile(const std::string& name, const std::string& printer) {
  const std::string folder = GetReportPath();
  const std::string path = folder + name;
  if (!std::filesystem::exists(path)) {
    WriteLogLine("File does not exists " + folder + name);
    return false;
  }
  report::Report r = report::Report::FromFile(path);
  if (!r.Prepare(CreateReport())) {
    WriteLogLine("Can not prepare " + name);
    WriteLogLine(r.Error());
    return false;
  }
  report::PrintDocument(printer, r.Render(), name);
  return true;
}

// Index 2 prints Sale.fr3 on Printer2 with no lock and no flag. Index 1 prints the pre-check on
// Printer1. Any other index, or an empty printer name, returns false without printing.
bool TUniMainModule::PrintReport(int aIndex, int /*AValue*/) {
  if (aIndex == 2) {
    if (POSSetting->Printer2.empty()) return false;
    return PrintReportFile("Sale.fr3", POSSetting->Printer2);
  }
  if (aIndex != 1 || POSSetting->Printer1.empty()) return false;
  // The lock is taken before printing and released on every exit, exceptions included.
  LockRecord(-1, true);
  bool printed = false;
  try {
    printed = PrintReportFile("POSSale.fr3", POSSetting->Printer1);
    if (printed) {
      // Only a pre-check the printer's queue took counts as printed.
      fbdata::TpFIBTransaction tr;
      tr.DefaultDatabase = &webdatabase;
      tr.TRParams = fbdata::TpFIBTransaction::WriteParams();
      fbdata::TpFIBQuery flag("XF_PRINT1");
      flag.Database = &webdatabase;
      flag.Transaction = &tr;
      // A bill closed elsewhere meanwhile is left as it is.
      flag.SQL = "Update Invoice03 set XF_PRINT1=1 where idkey=:idkey and idsave=0";
      try {
        // The bill's key comes from Doctitle's current row, the same bill the template printed.
        flag.ParamByName("idkey").Value = Doctitle.FieldByName("IDKey").Value();
        flag.ExecQuery();
        tr.Commit();
      } catch (const std::exception& e) {
        if (tr.Active()) tr.Rollback();
        WriteLogLine(std::string("XF_PRINT1 ") + e.what());
      }
    }
    // TrWrite is committed only after printing and flagging. Doctitle is then re-read so its row
    // shows what was committed.
    if (TrWrite.Active()) TrWrite.Commit();
    if (Doctitle.Active() && !Doctitle.IsEmpty()) Doctitle.Refresh();
  } catch (...) {
    LockRecord(-1, false);
    throw;
  }
  LockRecord(-1, false);
  return printed;
}

// AIdx picks the mode: 0 sends unprinted orders, 1 sends the cancellation of line aIDKey, and 3
// sends all printed cancelled lines. Mode 2 has no template, so each department with lines counts
// as failed. Returns true only if every department with lines printed.
bool TUniMainModule::ServiceBillPrn(int AIdx, int aIDKey, TServicePrint* AResult) {
  // An empty or inactive DocInside returns false before AResult is touched. The bill key itself is
  // taken from Doctitle further down.
  if (!DocInside.Active() || DocInside.IsEmpty() || DocInside.FieldByName("IDKey").IsNull) return false;
  BuildPrnSlaveSQL();
  xf_prn_master.ParamByName("terminalname").AsString = POSSetting->CurrentNetID;
  // If the department list cannot be opened, the call returns false and AResult stays as the
  // caller left it.
  if (!ReOpenDataSets({&xf_prn_master}, false)) return false;
  // Template names are indexed by AIdx; slot 2 is empty.
  const char* names[] = {"POSService.fr3", "POSCancel.fr3", nullptr, "POSCancelBill.fr3"};
  // all stays true only if every department's lines were read and printed. read stays true only if
  // every department's lines could be read.
  bool all = true;
  bool read = true;
  try {
    for (xf_prn_master.First(); !xf_prn_master.Eof(); xf_prn_master.Next()) {
      switch (AIdx) {
        // Any AIdx other than 0, 1 or 3 leaves FilterPrint as it was set before.
        case 0: xf_prn_slave.ParamByName("FilterPrint").AsString = "dea.isgo<>2 and dea.xf_print=0"; break;
        case 1:
          xf_prn_slave.ParamByName("FilterPrint").AsString =
              "dea.isgo=2 and dea.xf_print=1 and dea.idkey=" + std::to_string(aIDKey);
          break;
        case 3: xf_prn_slave.ParamByName("FilterPrint").AsString = "dea.isgo=2 and dea.xf_print=1 "; break;
        default: break;
      }
      // The lines' words follow CurrentLang, while the report's IDLANG variable follows
      // ReportLang.
      xf_prn_slave.ParamByName("IDLang").AsInteger = POSSetting->CurrentLang;
      xf_prn_slave.ParamByName("IDKey").Value = Doctitle.FieldByName("IDKey").Value();
      const Variant depot = xf_prn_master.FieldByName("iddepot").Value;
      const std::string printer = xf_prn_master.FieldByName("printername").AsString;
      xf_prn_slave.ParamByName("IDDepot").Value = depot;
      // A department whose lines cannot be read is recorded with its printer, and the loop moves
      // on to the next one.
      if (!ReOpenDataSets({&xf_prn_slave}, false)) {
        all = false;
        read = false;
        if (AResult) {
          AResult->failedDepots.push_back(depot.AsInteger());
          AResult->failedPrinters.push_back(printer);
        }
        continue;
      }
      xf_prn_slave.First();
      // A department with nothing to print is only logged. It is not counted as a failure, so all
      // and read stay as they were.
      if (xf_prn_slave.IsEmpty() || xf_prn_slave.FieldByName("IDKey").IsNull) {
        WriteLogLine("No data for printing  " + depot.AsString() + " Printer " + printer);
        continue;
      }
      // Keys are gathered before printing, and the cursor is set back to First so the slave
      // snapshot's current row is the first line.
      std::vector<int> lines;
      for (xf_prn_slave.First(); !xf_prn_slave.Eof(); xf_prn_slave.Next())
        lines.push_back(xf_prn_slave.FieldByName("idkey").AsInteger());
      xf_prn_slave.First();
      if (AResult) AResult->routedLines.insert(AResult->routedLines.end(), lines.begin(), lines.end());
      bool printed = false;
      // AIdx is range-checked before indexing names. A null slot leaves printed false, so the
      // department is recorded as failed.
      if (AIdx >= 0 && AIdx <= 3 && names[AIdx]) {
        // One kitchen that cannot print must not keep the others from getting their orders.
        try {
          printed = PrintReportFile(names[AIdx], printer);
        } catch (const std::exception& e) {
          WriteLogLine("Print " + std::string(names[AIdx]) + " " + printer + " " + e.what());
        }
      }
      // Lines routed to a department whose print failed stay only in routedLines. Done then
      // reports them as not done.
      if (printed) {
        if (AResult) AResult->printedLines.insert(AResult->printedLines.end(), lines.begin(), lines.end());
      } else {
        all = false;
        if (AResult) {
          AResult->failedDepots.push_back(depot.AsInteger());
          AResult->failedPrinters.push_back(printer);
        }
      }
    }
  } catch (...) {
    // Both datasets are closed on every exit, exceptions included.
    CloseDataSetList({&xf_prn_master, &xf_prn_slave});
    throw;
  }
  CloseDataSetList({&xf_prn_master, &xf_prn_slave});
  // allRead is set only when the loop runs to its end. Early false returns leave it unchanged.
  if (AResult) AResult->allRead = read;
  return all;
}

// A line is done when it was printed, or when every department was read and none was due the line.
// For example, with allRead true, routed {5,6} and printed {5}: Done(5) and Done(9) are true, and
// Done(6) is false. With allRead false, Done(9) is false.
bool TUniMainModule::TServicePrint::Done(int key) const {
  auto has = [key](const std::vector<int>& keys) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
  return has(printedLines) || (allRead && !has(routedLines));
}
