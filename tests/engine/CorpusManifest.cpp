/*
 * Turns tab-separated manifests under one corpus path into maps keyed by the names in their header
 * line. Only the path is kept between calls; manifests are read from disk each time.
 */
#include "CorpusManifest.h"

#include <filesystem>
#include <fstream>
#include <sstream>

const std::string& CorpusDir()
{
    static const std::string dir = LUMISAVE_CORPUS_DIR;
    return dir;
}

std::vector<ManifestRow> ReadManifest(const std::string& folder)
{
    std::ifstream in(CorpusDir() + "/" + folder + "/MANIFEST.tsv");
    std::vector<ManifestRow> rows;
    std::string line;
    std::vector<std::string> columns;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream fields(line);
        std::string cell;
        while (std::getline(fields, cell, '\t'))
            cells.push_back(cell);
        // The first line that yields cells names the columns.
        if (columns.empty()) {
            columns = cells;
            continue;
        }
        ManifestRow row;
        // Short lines lack their last columns: under a, b, c, a line with two cells sets only a
        // and b.
        for (size_t i = 0; i < columns.size() && i < cells.size(); ++i)
            row[columns[i]] = cells[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

bool HaveCorpusFolder(const std::string& folder)
{
    return std::filesystem::exists(CorpusDir() + "/" + folder + "/MANIFEST.tsv");
}

bool HaveCorpusFolders(const std::vector<std::string>& folders)
{
    // An empty list gives true.
    for (const std::string& folder : folders)
        if (!HaveCorpusFolder(folder))
            return false;
    return true;
}
