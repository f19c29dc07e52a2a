// The inputs of a fuzz corpus kept in the repository: every file of the folder except hidden
// ones, by name in byte order, with its bytes. Used by the corpus tests of the core library and
// of the fuzz targets. Any thread.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fuzz_corpus {

// (name, bytes) of every input; empty when the folder cannot be read.
inline std::vector<std::pair<std::string, std::string>> read_inputs(std::string const& folder) {
    std::vector<std::string> names;
    if (DIR* corpus = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(corpus))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        ::closedir(corpus);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::pair<std::string, std::string>> inputs;
    for (std::string const& name : names) {
        std::ifstream file(folder + "/" + name, std::ios::binary);
        std::ostringstream contents;
        contents << file.rdbuf();
        inputs.emplace_back(name, contents.str());
    }
    return inputs;
}

}  // namespace fuzz_corpus
