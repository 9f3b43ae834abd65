/*
  Back-office database: the part of its schema the server relies on.

  Run by the server's own script runner (platform/data/dbcreate), which creates the database
  (SQL dialect 3, default character set WIN1251) and commits every DDL statement at once.
  Types the statements do not fix: amounts numeric(15,2), prices numeric(15,3), quantities
  numeric(15,6), rates numeric(15,5), memos blob sub_type text. Only keys are NOT NULL: the
  receipt line editor turns every NOT NULL column into a required field.
  No trigger on INVOICE03: the bill lock updates a row to itself and must write nothing else.
  No foreign keys or checks: nothing beyond what the server's statements rely on.
*/

create domain PD_AMOUNT as numeric(15,2);
create domain PD_INT as integer;
create domain PD_SMALLINT as smallint;

-- keys of bills, bill lines, cash shifts, stock documents and their lines
create sequence DOCUMENTGEN;
-- keys of catalogue rows
create sequence GLOBALGEN;

create exception ZVK_ERROR 'Помилка збереження документа';

/* ---- company, depots, users, cash shifts ---- */

create table COMPANY (
  IDKEY integer not null primary key,
  TEXT varchar(200),
  ADRES varchar(200),
  PHONE varchar(50),
  -- 0 switches the bill lock off; null or any other value keeps it on
  OP16 integer
);

create table DEPOT (
  IDKEY integer not null primary key,
  IDCOMPANY integer,
  TEXT varchar(200),
  -- which sale price of the goods the depot works with: 0 SALEPRICES, 1 SALEPRICES1, 2 SALEPRICES2
  IDCOLUMN smallint
);

create table USERPRIVILAGE (
  IDKEY integer not null primary key,
  USERNAME varchar(50),
  -- granted rights keys, each followed by a carriage return
  PRIVILAGELIST blob sub_type text,
  TEXT varchar(50),
  IDPASSWORD varchar(50),
  -- 0 active, -1 blocked
  IDACTIVE smallint,
  -- 1 holds every right
  USERTYPE smallint,
  GIDKEY varchar(40)
);

create table CASHJORNAL (
  IDKEY integer not null primary key,
  IDDEPOT integer,
  CASHPLACE varchar(20),
  IDDATEOPEN date,
  TIMEOPEN time,
  IDDATECLOSE date,
  TIMECLOSE time,
  IDCURRENCY varchar(20),
  USERNAME varchar(100),
  AMOUNTSTART numeric(15,2),
  AMOUNTEND numeric(15,2),
  AMOUNTOUT numeric(15,2),
  AMOUNTSALE numeric(15,2),
  AMOUNTBACK numeric(15,2),
  AMOUNTIN numeric(15,2),
  AMOUNTCREDITCARD numeric(15,2),
  ISZPRINT smallint,
  ISCLOSED smallint,
  IDREPL varchar(40),
  GLASTID integer
);
create descending index CASHJORNAL_IDDEPOT on CASHJORNAL (IDDEPOT, IDKEY);

/* ---- restaurant front ---- */

-- halls (IDKEY = IDPARENT) and their tables
create table XF_TABLES (
  IDKEY integer not null primary key,
  IDPARENT integer,
  TABTOP smallint,
  TABLEFT smallint,
  TABWIDTH smallint,
  TABHEIGHT smallint,
  TABNO smallint,
  TEXT varchar(50),
  PLACES integer,
  IDACTIVE smallint,
  IDBS_TYPE integer,
  HW_NO varchar(50),
  HW_ACTUATOR smallint,
  GIDKEY varchar(40),
  MAP blob sub_type 0
);

-- a hall or a menu group hidden from one cash place (stored upper-cased)
create table XF_MENU_POS (
  IDKEY integer not null primary key,
  IDMASTERKEY integer,
  CASHPLACE varchar(50)
);
create index XF_MENU_POS_MASTER on XF_MENU_POS (IDMASTERKEY);

