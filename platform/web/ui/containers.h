// Controls that hold other controls: panels, the horizontal container panel, field sets, the
// scroll box, frames, tab panels with their sheets and the carousel with its pages.
#pragma once

#include <string>

#include "platform/web/ui/control.h"

namespace uni {

class TUnimPanel : public TUniControl {
 public:
  explicit TUnimPanel(TUniControl* AOwner) : TUniControl(AOwner) {}
  const char* Kind() const override { return "panel"; }
};

// A horizontal box: the visible children share its width equally (one with a width of its own
// keeps it).
class TUnimContainerPanel : public TUniControl {
 public:
  explicit TUnimContainerPanel(TUniControl* AOwner) : TUniControl(AOwner) {}
  const char* Kind() const override { return "containerPanel"; }
};

class TUnimFieldSet : public TUniControl {
 public:
  explicit TUnimFieldSet(TUniControl* AOwner) : TUniControl(AOwner) {}
  const char* Kind() const override { return "fieldSet"; }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& v);
  void RenderProps(json& props) const override;

 private:
  std::string title_;
};

// Children placed by Left/Top, scrolled in the directions allowed.
class TUnimScrollBox : public TUniControl {
 public:
  explicit TUnimScrollBox(TUniControl* AOwner) : TUniControl(AOwner) {}
  const char* Kind() const override { return "scrollBox"; }
  bool ScrollX() const { return scrollX_; }
  bool ScrollY() const { return scrollY_; }
  void SetScrollDirections(bool horizontal, bool vertical);
  bool ScrollIndicators() const { return indicators_; }
  void SetScrollIndicators(bool v);
  void RenderProps(json& props) const override;

 private:
  bool scrollX_ = false, scrollY_ = true, indicators_ = true;
};

// A frame embedded in a form (or a page): a plain container whose controls it owns.
class TUniFrame : public TUniControl {
 public:
  explicit TUniFrame(TUniControl* AOwner) : TUniControl(AOwner) {}
  const char* Kind() const override { return "frame"; }
};

class TUnimTabPanel;

class TUnimTabSheet : public TUniControl {
 public:
  explicit TUnimTabSheet(TUniControl* AOwner) : TUniControl(AOwner) {}
  const char* Kind() const override { return "tabSheet"; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v);
  // The tab panel the sheet sits in (its parent).
  TUnimTabPanel* PageControl() const;
  void SetPageControl(TUnimTabPanel* panel);
  // Its index among the panel's sheets (-1 outside one).
  int PageIndex() const;
  void RenderProps(json& props) const override;

 private:
  std::string caption_;
};

// Pages of a tab panel or a carousel: the child controls of the kind given, in order.
template <class Page>
class TPagedControl : public TUniControl {
 public:
  using TUniControl::TUniControl;
  int PageCount() const {
    int n = 0;
    for (TUniControl* c : Controls())
      if (dynamic_cast<Page*>(c)) ++n;
    return n;
  }
  Page* Pages(int index) const {
    int n = 0;
    for (TUniControl* c : Controls())
      if (auto* p = dynamic_cast<Page*>(c)) {
        if (n == index) return p;
        ++n;
      }
    return nullptr;
  }
  int IndexOfPage(const TUniControl* page) const {
    int n = 0;
    for (TUniControl* c : Controls())
      if (auto* p = dynamic_cast<Page*>(c)) {
        if (p == page) return n;
        ++n;
      }
    return -1;
  }
  // The active page's index; a page removed or a panel emptied leaves it in range (-1 if none).
  int ActivePageIndex() const {
    int n = PageCount();
    return active_ < n ? active_ : n - 1;
  }
  Page* ActivePage() const { return Pages(ActivePageIndex()); }
  // Shows page `index` (no change event: only the user's acts raise it).
  void SetActivePageIndex(int index) {
    if (index < -1 || index >= PageCount()) return;
    active_ = index;
    Changed("activePage", index);
  }
  void SetActivePage(Page* page) { SetActivePageIndex(IndexOfPage(page)); }

  TNotifyEvent OnChange;

  bool ApplyValue(const json& value) override {
    if (!value.is_number_integer()) return false;
    int i = value.get<int>();
    if (i < 0 || i >= PageCount()) return false;
    active_ = i;
    return true;
  }
  bool HandleEvent(const std::string& kind, const json&) override {
    if (kind != "change" || !OnChange) return false;
    OnChange(this);
    return true;
  }
  void RenderProps(json& p) const override {
    TUniControl::RenderProps(p);
    p["activePage"] = ActivePageIndex();
  }
  void EventKinds(std::vector<std::string>& kinds) const override {
    if (OnChange) kinds.push_back("change");
  }

 private:
  int active_ = 0;
};

class TUnimTabPanel : public TPagedControl<TUnimTabSheet> {
 public:
  explicit TUnimTabPanel(TUniControl* AOwner) : TPagedControl(AOwner) {}
  const char* Kind() const override { return "tabPanel"; }
};

// A page fills its carousel: until the browser measured it, it is as large as the carousel.
class TUnimCarouselPage : public TUniControl {
 public:
  explicit TUnimCarouselPage(TUniControl* AOwner) : TUniControl(AOwner) {}
  const char* Kind() const override { return "carouselPage"; }
  int Width() const override {
    const int w = TUniControl::Width();
    return w > 0 || !Parent() ? w : Parent()->Width();
  }
  int Height() const override {
    const int h = TUniControl::Height();
    return h > 0 || !Parent() ? h : Parent()->Height();
  }
};

class TUnimCarousel : public TPagedControl<TUnimCarouselPage> {
 public:
  explicit TUnimCarousel(TUniControl* AOwner) : TPagedControl(AOwner) {}
  const char* Kind() const override { return "carousel"; }
};

}  // namespace uni
