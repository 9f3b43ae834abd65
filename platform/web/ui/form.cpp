/*
 * Runs a form's life cycle: showing it, showing it modally, closing it and freeing it. Setters
 * push each change to the browser with Changed. Show and Close report to the session and queue
 * showForm and closeForm operations. Each handler runs under a FormBusy guard that counts busy_. A
 * form closed while a guard is held is freed only when the last guard goes, so code still on the
 * stack never touches a deleted form.
 */
#include "platform/web/ui/form.h"

#include "platform/web/ui/uisession.h"

namespace uni {

TUnimForm::TUnimForm() : TUniControl(nullptr) {}

TUnimForm::~TUnimForm() { Ui().FormClosed(this); }

void TUnimForm::SetCaption(const std::string& caption) {
  caption_ = caption;
  Changed("caption", caption);
}

void TUnimForm::SetCloseButtonVisible(bool v) {
  closeButton_ = v;
  Changed("closeButton", v);
}

void TUnimForm::AddTitleButton(int buttonId, const std::string& caption, const std::string& iconCls) {
  titleButtons_.push_back({buttonId, caption, iconCls, true, {}});
  // Every change to a title button sends the whole list again.
  Changed("titleButtons", TitleButtonsJson());
}

void TUnimForm::SetTitleButtonVisible(int buttonId, bool visible) {
  // This changes every button with that id. When none matches, nothing changes, but the list is
  // still sent.
  for (auto& b : titleButtons_)
    if (b.ButtonId == buttonId) b.Visible = visible;
  Changed("titleButtons", TitleButtonsJson());
}

void TUnimForm::SetTitleButtonHint(int buttonId, const std::string& hint) {
  for (auto& b : titleButtons_)
    if (b.ButtonId == buttonId) b.Hint = hint;
  Changed("titleButtons", TitleButtonsJson());
}

json TUnimForm::TitleButtonsJson() const {
  json a = json::array();
  for (const auto& b : titleButtons_) {
    json j = {{"buttonId", b.ButtonId}, {"caption", b.Caption}, {"icon", b.IconCls}, {"visible", b.Visible}};
    if (!b.Hint.empty()) j["hint"] = b.Hint;
    a.push_back(std::move(j));
  }
  return a;
}

int TUnimForm::Width() const {
  int w = TUniControl::Width();
  // Example: w=300 on a form with a parent gives 300; w<=0, or no parent, gives the viewport
  // width.
  return w > 0 && Parent() ? w : Ui().ViewportWidth();
}

int TUnimForm::Height() const {
  int h = TUniControl::Height();
  return h > 0 && Parent() ? h : Ui().ViewportHeight();
}

void TUnimForm::RenderProps(json& props) const {
  TUniControl::RenderProps(props);
  props["caption"] = caption_;
  props["closeButton"] = closeButton_;
  if (const std::string& hint = Ui().CloseButtonHint(); !hint.empty()) props["closeHint"] = hint;
  props["titleButtons"] = TitleButtonsJson();
}

void TUnimForm::DoCreate() {
  FormBusy busy(this);
  if (OnCreate) OnCreate(this);
}

TUniControl* TUnimForm::ActiveControl() const {
  return activeControl_.empty() ? nullptr : Ui().FindById(activeControl_);
}

void TUnimForm::Show() { ShowInternal(false); }

void TUnimForm::ShowInternal(bool modal) {
  if (closed_) throw EUniError("Form \"" + Name() + "\" is closed and cannot be shown again");
  FormBusy busy(this);
  bool first = !shown_;
  // Show on a form that waits modally brings it to the front; it stays modal.
  modal_ = first ? modal : (modal_ || modal);
  if (!Rendered()) Render();
  shown_ = true;
  Ui().FormShown(this);
  Ui().AddOp({{"op", "showForm"}, {"id", Id()}, {"modal", modal_}});
  // The pending focus is used once, and only if that control is rendered.
  if (!pendingFocus_.empty()) {
    if (TUniControl* c = Ui().FindById(pendingFocus_); c && c->Rendered()) c->SetFocus();
    pendingFocus_.clear();
  }
  // The active control is kept by id, so a control that is gone, or has moved to another form,
  // gets no focus.
  if (TUniControl* c = ActiveControl(); c && c->Rendered() && c->Form() == this) c->SetFocus();
  if (OnShow) OnShow(this);
  // OnScreenResize runs only on the first show, and only if OnShow did not close the form.
  if (first && !closed_ && OnScreenResize) OnScreenResize(this, Ui().ViewportWidth(), Ui().ViewportHeight());
}

int TUnimForm::ShowModal() {
  FormBusy busy(this);  // the form outlives the wait; it is freed when this returns
  modalResult_ = mrNone;
  ShowInternal(true);
  Ui().GetSession().WaitUntil([this] { return closed_; });
  return modalResult_;
}

void TUnimForm::SetModalResult(int result) {
  modalResult_ = result;
  if (result != mrNone) Close();
}

void TUnimForm::Close() {
  // The closing_ flag makes a Close called from OnClose return without doing anything.
  if (closed_ || closing_) return;
  FormBusy busy(this);
  closing_ = true;
  TCloseAction action = caFree;
  try {
    if (OnClose) OnClose(this, action);
  } catch (...) {
    // The flag is reset before the exception passes on, so a later Close can still run.
    closing_ = false;
    throw;
  }
  closing_ = false;
  if (action == caNone) {
    // caNone keeps the form open and clears any result, so a modal wait goes on.
    modalResult_ = mrNone;
    return;
  }
  // A modal form closed without a result reports mrCancel.
  if (modal_ && modalResult_ == mrNone) modalResult_ = mrCancel;
  closed_ = true;
  if (Rendered()) {
    Ui().AddOp({{"op", "closeForm"}, {"id", Id()}});
    Unrender();
  }
  // Close never frees the form; the guard taken above does that when busy_ falls to zero.
  Ui().FormClosed(this);
  AfterClose();
}

void TUnimForm::Free() {
  if (freed_) return;
  freed_ = true;
  // Setting closed_ stops a FormBusy destructor that runs later from calling Free again.
  closed_ = true;
  Ui().FormClosed(this);
  try {
    if (OnDestroy) OnDestroy(this);
  } catch (const std::exception& e) {
    Ui().GetSession().Log(std::string("Form ") + Name() + " OnDestroy: " + e.what());
  } catch (...) {
    // Includes the end of the session while the handler waited: the form goes anyway.
  }
  delete this;
}

bool TUnimForm::HandleEvent(const std::string& kind, const json& args) {
  if (kind == "close") {
    // A close event is refused while the close button is hidden.
    if (!closeButton_) return false;
    Close();
    return true;
  }
  if (kind == "titleButton") {
    int id = args.value("buttonId", -1);
    for (const auto& b : titleButtons_) {
      if (b.ButtonId == id && b.Visible) {
        // The handler gets a copy, so it stays valid even if the handler changes titleButtons_.
        TUnimTitleButton copy = b;
        if (OnTitleButtonClick) OnTitleButtonClick(this, copy);
        return true;
      }
    }
    return false;
  }
  return false;
}

void TUnimLoginForm::AfterClose() {
  // Any other result (Exit) ends the session, as closing the main form does.
  if (ModalResult() == mrOk)
    Ui().ShowMainForm();
  else
    Ui().GetSession().Terminate();
}

FormBusy::FormBusy(TUnimForm* form) : form_(form) {
  if (form_) ++form_->busy_;
}

FormBusy::~FormBusy() {
  if (!form_) return;
  // The last guard frees a form that closed while it was busy.
  if (--form_->busy_ == 0 && form_->closed_ && !form_->freed_) form_->Free();
}

}  // namespace uni
