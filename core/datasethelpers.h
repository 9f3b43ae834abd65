// Reopening, closing and filling lists of datasets, with database failures turned into a result
// and a log line.
#pragma once

#include <string>
#include <vector>

#include "platform/data/dataset.h"

using TDataSetList = std::vector<fbdata::TpFIBDataSet*>;

// Closes and opens each dataset in order (with onlyOpen, only those open now). At the first
// failure: logs it, closes every dataset of the list and returns false. Null entries are skipped.
bool ReOpenDataSets(const TDataSetList& list, bool onlyOpen);
// Closes each dataset and switches its filter off. Errors reach the caller.
bool CloseDataSetList(const TDataSetList& list);
// Copies every field of the source's current row into the target's field of the same name,
// except `skipName` (any case), fields the target lacks and the target's calculated fields. The
// target must be editing.
void CopyFieldValues(fbdata::TpFIBDataSet& source, fbdata::TpFIBDataSet& target, const std::string& skipName,
                     bool freeze);
