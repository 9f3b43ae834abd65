/*
  Procedures of the back-office database that the server's statements call, with bodies of our own.
*/

set term ^ ;

/*
  Groups of the goods tree (COMMODITYTREE) for a group key and a mode:
    0, 1  the group itself and every group below it, at any depth;
    2     every group of the tree, whatever the key (the menu's text search);
    3     the group itself and every group above it up to its root.
  A root is its own parent (or has none). A key that names no group yields nothing in modes 0, 1, 3.
  Other modes behave as 0.
*/
create or alter procedure SP_GETALLCHILD (AKEY integer, AMODE integer)
returns (IDCOMMODITYTREE integer)
as
begin
  if (amode = 2) then
  begin
    for select t.idkey from commoditytree t into :idcommoditytree do
      suspend;
    exit;
  end
  if (amode = 3) then
  begin
    for with recursive up as (
          select t.idkey, t.idparent from commoditytree t where t.idkey = :akey
          union all
          select p.idkey, p.idparent
          from commoditytree p
          inner join up on p.idkey = up.idparent and up.idparent <> up.idkey)
        select idkey from up
        into :idcommoditytree do
      suspend;
    exit;
  end
  for with recursive down as (
        select t.idkey from commoditytree t where t.idkey = :akey
        union all
        select c.idkey
        from commoditytree c
        inner join down on c.idparent = down.idkey and c.idkey <> c.idparent)
      select idkey from down
      into :idcommoditytree do
    suspend;
end^

/*
  Remainders of goods in a depot on a date: one row per goods item that has stock movements
  (REMAINDER_QUICK) in the depot up to and including the date (today when null); QUANTITY is
  their sum. Prices are the item's: cost DELIVERYPRICE, sale price by the depot's IDCOLUMN
  (0 SALEPRICES, 1 SALEPRICES1, 2 SALEPRICES2). The stock scheme and the discount flag do not
  change the result.
*/
create or alter procedure SP_QUICK_REMAINDER (ADEPOT integer, ASCHEME integer, ADATE date, ASHOWDISCOUNT integer)
returns (
  IDCOMMODITY integer,
  IDDEPOT integer,
  COSTPRICE numeric(15,3),
  SALEPRICE numeric(15,3),
  USEBYDATE date,
  IDCOLOR smallint,
  BARCODE varchar(50),
  PARAM1 varchar(50),
  PARAM2 numeric(15,3),
  QUANTITY numeric(15,6))
as
declare variable pricecolumn smallint;
begin
  pricecolumn = 0;
  select coalesce(d.idcolumn, 0) from depot d where d.idkey = :adepot into :pricecolumn;
  for select r.idcommodity, sum(r.quantity_rem)
      from remainder_quick r
      where r.iddepot = :adepot and r.iddate <= coalesce(:adate, current_date)
      group by r.idcommodity
      into :idcommodity, :quantity do
  begin
    iddepot = adepot;
    costprice = null;
    saleprice = null;
    barcode = null;
    select c.deliveryprice,
           case :pricecolumn when 1 then c.saleprices1 when 2 then c.saleprices2 else c.saleprices end,
           c.barcode
    from commodity c
    where c.idkey = :idcommodity
    into :costprice, :saleprice, :barcode;
    usebydate = null;
    idcolor = 0;
    param1 = null;
    param2 = null;
    suspend;
  end
end^

/*
  Exchange rates from one currency to another on a date for a company: always one row.
  The same currency (letter case and blanks aside), or a missing currency on either side,
  gives 1 for every rate. Any other pair gives the latest rate of CURRENCYRATE for the pair
  (letter case and blanks aside) dated on or before the date (today when null), the company's
  own before one kept for every company; null rates when there is none.
*/
create or alter procedure SP_GET_RATE_FULL (AFROM varchar(20), ATO varchar(20), ADATE date, ACOMPANY integer)
returns (
  RATEAMOUNT numeric(15,5),
  RATEAMOUNTSALE numeric(15,5),
  RATEAMOUNT1 numeric(15,5),
  RATEAMOUNT2 numeric(15,5),
  RATEAMOUNT3 numeric(15,5),
  RATEAMOUNT4 numeric(15,5),
  RATEAMOUNT5 numeric(15,5))
as
begin
  if (coalesce(trim(afrom), '') = '' or coalesce(trim(ato), '') = '' or upper(trim(afrom)) = upper(trim(ato))) then
  begin
    rateamount = 1;
    rateamountsale = 1;
    rateamount1 = 1;
    rateamount2 = 1;
    rateamount3 = 1;
    rateamount4 = 1;
    rateamount5 = 1;
  end
  else
    select first 1 r.rateamount, r.rateamountsale, r.rateamount1, r.rateamount2, r.rateamount3, r.rateamount4,
        r.rateamount5
      from currencyrate r
      where upper(trim(r.idcurrency)) = upper(trim(:afrom)) and upper(trim(r.idcurrencyto)) = upper(trim(:ato))
        and r.iddate <= coalesce(:adate, current_date)
        and (r.idcompany = :acompany or r.idcompany is null)
      order by r.iddate desc, iif(r.idcompany is null, 1, 0)
      into :rateamount, :rateamountsale, :rateamount1, :rateamount2, :rateamount3, :rateamount4, :rateamount5;
  suspend;
end^

set term ; ^
