#pragma once
// The cluster scan: every cluster of a volume's scan range is offered once to the picture
// formats; each find is filed in the scan's catalog and shown through the view (pictures
// once they decode), with progress and a stop test on every cluster. The same for every
// file system.
#include <stop_token>

#include "preview/FoundItemSink.h"

class CCatalog;
class CFSDriver;
class IScanView;

// `found` ends as the number of rows shown. False when `stop` ended the scan early; what was
// found before is still filed and shown. `workers` decode pictures beside the scan.
bool ScanClusters(CFSDriver& volume, CCatalog& catalog, IScanView& view, int& found, std::stop_token stop = {},
                  unsigned workers = CFoundItemSink::DefaultWorkers());