create table XF_RESERVATION (
  IDKEY integer not null primary key,
  IDTABLE integer,
  -- 0 live
  IDCANCEL smallint,
  IDDATE date,
  IDTIME time,
  -- minutes the reservation holds the table after its time
  IDLOCK integer
);
create index XF_RESERVATION_TABLE on XF_RESERVATION (IDTABLE, IDDATE);

-- shared pictures; row 2 is the chair
create table XF_COMMON_PIC (
  IDKEY integer not null primary key,
  PICTURE blob sub_type 0
);

/* ---- goods, menu and discounts ---- */

-- goods groups, menu groups and kitchen departments (IDCLASS 1); a root is its own parent
create table COMMODITYTREE (
  IDKEY integer not null primary key,
  IDPARENT integer,
  TEXT varchar(250),
  IDSORT varchar(5),
  PICTURE blob sub_type 0,
  IDACTIVE smallint,
  IDCLASS smallint
);
create index COMMODITYTREE_PARENT on COMMODITYTREE (IDPARENT);

-- goods (IDCLASS 0 or null) and menu items (IDCLASS 1)
create table COMMODITY (
  IDKEY integer not null primary key,
  IDCOMMODITYTREE integer,
  IDCOMMODITYTYPE smallint,
  IDCLASS smallint,
  IDACTIVE smallint,
  -- -1 stopped
  XF_STOP smallint,
  -- -1 never discounted on new lines, 0 no discount, other: the bill's discount
  LOCKDISCOUNT smallint,
  IDCOLOR smallint,
  CODE1 varchar(50),
  CODE2 varchar(50),
  TEXT varchar(250),
  TEXTADD varchar(250),
  TEXT2 varchar(250),
  TEXT7 varchar(250),
  PROPERTYTEXT varchar(50),
  PROPERTYTEXTADD varchar(50),
  BARCODE varchar(50),
  ZED varchar(50),
  IDSORT varchar(5),
  CCOL1 varchar(50),
  CCOL2 varchar(50),
  CCOL3 varchar(50),
  CCOL4 varchar(50),
  -- '0' sold by the piece, other: weighed
  CCOL7 varchar(50),
  CCOL8 varchar(50),
  CCOL9 varchar(50),
  QUANTITYFACTOR numeric(15,3),
  SALEPRICES numeric(15,3),
  SALEPRICES1 numeric(15,3),
  SALEPRICES2 numeric(15,3),
  DELIVERYPRICE numeric(15,3),
  DELIVERYDISCOUNT numeric(15,3),
  DELIVERYPRICEFIX numeric(15,3),
  NCOL1 numeric(15,3),
  NCOL2 numeric(15,3),
  NCOL3 numeric(15,3),
  NCOL4 numeric(15,3),
  NCOL5 numeric(15,3),
  NCOL6 numeric(15,3),
  NCOL7 numeric(15,3),
  NCOL8 numeric(15,3),
  NCOL9 numeric(15,3),
  NCOL10 numeric(15,3),
  AWEIGHT numeric(15,3),
  AVOLUME numeric(15,3),
  FACTOR numeric(15,6),
  QUANTITYPLANE numeric(15,6),
  IDMEASURE varchar(50),
  IDMEASUREADD varchar(50),
  IDCURRENCY varchar(20),
  IDSUPPLIER integer,
  IDMADER integer,
  KEEPPLACE varchar(50),
  GROUPABC varchar(10),
  GROUPXYZ varchar(10),
  IDDAYS integer,
  IDDATEWORK date,
  MACROSOURCE blob sub_type text,
  DESCRIPTION blob sub_type text,
  SUMMARY blob sub_type text,
  PICTURE blob sub_type 0,
  PICTUREEXT varchar(10),
  LASTUPDATE timestamp
);
create index COMMODITY_TREE on COMMODITY (IDCOMMODITYTREE);
create index COMMODITY_CODE1 on COMMODITY (CODE1);
create index COMMODITY_BARCODE_IDX on COMMODITY (BARCODE);

