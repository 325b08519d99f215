#include "preview/PreviewItem.h"

#include <algorithm>
#include <new>

#include "preview/RawPreview.h"

namespace {
// Each fact `facts` lacks, from what LibRaw read.
void FillMissingFacts(SPictureFacts& facts, const SRawShot& shot)
{
    auto fill = [](auto& field, const auto& value, bool known) {
        if (!field && known)
            field = value;
    };
    fill(facts.make, shot.make, !shot.make.empty());
    fill(facts.model, shot.model, !shot.model.empty());
    fill(facts.exposureSeconds, shot.exposureSeconds, shot.exposureSeconds > 0);
    fill(facts.fNumber, shot.fNumber, shot.fNumber > 0);
    fill(facts.iso, shot.iso, shot.iso > 0);
    fill(facts.focalLengthMm, shot.focalLengthMm, shot.focalLengthMm > 0);
}
}  // namespace

CPreviewItem::CPreviewItem(EPictureFamily family, SItemSource source) : m_family(family), m_source(std::move(source))
{
}

bool CPreviewItem::Open(const SPictureTarget& target)
{
    m_picture = CPicture();
    m_facts = SPictureFacts();
    m_film = SFilmInfo();
    m_bytes.clear();
    m_asked = target;
    m_bFullSize = false;
    if (!m_source.read || m_source.size == 0)
        return false;
    try {
        if (DecodesFromMemory(m_family)) {
            if (m_source.size > kMaxWholeItemBytes)
                return false;
            m_bytes.resize(m_source.size);
            if (!m_source.read(0, m_bytes.data(), static_cast<uint32_t>(m_bytes.size()))) {
                m_bytes.clear();
                return false;
            }
            m_facts = ReadPictureFacts(m_family, m_bytes);
        } else if (m_family == EPictureFamily::Raw) {
            // Its TIFF header and first directories; LibRaw reads the rest it needs itself.
            std::vector<uint8_t> head(std::min<uint64_t>(m_source.size, kRawFactsBytes));
            if (m_source.read(0, head.data(), static_cast<uint32_t>(head.size())))
                m_facts = ReadPictureFacts(m_family, head);
        }
    } catch (const std::bad_alloc&) {  // a size that passed the bound but not the memory
        m_bytes.clear();
        return false;
    }
    // A TIFF header's EXIF entries first; LibRaw's reading for what they lack (all of it for a
    // CRW, whose heap holds no TIFF).
    SRawShot shot;
    const bool decoded = Decode(target, m_picture, &shot);
    FillMissingFacts(m_facts, shot);
    return decoded;
}

bool CPreviewItem::Enlarge(const SPictureTarget& target)
{
    if (!m_picture.IsValid() || m_bFullSize)
        return false;
    const bool full = target.width == 0 || target.height == 0;
    if (!full) {
        const bool enough = m_picture.PixelWidth() >= std::min(target.width, m_picture.Width()) &&
                            m_picture.PixelHeight() >= std::min(target.height, m_picture.Height());
        // A RAW's preview may be smaller than the picture: asking again gives no more.
        const bool askedBefore = target.width <= m_asked.width && target.height <= m_asked.height;
        if (enough || askedBefore)
            return false;
    }
    CPicture larger;
    if (!Decode(target, larger))
        return false;
    m_picture = std::move(larger);
    m_asked = full ? target : SPictureTarget{std::max(target.width, m_asked.width),
                                             std::max(target.height, m_asked.height), target.background};
    return true;
}

bool CPreviewItem::Decode(const SPictureTarget& target, CPicture& picture, SRawShot* shot)
{
    bool decoded = false;
    try {
        if (DecodesFromMemory(m_family))
            decoded = DecodeItemPicture(m_family, m_bytes.data(), m_bytes.size(), target, picture);
        else if (m_family == EPictureFamily::Raw)
            decoded = DecodeRawPreview(m_source, target, picture, shot);
        else
            decoded = DecodeItemPicture(m_family, m_source, target, picture, &m_film);
    } catch (const std::bad_alloc&) {  // a damaged size that still passed every bound
        picture = CPicture();
        return false;
    }
    if (decoded && (target.width == 0 || target.height == 0))
        m_bFullSize = true;
    return decoded;
}
