/*
 * Carries the form layer of one session. It hands out control ids, keeps one form per registered
 * class and the stack of shown forms, tracks open message dialogs and routes each browser request.
 * Process applies posted values first, then measured sizes and the viewport, runs resize handlers
 * and dispatches the event last, so handlers see the newest values. BeforeAnswer lets marked
 * controls render their changes before the answer goes out. Teardown closes and frees the forms
 * left when the session ends.
 */
#include "platform/web/ui/uisession.h"

#include <algorithm>

namespace uni {

namespace {

// Maps the message type to the name sent in the dialog op; any other type is sent as custom.
const char* DlgTypeName(TMsgDlgType t) {
  switch (t) {
    case mtWarning: return "warning";
    case mtError: return "error";
    case mtInformation: return "information";
    case mtConfirmation: return "confirmation";
    default: return "custom";
  }
}

// The framework locale is "ukr": titles and button captions of the message boxes.
const char* DlgTitle(TMsgDlgType t) {
  switch (t) {
    case mtWarning: return "Попередження";
    case mtError: return "Помилка";
    case mtInformation: return "Інформація";
    case mtConfirmation: return "Підтвердження";
    default: return "";
  }
}

}  // namespace

AppClasses& RegisteredClasses() {
  static AppClasses classes;
  return classes;
}

std::unique_ptr<SessionHooks> MakeUiSession(Session& session) { return std::make_unique<UiSession>(session); }

UiSession::UiSession(Session& session) : session_(session) {}

UiSession::~UiSession() = default;

UiSession& UiSession::Current() {
  Session& s = UniSession();
  auto* ui = dynamic_cast<UiSession*>(s.Hooks());
  if (!ui) throw EUniError("The session has no form layer");
  return *ui;
}

// One counter serves every prefix, so ids stay unique in the session: after two ids, NewId('d')
// gives "d3".
std::string UiSession::NewId(char prefix) {
  std::string id(1, prefix);
  id += std::to_string(++nextId_);
  return id;
}

void UiSession::Register(TUniControl* c) { controls_[c->Id()] = c; }
void UiSession::Unregister(TUniControl* c) { controls_.erase(c->Id()); }

TUniControl* UiSession::FindById(const std::string& id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void UiSession::EmitSet(const std::string& id, const char* key, json value) {
  json* last = session_.LastOp();
  // Merges only into the op queued just before. Two sets of one control in a row become one op
  // with both keys, while a set for another control in between starts a new op.
  if (last && (*last)["op"] == "set" && (*last)["id"] == id) {
    (*last)["props"][key] = std::move(value);
    return;
  }
  session_.AddOp({{"op", "set"}, {"id", id}, {"props", {{key, std::move(value)}}}});
}

void UiSession::MarkDirty(TUniControl* c) {
  if (std::find(dirty_.begin(), dirty_.end(), c->Id()) == dirty_.end()) dirty_.push_back(c->Id());
}

void UiSession::BeforeAnswer() {
  // A control may mark others while it renders: take turns until none is left (a control that
  // keeps marking itself gets a few rounds, not an endless loop).
  for (int round = 0; round < 8 && !dirty_.empty(); ++round) {
    std::vector<std::string> ids;
    // Swapping gives this round the current ids and lets marks made while rendering collect for
    // the next round. Whatever is still marked after eight rounds is dropped at the end.
    ids.swap(dirty_);
    for (const auto& id : ids)
      if (TUniControl* c = FindById(id); c && c->Rendered()) {
        c->CheckEvents();
        c->RenderDirty();
      }
  }
  dirty_.clear();
}

// ---------------------------------------------------------------- forms

TUnimForm* UiSession::Existing(std::type_index key) const {
  auto it = forms_.find(key);
  return it == forms_.end() ? nullptr : it->second;
}

TUnimForm* UiSession::Instance(std::type_index key, const std::function<TUnimForm*()>& make) {
  if (TUnimForm* f = Existing(key)) return f;
  if (tearingDown_) throw EUniError("The session is ending");
  TUnimForm* f = make();
  f->registryKey_ = key;
  // The form is registered before DoCreate, so a nested request for the same class during its
  // creation gets this form and not a second one.
  forms_[key] = f;
  try {
    f->DoCreate();
  } catch (...) {
    // A failed creation unregisters the form and marks it closed; it is freed here only when its
    // busy count is zero.
    forms_.erase(key);
    f->closed_ = true;
    if (f->busy_ == 0) f->Free();
    throw;
  }
  return f;
}

void UiSession::FormShown(TUnimForm* f) {
  auto it = std::find(shown_.begin(), shown_.end(), f);
  if (it != shown_.end()) shown_.erase(it);
  shown_.push_back(f);
}

void UiSession::FormClosed(TUnimForm* f) {
  auto it = std::find(shown_.begin(), shown_.end(), f);
  if (it != shown_.end()) shown_.erase(it);
  auto r = forms_.find(f->registryKey_);
  if (r != forms_.end() && r->second == f) forms_.erase(r);
  // Nothing goes on after the main form: the session ends with the terminate message.
  if (!tearingDown_ && f->registryKey_ == RegisteredClasses().mainForm) session_.Terminate();
}

const TUnimForm* UiSession::FormAbove(const TUnimForm* f) const {
  auto it = std::find(shown_.begin(), shown_.end(), f);
  // Gives the top of the stack, not the form just above f: with shown_ A, B, C, both A and B get
  // C.
  return it == shown_.end() || it + 1 == shown_.end() ? nullptr : shown_.back();
}

void UiSession::ShowMainForm() {
  // The session is marked logged in before the main form is made, even when no main form is
  // registered.
  session_.MarkLoggedIn();
  auto& rc = RegisteredClasses();
  if (rc.makeMainForm) Instance(rc.mainForm, rc.makeMainForm)->Show();
}

// ---------------------------------------------------------------- dialogs

std::shared_ptr<DialogState> UiSession::OpenDialog(const std::string& kind, TMsgDlgType type,
                                                   const std::string& text, TMsgDlgButtons buttons,
                                                   const std::string* value) {
  if (buttons.Empty()) buttons = {mbOK};
  auto d = std::make_shared<DialogState>();
  d->id = NewId('d');
  json list = json::array();
  static const std::pair<TMsgDlgBtn, std::pair<int, const char*>> kOrder[] = {
      {mbYes, {mrYes, "Так"}}, {mbNo, {mrNo, "Ні"}}, {mbOK, {mrOk, "OK"}}, {mbCancel, {mrCancel, "Скасувати"}}};
  // Buttons go out in the fixed order of kOrder, whatever order the caller gave, so No and Yes
  // give results mrYes then mrNo.
  for (const auto& [b, rc] : kOrder)
    if (buttons.Contains(b)) list.push_back({{"result", rc.first}, {"caption", rc.second}});
  json op = {{"op", "dialog"}, {"id", d->id},     {"kind", kind},    {"dlgType", DlgTypeName(type)},
             {"title", DlgTitle(type)}, {"text", text}, {"buttons", list}};
  if (value) op["value"] = *value;
  session_.AddOp(std::move(op));
  dialogs_[d->id] = d;
  allowedResults_[d->id].clear();
  // The results recorded here are the only ones DispatchEvent accepts as this dialog's answer.
  for (const auto& b : list) allowedResults_[d->id].push_back(b["result"].get<int>());
  return d;
}

void UiSession::WaitForDialog(const std::shared_ptr<DialogState>& d) {
  session_.WaitUntil([&] { return d->done; });
}

// ---------------------------------------------------------------- requests

void UiSession::Refuse(const std::string& id, const std::string& kind, const std::string& why) {
  // The id and kind are the client's: escaped and cut, and a session that keeps sending refused
  // events cannot fill the log.
  switch (refusals_.Take()) {
    case LogBudget::Verdict::Drop: return;
    case LogBudget::Verdict::WriteLast:
      session_.Log("Further refused events of this session are not logged for a minute");
      return;
    case LogBudget::Verdict::Write: break;
  }
  std::string name;
  if (TUniControl* c = FindById(id)) name = " (" + c->Name() + ")";
  session_.Log("Refused event \"" + LogSafe(kind) + "\" for " + (id.empty() ? std::string("the session") : LogSafe(id)) +
               name + ": " + why);
}

void UiSession::ReportBadRequest(const json::exception& e) {
  // An argument of the wrong type from the client: the library's text is for the log only.
  session_.ReportError("Bad request: " + LogSafe(e.what()), "Bad request");
}

void UiSession::ReportHandlerError(TUniControl* sender, const std::string& kind, const std::exception& e) {
  std::string where;
  if (sender) {
    // The prefix is "Form.Control kind: ", without the form part when the sender is the form
    // itself, and just "kind: " with no sender.
    TUnimForm* f = sender->Form();
    where = (f && f != sender ? f->Name() + "." : std::string()) + sender->Name() + " " + kind + ": ";
  } else {
    where = kind + ": ";
  }
  session_.ReportException(where, e);
}

void UiSession::Process(AjaxRequest& r) {
  const json& ev = r.event;
  const std::string kind = ev.value("kind", "");
  // Each value entry needs a string id. An entry for an unknown or not live control, without "v",
  // or refused by ApplyValue is logged as refused, and the other entries still apply.
  if (r.values.is_array()) {
    for (const auto& v : r.values) {
      if (!v.is_object() || !v.contains("id") || !v["id"].is_string()) continue;
      const std::string id = v["id"].get<std::string>();
      TUniControl* c = FindById(id);
      if (!c || !c->Live() || !v.contains("v") || !c->ApplyValue(v["v"])) Refuse(id, "value", "value not taken");
    }
  }
  // Forms with a control whose size changed (a grid laid out for the first time, a rotation): their
  // OnResize computes layouts such as column widths from it.
  std::vector<TUnimForm*> resized;
  if (r.sizes.is_array()) {
    for (const auto& s : r.sizes) {
      if (!s.is_object() || !s.contains("id") || !s["id"].is_string()) continue;
      // A form is listed once however many of its controls changed size, and only for rendered
      // controls whose size SetMeasuredSize reports as changed.
      if (TUniControl* c = FindById(s["id"].get<std::string>()))
        if (c->SetMeasuredSize(s.value("w", -1), s.value("h", -1)) && c->Rendered())
          if (TUnimForm* f = c->Form(); f && std::find(resized.begin(), resized.end(), f) == resized.end())
            resized.push_back(f);
    }
  }
  // When the viewport changed and every shown form's handlers already ran, the list is cleared so
  // no form gets OnResize twice.
  if (r.viewport.is_object() && ApplyViewport(r.viewport, started_)) resized.clear();  // all ran
  if (started_) {
    for (TUnimForm* f : resized) {
      // Forms not on the stack are skipped, including those closed by an earlier handler, and so
      // are forms without OnResize.
      if (std::find(shown_.begin(), shown_.end(), f) == shown_.end() || !f->OnResize) continue;
      FormBusy busy(f);
      try {
        f->OnResize(f);
      } catch (const ESessionEnded&) {
        throw;
      } catch (const std::exception& e) {
        ReportHandlerError(f, "resize", e);
      }
    }
  }
  DispatchEvent(ev);
}

bool UiSession::ApplyViewport(const json& viewport, bool fireEvents) {
  // A missing w or h keeps the current value, and a non-positive or unchanged size does nothing.
  // Before the session starts, the size is stored but no handler runs.
  int w = viewport.value("w", viewportW_), h = viewport.value("h", viewportH_);
  if (w <= 0 || h <= 0 || (w == viewportW_ && h == viewportH_)) return false;
  viewportW_ = w;
  viewportH_ = h;
  if (!fireEvents) return false;
  // Every form on screen fills the page, so each one has a new size; bottom to top.
  std::vector<TUnimForm*> forms = shown_;
  for (TUnimForm* f : forms) {
    if (std::find(shown_.begin(), shown_.end(), f) == shown_.end()) continue;  // closed meanwhile
    FormBusy busy(f);
    try {
      if (f->OnScreenResize) f->OnScreenResize(f, w, h);
      if (!f->Closed() && f->OnResize) f->OnResize(f);
    } catch (const ESessionEnded&) {
      throw;
    } catch (const std::exception& e) {
      ReportHandlerError(f, "resize", e);
    }
  }
  return true;
}

void UiSession::StartSession(const json& args) {
  started_ = true;
  TUniPlatforms p = session_.ClientInfo().Platforms;
  ApplyTouchReport(p, args.value("touch", false), args.value("maxTouchPoints", 0));
  session_.UpdateClientPlatforms(p);
  auto& rc = RegisteredClasses();
  if (rc.makeLoginForm)
    Instance(rc.loginForm, rc.makeLoginForm)->Show();
  else
    ShowMainForm();
}

void UiSession::DispatchEvent(const json& ev) {
  const std::string kind = ev.value("kind", "");
  const std::string id = ev.value("id", "");
  const json args = ev.contains("args") && ev["args"].is_object() ? ev["args"] : json::object();
  // Poll and resize carry no event of their own: their values and sizes were already handled in
  // Process.
  if (kind == "poll" || kind == "resize") return;
  if (kind == "start") {
    // A second start is refused, so the login or main form is never made twice by the client.
    if (started_) return Refuse(id, kind, "the session has started already");
    try {
      StartSession(args);
    } catch (const ESessionEnded&) {
      throw;
    } catch (const json::exception& e) {
      ReportBadRequest(e);
    } catch (const std::exception& e) {
      ReportHandlerError(nullptr, "start", e);
    }
    return;
  }
  if (!started_) return Refuse(id, kind, "the session has not started");
  if (kind == "dialog") {
    auto it = dialogs_.find(id);
    if (it == dialogs_.end()) return Refuse(id, kind, "no such dialog open");
    int result = args.value("result", mrNone);
    auto& allowed = allowedResults_[id];
    if (std::find(allowed.begin(), allowed.end(), result) == allowed.end())
      return Refuse(id, kind, "not a button of the dialog");
    // A copy of the shared state is kept, so the dialog's state outlives its erase through the
    // callbacks.
    auto d = it->second;
    dialogs_.erase(it);
    allowedResults_.erase(id);
    d->done = true;
    d->result = result;
    if (args.contains("text") && args["text"].is_string()) d->text = args["text"].get<std::string>();
    try {
      if (d->callback) d->callback(result);
      if (d->promptCallback) d->promptCallback(result, d->text);
    } catch (const ESessionEnded&) {
      throw;
    } catch (const json::exception& e) {
      ReportBadRequest(e);
    } catch (const std::exception& e) {
      ReportHandlerError(nullptr, "dialog", e);
    }
    return;
  }
  TUniControl* c = FindById(id);
  if (!c) return Refuse(id, kind, "no such control");
  if (!c->Live()) return Refuse(id, kind, "the control is not visible or not enabled");
  // A tap the browser queued before another form came over this one must not act on what lies
  // underneath (it would open a second bill from the hall map under the order screen).
  if (const TUnimForm* above = FormAbove(c->Form()))
    return Refuse(id, kind, "its form is covered by " + above->Name());
  FormBusy busy(c->Form());
  try {
    if (!c->HandleEvent(kind, args)) Refuse(id, kind, "the control has no such event");
  } catch (const ESessionEnded&) {
    throw;
  } catch (const json::exception& e) {
    ReportBadRequest(e);
  } catch (const std::exception& e) {
    // Only this event ends; a handler waiting further out goes on waiting.
    ReportHandlerError(FindById(id) == c ? c : nullptr, kind, e);
  }
}

void UiSession::Teardown() noexcept {
  tearingDown_ = true;
  dialogs_.clear();
  // Forms still open when the session ends: their OnDestroy runs, then they go.
  for (;;) {
    TUnimForm* f = nullptr;
    // forms_ is emptied first, then forms left only on the stack, top first. FormClosed takes each
    // form out of both, so every pass removes one form and the loop ends.
    if (!forms_.empty()) f = forms_.begin()->second;
    else if (!shown_.empty()) f = shown_.back();
    if (!f) break;
    FormClosed(f);
    f->closed_ = true;
    // A form whose busy count is not zero is only marked closed and is not freed here.
    if (f->busy_ == 0) f->Free();
  }
}

}  // namespace uni