-- additional barcodes of goods
create table COMMODITY_BARCODE (
  IDKEY integer not null primary key,
  IDCOMMODITY integer,
  BARCODE varchar(50)
);
create index COMMODITY_BARCODE_COMM on COMMODITY_BARCODE (IDCOMMODITY);
create index COMMODITY_BARCODE_CODE on COMMODITY_BARCODE (BARCODE);

-- menu schedules: weekday flags (-1 on, DAY7 is Sunday) and a time window (null = open bound)
create table XF_MENU_SCHEDULE (
  IDKEY integer not null primary key,
  IDACTIVE smallint,
  DAY1 smallint,
  DAY2 smallint,
  DAY3 smallint,
  DAY4 smallint,
  DAY5 smallint,
  DAY6 smallint,
  DAY7 smallint,
  IDTIMESTART1 time,
  IDTIMEEND1 time,
  IDLOCKDISCOUNT smallint
);

-- a menu item's own price and active flag while a schedule holds
create table XF_MENU_EXCEPT (
  IDKEY integer not null primary key,
  ID_XF_MENU_LIST integer,
  ID_XF_MENU_SCHEDULE integer,
  SALEPRICE numeric(15,3),
  IDACTIVE smallint
);
create index XF_MENU_EXCEPT_ITEM on XF_MENU_EXCEPT (ID_XF_MENU_LIST);

create table CUSTOMER (
  IDKEY integer not null primary key,
  TEXT varchar(250)
);

create table MEDIATOR (
  IDKEY integer not null primary key,
  TEXT varchar(250)
);

-- discount groups (their own parent) and the cards under them
create table DISCOUNTCARD (
  IDKEY integer not null primary key,
  IDPARENT integer,
  IDDISCOUNTNO varchar(40),
  TEXT varchar(40),
  PHONE varchar(40),
  ADRES varchar(100),
  DISCOUNT numeric(15,2),
  -- 0 valid
  ISVALID smallint,
  -- birthdays
  IDDATE date,
  IDDATE1 date,
  IDDATE2 date,
  IDDATE3 date,
  -- turnover tiers
  AMOUNT1 numeric(15,2),
  AMOUNT2 numeric(15,2),
  AMOUNT3 numeric(15,2),
  AMOUNT4 numeric(15,2),
  AMOUNT5 numeric(15,2),
  DISCOUNT1 numeric(15,2),
  DISCOUNT2 numeric(15,2),
  DISCOUNT3 numeric(15,2),
  DISCOUNT4 numeric(15,2),
  DISCOUNT5 numeric(15,2),
  -- bill-amount tiers
  C_AMOUNT1 numeric(15,2),
  C_AMOUNT2 numeric(15,2),
  C_AMOUNT3 numeric(15,2),
  C_AMOUNT4 numeric(15,2),
  C_AMOUNT5 numeric(15,2),
  C_DISCOUNT1 numeric(15,2),
  C_DISCOUNT2 numeric(15,2),
  C_DISCOUNT3 numeric(15,2),
  C_DISCOUNT4 numeric(15,2),
  C_DISCOUNT5 numeric(15,2),
  -- birthday discount; bonus B_BONUS per B_AMOUNT of sales
  B_DISCOUNT numeric(15,2),
  B_BONUS numeric(15,2),
  B_AMOUNT numeric(15,2)
);
create index DISCOUNTCARD_NO on DISCOUNTCARD (IDDISCOUNTNO);

-- a discount group's own price or discount for one item
create table DISCOUNT_EXCEPTION (
  IDKEY integer not null primary key,
  IDDISCOUNT integer,
  IDCOMMODITY integer,
  SALEPRICE numeric(15,3),
  DISCOUNT numeric(15,2)
);
create index DISCOUNT_EXCEPTION_GROUP on DISCOUNT_EXCEPTION (IDDISCOUNT, IDCOMMODITY);

