/*
 * Reopens, closes and fills datasets of the data layer. ReOpenDataSets turns a failure into a log
 * line and a false result with the whole list closed; the other functions let errors reach the
 * caller.
 */
#include "core/datasethelpers.h"

#include "core/appfiles.h"
#include "platform/rtl/sysutils.h"

bool ReOpenDataSets(const TDataSetList& list, bool onlyOpen) {
  for (fbdata::TpFIBDataSet* ds : list) {
    if (!ds) continue;
    try {
      if (!onlyOpen) {
        ds->Close();
        ds->Open();
      } else if (ds->Active()) {
        ds->Close();
        ds->Open();
      }
    } catch (const std::exception& e) {
      WriteLogLine("ReOpen DataSet " + ds->Name + " " + e.what());
      // After a failure every dataset of the list is closed, including those already reopened, so
      // the caller is never left with a half-reopened list.
      for (fbdata::TpFIBDataSet* d : list) {
        if (!d) continue;
        try {
          d->Close();
        } catch (...) {
          // The list is being given up on; one that will not close cleanly is still left behind.
        }
      }
      return false;
    }
  }
  return true;
}

bool CloseDataSetList(const TDataSetList& list) {
  for (fbdata::TpFIBDataSet* ds : list) {
    if (!ds) continue;
    ds->Close();
    if (ds->Filtered) ds->Filtered = false;
  }
  return true;
}

void CopyFieldValues(fbdata::TpFIBDataSet& source, fbdata::TpFIBDataSet& target, const std::string& skipName,
                     bool freeze) {
  if (freeze) target.DisableControls();
  // Re-enables the target's controls when the function leaves, whether by return or by an
  // exception from a field assignment, and only when they were disabled here.
  struct Thaw {
    fbdata::TpFIBDataSet& t;
    bool on;
    ~Thaw() {
      if (on) t.EnableControls();
    }
  } thaw{target, freeze};
  for (int i = 0; i < source.FieldCount(); ++i) {
    fbdata::TField& f = source.Fields(i);
    const std::string name = f.FieldName;
    if (rtl::SameText(name, skipName)) continue;
    fbdata::TField* t = target.FindField(name);
    // The target computes its own display fields from what is copied.
    if (!t || t->Calculated()) continue;
    t->Value = f.Value();
  }
}
