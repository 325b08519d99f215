/*
 * Unpacks NTFS mapping pairs into runs: a header byte gives two field widths, SignedField reads
 * each field, and the running LCN carries over from pair to pair, sparse ones leaving it
 * unchanged.
 */
#include "fs/ntfs/DataRuns.h"

namespace {

// A little-endian field of `n` bytes (1 to 8), sign-extended from its top bit.
int64_t SignedField(const uint8_t* p, unsigned n)
{
    uint64_t v = 0;
    for (unsigned i = n; i-- > 0;)
        v = v << 8 | p[i];
    // The single byte 0xF0 becomes -16 rather than 240; at 8 bytes the sign is already in place,
    // and a shift by 64 would be undefined.
    if (n < 8 && (p[n - 1] & 0x80))
        v |= ~uint64_t{0} << (8 * n);
    return static_cast<int64_t>(v);
}

}  // namespace

bool DecodeDataRuns(const uint8_t* bytes, size_t size, uint64_t maxClusters, std::vector<SNtfsRun>& runs)
{
    runs.clear();
    int64_t lcn = 0;  // each offset is relative to the previous run's LCN
    uint64_t total = 0;
    size_t at = 0;
    while (at < size && bytes[at] != 0) {
        const unsigned lengthBytes = bytes[at] & 0x0F;
        const unsigned offsetBytes = bytes[at] >> 4;
        ++at;
        // Header 0x21 asks for 1 length byte and 2 offset bytes, so 3 must remain; this covers
        // both SignedField calls below.
        if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8 || size - at < size_t{lengthBytes} + offsetBytes)
            return false;
        const int64_t length = SignedField(bytes + at, lengthBytes);
        at += lengthBytes;
        if (length <= 0 || static_cast<uint64_t>(length) > maxClusters - total)
            return false;
        total += static_cast<uint64_t>(length);
        SNtfsRun run;
        run.length = static_cast<uint64_t>(length);
        if (offsetBytes == 0) {
            run.sparse = true;
        } else {
            const int64_t delta = SignedField(bytes + at, offsetBytes);
            at += offsetBytes;
            if (__builtin_add_overflow(lcn, delta, &lcn) || lcn < 0)
                return false;
            run.lcn = lcn;
        }
        runs.push_back(run);
    }
    return true;
}