-- kitchen printers: a department (menu group of class 1) and a terminal name give a printer
create table XF_DEPOT_TERM (
  IDKEY integer not null primary key,
  IDDEPOT integer,
  TERMINALNAME varchar(50),
  PRINTERNAME varchar(100)
);

/* ---- bills ---- */

create table INVOICE03 (
  IDKEY integer not null primary key,
  IDPARENT integer,
  IDPARENTDOCUMENT integer,
  IDPARAM integer,
  IDCOMPANY integer,
  IDDATE date,
  IDNO varchar(50),
  IDCURRENCY varchar(20),
  RATEAMOUNT numeric(15,5),
  TAXNDS numeric(15,2),
  TAXNDSTYPE integer,
  TAXAMOUNT numeric(15,2),
  DESCRIPTION blob sub_type text,
  TEXT1 varchar(1500),
  TEXT2 varchar(1500),
  TEXT3 varchar(50),
  USERNAME varchar(100),
  LASTCREATE timestamp,
  LASTUPDATE timestamp,
  IDDEPOT integer,
  INVOICEDISCOUNT numeric(15,2),
  IDDISCOUNTCARD integer,
  IDMEDIATOR integer,
  IDCASHJORNAL integer,
  SALEAMOUNT numeric(15,2),
  COSTAMOUNT numeric(15,2),
  AMOUNTPAY numeric(15,2),
  IDREPL varchar(40),
  ISZPRINT smallint,
  IDSAVE smallint,
  FREE_TEXT1 varchar(50),
  FREE_TEXT2 varchar(50),
  FREE_TEXT3 varchar(50),
  FREE_TEXT4 varchar(50),
  FREE_TEXT5 varchar(50),
  AMOUNTAVANS numeric(15,2),
  AMOUNTPAY1 numeric(15,2),
  AMOUNTPAY2 numeric(15,2),
  IDCURRENCYPAY1 varchar(20),
  IDCURRENCYPAY2 varchar(20),
  AMOUNTAVANS1 numeric(15,2),
  AMOUNTAVANS2 numeric(15,2),
  IDCURRENCYAVANS1 varchar(20),
  IDCURRENCYAVANS2 varchar(20),
  RATEAMOUNTPAY1 numeric(15,5),
  RATEAMOUNTPAY2 numeric(15,5),
  RATEAMOUNTAVANS1 numeric(15,5),
  RATEAMOUNTAVANS2 numeric(15,5),
  IDCREDITCARD integer,
  IDCUSTOMER integer,
  IDFINISH smallint,
  IDCUSTOMERBACK integer,
  AMOUNTBACK numeric(15,2),
  IDCASHPAPER integer,
  IDCLOSEBACK integer,
  AMOUNTSALE1 numeric(15,2),
  IDGIFTTOKEN integer,
  IDCOLORDEAFAUL smallint,
  IDSTATE integer,
  IDRECIPE integer,
  IDRESIPEIMG integer,
  IDCLASS smallint,
  XF_TABLE integer,
  XF_CHAIR integer,
  XF_PRINT1 smallint,
  XF_PRINT2 smallint,
  BANKAMOUNT1 numeric(15,2),
  BANKAMOUNT2 numeric(15,2),
  BANKTEXT1 varchar(200),
  BANKTEXT2 varchar(200),
  AMOUNTFISCAL numeric(15,2),
  FISCALNO varchar(50),
  AMOUNTFISCAL2 numeric(15,2),
  FISCALNO2 varchar(50),
  ISZPRINT2 smallint,
  IDDATEPRINT date
);
create index INVOICE03_SHIFT on INVOICE03 (IDCASHJORNAL, XF_TABLE, XF_CHAIR);
create index INVOICE03_DATE on INVOICE03 (IDDATE);

