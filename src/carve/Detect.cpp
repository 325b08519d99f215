/*
 * Recognises a picture in two steps: the first cluster's bytes pick a candidate format by
 * signature, then that format measures the length through a cursor over the volume or a list of
 * runs. Both functions reset their outputs first and set `format` only on success, so it stays
 * null after a false return.
 */
#include "carve/Detect.h"

#include "carve/ClusterCursor.h"
#include "fs/Driver.h"

bool DetectPictureAt(CDriver& volume, uint32_t cluster, const CPictureFormat*& format, SMeasure& measure,
                     std::stop_token stop)
{
    format = nullptr;
    measure = SMeasure{};
    const uint8_t* data = volume.ClusterData(cluster, stop);
    if (data == nullptr)
        return false;
    const CPictureFormat* candidate = FindPictureFormat(data, volume.BytesPerCluster());
    if (candidate == nullptr)
        return false;
    CClusterCursor cursor(volume, volume.FirstCluster(), volume.LastCluster(), &StartsWithPictureSignature, stop);
    if (!cursor.Start(cluster) || !candidate->MeasureLength(cursor, data, measure) || measure.length == 0)
        return false;
    // A format that covers several kinds names the one it found in `measure.kind`, such as MOV for
    // an ISO media file.
    format = measure.kind != nullptr ? measure.kind : candidate;
    return true;
}

bool DetectPictureAlong(CDriver& volume, const std::vector<SClusterRun>& runs, const CPictureFormat*& format,
                        SMeasure& measure, std::stop_token stop, bool known)
{
    format = nullptr;
    measure = SMeasure{};
    if (runs.empty() || runs.front().count == 0)
        return false;
    const uint8_t* data = volume.ClusterData(runs.front().first, stop);
    if (data == nullptr)
        return false;
    const CPictureFormat* candidate = FindPictureFormat(data, volume.BytesPerCluster());
    if (candidate == nullptr)
        return false;
    CClusterCursor cursor(volume, runs, &StartsWithPictureSignature, stop);
    cursor.SetKnownLayout(known);
    // The cursor starts at 0, the beginning of the runs, not at a cluster number of the volume.
    if (!cursor.Start(0) || !candidate->MeasureLength(cursor, data, measure) || measure.length == 0)
        return false;
    format = measure.kind != nullptr ? measure.kind : candidate;
    return true;
}
