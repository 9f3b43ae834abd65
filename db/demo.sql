/*
  The demo venue: a small café with a kitchen and a bar, one cash place ("kassa 1", the settings'
  default terminal name) working in depot 1, and a stock room (depot 2).
  Dates are relative to the day the database is made: the open shift and the open bills are of
  that day. The server's demo start-up opens a fresh shift when this one gets too old.

  Log-in passwords (typed whole, or the last four characters of a longer one):
    9999  Адміністратор   every right (USERTYPE 1)
    1111  Ганна Коваль    waiter
    2222  Олег Бондар     senior waiter (other waiters' tables, after-print changes)
    3333  Ірина Мельник   stock clerk (inventories, receipts, transfers; no write-offs)
    4444  Петро Шевчук    blocked
*/

insert into COMPANY (IDKEY, TEXT, ADRES, PHONE, OP16)
values (1, 'Кафе «Смачна хата»', 'м. Львів, вул. Городоцька, 15', '+380 32 123 45 67', 1);

insert into DEPOT (IDKEY, IDCOMPANY, TEXT, IDCOLUMN) values (1, 1, 'Зал кафе', 0);
insert into DEPOT (IDKEY, IDCOMPANY, TEXT, IDCOLUMN) values (2, 1, 'Склад', 1);

/* ---- users ---- */

insert into USERPRIVILAGE (IDKEY, USERNAME, TEXT, IDPASSWORD, IDACTIVE, USERTYPE, PRIVILAGELIST)
values (1, 'admin', 'Адміністратор', '9999', 0, 1, null);

insert into USERPRIVILAGE (IDKEY, USERNAME, TEXT, IDPASSWORD, IDACTIVE, USERTYPE, PRIVILAGELIST)
values (2, 'hanna', 'Ганна Коваль', '1111', 0, 0,
  'zvkresource.qel_res_kassazvkresource.qel_res_mw_sale' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_edititem' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_cancelitem' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_beforebill' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_cancelinvoice' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_cash_List' || ascii_char(13) || ascii_char(10));

insert into USERPRIVILAGE (IDKEY, USERNAME, TEXT, IDPASSWORD, IDACTIVE, USERTYPE, PRIVILAGELIST)
values (3, 'oleh', 'Олег Бондар', '2222', 0, 0,
  'zvkresource.qel_res_kassazvkresource.qel_res_mw_sale' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_NOTOWNERTABLE' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_edititem' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_editprinted' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_EDITAFTERPRINTINVOICE' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_cancelitem' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_cancelprinted' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_beforebill' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_PRINTBEFOREAGAIN' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_SAVEINVOICENOTPRINTED' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_cancelinvoice' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_cancelinvoiceprinted' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_cash_List' || ascii_char(13) || ascii_char(10));

insert into USERPRIVILAGE (IDKEY, USERNAME, TEXT, IDPASSWORD, IDACTIVE, USERTYPE, PRIVILAGELIST)
values (4, 'iryna', 'Ірина Мельник', '3333', 0, 0,
  'zvkresource.zvk_invoiceinv' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_invoice01' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_invoice05' || ascii_char(13) || ascii_char(10));

insert into USERPRIVILAGE (IDKEY, USERNAME, TEXT, IDPASSWORD, IDACTIVE, USERTYPE, PRIVILAGELIST)
values (5, 'petro', 'Петро Шевчук', '4444', -1, 0,
  'zvkresource.qel_res_kassazvkresource.qel_res_mw_sale' || ascii_char(13) || ascii_char(10) ||
  'zvkresource.zvk_ff_users_r_chapter1zvkresource.zvk_ff_users_r_edititem' || ascii_char(13) || ascii_char(10));

/* ---- cash shifts: yesterday's, closed, and today's, open (the latest one counts) ---- */

insert into CASHJORNAL (IDKEY, IDDEPOT, CASHPLACE, IDDATEOPEN, TIMEOPEN, IDDATECLOSE, TIMECLOSE, IDCURRENCY,
  USERNAME, AMOUNTSTART, AMOUNTEND, AMOUNTOUT, AMOUNTSALE, AMOUNTBACK, AMOUNTIN, AMOUNTCREDITCARD,
  ISZPRINT, ISCLOSED)
values (1000, 1, 'Kassa 1', current_date - 1, '08:00:00', current_date - 1, '23:00:00', 'UAH',
  'Адміністратор', 500, 500, 0, 0, 0, 0, 0, 1, 1);

insert into CASHJORNAL (IDKEY, IDDEPOT, CASHPLACE, IDDATEOPEN, TIMEOPEN, IDCURRENCY,
  USERNAME, AMOUNTSTART, AMOUNTEND, AMOUNTOUT, AMOUNTSALE, AMOUNTBACK, AMOUNTIN, AMOUNTCREDITCARD,
  ISZPRINT, ISCLOSED)
values (1001, 1, 'Kassa 1', current_date, '08:00:00', 'UAH',
  'Адміністратор', 500, 500, 0, 0, 0, 0, 0, 0, 0);

/* ---- halls and tables (positions in pixels on the hall map) ---- */

insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP, TABWIDTH, TABHEIGHT, TABNO)
values (10, 10, 'Основний зал', 0, 0, 0, 0, 0, 0, 1);
insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP, TABWIDTH, TABHEIGHT, TABNO)
values (20, 20, 'Тераса', 0, 0, 0, 0, 0, 0, 2);
-- hidden from the demo cash place (XF_MENU_POS below)
insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP, TABWIDTH, TABHEIGHT, TABNO)
values (30, 30, 'VIP-зал', 0, 0, 0, 0, 0, 0, 3);

insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP, TABWIDTH, TABHEIGHT, TABNO)
values (11, 10, 'Стіл 1', 4, 0, 20, 20, 100, 80, 1);
insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP, TABWIDTH, TABHEIGHT, TABNO)
values (12, 10, 'Стіл 2', 2, 0, 140, 20, 100, 80, 2);
insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP, TABWIDTH, TABHEIGHT, TABNO)
values (13, 10, 'Стіл 3', 6, 0, 260, 20, 100, 80, 3);
insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP, TABWIDTH, TABHEIGHT, TABNO)
values (14, 10, 'Стіл 4', 1, 0, 20, 130, 100, 80, 4);
insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP, TABWIDTH, TABHEIGHT, TABNO)
values (15, 10, 'Барна стійка', 0, 0, 140, 130, 220, 80, 5);
-- out of use: not on the map
insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP, TABWIDTH, TABHEIGHT, TABNO)
values (16, 10, 'Стіл 5', 4, -1, 20, 240, 100, 80, 6);

insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP, TABWIDTH, TABHEIGHT, TABNO)
values (21, 20, 'Тераса 1', 4, 0, 20, 20, 100, 80, 1);
-- placed beyond a phone's width: the terrace map scrolls sideways to it
insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP, TABWIDTH, TABHEIGHT, TABNO)
values (22, 20, 'Тераса 2', 4, 0, 430, 20, 100, 80, 2);

insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP, TABWIDTH, TABHEIGHT, TABNO)
values (31, 30, 'VIP 1', 8, 0, 20, 20, 160, 100, 1);

-- a reservation of "Стіл 2" today, at the next full hour, holding the table two hours after
insert into XF_RESERVATION (IDKEY, IDTABLE, IDCANCEL, IDDATE, IDTIME, IDLOCK)
values (1, 12, 0, current_date,
  iif(extract(hour from current_time) >= 23, time '23:59:00',
      time '00:00:00' + (extract(hour from current_time) + 1) * 3600),
  120);

/* ---- menu: kitchen and bar departments, groups below them, items ---- */

insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (100, 100, 'Кухня', '1', 0, 1);
insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (200, 200, 'Бар', '2', 0, 1);
insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (110, 100, 'Салати', '1', 0, 1);
insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (120, 100, 'Гарячі страви', '2', 0, 1);
insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (130, 100, 'Десерти', '3', 0, 1);
-- hidden from the demo cash place (XF_MENU_POS below)
insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (140, 100, 'Банкетне меню', '4', 0, 1);
-- switched off
insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (150, 100, 'Зимове меню', '5', -1, 1);
insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (210, 200, 'Гарячі напої', '1', 0, 1);
insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (220, 200, 'Холодні напої', '2', 0, 1);

-- goods groups of the stock room
insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (500, 500, 'Товари', '1', 0, 0);
insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (510, 500, 'Продукти', '1', 0, 0);
insert into COMMODITYTREE (IDKEY, IDPARENT, TEXT, IDSORT, IDACTIVE, IDCLASS) values (520, 500, 'Напої', '2', 0, 0);

insert into XF_MENU_POS (IDKEY, IDMASTERKEY, CASHPLACE) values (1, 30, 'KASSA 1');
insert into XF_MENU_POS (IDKEY, IDMASTERKEY, CASHPLACE) values (2, 140, 'KASSA 1');

/*
  Menu items: IDCLASS 1. IDCOLOR 0..5 chooses the card terminal that is paid for the item.
  CCOL7 '0': sold by the portion; another value: weighed, QUANTITYFACTOR is the usual portion.
*/
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (1101, 110, 1, 0, null, null, 0, '101', 'Салат «Цезар»', '250 г', '1', null, '0', '0', '1', 1, 165, 70, 'порц.', 'UAH');
-- never discounted
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (1102, 110, 1, 0, 0, 0, 0, '102', 'Салат грецький', '250 г', '2', null, '0', '0', '1', 1, 140, 60, 'порц.', 'UAH');
-- stopped: not on sale today
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (1103, 110, 1, 0, -1, null, 0, '103', 'Салат олів''є', '200 г', '3', null, '0', '0', '1', 1, 95, 40, 'порц.', 'UAH');

insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (1201, 120, 1, 0, null, null, 0, '201', 'Борщ український', '350 г', '1', null, '0', '0', '1', 1, 120, 45, 'порц.', 'UAH');
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (1202, 120, 1, 0, null, null, 0, '202', 'Вареники з картоплею', '300 г', '2', null, '0', '0', '1', 1, 110, 35, 'порц.', 'UAH');
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (1203, 120, 1, 0, null, null, 1, '203', 'Котлета по-київськи', '280 г', '3', null, '0', '0', '1', 1, 210, 90, 'порц.', 'UAH');
-- a scheduled price every day (XF_MENU_EXCEPT below)
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (1204, 120, 1, 0, null, null, 0, '204', 'Деруни зі сметаною', '250 г', '4', null, '0', '0', '1', 1, 105, 30, 'порц.', 'UAH');
-- weighed, counted in 100 g: the usual portion is 2.5 (250 g) and the price is that portion's
-- (75.00 per 100 g), so a line of 2.5 costs 187.50 and one of 5 (500 g) twice as much
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (1205, 120, 1, 0, null, null, 1, '205', 'Шашлик зі свинини', '250 г', '5', null, '1', '0', '1', 2.5, 187.5, 87.5, '100 г', 'UAH');

insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (1301, 130, 1, 0, null, null, 2, '301', 'Медовик', '150 г', '1', null, '0', '0', '1', 1, 85, 30, 'порц.', 'UAH');
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (1302, 130, 1, 0, null, null, 2, '302', 'Сирники зі сметаною', '200 г', '2', null, '0', '0', '1', 1, 90, 30, 'порц.', 'UAH');

-- in the hidden and in the switched-off group: never on this cash place's menu
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (1401, 140, 1, 0, null, null, 0, '401', 'Качка з яблуками', '1 кг', '1', null, '0', '0', '1', 1, 650, 300, 'порц.', 'UAH');
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (1501, 150, 1, 0, null, null, 0, '501', 'Глінтвейн', '250 мл', '1', null, '0', '0', '1', 1, 95, 35, 'порц.', 'UAH');

-- never discounted on new lines (keeps its price whatever the card)
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (2101, 210, 1, 0, null, -1, 3, '601', 'Еспресо', '40 мл', '1', null, '0', '0', '1', 1, 45, 12, 'порц.', 'UAH');
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (2102, 210, 1, 0, null, null, 3, '602', 'Капучино', '200 мл', '2', null, '0', '0', '1', 1, 60, 15, 'порц.', 'UAH');
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (2103, 210, 1, 0, null, null, 3, '603', 'Чай чорний', '400 мл', '3', null, '0', '0', '1', 1, 40, 8, 'порц.', 'UAH');
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (2201, 220, 1, 0, null, null, 4, '701', 'Лимонад домашній', '500 мл', '1', null, '0', '0', '1', 1, 70, 18, 'порц.', 'UAH');
-- a happy-hour price on weekdays 17:00 to 19:00 (XF_MENU_EXCEPT below)
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (2202, 220, 1, 0, null, null, 4, '702', 'Пиво розливне', '500 мл', '2', null, '0', '0', '1', 1, 65, 30, 'порц.', 'UAH');
-- switched off
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, XF_STOP, LOCKDISCOUNT, IDCOLOR, CODE1, TEXT,
  PROPERTYTEXT, IDSORT, CCOL4, CCOL7, CCOL8, ZED, QUANTITYFACTOR, SALEPRICES, DELIVERYPRICE, IDMEASURE, IDCURRENCY)
values (2203, 220, 1, -1, null, null, 5, '703', 'Узвар', '250 мл', '3', null, '0', '0', '1', 1, 35, 6, 'порц.', 'UAH');

insert into XF_MENU_SCHEDULE (IDKEY, IDACTIVE, DAY1, DAY2, DAY3, DAY4, DAY5, DAY6, DAY7, IDTIMESTART1, IDTIMEEND1, IDLOCKDISCOUNT)
values (1, 0, -1, -1, -1, -1, -1, -1, -1, null, null, null);
insert into XF_MENU_SCHEDULE (IDKEY, IDACTIVE, DAY1, DAY2, DAY3, DAY4, DAY5, DAY6, DAY7, IDTIMESTART1, IDTIMEEND1, IDLOCKDISCOUNT)
values (2, 0, -1, -1, -1, -1, -1, 0, 0, '17:00:00', '19:00:00', 0);

insert into XF_MENU_EXCEPT (IDKEY, ID_XF_MENU_LIST, ID_XF_MENU_SCHEDULE, SALEPRICE, IDACTIVE) values (1, 1204, 1, 89, 0);
insert into XF_MENU_EXCEPT (IDKEY, ID_XF_MENU_LIST, ID_XF_MENU_SCHEDULE, SALEPRICE, IDACTIVE) values (2, 2202, 2, 49, 0);

/* ---- kitchen printers of the demo terminal: one CUPS queue per department ---- */

insert into XF_DEPOT_TERM (IDKEY, IDDEPOT, TERMINALNAME, PRINTERNAME) values (1, 100, 'kassa 1', 'kitchen');
insert into XF_DEPOT_TERM (IDKEY, IDDEPOT, TERMINALNAME, PRINTERNAME) values (2, 200, 'kassa 1', 'bar');
-- another terminal of the venue, with no printer for the kitchen: not routed
insert into XF_DEPOT_TERM (IDKEY, IDDEPOT, TERMINALNAME, PRINTERNAME) values (3, 100, 'kassa 2', '');

/* ---- goods of the stock room: IDCLASS 0 ---- */

insert into SUPPLIER (IDKEY, TEXT, ISREAL) values (1, 'ТОВ «Молочна ферма»', 1);
insert into SUPPLIER (IDKEY, TEXT, ISREAL) values (2, 'ФОП Іваненко І. І.', 1);
insert into SUPPLIER (IDKEY, TEXT, ISREAL) values (3, 'ТОВ «Старий постачальник»', 0);

insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, IDCOMMODITYTYPE, CODE1, TEXT, PROPERTYTEXT, BARCODE,
  IDMEASURE, DELIVERYPRICE, SALEPRICES, SALEPRICES1, SALEPRICES2, IDCURRENCY, IDSUPPLIER, CCOL7, AWEIGHT, IDCOLOR)
values (5001, 510, 0, 0, 0, '5001', 'Молоко 2,5%', '1 л', '4820000000017', 'шт', 32.5, 41, 39, 40, 'UAH', 1, '0', 1.03, 0);
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, IDCOMMODITYTYPE, CODE1, TEXT, PROPERTYTEXT, BARCODE,
  IDMEASURE, DELIVERYPRICE, SALEPRICES, SALEPRICES1, SALEPRICES2, IDCURRENCY, IDSUPPLIER, CCOL7, AWEIGHT, IDCOLOR)
values (5002, 510, 0, 0, 0, '5002', 'Цукор', '1 кг', '4820000000031', 'шт', 28, 36, 34, 35, 'UAH', 2, '0', 1, 0);
-- weighed goods: their label barcodes are 29 + the five-digit code + weight + check digit
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, IDCOMMODITYTYPE, CODE1, TEXT, PROPERTYTEXT, BARCODE,
  IDMEASURE, DELIVERYPRICE, SALEPRICES, SALEPRICES1, SALEPRICES2, IDCURRENCY, IDSUPPLIER, CCOL7, AWEIGHT, IDCOLOR)
values (5003, 510, 0, 0, 0, '123', 'Сир твердий ваговий', null, null, 'кг', 280, 360, 350, 355, 'UAH', 1, '1', 1, 0);
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, IDCOMMODITYTYPE, CODE1, TEXT, PROPERTYTEXT, BARCODE,
  IDMEASURE, DELIVERYPRICE, SALEPRICES, SALEPRICES1, SALEPRICES2, IDCURRENCY, IDSUPPLIER, CCOL7, AWEIGHT, IDCOLOR)
values (5004, 510, 0, 0, 0, '124', 'Ковбаса варена вагова', null, null, 'кг', 190, 245, 240, 242, 'UAH', 2, '1', 1, 0);
-- code "00123": a weight label with 00123 finds "123", not this one
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, IDCOMMODITYTYPE, CODE1, TEXT, PROPERTYTEXT, BARCODE,
  IDMEASURE, DELIVERYPRICE, SALEPRICES, SALEPRICES1, SALEPRICES2, IDCURRENCY, IDSUPPLIER, CCOL7, AWEIGHT, IDCOLOR)
values (5005, 510, 0, 0, 0, '00123', 'Сир плавлений', '90 г', '4820000000055', 'шт', 18, 25, 24, 24.5, 'UAH', 1, '0', 0.09, 0);
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, IDCOMMODITYTYPE, CODE1, TEXT, PROPERTYTEXT, BARCODE,
  IDMEASURE, DELIVERYPRICE, SALEPRICES, SALEPRICES1, SALEPRICES2, IDCURRENCY, IDSUPPLIER, CCOL7, AWEIGHT, IDCOLOR)
values (5006, 520, 0, 0, 0, '5006', 'Вода мінеральна', '0,5 л', '4820000000048', 'шт', 12, 18, 17, 17.5, 'UAH', 2, '0', 0.5, 0);
-- no stock movement at all in depot 1
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, IDCOMMODITYTYPE, CODE1, TEXT, PROPERTYTEXT, BARCODE,
  IDMEASURE, DELIVERYPRICE, SALEPRICES, SALEPRICES1, SALEPRICES2, IDCURRENCY, IDSUPPLIER, CCOL7, AWEIGHT, IDCOLOR)
values (5007, 520, 0, 0, 0, '5007', 'Сік яблучний', '1 л', '4820000000062', 'шт', 35, 48, 46, 47, 'UAH', 2, '0', 1, 0);
-- an 8-digit barcode beginning with 29: an ordinary barcode, not a weight label
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, IDCOMMODITYTYPE, CODE1, TEXT, PROPERTYTEXT, BARCODE,
  IDMEASURE, DELIVERYPRICE, SALEPRICES, SALEPRICES1, SALEPRICES2, IDCURRENCY, IDSUPPLIER, CCOL7, AWEIGHT, IDCOLOR)
values (5008, 510, 0, 0, 0, '5008', 'Жувальна гумка', null, '29001234', 'шт', 9, 14, 13, 13.5, 'UAH', 2, '0', 0.02, 0);
-- bought in euros: its catalogue prices are in EUR, converted at the day's rate
insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, IDCOMMODITYTYPE, CODE1, TEXT, PROPERTYTEXT, BARCODE,
  IDMEASURE, DELIVERYPRICE, SALEPRICES, SALEPRICES1, SALEPRICES2, IDCURRENCY, IDSUPPLIER, CCOL7, AWEIGHT, IDCOLOR)
values (5009, 520, 0, 0, 0, '5009', 'Кава в зернах імпортна', '1 кг', '4820000000093', 'шт', 12.5, 18, 17.5, 17.8, 'EUR', 1, '0', 1, 0);
insert into CURRENCYRATE (IDKEY, IDCOMPANY, IDDATE, IDCURRENCY, IDCURRENCYTO, RATEAMOUNT, RATEAMOUNTSALE,
  RATEAMOUNT1, RATEAMOUNT2, RATEAMOUNT3, RATEAMOUNT4, RATEAMOUNT5)
