// Stock documents of the session module: inventories, transfers, write-offs and receipts from a
// supplier, each with its header, lines and one-line datasets as the back office stores them; the
// display fields of the stock grids; and the stock rules of the dataset event handler (a receipt
// line's computed prices, a document's totals after every line change).
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/appfiles.h"
#include "core/common.h"
#include "core/dbtext.h"
#include "core/mainmodule.h"
#include "platform/data/charset.h"
#include "platform/data/fberror.h"
#include "platform/data/format.h"

using fbdata::TDataSource;
using fbdata::TKindDataSetEvent;
using fbdata::TpFIBDataSet;
using fbdata::Variant;

namespace {

// Another clerk's total of the same document holds its header row only for a moment; the back
// office may hold it for long, and then the line's post reports it rather than wait on.
constexpr auto kTotalRetryBound = std::chrono::milliseconds(2000);

// The visible size of the name columns of the grids; the field holds the escaped text.
constexpr int kTextSize = 500;
// The longest entity one character becomes.
constexpr int kEscapeGrowth = 6;

// Columns of an inventory header. InitStockData passes them to InsertStatement as they stand, and
// without IDKEY to UpdateStatement, so the key is written only when the row is inserted.
const std::vector<std::string> kInventoryInsert = {
    "IDKEY", "IDPARENT", "IDPARENTDOCUMENT", "IDPARAM", "IDCOMPANY", "IDDATE", "IDNO", "IDCURRENCY", "RATEAMOUNT",
    "TAXNDS", "TAXNDSTYPE", "TAXAMOUNT", "DESCRIPTION", "TEXT1", "TEXT2", "TEXT3", "USERNAME", "LASTCREATE",
    "LASTUPDATE", "IDDEPOT", "SALEAMOUNT", "COSTAMOUNT", "IDREPL", "IDSAVE", "IDCOMMODITYGROUP", "IDSCHEME",
    "KEEPPLACE", "IDLOCKGROUP"};
// Transfer header columns: the only header with two depots, IDDEPOTIN and IDDEPOTOUT. Its update
// list also drops IDREPL, so 23 of these 25 columns are rewritten on update and IDREPL keeps its
// inserted value.
const std::vector<std::string> kInvoice05Insert = {
    "IDKEY", "IDPARENT", "IDPARENTDOCUMENT", "IDPARAM", "IDCOMPANY", "IDDATE", "IDNO", "IDCURRENCY", "RATEAMOUNT",
    "TAXNDS", "TAXNDSTYPE", "TAXAMOUNT", "DESCRIPTION", "TEXT1", "TEXT2", "TEXT3", "USERNAME", "LASTCREATE",
    "LASTUPDATE", "IDDEPOTIN", "IDDEPOTOUT", "SALEAMOUNT", "COSTAMOUNT", "IDREPL", "IDSAVE"};
// Write-off header columns; beyond the shared ones it carries IDFILTER, IDFINISH, IDCLASSEXT and
// CODECLASS.
const std::vector<std::string> kInvoice04Insert = {
    "IDKEY", "IDPARENT", "IDPARENTDOCUMENT", "IDPARAM", "IDCOMPANY", "IDDATE", "IDNO", "IDCURRENCY", "RATEAMOUNT",
    "TAXNDS", "TAXNDSTYPE", "TAXAMOUNT", "DESCRIPTION", "TEXT1", "TEXT2", "TEXT3", "USERNAME", "LASTCREATE",
    "LASTUPDATE", "IDDEPOT", "SALEAMOUNT", "COSTAMOUNT", "IDFILTER", "IDREPL", "IDSAVE", "IDFINISH", "IDCLASSEXT",
    "CODECLASS"};
// Receipt header columns: the only header with a supplier, a sale rate, a pay date and a transport
// amount, and the only one without IDREPL.
const std::vector<std::string> kInvoice01Insert = {
    "IDKEY", "IDPARENT", "IDPARENTDOCUMENT", "IDPARAM", "IDCOMPANY", "IDDATE", "IDNO", "IDCURRENCY", "RATEAMOUNT",
    "RATEAMOUNTSALE", "TAXNDS", "TAXNDSTYPE", "DESCRIPTION", "TEXT1", "TEXT2", "TEXT3", "USERNAME", "LASTCREATE",
    "LASTUPDATE", "IDDEPOT", "IDSUPPLIER", "SALEAMOUNT", "COSTAMOUNT", "TAXAMOUNT", "IDDATEPAY", "IDSAVE",
    "IDCOLORDEAFAUL", "AMOUNTTRANSPORT"};

// The five numeric and five text columns that every line table carries; LineColumns places them
// between a table's own columns and its trailing ones.
const char* const kNCols[] = {"NCOL1", "NCOL2", "NCOL3", "NCOL4", "NCOL5"};
const char* const kCCols[] = {"CCOL1", "CCOL2", "CCOL3", "CCOL4", "CCOL5"};

// Builds a line table's column list as head, then NCOL1..NCOL5, then CCOL1..CCOL5, then tail. The
// head is taken by value so the caller's list stays as it was. For inventory lines, 20 head
// columns, 10 extra columns and LASTCREATE make 31, with LASTCREATE last.
std::vector<std::string> LineColumns(std::vector<std::string> head, const std::vector<std::string>& tail) {
  for (const char* c : kNCols) head.push_back(c);
  for (const char* c : kCCols) head.push_back(c);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Inventory lines keep QUANTITYINDEPOT beside QUANTITY; the inventory total and the grid amounts
// multiply by QUANTITYINDEPOT, not by QUANTITY.
const std::vector<std::string> kInventoryDataInsert = LineColumns(
    {"IDKEY", "IDINVENTORY", "IDPARENT", "IDPARENTDOCUMENT", "IDCOMMODITY", "IDSCHEME", "IDMEASURE", "IDMEASUREADD",
     "IDMEASUREFACTOR", "COSTPRICE", "SALEPRICE", "IDCOLOR", "BARCODE", "USEBYDATE", "PARAM1", "PARAM2",
     "QUANTITYFACTOR", "QUANTITY", "QUANTITYINDEPOT", "DESCRIPTION"},
    {"LASTCREATE"});
// Transfer lines add the move prices SALEPRICEMOVE and COSTPRICEMOVE, which TransferLineSelect
// multiplies into the grid's amounts.
const std::vector<std::string> kDealership05Insert = LineColumns(
    {"IDKEY", "IDINVOICE05", "IDPARENT", "IDPARENTDOCUMENT", "IDCOMMODITY", "IDSCHEME", "IDMEASURE", "IDMEASUREADD",
     "IDMEASUREFACTOR", "COSTPRICE", "SALEPRICE", "SALEPRICEMOVE", "IDCOLOR", "BARCODE", "USEBYDATE", "PARAM1",
     "PARAM2", "QUANTITYFACTOR", "QUANTITY", "DESCRIPTION"},
    {"ISGO", "COSTPRICEMOVE"});
// Write-off lines carry IDFILTER as well as their document key.
const std::vector<std::string> kDealership04Insert = LineColumns(
    {"IDKEY", "IDINVOICE04", "IDFILTER", "IDPARENT", "IDPARENTDOCUMENT", "IDCOMMODITY", "IDSCHEME", "IDMEASURE",
     "IDMEASUREADD", "IDMEASUREFACTOR", "COSTPRICE", "SALEPRICE", "IDCOLOR", "BARCODE", "USEBYDATE", "PARAM1",
     "PARAM2", "QUANTITYFACTOR", "QUANTITY", "DESCRIPTION"},
    {"ISGO"});
// Receipt lines carry the delivery price columns filled in by Inv01RecBeforePost. FFWEIGHT and
// FFVolume, which that rule also sets, are not in the list, so they are never written.
const std::vector<std::string> kDealership01Insert = LineColumns(
    {"IDKEY", "IDINVOICE01", "IDPARENT", "IDPARENTDOCUMENT", "IDCOMMODITY", "IDSCHEME", "IDMEASURE", "IDMEASUREADD",
     "IDMEASUREFACTOR", "COSTPRICE", "SALEPRICE", "IDCOLOR", "BARCODE", "USEBYDATE", "PARAM1", "PARAM2",
     "QUANTITYFACTOR", "QUANTITY", "QUANTITYCHECK", "DESCRIPTION", "DELIVERYPRICEEXPECT", "DELIVERYDISCOUNT",
     "DELIVERYPRICE", "SALEPRICEDOC", "QUANTITYBACK"},
    {"ISGO"});

// Copies cols in their order, leaving out every entry that matches any name in left, ignoring
// case. Names in left that cols does not hold change nothing. For example, kInvoice05Insert
// without IDKEY and IDREPL keeps 23 of its 25 columns.
std::vector<std::string> Without(const std::vector<std::string>& cols, std::initializer_list<const char*> left) {
  std::vector<std::string> out;
  for (const auto& c : cols) {
    bool skip = false;
    // Once one name in left matches, skip stays true, so an entry is dropped however many names
    // match it.
    for (const char* l : left) skip = skip || rtl::SameText(c, l);
    if (!skip) out.push_back(c);
  }
  return out;
}

// The header totals, sent as they stand.
const char* const kInventoryTotal =
    "Update Inventory Inv Set  Inv.saleamount=(Select Sum(dea.SalePrice*Dea.QuantityInDepot) from InventoryData Dea  "
    "where Dea.idInventory=inv.idkey) where Inv.IDKey=:IDKey";
// Only the receipt total rewrites CostAmount as well as saleamount. A document without lines gets
// null totals, because SUM over no rows is null.
const char* const kInvoice01Total =
    "Update Invoice01 Inv Set Inv.saleamount=(Select Sum(dea.SalePrice*Dea.Quantity) from Dealership01 Dea where "
    "Dea.idInvoice01=inv.idkey),Inv.CostAmount=(Select Sum(dea.CostPrice*Dea.Quantity) from Dealership01 Dea where "
    "Dea.idInvoice01=inv.idkey) where Inv.IDKey=:IDKey";
// Write-off total: the sum of sale price times quantity over the document's lines. RunStockTotal
// binds :IDKey.
const char* const kInvoice04Total =
    "Update Invoice04 Inv Set  Inv.saleamount=(Select Sum(dea.SalePrice*Dea.Quantity) from Dealership04 Dea  where "
    "Dea.idInvoice04=inv.idkey) where Inv.IDKey=:IDKey";
// Transfer total, built the same way from the transfer lines.
const char* const kInvoice05Total =
    "Update Invoice05 Inv Set  Inv.saleamount=(Select Sum(dea.SalePrice*Dea.Quantity) from Dealership05 Dea  where "
    "Dea.idInvoice05=inv.idkey) where Inv.IDKey=:IDKey";

// Whether a document's stored totals differ from what its lines give, each as its column keeps
// it (rounded to the column's own type): a total left behind by a line whose total update failed.
const char* const kInventoryTotalCheck =
    "select count(*) from Inventory Inv where Inv.IDKey=?IDKey and Inv.saleamount is distinct from "
    "cast((Select Sum(dea.SalePrice*Dea.QuantityInDepot) from InventoryData Dea where Dea.idInventory=inv.idkey) "
    "as type of column Inventory.saleamount)";
// The receipt check counts a difference in either column. "is distinct from" treats a stored null
// and a null sum as equal, so a document without lines is not flagged. The cast to the column's
// own type keeps extra decimals in the raw sum from counting as a difference.
const char* const kInvoice01TotalCheck =
    "select count(*) from Invoice01 Inv where Inv.IDKey=?IDKey and (Inv.saleamount is distinct from "
    "cast((Select Sum(dea.SalePrice*Dea.Quantity) from Dealership01 Dea where Dea.idInvoice01=inv.idkey) "
    "as type of column Invoice01.saleamount) or Inv.CostAmount is distinct from "
    "cast((Select Sum(dea.CostPrice*Dea.Quantity) from Dealership01 Dea where Dea.idInvoice01=inv.idkey) "
    "as type of column Invoice01.CostAmount))";
// Write-off check: 1 when the stored saleamount differs from its lines' sum, else 0.
const char* const kInvoice04TotalCheck =
    "select count(*) from Invoice04 Inv where Inv.IDKey=?IDKey and Inv.saleamount is distinct from "
    "cast((Select Sum(dea.SalePrice*Dea.Quantity) from Dealership04 Dea where Dea.idInvoice04=inv.idkey) "
    "as type of column Invoice04.saleamount)";
// Transfer check, with the same rule; HealStockTotal passes the key positionally for ?IDKey.
const char* const kInvoice05TotalCheck =
    "select count(*) from Invoice05 Inv where Inv.IDKey=?IDKey and Inv.saleamount is distinct from "
    "cast((Select Sum(dea.SalePrice*Dea.Quantity) from Dealership05 Dea where Dea.idInvoice05=inv.idkey) "
    "as type of column Invoice05.saleamount)";

// The goods item's columns every line select adds (the receipt's leave out the goods type).
std::string LineColumnsOf(const std::string& text, bool withType) {
  // The text argument goes in as a column expression verbatim: InvRec passes a name joined with
  // the barcode and aliased as text. The result ends mid-list, so every caller starts its
  // additions with a comma.
  return "Select Dea.*, CT.Text as GroupText, Com.Code1, Com.Code2, " + text +
         ", Com.TextAdd, Com.PropertyText,\n"
         "  Com.PropertyTextAdd, Com.IDCommodityTree" +
         (withType ? ", Com.IDCommodityType" : "");
}

// Being an inner join, it leaves out any line whose goods item has no CommodityTree row.
const char* const kLineJoins = "inner join CommodityTree CT on Com.IDCommodityTree=CT.IDKey\n";

// The condition is appended to the Commodity join's ON clause, so it must begin with " and". An
// empty condition leaves a plain join, which RefreshSQL follows with its own where clause.
// QUANTITY04 sums the write-off lines whose IDparent is this inventory line; it is null when there
// are none.
std::string InventoryLineSelect(const std::string& text, const std::string& condition) {
  return LineColumnsOf(text, true) +
         ",\n"
         "  (Select Sum(Dea04.Quantity) from Dealership04 Dea04 where Dea04.IDparent=Dea.idkey) as QUANTITY04,\n"
         "  DEA.COSTPRICE*DEA.QuantityInDepot as COSTAMOUNT, DEA.SALEPRICE*DEA.QuantityInDepot as SALEAMOUNT,\n"
         "  cast('' as varchar(250)) as NESTEDTEXT\n"
         "from InventoryData Dea\n"
         "inner join Commodity Com on Dea.IDCommodity=Com.IDKey" +
         condition + "\n" + kLineJoins;
}

// The amounts use the move prices, rounded to 2 decimals and typed with 3. For example, 0.333 × 2
// = 0.666 becomes 0.67, shown as 0.670.
std::string TransferLineSelect(const std::string& condition) {
  return LineColumnsOf("Com.text", true) +
         ",\n"
         "  cast(round(DEA.COSTPRICEMOVE*DEA.Quantity,2) as numeric(15,3)) as COSTAMOUNT,\n"
         "  cast(round(DEA.SALEPRICEMOVE*DEA.Quantity,2) as numeric(15,3)) as SALEAMOUNT\n"
         "from Dealership05 Dea\n"
         "inner join Commodity Com on Dea.IDCommodity=Com.IDKey" +
         condition + "\n" + kLineJoins;
}

// Write-off amounts are the plain products, with no rounding.
std::string WriteOffLineSelect(const std::string& condition) {
  return LineColumnsOf("Com.text", true) +
         ",\n"
         "  DEA.COSTPRICE*DEA.Quantity as COSTAMOUNT, DEA.SALEPRICE*DEA.Quantity as SALEAMOUNT\n"
         "from Dealership04 Dea\n"
         "inner join Commodity Com on Dea.IDCommodity=Com.IDKey" +
         condition + "\n" + kLineJoins;
}

// Leaves out the goods type. It joins the receipt header and its depot after the tree join,
// because Quantity_Rem reads Inv.IDDepot and SalePrice_Catalog reads Dep.IDColumn. A depot column
// other than 0, 1 or 2 gives a null catalog price, since the case has no else. Quantity_Rem is
// null when the depot holds no remainder rows. The TAXAMOUNT column here repeats the CostAmount
// expression.
std::string ReceiptLineSelect(const std::string& condition) {
  return LineColumnsOf("Com.text", false) +
         ",\n"
         "  Com.ZED, Com.CCol1 as HasNDS, Com.NCol9 as AutoAdd,\n"
         "  coalesce(Com.AWEIGHT,0) as AWEIGHT, coalesce(Com.AVolume,0) as AVolume,\n"
         "  coalesce(Com.AWEIGHT,0)*Dea.Quantity as FFWEIGHT, coalesce(Com.AVolume,0)*Dea.quantity as FFVolume,\n"
         "  cast(round(DEA.DELIVERYPRICE*DEA.Quantity,2) as numeric(15,3)) as CostAmount,\n"
         "  cast(round(DEA.SALEPRICEDOC*DEA.Quantity,2) as numeric(15,3)) as SaleAmount,\n"
         "  cast(round(DEA.DELIVERYPRICE*DEA.Quantity,2) as numeric(15,3)) as TAXAMOUNT,\n"
         "  (Select round(Sum(R.quantity_rem),3) from Remainder_quick R\n"
         "    where R.IDCommodity=Dea.IDCommodity and R.IDDepot=Inv.IDDepot) as Quantity_Rem,\n"
         "  0.000 as SalePriceAVG,\n"
         "  case Dep.IDColumn when 0 then Com.SalePrices when 1 then Com.SalePrices1 when 2 then Com.SalePrices2"
         " end as SalePrice_Catalog,\n"
         "  Com.DeliveryPriceFix, coalesce(Com.CCol8,'0') as IDMark\n"
         "from Dealership01 Dea\n"
         "inner join Commodity Com on Dea.IDCommodity=Com.IDKey" +
         condition + "\n" + kLineJoins +
         "inner join Invoice01 Inv on Inv.IDkey=Dea.IDInvoice01\n"
         "inner join Depot Dep on Dep.IDKey=Inv.IDDepot\n";
}

// CostAmountFull is the cost amount when TaxNDSType is 0, and otherwise the cost amount plus
// taxamount. For example, cost 100 and tax 20 with type 1 give 120. The inner joins drop a receipt
// whose depot or supplier row is gone.
std::string Invoice01Select(const std::string& condition) {
  return "Select cast(Inv.CostAmount as decimal(15,2)) as CostAmount, Inv.*, D.Text as DepotText,\n"
         "  S.Text as SupplierText,\n"
         "  iif(Inv.TaxNDSType=0,Inv.CostAmount,Inv.CostAmount+Inv.taxamount) as CostAmountFull\n"
         "from Invoice01 Inv\n"
         "inner join Depot D on D.IDKey=Inv.IDDepot\n"
         "inner join Supplier S on S.IDKey=Inv.IDSupplier\n" +
         condition;
}

// Joins Depot twice: D names the receiving depot, C the sending one.
std::string Invoice05Select(const std::string& condition) {
  return "Select Inv.*, D.Text as DepotTextIn, C.Text as DepotTextOut\n"
         "from Invoice05 Inv\n"
         "inner join Depot D on D.IDKey=Inv.IDDepotIn\n"
         "inner join Depot C on C.IDKey=Inv.IDDepotOut\n" +
         condition;
}

// Text of a field that may be missing or null, trimmed.
std::string TrimmedText(TpFIBDataSet& d, const char* name) {
  // A missing field (null pointer) and a null value both give an empty string.
  fbdata::TField* f = d.FindField(name);
  if (!f || f->IsNull) return {};
  return rtl::Trim(f->AsString());
}

}  // namespace

// Wires every stock dataset to the database, its transactions, its SQL, its display fields and its
// data source. It also sets up the separate transaction the totals run in, and routes container
// events to StockDataSetEvent.
void TUniMainModule::InitStockData() {
  // What every header and lines dataset shares.
  auto document = [this](TpFIBDataSet& d, const std::string& table, const std::vector<std::string>& insert,
                         const std::vector<std::string>& update) {
    // Each dataset reads through TrRead and writes through TrWrite with AutoCommit, so a posted
    // line is committed before the after-post rule runs its total. New rows take their IDKEY from
    // the DOCUMENTGEN generator.
    d.Database = &webdatabase;
    d.Transaction = &TrRead;
    d.UpdateTransaction = &TrWrite;
    d.AutoCommit = true;
    d.GeneratorName = "DOCUMENTGEN";
    d.KeyField = "IDKEY";
    d.InsertSQL = InsertStatement(table, insert);
    d.UpdateSQL = UpdateStatement(table, update);
    d.DeleteSQL = "DELETE FROM " + table + " WHERE IDKEY = :OLD_IDKEY";
  };
  // Routes a dataset's calculated fields to OnFBCalcFields, which skips any display field the
  // dataset lacks.
  auto calc = [this](TpFIBDataSet& d) { d.OnCalcFields = [this](TpFIBDataSet& ds) { OnFBCalcFields(ds); }; };
  auto header = [&](TpFIBDataSet& d, TDataSource& ds) {
    // The document stays current while its lines are edited, even where its re-read cannot find
    // it (a date other than the list's, a depot or supplier gone): the next line and the total
    // must go to it and to no other document.
    d.RefreshAfterPost = true;
    d.RefreshKeepsLostRow = true;
    // The receipt header displays its cost amount in a 20-character field; every other header
    // displays its sale amount in a 50-character one.
    d.AddCalcField(&d == &Invoice01 ? "html_costamount" : "html_saleamount", fbdata::TFieldType::ftString,
                   &d == &Invoice01 ? 20 : 50);
    calc(d);
    ds.SetDataSet(&d);
  };

  // ---- inventory ----
  document(Inventory, "INVENTORY", kInventoryInsert, Without(kInventoryInsert, {"IDKEY"}));
  // The date test sits in the join, and RefreshSQL reuses this text. A re-read therefore still
  // needs the list's :iddate, so a header moved to another date is not found, which is the case
  // RefreshKeepsLostRow covers.
  Inventory.SelectSQL =
      "Select Inv.*, Dep.text as Depottext\n"
      "from inventory inv\n"
      "inner join Depot dep on dep.idkey=inv.iddepot and inv.iddate=:iddate\n";
  Inventory.RefreshSQL = Inventory.SelectSQL.Text() + "where inv.IDKEY=:OLD_IDKEY";
  header(Inventory, DSInventory);

  // The list of an inventory's lines, selected by ?IDKey; its refresh re-reads one line by its old
  // key.
  document(InventoryData, "INVENTORYDATA", kInventoryDataInsert, Without(kInventoryDataInsert, {"IDKEY"}));
  InventoryData.SelectSQL = InventoryLineSelect("Com.text", " and Dea.IDInventory=?IDKey");
  InventoryData.RefreshSQL = InventoryLineSelect("Com.text", "") + "where Dea.IDKEY=:OLD_IDKEY";
  InventoryData.Container = &DataSetsContainer1;
  InventoryData.AddCalcField("html_QUANTITYINDEPOT", fbdata::TFieldType::ftString, 50);
  InventoryData.AddCalcField("html_saleprice", fbdata::TFieldType::ftString, 20);
  // 500 visible characters times up to 6 characters per escaped entity gives 3000, enough for any
  // escaped name.
  InventoryData.AddCalcField("html_Text", fbdata::TFieldType::ftString, kTextSize * kEscapeGrowth);
  calc(InventoryData);
  DSInventoryData.SetDataSet(&InventoryData);

  // A one-line dataset on the same INVENTORYDATA table, found by its own key. StockDataSetEvent
  // recognises it as the inventory's record dataset and updates the inventory total after it posts
  // or deletes.
  document(InvRec, "INVENTORYDATA", kInventoryDataInsert, Without(kInventoryDataInsert, {"IDKEY"}));
  InvRec.SelectSQL =
      InventoryLineSelect("Com.text||' '||coalesce(Dea.barcode, '') as text", " and Dea.IDKey=?IDKey");
  InvRec.Container = &DataSetsContainer1;
  DSInvRec.SetDataSet(&InvRec);

  // ---- transfer ----
  document(Invoice05, "INVOICE05", kInvoice05Insert, Without(kInvoice05Insert, {"IDKEY", "IDREPL"}));
  Invoice05.SelectSQL = Invoice05Select("where inv.iddate=:iddate");
  Invoice05.RefreshSQL = Invoice05Select("where inv.IDKEY=:OLD_IDKEY");
  header(Invoice05, dsInvoice05);

  document(Dealership05Data, "DEALERSHIP05", kDealership05Insert, Without(kDealership05Insert, {"IDKEY"}));
  // Lines are listed in key order.
  Dealership05Data.SelectSQL = TransferLineSelect(" and Dea.IDInvoice05=?IDKey") + "order by Dea.IDKey";
  Dealership05Data.RefreshSQL = TransferLineSelect("") + "where Dea.IDKEY=:OLD_IDKEY";
  Dealership05Data.Container = &DataSetsContainer1;
  // The lines are linked to the transfer header's data source.
  Dealership05Data.DataSource = &dsInvoice05;
  Dealership05Data.AddCalcField("html_Text", fbdata::TFieldType::ftString, kTextSize * kEscapeGrowth);
  Dealership05Data.AddCalcField("html_quantity", fbdata::TFieldType::ftString, 50);
  Dealership05Data.AddCalcField("html_saleprice", fbdata::TFieldType::ftString, 50);
  calc(Dealership05Data);
  DSDealership05Data.SetDataSet(&Dealership05Data);

  // The record dataset for transfer lines. It adds no display fields, so its calc handler finds
  // none to fill.
  document(Inv05Rec, "DEALERSHIP05", kDealership05Insert, Without(kDealership05Insert, {"IDKEY"}));
  Inv05Rec.SelectSQL = TransferLineSelect(" and Dea.IDkey=?IDKey") + "order by Dea.IDKey";
  Inv05Rec.Container = &DataSetsContainer1;
  calc(Inv05Rec);
  DSInv05Rec.SetDataSet(&Inv05Rec);

  // ---- write-off ----
  document(Invoice04, "INVOICE04", kInvoice04Insert, Without(kInvoice04Insert, {"IDKEY"}));
  Invoice04.SelectSQL =
      "Select Inv.*, Dep.text as Depottext\n"
      "from Invoice04 inv\n"
      "inner join Depot dep on dep.idkey=inv.iddepot and inv.iddate=:iddate\n";
  // Unlike the inventory refresh, this one finds the write-off header by key alone, whatever its
  // date.
  Invoice04.RefreshSQL =
      "Select Inv.*, Dep.text as Depottext\n"
      "from Invoice04 inv\n"
      "inner join Depot dep on dep.idkey=inv.iddepot\n"
      "where inv.IDKEY=:OLD_IDKEY";
  header(Invoice04, DSInvoice04);

  document(Dealership04Data, "DEALERSHIP04", kDealership04Insert, Without(kDealership04Insert, {"IDKEY"}));
  Dealership04Data.SelectSQL = WriteOffLineSelect(" and Dea.IDInvoice04=?IDKey");
  Dealership04Data.RefreshSQL = WriteOffLineSelect(" and Dea.IDInvoice04=?IDKey") + "where Dea.IDKEY=:OLD_IDKEY";
  Dealership04Data.Container = &DataSetsContainer1;
  Dealership04Data.DataSource = &DSInvoice04;
  Dealership04Data.AddCalcField("html_saleprice", fbdata::TFieldType::ftString, 50);
  Dealership04Data.AddCalcField("html_quantity", fbdata::TFieldType::ftString, 50);
  Dealership04Data.AddCalcField("html_text", fbdata::TFieldType::ftString, kTextSize * kEscapeGrowth);
  calc(Dealership04Data);
  DSDealership04Data.SetDataSet(&Dealership04Data);

  document(Inv04Rec, "DEALERSHIP04", kDealership04Insert, Without(kDealership04Insert, {"IDKEY"}));
  Inv04Rec.SelectSQL = WriteOffLineSelect(" and Dea.IDKey=?IDKey");
  Inv04Rec.Container = &DataSetsContainer1;
  DSInv04Rec.SetDataSet(&Inv04Rec);

  // ---- receipt from a supplier ----
  document(Invoice01, "INVOICE01", kInvoice01Insert, Without(kInvoice01Insert, {"IDKEY"}));
  // The receipt list filters by date in a where clause, and its refresh by key drops the date.
  Invoice01.SelectSQL = Invoice01Select("where Inv.IDDate=?IDDate");
  Invoice01.RefreshSQL = Invoice01Select("where Inv.IDKEY=:OLD_IDKEY");
  Invoice01.Container = &DataSetsContainer1;
  header(Invoice01, DSInvoice01);

  // The receipt's lines keep the types the database gives them; their numbers edit as whole
  // grouped numbers.
  document(Dealership01Data, "DEALERSHIP01", kDealership01Insert, Without(kDealership01Insert, {"IDKEY"}));
  Dealership01Data.SelectSQL = ReceiptLineSelect(" and Dea.IDInvoice01=?IDKey");
  Dealership01Data.RefreshSQL = ReceiptLineSelect(" and Dea.IDInvoice01=?IDKey") + "where Dea.IDKEY=:OLD_IDKEY";
  Dealership01Data.DataSource = &DSInvoice01;
  Dealership01Data.DefaultFormats.NumericEditFormat = "#,##0.";
  DSDealership01Data.SetDataSet(&Dealership01Data);

  // The record dataset for receipt lines. Inv01RecBeforePost fills its computed prices before each
  // post, and its posts and deletes update the receipt total.
  document(Inv01Rec, "DEALERSHIP01", kDealership01Insert, Without(kDealership01Insert, {"IDKEY"}));
  Inv01Rec.SelectSQL = ReceiptLineSelect(" and Dea.IDKey=:IDKey");
  Inv01Rec.Container = &DataSetsContainer1;
  Inv01Rec.DefaultFormats.NumericEditFormat = "#,##0.";
  // Only the line table's own NOT NULL columns are required, checked after the line rule has
  // filled its defaults; the joined and computed columns never are.
  Inv01Rec.UpdateTableName = "DEALERSHIP01";
  // Works with UpdateTableName: only DEALERSHIP01's NOT NULL columns are required.
  Inv01Rec.RequiredFromNotNull = true;
  DSInv01Rec.SetDataSet(&Inv01Rec);

  // ---- look-ups ----
  for (TpFIBDataSet* d : {&Depots, &DepotsAdd, &Supplier}) {
    d->Database = &webdatabase;
    d->Transaction = &TrRead;
  }
  Depots.SelectSQL = "Select * from Depot";
  DepotsAdd.SelectSQL = "Select * from Depot";
  // Only suppliers marked isreal=1 are offered, in name order.
  Supplier.SelectSQL = "Select idkey, text from Supplier where isreal=1 order by text";
  dsDepots.SetDataSet(&Depots);
  dsDepotsAdd.SetDataSet(&DepotsAdd);
  DSSupplier.SetDataSet(&Supplier);

  // ---- the document totals ----
  StockTotalTr.Name = "StockTotalTr";
  StockTotalTr.DefaultDatabase = &webdatabase;
  StockTotalTr.TRParams = fbdata::TpFIBTransaction::WriteParams();
  StockTotalSQL.Database = &webdatabase;
  StockTotalSQL.Transaction = &StockTotalTr;

  // Every container event goes to StockDataSetEvent, which acts only on the record datasets.
  ContainerStockRules = [this](TpFIBDataSet& d, TKindDataSetEvent e) { StockDataSetEvent(d, e); };
}

// ---- selectors ---------------------------------------------------------------------------

const TUniMainModule::StockTotal* TUniMainModule::StockTotalOf(int DocType) {
  // The order is inventory, transfer, write-off, receipt. Document type 4 therefore maps to the
  // fourth entry, and type 3 or any other gives null, so callers must check.
  static const StockTotal kTotals[] = {{kInventoryTotal, kInventoryTotalCheck},
                                       {kInvoice05Total, kInvoice05TotalCheck},
                                       {kInvoice04Total, kInvoice04TotalCheck},
                                       {kInvoice01Total, kInvoice01TotalCheck}};
  switch (DocType) {
    case 0: return &kTotals[0];
    case 1: return &kTotals[1];
    case 2: return &kTotals[2];
    case 4: return &kTotals[3];
    default: return nullptr;
  }
}

// Uses the same numbering as StockTotalOf: 0 inventory, 1 transfer, 2 write-off, 4 receipt, null
// otherwise.
TpFIBDataSet* TUniMainModule::StockHeaderDataSet(int DocType) {
  switch (DocType) {
    case 0: return &Inventory;
    case 1: return &Invoice05;
    case 2: return &Invoice04;
    case 4: return &Invoice01;
    default: return nullptr;
  }
}

// The header's data source for the same document types.
TDataSource* TUniMainModule::StockHeaderSource(int DocType) {
  switch (DocType) {
    case 0: return &DSInventory;
    case 1: return &dsInvoice05;
    case 2: return &DSInvoice04;
    case 4: return &DSInvoice01;
    default: return nullptr;
  }
}

// The dataset listing a document's lines, by the same numbering.
TpFIBDataSet* TUniMainModule::StockLinesDataSet(int DocType) {
  switch (DocType) {
    case 0: return &InventoryData;
    case 1: return &Dealership05Data;
    case 2: return &Dealership04Data;
    case 4: return &Dealership01Data;
    default: return nullptr;
  }
}

// The data source of that lines list.
TDataSource* TUniMainModule::StockLinesSource(int DocType) {
  switch (DocType) {
    case 0: return &DSInventoryData;
    case 1: return &DSDealership05Data;
    case 2: return &DSDealership04Data;
    case 4: return &DSDealership01Data;
    default: return nullptr;
  }
}

// The one-line dataset whose posts and deletes update a document's total.
TpFIBDataSet* TUniMainModule::StockRecordDataSet(int DocType) {
  switch (DocType) {
    case 0: return &InvRec;
    case 1: return &Inv05Rec;
    case 2: return &Inv04Rec;
    case 4: return &Inv01Rec;
    default: return nullptr;
  }
}

// The data source of that one-line dataset.
TDataSource* TUniMainModule::StockRecordSource(int DocType) {
  switch (DocType) {
    case 0: return &DSInvRec;
    case 1: return &DSInv05Rec;
    case 2: return &DSInv04Rec;
    case 4: return &DSInv01Rec;
    default: return nullptr;
  }
}

// ---- display fields ----------------------------------------------------------------------

void TUniMainModule::OnFBCalcFields(TpFIBDataSet& DataSet) {
  TpFIBDataSet& D = DataSet;
  struct Number {
    const char* display;
    const char* source;
    const char* pattern;
  };
  // Amounts and prices show up to two decimals, quantities up to five.
  static const Number kNumbers[] = {{"html_saleamount", "saleamount", "##0.##"},
                                    {"html_costamount", "costamount", "##0.##"},
                                    {"html_saleprice", "saleprice", "##0.##"},
                                    {"html_quantity", "quantity", "##0.#####"},
                                    {"html_QUANTITYINDEPOT", "QUANTITYINDEPOT", "##0.#####"}};
  for (const Number& n : kNumbers) {
    fbdata::TField* display = D.FindField(n.display);
    // A dataset without this display field skips it. A display field whose source column is
    // missing shows empty text.
    if (!display) continue;
    fbdata::TField* source = D.FindField(n.source);
    display->AsString = source ? fbdata::FormatValue(source->Value(), n.pattern) : std::string();
  }
  fbdata::TField* html = D.FindField("html_Text");
  if (!html) return;
  // The cell reads as code, name and barcode, each trimmed and joined by single spaces; null parts
  // are left out. For example, code "A12", name "Tea" and a null barcode give "A12 Tea". A null
  // code makes the text start with a space.
  std::string text;
  if (fbdata::TField* code = D.FindField("Code1"); code && !code->IsNull) text += rtl::Trim(code->AsString());
  if (fbdata::TField* name = D.FindField("Text"); name && !name->IsNull) text += " " + TrimmedText(D, "Text");
  if (fbdata::TField* barcode = D.FindField("Barcode"); barcode && !barcode->IsNull)
    text += " " + TrimmedText(D, "Barcode");
  // The cell is markup: the goods item's texts are escaped, after cutting to the visible size.
  html->AsString = HtmlText(fbdata::Utf8Left(text, kTextSize));
}

// ---- stock rules ---------------------------------------------------------------------------

void TUniMainModule::StockDataSetEvent(TpFIBDataSet& DataSet, TKindDataSetEvent Event) {
  TpFIBDataSet& D = DataSet;
  // Only the receipt's record dataset has a before-post rule; it fills the line's prices before
  // the row is written.
  if (&D == &Inv01Rec && Event == fbdata::deBeforePost) Inv01RecBeforePost();
  // Totals follow only a completed post or delete, when AutoCommit has already stored the line.
  if (Event != fbdata::deAfterPost && Event != fbdata::deAfterDelete) return;
  // Only the four record datasets match, not the lines lists. Each type tried has a total, so
  // StockTotalOf is never null here.
  for (int type : {0, 1, 2, 4})
    if (&D == StockRecordDataSet(type)) UpdateStockTotal(*StockHeaderDataSet(type), StockTotalOf(type)->update);
}

// The discount is a percentage: the product is scaled down by two decimal places and taken off the
// expected price. For example, 200 at 12.5 gives 2500, scaled to 25, so the price is 175.
fbdata::ExactDecimal TUniMainModule::ReceiptDeliveryPrice(const fbdata::ExactDecimal& Expect,
                                                          const fbdata::ExactDecimal& Discount) {
  return Expect - (Expect * Discount).ScaledDown(2);
}

void TUniMainModule::Inv01RecBeforePost() {
  TpFIBDataSet& L = Inv01Rec;
  // Null discount, document sale price and NCOL5 become 0 before any arithmetic reads them.
  for (const char* f : {"DELIVERYDISCOUNT", "SalePriceDoc", "NCOL5"})
    if (L.FieldByName(f).IsNull) L.FieldByName(f).AsInteger = 0;
  // A line posted with no quantity counts as 1, and one with no expected price costs 0.
  if (L.FieldByName("Quantity").IsNull) L.FieldByName("Quantity").AsInteger = 1;
  if (L.FieldByName("DELIVERYPRICEEXPECT").IsNull) L.FieldByName("DELIVERYPRICEEXPECT").AsInteger = 0;
  // In exact decimals: each field takes the value as its column's scale stores it, away from
  // zero at a tie as the database rounds (10.01 at 5 % is 9.5095, stored 9.510).
  const fbdata::ExactDecimal quantity = L.FieldByName("Quantity").AsExact();
  // AWEIGHT and AVolume come from the select coalesced to 0, so a goods item without them gives 0.
  // For example, 0.25 × 4 = 1.
  L.FieldByName("FFWEIGHT").SetExact(L.FieldByName("AWEIGHT").AsExact() * quantity);
  L.FieldByName("FFVolume").SetExact(L.FieldByName("AVolume").AsExact() * quantity);
  L.FieldByName("DELIVERYPRICE").SetExact(
      ReceiptDeliveryPrice(L.FieldByName("DELIVERYPRICEEXPECT").AsExact(), L.FieldByName("DELIVERYDISCOUNT").AsExact()));
  // Copied after DELIVERYPRICE is set, so the cost price takes the discounted price and not the
  // previous one.
  L.FieldByName("CostPrice").Value = L.FieldByName("DELIVERYPRICE").Value;
  L.FieldByName("SalePrice").Value = L.FieldByName("SalePriceDoc").Value;
}

// Runs one document's total in StockTotalTr and commits it. On a lock conflict it retries for up
// to kTotalRetryBound; any other failure, or the bound running out, rethrows to the caller.
void TUniMainModule::RunStockTotal(const char* TotalSQL, const Variant& Key) {
  StockTotalSQL.SQL = TotalSQL;
  StockTotalSQL.ParamByName("IDKey").Value = Key;
  // Two clerks adding lines to one document update its header row at once: the one that meets
  // the other's pending update tries again in a fresh transaction, and as the sum is worked out
  // anew each time, the last total to commit counts every line committed before it.
  const auto until = std::chrono::steady_clock::now() + kTotalRetryBound;
  for (int attempt = 1;; ++attempt) {
    try {
      StockTotalSQL.ExecQuery();
      StockTotalTr.Commit();
      break;
    } catch (const std::exception& e) {
      try {
        // Rolled back so that the next try starts a fresh transaction. An error from the rollback
        // itself is swallowed so that the original error is the one rethrown.
        if (StockTotalTr.Active()) StockTotalTr.Rollback();
      } catch (const std::exception&) {
      }
      if (!fbdata::IsLockConflict(e) || std::chrono::steady_clock::now() >= until) throw;
      // Waits 1, 2, 3 ms and so on, up to 20 ms between tries. The first twenty tries wait 210 ms
      // in all; after that, about 20 ms each until the 2 s bound.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt, 20)));
    }
  }
}

// Does nothing when the header is closed, empty or has no key. Otherwise it stores the total, then
// re-reads the header so its displayed total follows.
void TUniMainModule::UpdateStockTotal(TpFIBDataSet& Header, const char* TotalSQL) {
  if (!Header.Active() || Header.IsEmpty() || Header.FieldByName("IDKey").IsNull) return;
  // The line is committed by now: a failure from here on must not pass for a line not stored.
  try {
    RunStockTotal(TotalSQL, Header.FieldByName("IDKey").Value);
    Header.Refresh();
  } catch (const std::exception& e) {
    WriteLogLine(std::string("Document total not updated, ") + Header.Name + " " +
                 Header.FieldByName("IDKey").AsString() + ": " + e.what());
    // Logged with the header's name and key, then raised as EStockTotalPending carrying the same
    // message, so callers can tell it apart from a failed line.
    throw EStockTotalPending(e.what());
  }
}

// Run when a document opens. It stores the total again only if the check query counts a
// difference, then re-reads the header when it shows that document and is not being edited, so a
// pending edit is left alone. Failures are only logged.
void TUniMainModule::HealStockTotal(int DocType, int Key) {
  const StockTotal* t = StockTotalOf(DocType);
  if (!t) return;
  try {
    // A count of 0 means the stored totals match the lines, so nothing is written.
    if (webdatabase.QueryValue(t->check, {Variant(Key)}).AsInteger() == 0) return;
    RunStockTotal(t->update, Variant(Key));
    TpFIBDataSet* header = StockHeaderDataSet(DocType);
    if (header && header->Active() && !header->IsEditing() && header->FieldByName("IDKey").Value == Variant(Key))
      header->Refresh();
  } catch (const std::exception& e) {
    // The document opens all the same; its total is healed at a later opening.
    WriteLogLine(std::string("Document total not recalculated, type ") + std::to_string(DocType) + " " +
                 std::to_string(Key) + ": " + e.what());
  }
}
