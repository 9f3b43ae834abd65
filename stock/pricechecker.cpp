/*
 * A form whose whole client area is a search frame. UpdateThisForm sets the frame to type 3, so
 * hits are only listed and never added. On show the form sets its caption and has the frame clear
 * its field and size its columns; a resize is passed on to the frame.
 */
#include "stock/pricechecker.h"

#include "core/mainmodule.h"
#include "platform/web/ui/uisession.h"

using namespace uni;

TmdlPriceChecker* mdlPriceChecker() { return FormInstance<TmdlPriceChecker>(); }

TmdlPriceChecker::TmdlPriceChecker() {
  SetName("mdlPriceChecker");
  SearchFrame1 = new TSearchFrame(this);
  SearchFrame1->SetName("SearchFrame1");
  SearchFrame1->SetParent(this);
  SearchFrame1->SetAlign(alClient);
  SetActiveControl(SearchFrame1->SearchText);
  OnShow = [this](TUniControl* s) { UnimFormShow(s); };
  OnResize = [this](TUniControl* s) { UnimFormResize(s); };
}

void TmdlPriceChecker::UpdateThisForm() { SearchFrame1->SetDocType(3); }

void TmdlPriceChecker::UnimFormShow(TUniControl* Sender) {
  SetCaption(UniMainModule()->GetLangCaption("pricecheck"));
  SearchFrame1->FrameShow(Sender);
}

void TmdlPriceChecker::UnimFormResize(TUniControl* Sender) { SearchFrame1->FrameResize(Sender); }
