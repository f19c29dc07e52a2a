// How plug-ins bind the host: each of the five binds the host functions of the whole wrapper
// layer by name (read from its dynamic symbol table), and loading a plug-in that needs a function
// the host lacks fails with a message naming it.
#include <boost/test/unit_test.hpp>

#include "nuv/stand_in.hpp"

#include <elf.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The names of the undefined symbols of a 64-bit ELF file's dynamic symbol table.
std::set<std::string> undefined_symbols(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
    auto const* header = reinterpret_cast<Elf64_Ehdr const*>(bytes.data());
    auto const* sections = reinterpret_cast<Elf64_Shdr const*>(bytes.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        char const* strings = bytes.data() + sections[sections[i].sh_link].sh_offset;
        auto const* symbols = reinterpret_cast<Elf64_Sym const*>(bytes.data() + sections[i].sh_offset);
        for (std::size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); ++k)
            if (symbols[k].st_shndx == SHN_UNDEF && symbols[k].st_name) names.insert(strings + symbols[k].st_name);
    }
    return names;
}

}  // namespace

BOOST_AUTO_TEST_CASE(each_plugin_binds_at_least_910_host_functions) {
    const std::regex host_function("^(_api_|ko[A-Z]|nuvGL_).*");
    struct {
        const char* name;
        const char* path;
    } const plugins[] = {{"Scroller", SCROLLER_PLUGIN},
                         {"pemberl", PEMBERL_PLUGIN},
                         {"lorquin", LORQUIN_PLUGIN},
                         {"zandril", ZANDRIL_PLUGIN},
                         {"trovisk", TROVISK_PLUGIN}};
    for (auto const& p : plugins) {
        int bound = 0;
        for (auto const& name : undefined_symbols(p.path))
            if (std::regex_match(name, host_function)) ++bound;
        BOOST_TEST_MESSAGE(p.name << " binds " << bound << " host functions");
        BOOST_TEST_CONTEXT(p.name) {
            BOOST_TEST(bound >= 910);
            BOOST_TEST(bound <= 921);
        }
    }
}

BOOST_AUTO_TEST_CASE(a_plugin_needing_a_function_the_host_lacks_fails_to_load_naming_it) {
    nuvhost::reset();
    std::string error;
    BOOST_TEST(nuvhost::load_plugin(MISSING_FUNCTION_PLUGIN, &error).empty());
    BOOST_TEST(error == std::string(MISSING_FUNCTION_PLUGIN) +
                            ": the plug-in needs the host function _api__container_get_unheard_of, which this "
                            "host does not offer");
    BOOST_TEST(nuvhost::find_class("missing") == nullptr);
    // A library that is not there keeps the loader's own reason.
    BOOST_TEST(nuvhost::load_plugin("/nonexistent/plugin.so", &error).empty());
    BOOST_TEST(error.find("/nonexistent/plugin.so") != std::string::npos);
    nuvhost::reset();
}
