// Building the sales forms' controls: made, named and placed in one step, bound to a field.
#pragma once

#include "platform/data/dataset.h"
#include "platform/web/ui/control.h"

// A control owned by `owner` (freed with it), laid out inside `parent`.
template <class C>
C* MakeControl(uni::TUniControl* owner, uni::TUniControl* parent, const char* name) {
  auto* c = new C(owner);
  c->SetName(name);
  c->SetParent(parent);
  return c;
}

template <class C>
void BindField(C* control, fbdata::TDataSource* source, const char* field) {
  control->SetDataSource(source);
  control->SetDataField(field);
}