values (1, 1, current_date - 7, 'EUR', 'UAH', 44.1, 44.6, 44.1, 44.1, 44.1, 44.1, 44.1);
insert into CURRENCYRATE (IDKEY, IDCOMPANY, IDDATE, IDCURRENCY, IDCURRENCYTO, RATEAMOUNT, RATEAMOUNTSALE,
  RATEAMOUNT1, RATEAMOUNT2, RATEAMOUNT3, RATEAMOUNT4, RATEAMOUNT5)
values (2, 1, current_date, 'EUR', 'UAH', 45.2, 45.7, 45.2, 45.2, 45.2, 45.2, 45.2);

-- additional barcodes (another pack of the same goods)
insert into COMMODITY_BARCODE (IDKEY, IDCOMMODITY, BARCODE) values (1, 5001, '4820000000024');
insert into COMMODITY_BARCODE (IDKEY, IDCOMMODITY, BARCODE) values (2, 5006, '4820000000079');
insert into COMMODITY_BARCODE (IDKEY, IDCOMMODITY, BARCODE) values (3, 5006, '4820000000086');

-- stock: a month-old opening balance and a sale in each depot (5007 has nothing in depot 1)
insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (1, 5001, 1, current_date - 30, 20, 1);
insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (2, 5001, 1, current_date - 2, -4, 1);
insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (3, 5002, 1, current_date - 30, 10, 1);
insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (4, 5003, 1, current_date - 30, 3.25, 1);
insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (5, 5004, 1, current_date - 30, 2.4, 1);
insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (6, 5005, 1, current_date - 30, 12, 1);
insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (7, 5006, 1, current_date - 30, 48, 1);
insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (8, 5008, 1, current_date - 30, 30, 1);
insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (9, 5001, 2, current_date - 30, 60, 1);
insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (10, 5002, 2, current_date - 30, 40, 1);
insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (11, 5007, 2, current_date - 30, 24, 1);
insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (12, 5006, 2, current_date - 30, 96, 1);
insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY) values (13, 5009, 2, current_date - 7, 10, 1);

/* ---- the chair list's picture (a 24 x 24 PNG) ---- */

insert into XF_COMMON_PIC (IDKEY, PICTURE) values (2, x'89504E470D0A1A0A0000000D4948445200000018000000180806000000E0773DF8000000324944415478DA636018B6C0CB4CE33F0C8F5A40D0029A5842570B46E360840411213C822DA096BA510B462DA081054306000079F6A048323071100000000049454E44AE426082');

/* ---- discount groups (their own parent) and cards ---- */

insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, DISCOUNT, ISVALID) values (1, 1, null, 'Постійний гість', 5, 0);
-- bill-amount tiers and a birthday discount, a bonus of 5 per 100 of sales
insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, DISCOUNT, ISVALID,
  C_AMOUNT1, C_DISCOUNT1, C_AMOUNT2, C_DISCOUNT2, C_AMOUNT3, C_DISCOUNT3, B_DISCOUNT, B_BONUS, B_AMOUNT)
values (2, 2, null, 'VIP', 10, 0, 500, 10, 1000, 12, 100000, 15, 20, 5, 100);
-- turnover tiers
insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, DISCOUNT, ISVALID,
  AMOUNT1, DISCOUNT1, AMOUNT2, DISCOUNT2, AMOUNT3, DISCOUNT3)
values (3, 3, null, 'Накопичувальна', 0, 0, 1000, 0, 5000, 3, 1000000, 7);

insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, PHONE, ADRES, ISVALID, IDDATE)
values (11, 1, '1001', 'Марія Петренко', '+380671112233', 'м. Львів, вул. Зелена, 7', 0, '1990-05-12');
-- born on 29 February: the birthday discount applies only on that day of a leap year
insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, PHONE, ADRES, ISVALID, IDDATE)
values (12, 2, '2001', 'Андрій Коваленко', '+380503334455', 'м. Львів, пл. Ринок, 1', 0, '1988-02-29');
insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, PHONE, ADRES, ISVALID, IDDATE)
values (13, 3, '3001', 'Олена Сидоренко', '+380937778899', 'м. Винники, вул. Галицька, 3', 0, '1985-11-30');
-- no longer valid
insert into DISCOUNTCARD (IDKEY, IDPARENT, IDDISCOUNTNO, TEXT, PHONE, ADRES, ISVALID, IDDATE)
values (14, 1, '1002', 'Іван Франко', '+380661234567', 'м. Дрогобич', 1, null);

-- the VIP group's own terms: 20 % off the borshch, a fixed price for cappuccino
insert into DISCOUNT_EXCEPTION (IDKEY, IDDISCOUNT, IDCOMMODITY, SALEPRICE, DISCOUNT) values (1, 2, 1201, 0, 20);
insert into DISCOUNT_EXCEPTION (IDKEY, IDDISCOUNT, IDCOMMODITY, SALEPRICE, DISCOUNT) values (2, 2, 2102, 50, 0);

-- the turnover of the savings card so far
insert into XF_BONUS (IDKEY, IDMASTERKEY, IDDATE, AMOUNT, IDDISCOUNTCARD, BONUS, DESCRIPTION)
values (2501, 900, current_date - 10, 1500, 13, 0, 'Бонуси  за продаж');

/* ---- bills of today's shift ---- */

