#pragma once
// A camera card made by the system's tools for the hardening tests: a FAT32 or NTFS image
// holding pictures of several shapes and one film, with where each one lies on it found by
// content, so that faults can be aimed at them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fs/FSDriver.h"

enum class ECardKind { Fat32, Ntfs };

struct SCardItem {
    std::string name;            // its name on the card
    std::vector<uint8_t> bytes;  // the file as written
    uint64_t offset = 0;         // where it starts on the volume
    uint64_t length = 0;         // what a carver measures: to the end marker, or the whole film
    bool film = false;
};

struct SCard {
    ECardKind kind = ECardKind::Fat32;
    std::string image;
    uint32_t clusterBytes = 0;
    std::vector<SCardItem> items;  // in the order they lie on the volume
    // Byte ranges of the file system's own structures: the FATs, or the first MFT records.
    uint64_t metadataOffset = 0;
    uint64_t metadataLength = 0;
};

// Whether the tools for that kind of card are installed.
bool HaveCardTools(ECardKind kind);
// Makes the card at `image` (the files it copies in are written beside it). False, with the
// reason in `why`, when a tool fails or an item cannot be found on the volume afterwards.
bool MakeCard(ECardKind kind, const std::string& image, SCard& card, std::string& why);
// One card of each kind per test process, made on first use in a temporary folder that goes
// when the process ends; null (with `why`) when it cannot be made.
const SCard* SharedCard(ECardKind kind, std::string& why);
// A driver of the card's kind, opened over `source`; null when Open refuses it.
std::unique_ptr<CFSDriver> OpenCard(ECardKind kind, std::unique_ptr<CSectorSource> source);
const char* CardKindName(ECardKind kind);
