// The goods search of the stock documents and the price checker: goods by code, name or barcode in
// the session's depot, with their stock, prices and colour, and the texts the result grid shows.
#include <string>

#include "core/common.h"
#include "core/mainmodule.h"
#include "platform/data/charset.h"
#include "platform/rtl/sysutils.h"

using fbdata::TpFIBDataSet;
using fbdata::Variant;

namespace {

// The columns both branches give, in this order; the group letters stand twice.
const char* const kSearchGoodsColumns =
    "Select A.IDKey as IDCommodity, CT.Text as GroupText, A.IDCommodityTree, A.IDCommodityType,\n"
    "  A.GroupABC, A.GroupXYZ, A.Code1, A.Code2, A.Text, A.PropertyText, A.IDMeasure, A.TextAdd,\n"
    "  A.PropertyTextAdd, A.IDMeasureAdd, A.GroupABC, A.GroupXYZ,\n";

std::string ItemsSearchSQL() {
  return std::string(kSearchGoodsColumns) +
         // Goods with stock records in the depot up to the date.
         "  Rem.CostPrice, Rem.SalePrice, Rem.UseByDate, Rem.IDColor, Rem.Barcode, Rem.Param1, Rem.Param2,\n"
         "  Rem.Quantity, A.IDClass\n"
         "from Commodity A\n"
         "inner join sp_quick_remainder(?IDDepot,?IDSCHEME,?IDDate,:LShowDiscount) rem on A.IDKey=Rem.IDCommodity\n"
         "left join Depot Dep on Dep.IDkey=Rem.IDDepot\n"
         "inner join CommodityTree CT on CT.IDKey=A.IDCommodityTree @@CommodityType%@ @@SearchMacro%@ "
         "@@PriceFilter%@ and @@sidclass%coalesce(a.idclass,0) in (0)@\n"
         "union all\n" +
         kSearchGoodsColumns +
         // Goods without any stock record there: catalogue prices, one piece.
         "  Rem.DeliveryPrice as costprice, Rem.SalePrices as saleprice, null as usebydate, 0 as idcolor,\n"
         "  A.Barcode, null as Param1, null as Param2, 1 as Quantity, A.IDClass\n"
         "from Commodity A\n"
         "inner join Commodity rem on A.IDKey=Rem.IDkey and @@sidclass%coalesce(a.idclass,0) in (0)@ @@EmptyRem%@\n"
         "inner join CommodityTree CT on CT.IDKey=A.IDCommodityTree and\n"
         "  not exists(select s.idkey from Remainder_quick s\n"
         "    where s.idcommodity=a.idkey and s.iddepot=?iddepot and s.iddate<=?IDDate)\n"
         "  @@SearchMacro%@ @@PriceFilter%@";
}

struct Colour {
  const char* value;
  const char* name;
};
const Colour kColours[] = {{"#FF0000", "Червоний"}, {"#0000FF", "Синій"},   {"#D5D500", "Жовтий"},
                           {"#00CC00", "Зелений"},  {"#FF00FF", "Фіолетовий"}, {"#FF9900", "Помаранч"}};

constexpr int kSearchTextChars = 100;

std::string SearchNumber(const Variant& v, const char* pattern) {
  return v.IsNull() ? std::string() : rtl::FormatFloat(pattern, v.AsFloat(), rtl::ProcessFormats());
}

// Colour codes 0 to 5 as their name in their colour; anything else shows nothing.
std::string ColourMarkup(const Variant& idcolor) {
  if (idcolor.IsNull()) return std::string();
  const double c = idcolor.AsFloat();
  if (c < 0 || c > 5 || c != static_cast<int>(c)) return std::string();
  const Colour& k = kColours[static_cast<int>(c)];
  return std::string("<font color=\"") + k.value + "\">" + k.name + "</font>";
}

}  // namespace

void TUniMainModule::InitStockSearch() {
  using fbdata::TFieldType;
  ItemsSearch_Inv.Database = &webdatabase;
  ItemsSearch_Inv.Transaction = &TrRead;
  ItemsSearch_Inv.SelectSQL = ItemsSearchSQL();
  ItemsSearch_Inv.AddCalcField("html_text", TFieldType::ftString, 6 * kSearchTextChars);
  ItemsSearch_Inv.AddCalcField("html_saleprice", TFieldType::ftString, 100);
  ItemsSearch_Inv.AddCalcField("html_quantity", TFieldType::ftString, 100);
  ItemsSearch_Inv.AddCalcField("html_idcolor", TFieldType::ftString, 100);
  ItemsSearch_Inv.OnCalcFields = [this](TpFIBDataSet& d) { ItemsSearch_InvCalcFields(d); };
  DSItemsSearch_Inv.SetDataSet(&ItemsSearch_Inv);
}

void TUniMainModule::ItemsSearch_InvCalcFields(TpFIBDataSet& DataSet) {
  DataSet.FieldByName("html_saleprice").AsString = SearchNumber(DataSet.FieldByName("SALEPRICE").Value, "##0.##");
  DataSet.FieldByName("html_quantity").AsString = SearchNumber(DataSet.FieldByName("QUANTITY").Value, "##0.#####");
  DataSet.FieldByName("html_idcolor").AsString = ColourMarkup(DataSet.FieldByName("IDCOLOR").Value);
  std::string text;
  if (const Variant v = DataSet.FieldByName("CODE1").Value; !v.IsNull()) text += v.AsString();
  if (const Variant v = DataSet.FieldByName("TEXT").Value; !v.IsNull()) text += " " + v.AsString();
  if (const Variant v = DataSet.FieldByName("BARCODE").Value; !v.IsNull()) text += " " + v.AsString();
  // Cut to what the grid shows, then escaped: a goods name is data, never markup.
  DataSet.FieldByName("html_text").AsString = HtmlText(fbdata::Utf8Left(text, kSearchTextChars));
}
