// The form layer's side of a session: control ids, the form registry and stack, open dialogs,
// the viewport, and the dispatch of each request's values and event.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/web/session/session.h"
#include "platform/web/ui/control.h"
#include "platform/web/ui/dialogs.h"
#include "platform/web/ui/form.h"

namespace uni {

struct DialogState {
  std::string id;
  bool done = false;
  int result = mrNone;
  std::string text;
  TDialogCallback callback;
  TPromptCallback promptCallback;
};

class UiSession : public SessionHooks {
 public:
  explicit UiSession(Session& session);
  ~UiSession() override;

  // The form layer of the calling worker's session; throws outside a session.
  static UiSession& Current();
  Session& GetSession() const { return session_; }

  // ---- controls ----
  std::string NewId(char prefix);
  void Register(TUniControl* c);
  void Unregister(TUniControl* c);
  TUniControl* FindById(const std::string& id) const;
  void AddOp(json op) { session_.AddOp(std::move(op)); }
  // A "set" op for `id`, merged into the previous op when that one sets the same control.
  void EmitSet(const std::string& id, const char* key, json value);

  // ---- forms ----
  // The session's instance of a form class, made (OnCreate run) on first use.
  TUnimForm* Instance(std::type_index key, const std::function<TUnimForm*()>& make);
  TUnimForm* Existing(std::type_index key) const;
  void FormShown(TUnimForm* f);
  void FormClosed(TUnimForm* f);
  const std::vector<TUnimForm*>& ShownForms() const { return shown_; }
  // The top form when another shown form lies over `f`; null when `f` is on top or not shown.
  const TUnimForm* FormAbove(const TUnimForm* f) const;
  void ShowMainForm();
  int ViewportWidth() const { return viewportW_; }
  int ViewportHeight() const { return viewportH_; }
  // The accessible name of every form's close button in this session (in the session's language);
  // forms rendered afterwards carry it.
  const std::string& CloseButtonHint() const { return closeHint_; }
  void SetCloseButtonHint(std::string hint) { closeHint_ = std::move(hint); }

  // ---- dialogs ----
  std::shared_ptr<DialogState> OpenDialog(const std::string& kind, TMsgDlgType type, const std::string& text,
                                          TMsgDlgButtons buttons, const std::string* value);
  void WaitForDialog(const std::shared_ptr<DialogState>& d);

  void MarkDirty(TUniControl* c);

  // ---- SessionHooks ----
  void Process(AjaxRequest& request) override;
  void BeforeAnswer() override;
  void Teardown() noexcept override;

  // Logs and shows an error that escaped a handler of `sender` for event `kind`.
  void ReportHandlerError(TUniControl* sender, const std::string& kind, const std::exception& e);

 private:
  void Refuse(const std::string& id, const std::string& kind, const std::string& why);
  void ReportBadRequest(const json::exception& e);
  // True when the forms' resize handlers ran.
  bool ApplyViewport(const json& viewport, bool fireEvents);
  void DispatchEvent(const json& event);
  void StartSession(const json& args);

  Session& session_;
  uint64_t nextId_ = 0;
  std::unordered_map<std::string, TUniControl*> controls_;
  std::map<std::type_index, TUnimForm*> forms_;
  std::vector<TUnimForm*> shown_;  // bottom to top
  std::map<std::string, std::shared_ptr<DialogState>> dialogs_;
  std::map<std::string, std::vector<int>> allowedResults_;
  std::vector<std::string> dirty_;
  std::string closeHint_;
  int viewportW_ = 390;
  int viewportH_ = 844;
  bool started_ = false;
  bool tearingDown_ = false;
  LogBudget refusals_{20};
};

// The registered application classes (set at start-up, read by every session).
struct AppClasses {
  std::type_index mainForm = typeid(void);
  std::function<TUnimForm*()> makeMainForm;
  std::type_index loginForm = typeid(void);
  std::function<TUnimForm*()> makeLoginForm;
  std::function<std::unique_ptr<TUniGUIMainModule>()> makeMainModule;
};
AppClasses& RegisteredClasses();

template <class F>
void RegisterAppFormClass() {
  RegisteredClasses().mainForm = typeid(F);
  RegisteredClasses().makeMainForm = [] { return static_cast<TUnimForm*>(new F()); };
}
template <class F>
void RegisterLoginFormClass() {
  RegisteredClasses().loginForm = typeid(F);
  RegisteredClasses().makeLoginForm = [] { return static_cast<TUnimForm*>(new F()); };
}
template <class M>
void RegisterMainModuleClass() {
  RegisteredClasses().makeMainModule = [] { return std::unique_ptr<TUniGUIMainModule>(new M()); };
}

// The calling session's instance of form class F (the form units' accessors use this).
template <class F>
F* FormInstance() {
  return static_cast<F*>(UiSession::Current().Instance(typeid(F), [] { return static_cast<TUnimForm*>(new F()); }));
}

// Hooks factory for WebConfig: every session gets a UiSession.
std::unique_ptr<SessionHooks> MakeUiSession(Session& session);

}  // namespace uni
