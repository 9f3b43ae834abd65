// The catalogue search of a supplier receipt on the shop-sized catalogue (bench/shopcatalogue.h),
// one goods item in ten priced in euros, the goods of the two name pieces with a description and
// a 32 KB picture. Each entry kind is searched as the receipt contents search it (open and fetch of
// the search dataset, hryvnias on today's date for company 1). Prints p50 and p95, the rows
// fetched, the engine's plan, the same search without its memo and picture columns, and how often
// the rate procedure runs for one search.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/shopcatalogue.h"
#include "core/common.h"
#include "core/datasethelpers.h"
#include "core/mainmodule.h"
#include "platform/rtl/sysutils.h"

namespace {

const char* const kBlobColumns = "A.PICTURE, A.PICTUREEXT, A.DESCRIPTION, A.SUMMARY,";

struct Env {
  std::string db;
  std::unique_ptr<TUniMainModule> m;
  std::string statement;  // the search as given
  bool planShown = false;

  static Env& Get() {
    static Env* e = new Env;  // lives until exit; the engine detaches at exit
    return *e;
  }

  Env() {
    db = bench::MakeShopDatabase("receipt_search_bench");
    bench::SideConnection side(db);
    side.Run("execute block as begin\n"
             "  update COMMODITY set DESCRIPTION = 'Опис: ' || TEXT || ', виробник, склад, умови зберігання.',\n"
             "    PICTURE = cast(lpad('', 32000, 'x') as blob sub_type 0), PICTUREEXT = 'jpg'\n"
             "  where IDKEY > 100000 and (TEXT like '%Серія%' or TEXT like '%Рідкісний%');\n"
             "end");
    side.Run("insert into CURRENCYRATE (IDKEY, IDCOMPANY, IDDATE, IDCURRENCY, IDCURRENCYTO, RATEAMOUNT, RATEAMOUNTSALE) "
             "values (900001, 1, current_date - 3, 'EUR', 'UAH', 44.1234, 44.5)");
    m = std::make_unique<TUniMainModule>();
    statement = m->ItemsSearch_Inv01.SelectSQL.Text();
  }

  // The search as the receipt contents run it; `withBlobs` false leaves the memo and picture
  // columns out of the statement.
  int Search(const std::string& entry, bool withBlobs) {
    fbdata::TpFIBDataSet& d = m->ItemsSearch_Inv01;
    CloseDataSetList({&d});
    std::string sql = statement;
    if (!withBlobs) sql.replace(sql.find(kBlobColumns), std::char_traits<char>::length(kBlobColumns), "");
    if (d.SelectSQL.Text() != sql) d.SelectSQL = sql;
    d.ParamByName("SearchMacro").AsString = BuildSearchCondition(entry);
    d.ParamByName("IDDate").Value = fbdata::Variant::Date(rtl::Date());
    d.ParamByName("IDCompany").AsInteger = 1;
    d.ParamByName("IDCurrency").AsString = "UAH";
    if (!ReOpenDataSets({&d}, false)) throw std::runtime_error("the search failed: " + entry);
    return d.RecordCount();
  }
};

void BM_ReceiptSearch(benchmark::State& state, const char* what, std::string entry, bool withBlobs) {
  Env& e = Env::Get();
  const bench::SearchFigures f = bench::TimeSearches(state, [&] { return e.Search(entry, withBlobs); });
  std::printf("receipt search, %s%s: p50 %.1f ms, p95 %.1f ms, %d rows\n", what,
              withBlobs ? "" : ", without memo and picture columns", f.p50, f.p95, f.rows);
  if (!e.planShown) {
    e.planShown = true;
    std::printf("plan: %s\n", e.m->ItemsSearch_Inv01.SelectPlan().c_str());
  }
}

struct Entry {
  const char* what;
  std::string text;
};
const Entry kEntries[] = {
    {"EAN-13", "4800000012345"},
    {"EAN-13 of an item in euros", "4800000012340"},
    {"code", "30000"},
    {"name piece, 20 hits", "Рідкісний"},
    {"name piece, 500 hits", "Серія"},
};

// How often the rate procedure runs for one search: a copy of it that counts its calls in a
// sequence, on the benchmark's own database, with a session module of its own.
void CountRateCalls() {
  Env& e = Env::Get();
  e.m.reset();  // its prepared search holds the procedure in use
  bench::SideConnection side(e.db);
  side.Run("create sequence RATE_CALLS");
  std::string body = side.Value("select RDB$PROCEDURE_SOURCE from RDB$PROCEDURES "
                                "where RDB$PROCEDURE_NAME = 'SP_GET_RATE_FULL'").AsString();
  const size_t begin = body.find("begin");
  if (begin == std::string::npos) throw std::runtime_error("no body: " + body);
  body.replace(begin, 5, "begin\n  n = gen_id(RATE_CALLS, 1);");
  std::string ddl = "create or alter procedure SP_GET_RATE_FULL (AFROM varchar(20), ATO varchar(20), ADATE date, "
                    "ACOMPANY integer)\nreturns (RATEAMOUNT numeric(15,5), RATEAMOUNTSALE numeric(15,5), RATEAMOUNT1 "
                    "numeric(15,5), RATEAMOUNT2 numeric(15,5), RATEAMOUNT3 numeric(15,5), RATEAMOUNT4 numeric(15,5), "
                    "RATEAMOUNT5 numeric(15,5))\nas declare variable n bigint;\n" + body;
  // Inside a string literal the procedure's own :variables are no parameters of the statement.
  for (size_t p = ddl.find('\''); p != std::string::npos; p = ddl.find('\'', p + 2)) ddl.insert(p, 1, '\'');
  side.Run("execute block as begin execute statement '" + ddl + "'; end");
  e.m = std::make_unique<TUniMainModule>();  // statements prepared anew, with the counting procedure
  for (const Entry& en : kEntries) {
    const long long before = side.Value("select gen_id(RATE_CALLS, 0) from rdb$database").AsInt64();
    const int rows = e.Search(en.text, true);
    const long long calls = side.Value("select gen_id(RATE_CALLS, 0) from rdb$database").AsInt64() - before;
    std::printf("rate procedure, %s: %lld calls for %d rows (%d goods in the catalogue)\n", en.what, calls, rows,
                bench::kGoods);
  }
}

void Register() {
  for (const Entry& en : kEntries)
    benchmark::RegisterBenchmark((std::string("ReceiptSearch/") + en.what).c_str(), BM_ReceiptSearch, en.what, en.text,
                                 true)
        ->UseManualTime()
        ->Iterations(40)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ReceiptSearch/name piece, 500 hits/without memo and picture", BM_ReceiptSearch,
                               "name piece, 500 hits", std::string("Серія"), false)
      ->UseManualTime()
      ->Iterations(40)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  CountRateCalls();
  benchmark::Shutdown();
  return 0;
}
