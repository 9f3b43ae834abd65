// What the goods-search benchmarks share: their timing, and a shop-sized catalogue put into a
// database made from db/: 50 000 goods with EAN-13 barcodes ("48" + eleven digits of i) and codes
// (10000 + i), one in ten priced in euros, two suppliers in turn, 5 000 additional barcodes ("47" +
// eleven digits), stock records for 40 000 of them in depot 1. One goods item in 2 500 has the name piece "Рідкісний"
// (20 hits), one in 100 the piece "Серія" (500 hits). Goods keys are 100000 + i.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/benchdb.h"
#include "platform/data/fib.h"

namespace bench {

constexpr int kGoods = 50000;
constexpr int kWithStock = 40000;
constexpr int kExtraBarcodes = 5000;

using SideConnection = benchdb::Side;

inline void FillShopCatalogue(const std::string& db) {
  SideConnection side(db);
  side.Run("execute block as declare i integer = 1; begin\n"
           "  while (i <= " + std::to_string(kGoods) + ") do begin\n"
           "    insert into COMMODITY (IDKEY, IDCOMMODITYTREE, IDCLASS, IDACTIVE, IDCOMMODITYTYPE, CODE1, TEXT, BARCODE,\n"
           "      IDMEASURE, DELIVERYPRICE, SALEPRICES, SALEPRICES1, SALEPRICES2, CCOL7, IDCOLOR, IDCURRENCY, IDSUPPLIER)\n"
           "    values (100000 + :i, 510, 0, 0, 0, cast(10000 + :i as varchar(10)),\n"
           "      'Товар ' || iif(mod(:i, 2500) = 0, 'Рідкісний ', iif(mod(:i, 100) = 1, 'Серія ', '')) || :i,\n"
           "      '48' || lpad(:i, 11, '0'), 'шт', 10, 12.5, 12, 12.25, '0', 0,\n"
           "      iif(mod(:i, 10) = 0, 'EUR', 'UAH'), 1 + mod(:i, 2));\n"
           "    if (i <= " + std::to_string(kWithStock) + ") then\n"
           "      insert into REMAINDER_QUICK (IDKEY, IDCOMMODITY, IDDEPOT, IDDATE, QUANTITY_REM, IDCOMPANY)\n"
           "      values (100000 + :i, 100000 + :i, 1, current_date - mod(:i, 30), mod(:i, 17) + 1, 1);\n"
           "    if (i <= " + std::to_string(kExtraBarcodes) + ") then\n"
           "      insert into COMMODITY_BARCODE (IDKEY, IDCOMMODITY, BARCODE)\n"
           "      values (100000 + :i, 100000 + :i, '47' || lpad(:i, 11, '0'));\n"
           "    i = i + 1;\n"
           "  end\n"
           "end");
  side.Run("set statistics index COMMODITY_CODE1");
  side.Run("set statistics index COMMODITY_BARCODE_IDX");
  side.Run("set statistics index COMMODITY_BARCODE_CODE");
  side.Run("set statistics index REMAINDER_QUICK_ITEM");
}

// Makes the catalogue's database in folder `name` of the test run and points the settings of the
// session modules made afterwards at it (depot 1). Returns the database's path.
inline std::string MakeShopDatabase(const std::string& name) {
  // Forced writes off: loading only; the searches read.
  const std::string db = benchdb::MakeVenue(name, "shop.fdb", false).db;
  FillShopCatalogue(db);
  return db;
}

struct SearchFigures {
  double p50 = 0, p95 = 0;  // milliseconds
  int rows = 0;
};

// Times `search` (returning the rows it fetched) once per iteration of a manual-time benchmark and
// reports p50, p95 and the rows as its counters.
template <class Search>
SearchFigures TimeSearches(benchmark::State& state, Search search) {
  std::vector<double> ms;
  SearchFigures f;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    f.rows = search();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ms.push_back(took * 1000);
    state.SetIterationTime(took);
  }
  std::sort(ms.begin(), ms.end());
  f.p50 = ms[ms.size() / 2];
  f.p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["p50_ms"] = f.p50;
  state.counters["p95_ms"] = f.p95;
  state.counters["rows"] = f.rows;
  return f;
}

}  // namespace bench