-- "Стіл 3": two open bills, chairs 1 and 2, Ганна Коваль's
insert into INVOICE03 (IDKEY, IDPARENT, IDPARAM, IDCOMPANY, IDDATE, IDNO, IDCURRENCY, RATEAMOUNT, TAXNDS, TAXNDSTYPE,
  TAXAMOUNT, USERNAME, LASTCREATE, LASTUPDATE, IDDEPOT, INVOICEDISCOUNT, IDCASHJORNAL, SALEAMOUNT, COSTAMOUNT,
  AMOUNTPAY, ISZPRINT, IDSAVE, AMOUNTAVANS, AMOUNTAVANS1, AMOUNTAVANS2, AMOUNTSALE1, AMOUNTBACK, RATEAMOUNTAVANS1,
  RATEAMOUNTAVANS2, BANKAMOUNT1, BANKAMOUNT2, IDCLASS, XF_TABLE, XF_CHAIR, XF_PRINT1, XF_PRINT2)
values (2001, 2001, 0, 1, current_date, '1', 'UAH', 1, 0, 0,
  0, 'Ганна Коваль', current_timestamp, current_timestamp, 1, 0, 1001, 385, 0,
  0, 0, 0, 0, 0, 0, 0, 0, 0,
  0, 0, 0, 1, 13, 1, 0, 0);
insert into INVOICE03 (IDKEY, IDPARENT, IDPARAM, IDCOMPANY, IDDATE, IDNO, IDCURRENCY, RATEAMOUNT, TAXNDS, TAXNDSTYPE,
  TAXAMOUNT, USERNAME, LASTCREATE, LASTUPDATE, IDDEPOT, INVOICEDISCOUNT, IDCASHJORNAL, SALEAMOUNT, COSTAMOUNT,
  AMOUNTPAY, ISZPRINT, IDSAVE, AMOUNTAVANS, AMOUNTAVANS1, AMOUNTAVANS2, AMOUNTSALE1, AMOUNTBACK, RATEAMOUNTAVANS1,
  RATEAMOUNTAVANS2, BANKAMOUNT1, BANKAMOUNT2, IDCLASS, XF_TABLE, XF_CHAIR, XF_PRINT1, XF_PRINT2)
values (2002, 2002, 0, 1, current_date, '2', 'UAH', 1, 0, 0,
  0, 'Ганна Коваль', current_timestamp, current_timestamp, 1, 0, 1001, 285, 0,
  0, 0, 0, 0, 0, 0, 0, 0, 0,
  0, 0, 0, 1, 13, 2, 0, 0);
-- "Стіл 1", the whole table, Олег Бондар's, with the VIP card 2001 (10 %: its holder's birthday,
-- which would make it 20 %, is 29 February) and a printed pre-check
insert into INVOICE03 (IDKEY, IDPARENT, IDPARAM, IDCOMPANY, IDDATE, IDNO, IDCURRENCY, RATEAMOUNT, TAXNDS, TAXNDSTYPE,
  TAXAMOUNT, USERNAME, LASTCREATE, LASTUPDATE, IDDEPOT, INVOICEDISCOUNT, IDDISCOUNTCARD, IDCASHJORNAL, SALEAMOUNT,
  COSTAMOUNT, AMOUNTPAY, ISZPRINT, IDSAVE, AMOUNTAVANS, AMOUNTAVANS1, AMOUNTAVANS2, AMOUNTSALE1, AMOUNTBACK,
  RATEAMOUNTAVANS1, RATEAMOUNTAVANS2, BANKAMOUNT1, BANKAMOUNT2, IDCLASS, XF_TABLE, XF_CHAIR, XF_PRINT1, XF_PRINT2)
values (2003, 2003, 0, 1, current_date, '3', 'UAH', 1, 0, 0,
  0, 'Олег Бондар', current_timestamp, current_timestamp, 1, 10, 12, 1001, 252,
  0, 0, 0, 0, 0, 0, 0, 0, 0,
  0, 0, 0, 0, 1, 11, -1, 1, 0);
-- "Тераса 1": saved and paid in cash
insert into INVOICE03 (IDKEY, IDPARENT, IDPARAM, IDCOMPANY, IDDATE, IDNO, IDCURRENCY, RATEAMOUNT, TAXNDS, TAXNDSTYPE,
  TAXAMOUNT, USERNAME, LASTCREATE, LASTUPDATE, IDDEPOT, INVOICEDISCOUNT, IDCASHJORNAL, SALEAMOUNT, COSTAMOUNT,
  AMOUNTPAY, ISZPRINT, IDSAVE, AMOUNTAVANS, AMOUNTAVANS1, AMOUNTAVANS2, AMOUNTSALE1, AMOUNTBACK, RATEAMOUNTAVANS1,
  RATEAMOUNTAVANS2, BANKAMOUNT1, BANKAMOUNT2, IDCLASS, XF_TABLE, XF_CHAIR, XF_PRINT1, XF_PRINT2)
values (2004, 2004, 0, 1, current_date, '4', 'UAH', 1, 0, 0,
  0, 'Ганна Коваль', current_timestamp, current_timestamp, 1, 0, 1001, 80, 0,
  100, 0, -1, 0, 0, 0, 0, 20, 0,
  0, 0, 0, 1, 21, -1, 1, 0);

