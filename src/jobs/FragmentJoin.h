#pragma once
// A JPEG cut where its data stopped being its own, joined to its continuation when no file
// system tells where that lies (a formatted card), fragment after fragment: the clusters no
// listed item holds are tried nearest first after the last fragment's end (a camera writes
// the rest of a picture at the next free clusters), then before the picture. A candidate is
// taken when the picture's coded data decodes across the joint without an error and the
// pixels go on across it (its blocks' edges differ from their neighbours' no more than the
// picture's own do); the nearest of equally good ones wins, so an identical copy further on
// does not. The fragment then runs on over the free clusters that follow it as far as the
// data stays the picture's own, and the next joint is looked for, until the end marker.
// A JPEG the decoder does not take (12-bit, arithmetic-coded), or on clusters too small to judge
// by edges, is joined in two fragments only, by the marker walk across the joint and a decode
// without a single warning.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include "carve/MovieSamples.h"
#include "carve/PictureFormat.h"
#include "carve/VisitedBitmap.h"
#include "fs/FileRecord.h"

class CDriver;
class CJpegTrail;
struct SCrwTrailer;
class CVc5Walk;

// How much work one picture's search may take. Each candidate walk re-reads the first
// fragment and may end in a decode, so the walks are capped; the clusters looked at are
// bounded by the gap, and a clock bounds both.
struct SJoinBounds {
    // A candidate lies at most this many clusters after the cut, or before the picture's
    // first cluster. Cameras write the rest of a picture at the next free clusters, so the
    // continuation is near unless a great deal was written in between.
    uint32_t maxGap = 4096;
    // Candidate clusters walked across the joint (each one also decoded when its walk reaches
    // an end marker); the clusters the cheap look turns away do not count.
    uint32_t maxCandidates = 192;
    std::chrono::milliseconds perPicture{2000};
    // All the pictures of one scan together.
    std::chrono::milliseconds total{300000};
    // Fragments of one picture.
    uint32_t maxFragments = 32;
    // Candidates decoded across a joint, and candidates followed over the clusters after
    // them, for one picture in all (each joint's search is further bounded by maxCandidates).
    uint32_t maxTestsPerPicture = 4096;
    uint32_t maxFollowsPerPicture = 96;
};

// The cluster just after the cut may still hold the picture's last bytes of this fragment
// when foreign data that looks like coded data follows it (small clusters): the joint is also
// tried this many clusters before the cut.
inline constexpr uint32_t kMaxForeignClustersAtCut = 1;

// Of a stretch of free clusters that all pass for coded data, only the first few are tried:
// each one inside walks to the same end marker as the first, and a long stretch is most
// likely another picture's orphaned rest.
inline constexpr uint32_t kCandidatesPerStretch = 3;

// Clusters smaller than this hold too few blocks to judge a joint by its edges, and random
// data decodes through them now and then: they are joined in two fragments by the walk.
inline constexpr uint32_t kMinDecodedJoinCluster = 4096;

// A candidate whose edges differ from the picture's own by at most this ratio is good: the
// nearest good one is tried first, then the others that decode, best first.
inline constexpr double kGoodJointRatio = 1.4;
// Candidates tested after the first good one, in case a better one lies a little further.
inline constexpr uint32_t kTestsAfterGood = 24;
// Candidates followed over the clusters after them at each joint, in search of the end marker;
// of those that go on without reaching it, the ones searched further.
inline constexpr size_t kFollowed = 8;
// A candidate is followed over at most this many clusters at once: a longer fragment goes on
// as the next one, found first (the nearest) at the next joint.
inline constexpr uint32_t kMaxFollowedClusters = 64;
inline constexpr size_t kBranches = 3;

// A header that runs past its first fragment is joined at most this many times, its joints
// told apart by the marker due at each one; of the headers made whole, this many are followed
// into their coded data before the picture is given up.
inline constexpr uint32_t kMaxHeaderJoints = 6;
inline constexpr uint32_t kMaxHeaderCompletions = 8;
// Places of a header's next marker looked at, for one picture.
inline constexpr uint32_t kMaxHeaderTests = 4096;


// Where the joined picture lies.
struct SJoined {
    std::vector<SClusterRun> runs;  // the first fragment, then the continuations
    uint64_t length = 0;            // bytes, to and with the end-of-image marker when complete
    bool wellFormed = false;
    bool complete = true;
};

// The clusters of `runs` in all, the cluster of the stream's piece `index` (`index` is left
// past the runs' pieces when there is none), and the first `pieces` of them as runs.
uint64_t PiecesIn(const std::vector<SClusterRun>& runs);
std::optional<uint32_t> ClusterOfPiece(const std::vector<SClusterRun>& runs, uint64_t& index);
std::vector<SClusterRun> FirstPiecesOf(const std::vector<SClusterRun>& runs, uint64_t pieces);

