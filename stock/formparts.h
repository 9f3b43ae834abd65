// Parts the stock forms share: the contents forms' two swiped pages with their title arrows, and
// the line editors' row of delete, save and cancel.
#pragma once

#include "core/mainmodule.h"
#include "platform/web/ui/containers.h"
#include "platform/web/ui/controls.h"
#include "platform/web/ui/form.h"

// A carousel filling `form` with the search page and the lines page; title button 0 a gap before
// the arrows, 1 the arrow to the search page, 2 the arrow to the lines.
inline void MakeContentsPages(uni::TUnimForm* form, uni::TUnimCarousel*& carousel, uni::TUnimCarouselPage*& search,
                              uni::TUnimCarouselPage*& lines) {
  using namespace uni;
  carousel = new TUnimCarousel(form);
  carousel->SetName("UnimCarousel1");
  carousel->SetParent(form);
  carousel->SetAlign(alClient);
  search = new TUnimCarouselPage(form);
  search->SetName("UnimCarouselPage1");
  search->SetParent(carousel);
  lines = new TUnimCarouselPage(form);
  lines->SetName("UnimCarouselPage2");
  lines->SetParent(carousel);
  // Each page fills the carousel, so the grids know their width before the browser measures them.
  search->SetAlign(alClient);
  lines->SetAlign(alClient);
  form->AddTitleButton(0, "", "");
  form->AddTitleButton(1, "", "arrow_left");
  form->AddTitleButton(2, "", "arrow_right");
  // The arrows show only their icons: the page each one leads to, for a screen reader.
  form->SetTitleButtonHint(1, UniMainModule()->GetLangCaption("SEARCH"));
  form->SetTitleButtonHint(2, UniMainModule()->GetLangCaption("list"));
}

// The row below a line editor's fields: delete, save and cancel, in that order, sharing the width.
inline void MakeEditorButtons(uni::TUnimForm* form, uni::TUnimContainerPanel*& panel, uni::TUnimBitBtn*& remove,
                              uni::TUnimBitBtn*& save, uni::TUnimBitBtn*& cancel) {
  using namespace uni;
  panel = new TUnimContainerPanel(form);
  panel->SetName("UnimContainerPanel1");
  panel->SetParent(form);
  panel->SetAlign(alTop);
  auto button = [&](const char* name, const char* ui) {
    auto* b = new TUnimBitBtn(form);
    b->SetName(name);
    b->SetParent(panel);
    b->SetUI(ui);
    return b;
  };
  remove = button("UnimBitBtn3", "decline");
  save = button("UnimBitBtn1", "action");
  cancel = button("UnimBitBtn2", "normal");
}