/*
  Lines. XF_PRINT 1: sent to the kitchen; XF_ITEM_ARRAY: the serving; ISGO 0 open, -1 saved, 2 cancelled.
  QUANTITYFROM is the kitchen's quantity (the portions ordered).
*/
insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, IDSCHEME, IDMEASURE, IDMEASUREFACTOR, COSTPRICE, SALEPRICE,
  IDCOLOR, QUANTITYFACTOR, QUANTITYBOX, QUANTITYFROM, QUANTITY, SALEPRICEEXPECT, SALEPRICEDISCOUNT, SALEPRICEDOC,
  QUANTITYBACK, ISGO, CCOL7, XF_PRINT, XF_ITEM_ARRAY)
values (2101, 2001, 1201, 0, 'порц.', 1, 45, 120, 0, 1, 1, 1, 1, 120, 0, 120, 0, 0, '0', 1, 1);
insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, IDSCHEME, IDMEASURE, IDMEASUREFACTOR, COSTPRICE, SALEPRICE,
  IDCOLOR, QUANTITYFACTOR, QUANTITYBOX, QUANTITYFROM, QUANTITY, SALEPRICEEXPECT, SALEPRICEDISCOUNT, SALEPRICEDOC,
  QUANTITYBACK, ISGO, CCOL7, XF_PRINT, XF_ITEM_ARRAY)
values (2102, 2001, 1202, 0, 'порц.', 1, 35, 110, 0, 2, 1, 2, 2, 110, 0, 110, 0, 0, '0', 1, 2);
insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, IDSCHEME, IDMEASURE, IDMEASUREFACTOR, COSTPRICE, SALEPRICE,
  IDCOLOR, QUANTITYFACTOR, QUANTITYBOX, QUANTITYFROM, QUANTITY, SALEPRICEEXPECT, SALEPRICEDISCOUNT, SALEPRICEDOC,
  QUANTITYBACK, ISGO, CCOL7, XF_PRINT, XF_ITEM_ARRAY)
values (2103, 2001, 2101, 0, 'порц.', 1, 12, 45, 3, 1, 1, 1, 1, 45, 0, 45, 0, 0, '0', 0, 0);

insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, IDSCHEME, IDMEASURE, IDMEASUREFACTOR, COSTPRICE, SALEPRICE,
  IDCOLOR, QUANTITYFACTOR, QUANTITYBOX, QUANTITYFROM, QUANTITY, SALEPRICEEXPECT, SALEPRICEDISCOUNT, SALEPRICEDOC,
  QUANTITYBACK, ISGO, CCOL7, XF_PRINT, XF_ITEM_ARRAY)
values (2104, 2002, 1101, 0, 'порц.', 1, 70, 165, 0, 1, 1, 1, 1, 165, 0, 165, 0, 0, '0', 0, 0);
insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, IDSCHEME, IDMEASURE, IDMEASUREFACTOR, COSTPRICE, SALEPRICE,
  IDCOLOR, QUANTITYFACTOR, QUANTITYBOX, QUANTITYFROM, QUANTITY, SALEPRICEEXPECT, SALEPRICEDISCOUNT, SALEPRICEDOC,
  QUANTITYBACK, ISGO, CCOL7, XF_PRINT, XF_ITEM_ARRAY)
values (2105, 2002, 2102, 0, 'порц.', 1, 15, 60, 3, 2, 1, 2, 2, 60, 0, 60, 0, 0, '0', 0, 0);

insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, IDSCHEME, IDMEASURE, IDMEASUREFACTOR, COSTPRICE, SALEPRICE,
  IDCOLOR, QUANTITYFACTOR, QUANTITYBOX, QUANTITYFROM, QUANTITY, SALEPRICEEXPECT, SALEPRICEDISCOUNT, SALEPRICEDOC,
  QUANTITYBACK, ISGO, CCOL7, XF_PRINT, XF_ITEM_ARRAY)
values (2106, 2003, 1203, 0, 'порц.', 1, 90, 210, 1, 1, 1, 1, 1, 210, 10, 189, 0, 0, '0', 1, 1);
insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, IDSCHEME, IDMEASURE, IDMEASUREFACTOR, COSTPRICE, SALEPRICE,
  IDCOLOR, QUANTITYFACTOR, QUANTITYBOX, QUANTITYFROM, QUANTITY, SALEPRICEEXPECT, SALEPRICEDISCOUNT, SALEPRICEDOC,
  QUANTITYBACK, ISGO, CCOL7, XF_PRINT, XF_ITEM_ARRAY)
values (2107, 2003, 2201, 0, 'порц.', 1, 18, 70, 4, 1, 1, 1, 1, 70, 10, 63, 0, 0, '0', 1, 1);
insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, IDSCHEME, IDMEASURE, IDMEASUREFACTOR, COSTPRICE, SALEPRICE,
  IDCOLOR, QUANTITYFACTOR, QUANTITYBOX, QUANTITYFROM, QUANTITY, SALEPRICEEXPECT, SALEPRICEDISCOUNT, SALEPRICEDOC,
  QUANTITYBACK, ISGO, CCOL7, XF_PRINT, XF_ITEM_ARRAY, XF_REASON)
values (2108, 2003, 1301, 0, 'порц.', 1, 30, 85, 2, 1, 1, 1, 1, 85, 10, 76.5, 0, 2, '0', 2, 2, 'Гість передумав');

insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, IDSCHEME, IDMEASURE, IDMEASUREFACTOR, COSTPRICE, SALEPRICE,
  IDCOLOR, QUANTITYFACTOR, QUANTITYBOX, QUANTITYFROM, QUANTITY, SALEPRICEEXPECT, SALEPRICEDISCOUNT, SALEPRICEDOC,
  QUANTITYBACK, ISGO, CCOL7, XF_PRINT, XF_ITEM_ARRAY)
values (2109, 2004, 2103, 0, 'порц.', 1, 8, 40, 3, 2, 1, 2, 2, 40, 0, 40, 0, -1, '0', 1, 0);

insert into INVOICE03_PAY (IDKEY, IDINVOICE03, IDMASTERTYPE, AMOUNT) values (2201, 2004, 1, 80);

/* ---- stock documents of today ---- */

insert into INVOICE01 (IDKEY, IDPARENT, IDCOMPANY, IDDATE, IDNO, IDCURRENCY, RATEAMOUNT, RATEAMOUNTSALE, TAXNDS,
  TAXNDSTYPE, TAXAMOUNT, USERNAME, LASTCREATE, LASTUPDATE, IDDEPOT, IDSUPPLIER, SALEAMOUNT, COSTAMOUNT, IDSAVE)
values (3201, 3201, 1, current_date, 'ПН-1', 'UAH', 1, 1, 0, 0, 0, 'Ірина Мельник', current_timestamp, current_timestamp,
  2, 1, 1086.25, 895, 0);
insert into DEALERSHIP01 (IDKEY, IDINVOICE01, IDCOMMODITY, IDSCHEME, IDMEASURE, IDMEASUREFACTOR, COSTPRICE, SALEPRICE,
  BARCODE, QUANTITYFACTOR, QUANTITY, DELIVERYPRICEEXPECT, DELIVERYDISCOUNT, DELIVERYPRICE, SALEPRICEDOC, ISGO)
values (3301, 3201, 5001, 67, 'шт', 1, 32.5, 39, '4820000000017', 1, 20, 32.5, 0, 32.5, 39, 1);
insert into DEALERSHIP01 (IDKEY, IDINVOICE01, IDCOMMODITY, IDSCHEME, IDMEASURE, IDMEASUREFACTOR, COSTPRICE, SALEPRICE,
  BARCODE, QUANTITYFACTOR, QUANTITY, DELIVERYPRICEEXPECT, DELIVERYDISCOUNT, DELIVERYPRICE, SALEPRICEDOC, ISGO)
values (3302, 3201, 5003, 67, 'кг', 1, 280, 350, null, 1, 0.875, 280, 0, 280, 350, 1);

insert into INVENTORY (IDKEY, IDPARENT, IDCOMPANY, IDDATE, IDNO, IDCURRENCY, RATEAMOUNT, TAXNDS, TAXNDSTYPE, TAXAMOUNT,
  USERNAME, LASTCREATE, LASTUPDATE, IDDEPOT, SALEAMOUNT, COSTAMOUNT)
values (3001, 3001, 1, current_date, 'ІН-1', 'UAH', 1, 0, 0, 0, 'Ірина Мельник', current_timestamp, current_timestamp,
  1, 574, 0);
insert into INVENTORYDATA (IDKEY, IDINVENTORY, IDCOMMODITY, IDSCHEME, IDMEASURE, IDMEASUREFACTOR, COSTPRICE, SALEPRICE,
  BARCODE, QUANTITYFACTOR, QUANTITY, QUANTITYINDEPOT, LASTCREATE)
values (3101, 3001, 5001, 67, 'шт', 1, 0, 41, '4820000000017', 1, 16, 14, current_timestamp);

insert into INVOICE05 (IDKEY, IDPARENT, IDCOMPANY, IDDATE, IDNO, IDCURRENCY, RATEAMOUNT, TAXNDS, TAXNDSTYPE, TAXAMOUNT,
  USERNAME, LASTCREATE, LASTUPDATE, IDDEPOTIN, IDDEPOTOUT, SALEAMOUNT, COSTAMOUNT)
values (3401, 3401, 1, current_date, 'ПМ-1', 'UAH', 1, 0, 0, 0, 'Ірина Мельник', current_timestamp, current_timestamp,
  1, 2, 828, 0);
insert into DEALERSHIP05 (IDKEY, IDINVOICE05, IDCOMMODITY, IDSCHEME, IDMEASURE, IDMEASUREFACTOR, COSTPRICE, SALEPRICE,
  SALEPRICEMOVE, BARCODE, QUANTITYFACTOR, QUANTITY, ISGO)
values (3501, 3401, 5002, 67, 'шт', 1, 0, 34, 34, '4820000000031', 1, 12, -1);
insert into DEALERSHIP05 (IDKEY, IDINVOICE05, IDCOMMODITY, IDSCHEME, IDMEASURE, IDMEASUREFACTOR, COSTPRICE, SALEPRICE,
  SALEPRICEMOVE, BARCODE, QUANTITYFACTOR, QUANTITY, ISGO)
values (3502, 3401, 5006, 67, 'шт', 1, 0, 17.5, 17.5, '4820000000048', 1, 24, -1);

/* ---- keys drawn from now on lie above every demo key ---- */

alter sequence DOCUMENTGEN restart with 10000;
alter sequence GLOBALGEN restart with 10000;
