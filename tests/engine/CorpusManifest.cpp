#include "CorpusManifest.h"

#include <filesystem>
#include <fstream>
#include <sstream>

const std::string& CorpusDir()
{
    static const std::string dir = LUMISAVE_CORPUS_DIR;
    return dir;
}

bool HaveCorpusFolder(const std::string& folder)
{
    return std::filesystem::exists(CorpusDir() + "/" + folder + "/MANIFEST.tsv");
}

std::vector<std::map<std::string, std::string>> ReadManifest(const std::string& folder)
{
    std::ifstream in(CorpusDir() + "/" + folder + "/MANIFEST.tsv");
    std::vector<std::map<std::string, std::string>> rows;
    std::string line;
    std::vector<std::string> columns;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream fields(line);
        std::string cell;
        while (std::getline(fields, cell, '\t'))
            cells.push_back(cell);
        if (columns.empty()) {
            columns = cells;
            continue;
        }
        std::map<std::string, std::string> row;
        for (size_t i = 0; i < columns.size() && i < cells.size(); ++i)
            row[columns[i]] = cells[i];
        rows.push_back(std::move(row));
    }
    return rows;
}
