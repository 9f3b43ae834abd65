/*
 * Looks up and removes the datasets and queries a TComponentList holds; the components' own
 * constructors add them. Lookup is a linear scan that ignores case, so the earliest registered
 * component wins a shared name.
 */
#include "platform/data/components.h"

#include <algorithm>

#include "platform/data/dataset.h"
#include "platform/data/query.h"
#include "platform/rtl/sysutils.h"

namespace fbdata {

namespace {
template <class T>
T* FindByName(const std::vector<T*>& list, std::string_view name) {
  for (T* c : list)
    if (rtl::SameText(c->Name, name)) return c;
  return nullptr;
}
template <class T>
void Erase(std::vector<T*>& list, T* c) {
  // Removes every copy of the pointer, and does nothing when it is absent.
  list.erase(std::remove(list.begin(), list.end(), c), list.end());
}
}  // namespace

TComponentList::~TComponentList() {
  // Components that outlive their list must not leave it later.
  for (TpFIBDataSet* d : dataSets_) d->owner_ = nullptr;
  for (TpFIBQuery* q : queries_) q->owner_ = nullptr;
}

TpFIBDataSet* TComponentList::FindDataSet(std::string_view name) const { return FindByName(dataSets_, name); }
TpFIBQuery* TComponentList::FindQuery(std::string_view name) const { return FindByName(queries_, name); }
void TComponentList::Leave(TpFIBDataSet* d) { Erase(dataSets_, d); }
void TComponentList::Leave(TpFIBQuery* q) { Erase(queries_, q); }

}  // namespace fbdata
