// The catalogue search of a supplier receipt: goods by code, name or barcode with their supplier,
// their prices converted to the receipt's currency on its date, and their stock over the company.
#include <string>

#include "core/mainmodule.h"

namespace {

// Prices are converted through the rate row for the goods' currency, ?IDCurrency, ?IDDate and
// ?IDCompany, and rounded to 3 places: DELIVERYPRICE 10 at RateAmount 0.5 gives 5.000. With no
// rate row, the left join leaves the converted prices null. IDMEASUREFACTOR falls back to 1 when
// NCOL10 is null or not positive. Quantity sums stock for the company and is null without stock
// rows. The macros default to conditions that are always true, or to empty text.
std::string ReceiptSearchSQL() {
  return "Select CT.Text as GroupText, A.IDKey, A.IDKey as IDCommodity, A.IDCOMMODITYTREE, A.IDCOMMODITYTYPE,\n"
         "  A.CODE1, A.ZED, A.CODE2, A.BARCODE, A.TEXT, A.TEXTADD, A.PROPERTYTEXT, A.PROPERTYTEXTADD,\n"
         "  A.IDMEASURE, A.IDMEASUREADD, A.IDCURRENCY, A.FACTOR, A.QUANTITYPLANE, A.DELIVERYPRICE,\n"
         "  A.DELIVERYDISCOUNT, A.SALEPRICES, A.SALEPRICES1, A.SALEPRICES2, A.IDMADER,\n"
         "  A.NCOL1, A.NCOL2, A.NCOL3, A.NCOL4, A.NCOL5, A.NCOL9, A.NCOL10,\n"
         "  A.NCOL6 as TCOL1, A.NCOL7 as TCOL2, A.NCOL8 as TCOL3,\n"
         "  A.CCOL1, A.CCOL2, A.CCOL3, A.CCOL4, A.CCOL7, A.GROUPABC, A.text7, A.CCOL9, A.CCOL8, A.GROUPXYZ,\n"
         "  A.IDDays, A.IDDatework, A.MACROSOURCE, A.PICTURE, A.PICTUREEXT, A.DESCRIPTION, A.SUMMARY,\n"
         "  A.LASTUPDATE, A.AWEIGHT, A.LOCKDISCOUNT, A.TEXT2, A.Avolume, A.DeliveryPriceFix, A.IDSUPPLIER,\n"
         "  A.keepplace, Ref5.RATEAMOUNT, A.IDClass,\n"
         "  iif(A.NCOL10 is null or A.NCOL10<=0,1,A.NCOL10) as IDMEASUREFACTOR,\n"
         "  Sup.text as SupplierText,\n"
         "  round(A.DELIVERYPRICE*Ref5.RateAmount,3) as DELIVERYPRICE_Currency,\n"
         "  round(A.SALEPRICES*Ref5.RateAmountSale,3) as SALEPRICES_Currency,\n"
         "  round(A.SALEPRICES*Ref5.RateAmountSale,3) as SALEPRICEDOC,\n"
         "  round(A.SALEPRICES1*Ref5.RateAmountSale,3) as SALEPRICES1_Currency,\n"
         "  round(A.SALEPRICES2*Ref5.RateAmountSale,3) as SALEPRICES2_Currency,\n"
         "  round(A.NCOL1*Ref5.RateAmount1,3) as NCol1_Currency,\n"
         "  round(A.NCOL2*Ref5.RateAmount2,3) as NCol2_Currency,\n"
         "  round(A.NCOL3*Ref5.RateAmount3,3) as NCol3_Currency,\n"
         "  round(A.NCOL4*Ref5.RateAmount4,3) as NCol4_Currency,\n"
         "  round(A.NCOL5*Ref5.RateAmount5,3) as NCol5_Currency,\n"
         "  (Select Sum(Quantity_Rem)\n"
         "   from remainder_Quick rem\n"
         "   where Rem.IDCommodity=A.IDKey and rem.idcompany=?idcompany and @@MacroDepotList%0=0@) as Quantity\n"
         "from Commodity A\n"
         "Left join SP_Get_Rate_Full(A.IDCurrency,?IDCurrency,?IDDate,?IDCompany) Ref5 on 0=0\n"
         "left join Supplier Sup on Sup.idkey=a.IDSUPPLIER\n"
         "inner join CommodityTree CT on CT.IDKey=A.IDCommodityTree and not exists(select t.idcommoditytree from "
         "SP_GETALLCHILD(0,1) t where t.idcommoditytree=ct.idkey) and @@CommodityType%0=0@ and "
         "@@sidclass%coalesce(a.idclass,0) in (0)@ @@SearchMacro%@\n"
         "order by a.text";
}

}  // namespace

// This wires the dataset without opening it. IDCurrency, IDDate and IDCompany must be set before
// the first open.
void TUniMainModule::InitReceiptSearch() {
  ItemsSearch_Inv01.Database = &webdatabase;
  ItemsSearch_Inv01.Transaction = &TrRead;
  ItemsSearch_Inv01.SelectSQL = ReceiptSearchSQL();
  DSItemsSearch_Inv01.SetDataSet(&ItemsSearch_Inv01);
}
