// The price checker: the goods search on its own, with no document behind it; a scan lists the
// item's price, stock and colour and adds nothing anywhere.
#pragma once

#include "platform/web/ui/form.h"
#include "stock/searchframe.h"

class TmdlPriceChecker : public uni::TUnimForm {
 public:
  TmdlPriceChecker();

  TSearchFrame* SearchFrame1;

  // Puts the search into price-check mode; called before every show.
  void UpdateThisForm();

  void UnimFormShow(uni::TUniControl* Sender);
  void UnimFormResize(uni::TUniControl* Sender);
};

TmdlPriceChecker* mdlPriceChecker();