create table DEALERSHIP03 (
  IDKEY integer not null primary key,
  IDINVOICE03 integer,
  IDPARENT integer,
  IDPARENTDOCUMENT integer,
  IDCOMMODITY integer,
  IDSCHEME smallint,
  IDMEASURE varchar(50),
  IDMEASUREADD varchar(50),
  IDMEASUREFACTOR numeric(15,5),
  COSTPRICE numeric(15,3),
  SALEPRICE numeric(15,3),
  IDCOLOR smallint,
  BARCODE varchar(50),
  USEBYDATE date,
  PARAM1 varchar(50),
  PARAM2 numeric(15,3),
  QUANTITYFACTOR numeric(15,6),
  QUANTITYBOX numeric(15,6),
  QUANTITYFROM numeric(15,6),
  QUANTITY numeric(15,6),
  DESCRIPTION blob sub_type text,
  SALEPRICEEXPECT numeric(15,3),
  SALEPRICEDISCOUNT numeric(15,3),
  SALEPRICEDOC numeric(15,3),
  QUANTITYBACK numeric(15,6),
  NCOL1 numeric(15,3),
  NCOL2 numeric(15,3),
  NCOL3 numeric(15,3),
  NCOL4 numeric(15,3),
  NCOL5 numeric(15,3),
  CCOL1 varchar(50),
  -- "lock": the line keeps its own price whatever the discount
  CCOL2 varchar(50),
  CCOL3 varchar(50),
  CCOL4 varchar(50),
  CCOL5 varchar(50),
  -- 0 new, -1 saved, 2 cancelled, 3 failed on save
  ISGO smallint,
  IDUNIQUEREPL varchar(40),
  IDGIFTTOKEN integer,
  CCOL7 varchar(50),
  IDDISHTYPE integer,
  XF_REASON varchar(50),
  -- 0 not sent to the kitchen, 1 sent, 2 cancellation printed
  XF_PRINT smallint,
  XF_ITEM_ARRAY smallint,
  XF_DESCRIPTIOM varchar(50)
);

create table INVOICE03_PAY (
  IDKEY integer not null primary key,
  IDINVOICE03 integer,
  -- 1 and 2 are summed apart on the bill (AmountSer, AmountBon)
  IDMASTERTYPE smallint,
  AMOUNT numeric(15,2)
);
create index INVOICE03_PAY_BILL on INVOICE03_PAY (IDINVOICE03);

create table XF_BONUS (
  IDKEY integer not null primary key,
  -- the bill's key, or minus the bill's key for the bonus on change
  IDMASTERKEY integer,
  IDDATE date,
  AMOUNT numeric(15,2),
  IDDISCOUNTCARD integer,
  BONUS numeric(15,2),
  DESCRIPTION varchar(100),
  constraint XF_BONUS_MASTER unique (IDMASTERKEY)
);
create index XF_BONUS_CARD on XF_BONUS (IDDISCOUNTCARD);

-- shifts that have a closing report
create table INVOICE15 (
  IDKEY integer not null primary key,
  IDCASHJORNAL integer
);

/* ---- stock ---- */

create table SUPPLIER (
  IDKEY integer not null primary key,
  TEXT varchar(250),
  -- 1 listed for receipts
  ISREAL smallint
);

-- exchange rates: how many units of IDCURRENCYTO one unit of IDCURRENCY is worth from IDDATE on,
-- for a company (null: every company); RATEAMOUNT for costs, RATEAMOUNTSALE for sale prices,
-- RATEAMOUNT1..5 for the goods' extra prices NCOL1..NCOL5
create table CURRENCYRATE (
  IDKEY integer not null primary key,
  IDCOMPANY integer,
  IDDATE date,
  IDCURRENCY varchar(20),
  IDCURRENCYTO varchar(20),
  RATEAMOUNT numeric(15,5),
  RATEAMOUNTSALE numeric(15,5),
  RATEAMOUNT1 numeric(15,5),
  RATEAMOUNT2 numeric(15,5),
  RATEAMOUNT3 numeric(15,5),
  RATEAMOUNT4 numeric(15,5),
  RATEAMOUNT5 numeric(15,5)
);
create index CURRENCYRATE_PAIR on CURRENCYRATE (IDCURRENCY, IDCURRENCYTO, IDDATE);

