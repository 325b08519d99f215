/*
 * Hashes each watched file twice and checks the first digest's length, so that two failed hashes
 * cannot pass as a match.
 */
#include "UnchangedImages.h"

#include "support/Tools.h"

const std::string& CImageTest::Watch(const std::string& path)
{
    const std::string sum = Sha256OfFile(path);
    EXPECT_EQ(sum.size(), 64u) << "cannot hash " << path;
    m_watched.emplace_back(path, sum);
    return path;
}

void CImageTest::TearDown()
{
    for (const auto& [path, sum] : m_watched)
        EXPECT_EQ(Sha256OfFile(path), sum) << path << " was changed by reading it";
}
