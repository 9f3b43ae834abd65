/*
 * A modal chair list: DSChiarSQL's rows fill the form in one html_text column, above a 41 px
 * bottom bar with save and not-save buttons. It has no click handlers and writes no data; the
 * buttons only close the form with mrOk or mrCancel. Show and resize keep the column's caption and
 * width in step with the grid.
 */
#include "sales/chiar.h"

#include "core/common.h"
#include "core/mainmodule.h"
#include "platform/web/ui/uisession.h"

using namespace uni;

TmdlChiar* mdlChiar() { return FormInstance<TmdlChiar>(); }

TmdlChiar::TmdlChiar() {
  SetName("mdlChiar");
  TUniMainModule* m = UniMainModule();
  UnimDBGrid1 = new TUnimDBListGrid(this);
  UnimDBGrid1->SetName("UnimDBGrid1");
  UnimDBGrid1->SetParent(this);
  UnimDBGrid1->SetAlign(alClient);
  UnimDBGrid1->SetDataSource(&m->DSChiarSQL);
  UnimDBGrid1->WebOptions.Paged = false;
  UnimDBGrid1->WebOptions.FetchAll = true;
  UnimDBGrid1->Columns().Add()->FieldName = "html_text";

  UnimContainerPanel1 = new TUnimContainerPanel(this);
  UnimContainerPanel1->SetName("UnimContainerPanel1");
  UnimContainerPanel1->SetParent(this);
  UnimContainerPanel1->SetAlign(alBottom);
  UnimContainerPanel1->SetHeight(41);
  UnimBitBtn1 = new TUnimBitBtn(this);
  UnimBitBtn1->SetName("UnimBitBtn1");
  UnimBitBtn1->SetParent(UnimContainerPanel1);
  UnimBitBtn1->SetUI("action");
  // A tap closes the form with mrOk through its modal result alone.
  UnimBitBtn1->SetModalResult(mrOk);
  UnimBitBtn2 = new TUnimBitBtn(this);
  UnimBitBtn2->SetName("UnimBitBtn2");
  UnimBitBtn2->SetParent(UnimContainerPanel1);
  // Not-save closes with mrCancel.
  UnimBitBtn2->SetModalResult(mrCancel);

  OnShow = [this](TUniControl* s) { UnimFormShow(s); };
  OnResize = [this](TUniControl* s) { UnimFormResize(s); };
}

void TmdlChiar::UnimFormShow(TUniControl* Sender) {
  TUniMainModule* m = UniMainModule();
  // The width is set first, because the grid has its real width only once the form is shown.
  UnimFormResize(Sender);
  UnimDBGrid1->Columns()[0]->Title.Caption = m->GetLangCaption("chiar");
  UnimBitBtn1->SetCaption(m->GetLangCaption("save"));
  UnimBitBtn2->SetCaption(m->GetLangCaption("notsave"));
}

void TmdlChiar::UnimFormResize(TUniControl*) {
  // The single column takes 99 % of the grid's width.
  UnimDBGrid1->Columns()[0]->Width = ShareOfWidth(UnimDBGrid1->Width(), 99);
}