-- stock movements per goods item, depot and date; their sum is the remainder
create table REMAINDER_QUICK (
  IDKEY integer not null primary key,
  IDCOMMODITY integer,
  IDDEPOT integer,
  IDDATE date,
  QUANTITY_REM numeric(15,6),
  IDCOMPANY integer
);
create index REMAINDER_QUICK_ITEM on REMAINDER_QUICK (IDCOMMODITY, IDDEPOT, IDDATE);

create table INVENTORY (
  IDKEY integer not null primary key,
  IDPARENT integer,
  IDPARENTDOCUMENT integer,
  IDPARAM integer,
  IDCOMPANY integer,
  IDDATE date,
  IDNO varchar(50),
  IDCURRENCY varchar(20),
  RATEAMOUNT numeric(15,5),
  RATEAMOUNTSALE numeric(15,5),
  TAXNDS numeric(15,2),
  TAXNDSTYPE integer,
  TAXAMOUNT numeric(15,2),
  DESCRIPTION blob sub_type text,
  TEXT1 varchar(50),
  TEXT2 varchar(50),
  TEXT3 varchar(50),
  USERNAME varchar(100),
  LASTCREATE timestamp,
  LASTUPDATE timestamp,
  IDDEPOT integer,
  SALEAMOUNT numeric(15,2),
  COSTAMOUNT numeric(15,2),
  IDREPL varchar(40),
  IDSAVE smallint,
  IDCOMMODITYGROUP integer,
  IDSCHEME smallint,
  KEEPPLACE varchar(50),
  IDLOCKGROUP smallint,
  GIDKEY varchar(40)
);
create index INVENTORY_DATE on INVENTORY (IDDATE);

create table INVOICE05 (
  IDKEY integer not null primary key,
  IDPARENT integer,
  IDPARENTDOCUMENT integer,
  IDPARAM integer,
  IDCOMPANY integer,
  IDDATE date,
  IDNO varchar(50),
  IDCURRENCY varchar(20),
  RATEAMOUNT numeric(15,5),
  RATEAMOUNTSALE numeric(15,5),
  TAXNDS numeric(15,2),
  TAXNDSTYPE integer,
  TAXAMOUNT numeric(15,2),
  DESCRIPTION blob sub_type text,
  TEXT1 varchar(50),
  TEXT2 varchar(50),
  TEXT3 varchar(50),
  USERNAME varchar(100),
  LASTCREATE timestamp,
  LASTUPDATE timestamp,
  IDDEPOTIN integer,
  IDDEPOTOUT integer,
  SALEAMOUNT numeric(15,2),
  COSTAMOUNT numeric(15,2),
  IDREPL varchar(40),
  IDSAVE smallint,
  GIDKEY varchar(40)
);
create index INVOICE05_DATE on INVOICE05 (IDDATE);

create table INVOICE04 (
  IDKEY integer not null primary key,
  IDPARENT integer,
  IDPARENTDOCUMENT integer,
  IDPARAM integer,
  IDCOMPANY integer,
  IDDATE date,
  IDNO varchar(50),
  IDCURRENCY varchar(20),
  RATEAMOUNT numeric(15,5),
  RATEAMOUNTSALE numeric(15,5),
  TAXNDS numeric(15,2),
  TAXNDSTYPE integer,
  TAXAMOUNT numeric(15,2),
  DESCRIPTION blob sub_type text,
  TEXT1 varchar(50),
  TEXT2 varchar(50),
  TEXT3 varchar(50),
  USERNAME varchar(100),
  LASTCREATE timestamp,
  LASTUPDATE timestamp,
  IDDEPOT integer,
  SALEAMOUNT numeric(15,2),
  COSTAMOUNT numeric(15,2),
  IDFILTER smallint,
  IDREPL varchar(40),
  IDSAVE smallint,
  IDFINISH smallint,
  IDCLASSEXT integer,
  CODECLASS varchar(100),
  GIDKEY varchar(40)
);
create index INVOICE04_DATE on INVOICE04 (IDDATE);

