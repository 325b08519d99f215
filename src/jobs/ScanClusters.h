#pragma once
// The cluster scan: every cluster of a volume's scan range is offered once to the picture
// formats; each find is filed in the scan's catalog and shown through the view (pictures
// once they decode), with progress and a stop test on every cluster. The same for every
// file system.
#include <stop_token>

#include "carve/FormatSet.h"
#include "preview/FoundItemSink.h"

class CCatalog;
class CFSDriver;
class IScanView;

struct SScanOptions {
    // The kinds looked for: a find of another kind is passed over, as is an entry whose
    // name promises one.
    CFormatSet formats = CFormatSet::All();
    // Threads that decode pictures beside the scan.
    unsigned workers = CFoundItemSink::DefaultWorkers();
    // Whether rows come with their thumbnails. A listing without them (the command line)
    // decodes no picture whose structure proves it whole: the scan runs at the speed of
    // reading and walking, not of decoding.
    bool thumbnails = true;
    // Without thumbnails, whether films and RAWs are still read in part for their frame size
    // and duration (the command line lists them). The wizard reads them when a row is shown.
    bool facts = true;
};

// `found` ends as the number of rows shown. False when `stop` ended the scan early; what was
// found before is still filed and shown.
bool ScanClusters(CFSDriver& volume, CCatalog& catalog, IScanView& view, int& found, const SScanOptions& options,
                  std::stop_token stop = {});
// Every kind, `workers` decoding.
bool ScanClusters(CFSDriver& volume, CCatalog& catalog, IScanView& view, int& found, std::stop_token stop = {},
                  unsigned workers = CFoundItemSink::DefaultWorkers());