// What the searches did, for the tests and for tuning the bounds.
struct SJoinTally {
    uint32_t pictures = 0;   // searches asked for
    uint32_t joined = 0;
    uint32_t looked = 0;      // free clusters looked at
    uint32_t candidates = 0;  // of those, the ones that may hold coded data: walked from
    uint32_t walked = 0;     // joints walked (a candidate may be walked from more than one cut)
    uint32_t decoded = 0;    // joints whose walk reached an end marker, decoded
    uint32_t outOfTime = 0;  // searches ended (or never begun) by a time budget
    uint32_t outOfWork = 0;  // searches ended by the count of tests or follows per picture
    uint32_t fragments = 0;  // continuations taken
};

class CFragmentJoiner {
public:
    // `held` marks the clusters the listed items hold; the rest may hold continuations.
    CFragmentJoiner(CDriver& volume, CVisitedBitmap held, std::stop_token stop, SJoinBounds bounds = {});

    // The continuation of the JPEG whose first `clusters` clusters from `start` were measured
    // before a cut. Its clusters are held from then on. Null when no continuation was found.
    std::optional<SJoined> Join(uint32_t start, uint32_t clusters);
    // The JPEG beginning at cluster `start` whose header runs past its first fragment (its
    // walk finds no marker where one is due, in a later cluster): the header's continuation
    // where that marker lies, then the rest of the picture as for a cut one. Its clusters are
    // held from then on. Null when no whole picture was found.
    std::optional<SJoined> JoinHeader(uint32_t start);
    // The continuation of the AVI film whose first `clusters` clusters from `start` hold its
    // chunks as far as they go, by the chunk headers due after the cut. Its clusters are held
    // from then on. Null when the film was not made whole.
    std::optional<SJoined> JoinAvi(uint32_t start, uint32_t clusters);
    // The MP4, MOV or 3GP film beginning at cluster `start` whose data box ends `dataEnd`
    // bytes into it with no movie box there: its movie box where that end falls, then its
    // data by the samples the box lays out. Its clusters are held from then on. Null when it
    // was not made whole.
    std::optional<SJoined> JoinMovie(uint32_t start, uint64_t dataEnd);
    // The film or HEIF picture beginning at cluster `start`, `length` bytes long, whose coded
    // samples (from its movie or meta box, which lies in its first fragment) stop being its
    // own after that fragment: joined by them.
    std::optional<SJoined> JoinBySamples(uint32_t start, uint64_t length, std::vector<SMovieSample> samples);
    // The continuation of the PNG whose data stops being its own within the first `clusters`
    // clusters from `start` (its start and the free clusters after it): fragment after
    // fragment, by its chunks and rows. Its clusters are held from then on. Null when the
    // picture was not made whole.
    std::optional<SJoined> JoinPng(uint32_t start, uint32_t clusters);
    // The CRW beginning at cluster `start` whose heap does not end along its first fragment:
    // its end found after it and before cluster `before`, its raw data and the rest laid over
    // the free clusters between (carve/CrwHeap.h). Its clusters are held from then on. Null
    // when no layout held.
    std::optional<SJoined> JoinCrw(uint32_t start, uint32_t before = ~uint32_t{0});
    // The TIFF-based RAW cut after `clusters` clusters from `start`: from where its data stops
    // fitting, the rest laid over the free clusters after it, each checked by what is due there
    // (jobs/RawJoin.cpp). Its clusters are held from then on. Null when no layout held.
    // `length`: the length it was measured with, which its directories must give again (0: any).
    std::optional<SJoined> JoinTiffRaw(uint32_t start, uint32_t clusters, uint64_t length = 0);
    // The clusters of a listed item given up for a search (a cut header's), or held again.
    void Release(const std::vector<SClusterRun>& runs);
    void HoldAgain(const std::vector<SClusterRun>& runs);
    const SJoinTally& Tally() const { return m_tally; }
    // The clusters from `cluster` on that no item holds, at most `most`.
    uint32_t FreeRun(uint64_t cluster, uint64_t most) const;
    // A find's first fragment as far as it may reach: its start, then the free clusters after
    // it, `clusters` in all at most.
    SClusterRun FirstFragment(uint32_t start, uint64_t clusters) const;

private:
    using Clock = std::chrono::steady_clock;
    bool IsFree(uint32_t cluster) const;
    // Free clusters from `cluster` on, as many as a continuation may need.
    uint32_t FreeRunFrom(uint32_t cluster) const;
    // What a cluster holds, read as coded data; a picture's start reads as foreign.
    ECodedData Read(uint32_t cluster);
    static bool MayContinue(ECodedData kind);
    uint32_t DepthInStretch(uint32_t cluster);
    // The first fragment's lengths worth trying, in clusters, longest first.
    std::vector<uint32_t> FirstFragmentEnds(uint32_t start, uint32_t clusters);
    std::optional<SJoined> TryJoint(uint32_t start, uint32_t end, uint32_t candidate);
    // The walk-and-decode join of two fragments, for pictures the coded-data decoder does not take.
    std::optional<SJoined> JoinTwo(uint32_t start, uint32_t clusters, Clock::time_point began);
    // Fragment after fragment, by decoding across each joint. Null when the decoder does not
    // take the picture; `joined` is empty when nothing was found.
    // `headerEnd`: where the coded data begins, when the header itself lies across the runs.
    std::optional<std::optional<SJoined>> JoinDecoding(const std::vector<SClusterRun>& runs, Clock::time_point began,
                                                       uint64_t headerEnd = 0);
    struct SHeaderSearch {
        uint32_t start = 0;
        Clock::time_point began;
        uint32_t tests = 0;
        uint32_t completions = 0;
    };
    // The header along `runs` made whole joint after joint, then the picture completed.
    std::optional<SJoined> ExtendHeader(const std::vector<SClusterRun>& runs, uint32_t depth, SHeaderSearch& search);
    // A whole header along `runs`: the picture's coded data followed and joined to its end.
    std::optional<SJoined> CompleteHeader(const std::vector<SClusterRun>& runs, uint64_t dataStart,
                                          SHeaderSearch& search);
    // Whether a header marker (FF, then a code a header holds) lies `offset` bytes into the
    // clusters of `run`.
    bool MarkerAt(const SClusterRun& run, uint64_t offset);
    bool Spent(Clock::time_point began, uint32_t candidates);
    // A search counted and its clock started; null when the scan's time for all is spent.
    std::optional<Clock::time_point> BeginSearch();
    // `count` bytes of the stream the runs make, from `offset` on. False past the runs' end.
    bool ReadAlong(const std::vector<SClusterRun>& runs, uint64_t offset, uint32_t count, uint8_t* out);
    // The CRW from `start` to the heap's end `trailer` in cluster `last`, laid over the free
    // clusters between; null unless every check holds.
    std::optional<std::vector<SClusterRun>> LayCrw(uint32_t start, uint32_t last, const SCrwTrailer& trailer,
                                                   uint64_t header, Clock::time_point began);
    // A picture made whole along `runs`, `length` bytes long: counted, and its clusters held.
    SJoined Whole(std::vector<SClusterRun> runs, uint64_t length);
    struct SRawSearch;
    // The VC-5 tile walked as far as the RAW's clusters so far reach; false when it broke.
    bool WalkLaid(SRawSearch& search, CVc5Walk& walk);
    // Whether `cluster` may be the RAW's next one (`adjacent`: right after the one before).
    bool RawClusterFits(SRawSearch& search, uint32_t cluster, bool adjacent);
    // The RAW's clusters after those laid so far, laid to its end, the nearest that fits each.
    bool LayRaw(SRawSearch& search, CVc5Walk& walk);
    // A film along `runs` (its first fragment) joined fragment after fragment by its walk.
    std::optional<SJoined> JoinFilm(std::vector<SClusterRun> runs, IFilmWalk& walk, Clock::time_point began);