create table INVOICE01 (
  IDKEY integer not null primary key,
  IDPARENT integer,
  IDPARENTDOCUMENT integer,
  IDPARAM integer,
  IDCOMPANY integer,
  IDDATE date,
  IDNO varchar(50),
  IDCURRENCY varchar(20),
  RATEAMOUNT numeric(15,5),
  RATEAMOUNTSALE numeric(15,5),
  TAXNDS numeric(15,2),
  TAXNDSTYPE integer,
  TAXAMOUNT numeric(15,2),
  DESCRIPTION blob sub_type text,
  TEXT1 varchar(50),
  TEXT2 varchar(50),
  TEXT3 varchar(50),
  USERNAME varchar(100),
  LASTCREATE timestamp,
  LASTUPDATE timestamp,
  IDDEPOT integer,
  IDSUPPLIER integer,
  SALEAMOUNT numeric(15,2),
  COSTAMOUNT numeric(15,2),
  IDDATEPAY date,
  IDREPL varchar(40),
  IDSAVE smallint,
  IDCOLORDEAFAUL smallint,
  AMOUNTTRANSPORT numeric(15,3),
  GIDKEY varchar(40)
);
create index INVOICE01_DATE on INVOICE01 (IDDATE);

create table INVENTORYDATA (
  IDKEY integer not null primary key,
  IDINVENTORY integer,
  IDPARENT integer,
  IDPARENTDOCUMENT integer,
  IDCOMMODITY integer,
  IDSCHEME smallint,
  IDMEASURE varchar(50),
  IDMEASUREADD varchar(50),
  IDMEASUREFACTOR numeric(15,5),
  COSTPRICE numeric(15,3),
  SALEPRICE numeric(15,3),
  IDCOLOR smallint,
  BARCODE varchar(50),
  USEBYDATE date,
  PARAM1 varchar(50),
  PARAM2 numeric(15,3),
  QUANTITYFACTOR numeric(15,6),
  QUANTITY numeric(15,6),
  -- the counted quantity
  QUANTITYINDEPOT numeric(15,6),
  DESCRIPTION blob sub_type text,
  NCOL1 numeric(15,3),
  NCOL2 numeric(15,3),
  NCOL3 numeric(15,3),
  NCOL4 numeric(15,3),
  NCOL5 numeric(15,3),
  CCOL1 varchar(50),
  CCOL2 varchar(50),
  CCOL3 varchar(50),
  CCOL4 varchar(50),
  CCOL5 varchar(50),
  LASTCREATE timestamp
);

create table DEALERSHIP05 (
  IDKEY integer not null primary key,
  IDINVOICE05 integer,
  IDPARENT integer,
  IDPARENTDOCUMENT integer,
  IDCOMMODITY integer,
  IDSCHEME smallint,
  IDMEASURE varchar(50),
  IDMEASUREADD varchar(50),
  IDMEASUREFACTOR numeric(15,5),
  COSTPRICE numeric(15,3),
  SALEPRICE numeric(15,3),
  SALEPRICEMOVE numeric(15,3),
  COSTPRICEMOVE numeric(15,3),
  IDCOLOR smallint,
  BARCODE varchar(50),
  USEBYDATE date,
  PARAM1 varchar(50),
  PARAM2 numeric(15,3),
  QUANTITYFACTOR numeric(15,6),
  QUANTITY numeric(15,6),
  DESCRIPTION blob sub_type text,
  NCOL1 numeric(15,3),
  NCOL2 numeric(15,3),
  NCOL3 numeric(15,3),
  NCOL4 numeric(15,3),
  NCOL5 numeric(15,3),
  CCOL1 varchar(50),
  CCOL2 varchar(50),
  CCOL3 varchar(50),
  CCOL4 varchar(50),
  CCOL5 varchar(50),
  ISGO smallint
);

