#pragma once
// One kind among those a format tells apart (MOV among the ISO media files, NEF among the
// TIFF-based camera RAWs): its type text and the extensions that promise it. Finding and
// measuring are its format's.
#include <initializer_list>
#include <string>
#include <vector>

#include "carve/PictureFormat.h"

class CFormatKind : public CPictureFormat {
public:
    CFormatKind(const CPictureFormat& format, FileType type, std::initializer_list<const char*> extensions)
        : m_format(format), m_type(type), m_extensions(extensions.begin(), extensions.end())
    {
    }
    FileType Type() const override { return m_type; }
    bool MatchesSignature(const uint8_t* bytes, uint32_t available) const override
    {
        return m_format.MatchesSignature(bytes, available);
    }
    bool MeasureLength(CClusterCursor& cursor, const uint8_t* first, SMeasure& measure) const override
    {
        return m_format.MeasureLength(cursor, first, measure);
    }
    bool IsDecodedForDisplay() const override { return m_format.IsDecodedForDisplay(); }
    bool UsesExtension(const std::string& extension) const override
    {
        for (const std::string& e : m_extensions)
            if (e == extension)
                return true;
        return false;
    }

private:
    const CPictureFormat& m_format;
    FileType m_type;
    std::vector<std::string> m_extensions;
};