    // The fragments taken so far and the cluster run being tried after them.
    struct SChain {
        std::vector<SClusterRun> runs;
        SClusterRun trying{0, 0};
        uint32_t start = 0;
        Clock::time_point began;
        uint64_t length = 0;  // once complete
        uint32_t tests = 0;    // candidates decoded across a joint
        uint32_t follows = 0;  // candidates followed
    };
    // The stream's piece `index` of a chain: its fragments' clusters, then the run tried.
    const uint8_t* ChainPiece(const SChain& chain, uint32_t index);
    struct SCandidate {
        uint32_t cluster = 0;
        double ratio = 0;
        bool ends = false;
    };
    bool Spent(SChain& chain, uint32_t candidates);
    // The candidates for the next fragment worth following, in the order to follow them.
    std::vector<SCandidate> Candidates(CJpegTrail& trail, SChain& chain);
    // Follows the candidates after the chain's last fragment, and theirs, until one reaches
    // the end marker; the chain then holds the fragments.
    bool Extend(CJpegTrail& trail, SChain& chain, uint32_t depth);
    bool DecodesCleanly(const std::vector<SClusterRun>& runs, uint64_t length);
    void Hold(const SJoined& joined);
    void Hold(const SClusterRun& run);
    void Unhold(const SClusterRun& run);

    CDriver& m_volume;
    CVisitedBitmap m_held;
    std::stop_token m_stop;
    SJoinBounds m_bounds;
    Clock::time_point m_began;
    SJoinTally m_tally;
};