create table DEALERSHIP04 (
  IDKEY integer not null primary key,
  IDINVOICE04 integer,
  IDFILTER smallint,
  -- the inventory line the write-off came from
  IDPARENT integer,
  IDPARENTDOCUMENT integer,
  IDCOMMODITY integer,
  IDSCHEME smallint,
  IDMEASURE varchar(50),
  IDMEASUREADD varchar(50),
  IDMEASUREFACTOR numeric(15,5),
  COSTPRICE numeric(15,3),
  SALEPRICE numeric(15,3),
  IDCOLOR smallint,
  BARCODE varchar(50),
  USEBYDATE date,
  PARAM1 varchar(50),
  PARAM2 numeric(15,3),
  QUANTITYFACTOR numeric(15,6),
  QUANTITY numeric(15,6),
  DESCRIPTION blob sub_type text,
  NCOL1 numeric(15,3),
  NCOL2 numeric(15,3),
  NCOL3 numeric(15,3),
  NCOL4 numeric(15,3),
  NCOL5 numeric(15,3),
  CCOL1 varchar(50),
  CCOL2 varchar(50),
  CCOL3 varchar(50),
  CCOL4 varchar(50),
  CCOL5 varchar(50),
  ISGO smallint
);
create index DEALERSHIP04_PARENT on DEALERSHIP04 (IDPARENT);

create table DEALERSHIP01 (
  IDKEY integer not null primary key,
  IDINVOICE01 integer,
  IDPARENT integer,
  IDPARENTDOCUMENT integer,
  IDCOMMODITY integer,
  IDSCHEME smallint,
  IDMEASURE varchar(50),
  IDMEASUREADD varchar(50),
  IDMEASUREFACTOR numeric(15,5),
  COSTPRICE numeric(15,3),
  SALEPRICE numeric(15,3),
  IDCOLOR smallint,
  BARCODE varchar(50),
  USEBYDATE date,
  PARAM1 varchar(50),
  PARAM2 numeric(15,3),
  QUANTITYFACTOR numeric(15,6),
  QUANTITY numeric(15,6),
  QUANTITYCHECK numeric(15,6),
  DESCRIPTION blob sub_type text,
  DELIVERYPRICEEXPECT numeric(15,3),
  DELIVERYDISCOUNT numeric(15,3),
  DELIVERYPRICE numeric(15,3),
  SALEPRICEDOC numeric(15,3),
  QUANTITYBACK numeric(15,6),
  NCOL1 numeric(15,3),
  NCOL2 numeric(15,3),
  NCOL3 numeric(15,3),
  NCOL4 numeric(15,3),
  NCOL5 numeric(15,3),
  CCOL1 varchar(50),
  CCOL2 varchar(50),
  CCOL3 varchar(50),
  CCOL4 varchar(50),
  CCOL5 varchar(50),
  ISGO smallint
);
create index DEALERSHIP03_BILL on DEALERSHIP03 (IDINVOICE03);
create index DEALERSHIP03_ITEM on DEALERSHIP03 (IDCOMMODITY);
create index INVENTORYDATA_HEADER on INVENTORYDATA (IDINVENTORY);
create index DEALERSHIP05_HEADER on DEALERSHIP05 (IDINVOICE05);
create index DEALERSHIP04_HEADER on DEALERSHIP04 (IDINVOICE04);
create index DEALERSHIP01_HEADER on DEALERSHIP01 (IDINVOICE01);
