// A host may load, after its plug-ins, a module of its own with initial-exec thread-local
// variables, which must find room in the static TLS block the loader set aside at the start.
// The plug-ins and every library they bring reach their thread-local variables through TLS
// descriptors, so none of them is marked to need that block, and such a module still loads.
// The program links none of the plug-ins' libraries: they arrive with the plug-ins, as in a host.
#include <boost/test/unit_test.hpp>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstddef>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// An object the process has loaded, as its program headers and dynamic section describe it.
struct loaded_object {
    std::string path;
    bool static_tls;       // DF_STATIC_TLS: its TLS is reached at a fixed offset from the thread pointer
    std::size_t tls_size;  // of its PT_TLS segment; 0 without one
};

std::vector<loaded_object> loaded_objects() {
    std::vector<loaded_object> objects;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            loaded_object object{info->dlpi_name != nullptr ? info->dlpi_name : "", false, 0};
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                ElfW(Phdr) const& header = info->dlpi_phdr[i];
                if (header.p_type == PT_TLS) object.tls_size = header.p_memsz;
                if (header.p_type != PT_DYNAMIC) continue;
                for (auto const* entry = reinterpret_cast<ElfW(Dyn) const*>(info->dlpi_addr + header.p_vaddr);
                     entry->d_tag != DT_NULL; ++entry)
                    if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_STATIC_TLS) != 0) object.static_tls = true;
            }
            static_cast<std::vector<loaded_object>*>(data)->push_back(object);
            return 0;
        },
        &objects);
    return objects;
}

bool ends_with(std::string const& text, std::string const& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct plugin {
    const char* name;
    const char* path;
};
const plugin plugins[] = {{"Scroller", SCROLLER_PLUGIN},
                          {"pemberl", PEMBERL_PLUGIN},
                          {"lorquin", LORQUIN_PLUGIN},
                          {"zandril", ZANDRIL_PLUGIN},
                          {"trovisk", TROVISK_PLUGIN}};

// Loads every plug-in once for the program, as a host does, and gives the objects that came
// with them (the plug-ins and the libraries they brought); a plug-in that fails fails the case.
std::vector<loaded_object> const& brought_by_plugins() {
    static std::vector<loaded_object> const brought = [] {
        std::set<std::string> before;
        for (loaded_object const& object : loaded_objects()) before.insert(object.path);
        for (plugin const& p : plugins) {
            void* const handle = dlopen(p.path, RTLD_NOW | RTLD_LOCAL);
            const char* const error = handle == nullptr ? dlerror() : nullptr;
            BOOST_TEST_INFO(p.name << ": " << (error != nullptr ? error : ""));
            BOOST_TEST(handle != nullptr);
        }
        std::vector<loaded_object> added;
        for (loaded_object const& object : loaded_objects())
            if (before.count(object.path) == 0) added.push_back(object);
        return added;
    }();
    return brought;
}

}  // namespace

BOOST_AUTO_TEST_CASE(no_plugin_and_no_library_it_brings_needs_the_static_tls_block) {
    std::vector<loaded_object> const& brought = brought_by_plugins();
    std::size_t with_tls = 0;
    bool brought_pal = false;
    bool brought_core = false;
    for (loaded_object const& object : brought) {
        BOOST_TEST_MESSAGE(object.path << ": " << object.tls_size << " bytes of TLS"
                                       << (object.static_tls ? ", static" : ""));
        BOOST_TEST_CONTEXT(object.path) {
            BOOST_TEST(!object.static_tls);
        }
        if (object.tls_size != 0) ++with_tls;
        brought_pal = brought_pal || ends_with(object.path, "/libpal.so");
        brought_core = brought_core || ends_with(object.path, "/libbastrel.so");
    }
    // The libraries with thread-local variables came with the plug-ins, not with this program.
    BOOST_TEST(brought_pal);
    BOOST_TEST(brought_core);
    BOOST_TEST(with_tls >= 2u);
}

BOOST_AUTO_TEST_CASE(a_module_with_1_kib_of_initial_exec_tls_loads_after_every_plugin) {
    brought_by_plugins();
    void* const module = dlopen(STATIC_TLS_MODULE, RTLD_NOW | RTLD_LOCAL);
    const char* const error = module == nullptr ? dlerror() : nullptr;
    BOOST_TEST_INFO((error != nullptr ? error : ""));
    BOOST_TEST_REQUIRE(module != nullptr);
    // The module is what the case is about: 1 KiB of TLS at a fixed offset.
    bool found = false;
    for (loaded_object const& object : loaded_objects()) {
        if (!ends_with(object.path, "/sdk_static_tls_module.so")) continue;
        found = true;
        BOOST_TEST(object.static_tls);
        BOOST_TEST(object.tls_size >= 1024u);
    }
    BOOST_TEST(found);
    // Its bytes are a thread's own, on a thread made before it was loaded too.
    auto const bytes = reinterpret_cast<char* (*)()>(dlsym(module, "static_tls_module_bytes"));
    BOOST_TEST_REQUIRE(bytes != nullptr);
    bytes()[1023] = 'm';
    char* other = nullptr;
    std::thread([&] {
        other = bytes();
        other[1023] = 'o';
    }).join();
    BOOST_TEST(static_cast<void*>(other) != static_cast<void*>(bytes()));
    BOOST_TEST(bytes()[1023] == 'm');
}
