// The datasets and queries one data module owns. Each joins the list when it is made (its owner is
// the first argument of its constructor) and leaves it when it is destroyed, so the module can hand
// any of them out by name without a list of its own to keep up to date.
//   fbdata::TComponentList Components;                 // declared before the components
//   fbdata::TpFIBDataSet Doctitle{Components, "Doctitle"};
//   Components.FindDataSet("doctitle") == &Doctitle;
#pragma once

#include <string_view>
#include <vector>

namespace fbdata {

class TpFIBDataSet;
class TpFIBQuery;

class TComponentList {
 public:
  TComponentList() = default;
  ~TComponentList();
  TComponentList(const TComponentList&) = delete;
  TComponentList& operator=(const TComponentList&) = delete;

  // By component name, compared without regard to case; the first one made wins a tie.
  TpFIBDataSet* FindDataSet(std::string_view name) const;
  TpFIBQuery* FindQuery(std::string_view name) const;
  // In the order they were made.
  const std::vector<TpFIBDataSet*>& DataSets() const { return dataSets_; }
  const std::vector<TpFIBQuery*>& Queries() const { return queries_; }

 private:
  friend class TpFIBDataSet;
  friend class TpFIBQuery;
  void Join(TpFIBDataSet* d) { dataSets_.push_back(d); }
  void Join(TpFIBQuery* q) { queries_.push_back(q); }
  void Leave(TpFIBDataSet* d);
  void Leave(TpFIBQuery* q);
  std::vector<TpFIBDataSet*> dataSets_;
  std::vector<TpFIBQuery*> queries_;
};

}  // namespace fbdata
