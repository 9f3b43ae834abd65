/*
  The login database: user names and passwords that lead to a back-office database.
  Made empty; a venue that uses it fills it from its back office.
*/

create table LOGINS (
  IDKEY integer not null primary key,
  USERNAME varchar(50),
  UPASSWORD varchar(50),
  LASTUPDATE timestamp,
  DATASERVER varchar(100),
  DATAFILE varchar(250),
  DATAUSER varchar(50),
  DATAPASSWORD varchar(50),
  DATACODEPAGE varchar(20)
);
