#pragma once
// The catalog's entry classes of each file system: what a FAT volume's catalog holds, and
// what an NTFS volume's holds.
#include "items/DirEntry.h"

class CFATDirectory : public CDirectory {};
class CFATFile : public CFSFile {};
class CNTFSDirectory : public CDirectory {};
class CNTFSFile : public CFSFile {};
