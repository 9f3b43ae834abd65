/*
 * Setters of the field set, scroll box and tab sheet store the value and pass it to Changed under
 * the same key RenderProps writes, so an update and a full render name each property alike; every
 * RenderProps adds its fields after the base control's.
 */
#include "platform/web/ui/containers.h"

namespace uni {

void TUnimFieldSet::SetTitle(const std::string& v) {
  title_ = v;
  Changed("title", v);
}

void TUnimFieldSet::RenderProps(json& p) const {
  TUniControl::RenderProps(p);
  p["title"] = title_;
}

void TUnimScrollBox::SetScrollDirections(bool horizontal, bool vertical) {
  scrollX_ = horizontal;
  scrollY_ = vertical;
  Changed("scrollX", horizontal);
  Changed("scrollY", vertical);
}

void TUnimScrollBox::SetScrollIndicators(bool v) {
  indicators_ = v;
  Changed("indicators", v);
}

void TUnimScrollBox::RenderProps(json& p) const {
  TUniControl::RenderProps(p);
  p["scrollX"] = scrollX_;
  p["scrollY"] = scrollY_;
  p["indicators"] = indicators_;
}

void TUnimTabSheet::SetCaption(const std::string& v) {
  caption_ = v;
  Changed("caption", v);
}

// dynamic_cast gives null when the parent is no tab panel, so such a sheet reports PageIndex -1.
TUnimTabPanel* TUnimTabSheet::PageControl() const { return dynamic_cast<TUnimTabPanel*>(Parent()); }

// Only reparents: the index then follows from the sheet's place among the panel's sheets.
void TUnimTabSheet::SetPageControl(TUnimTabPanel* panel) { SetParent(panel); }

int TUnimTabSheet::PageIndex() const {
  TUnimTabPanel* p = PageControl();
  return p ? p->IndexOfPage(this) : -1;
}

void TUnimTabSheet::RenderProps(json& p) const {
  TUniControl::RenderProps(p);
  p["caption"] = caption_;
}

}  // namespace uni
