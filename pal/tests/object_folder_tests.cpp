// The object folder: the account's own by default, refused when another account could change
// what is in it, and closed to every account outside its owner and group. The attacks run as
// the nobody account, and need root to become it.
#include <boost/test/unit_test.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "named/object_folder.h"
#include "pal/windows.h"
#include "support/captured_errors.h"
#include "support/child_process.h"
#include "support/environment_value.h"
#include "support/named_objects.h"
#include "support/private_folder.h"
#include "support/private_mount.h"
#include "support/set_aside_entries.h"
#include "support/stranger.h"

namespace {

mode_t mode_of(const std::string& path) {
    struct stat status;
    BOOST_REQUIRE(::lstat(path.c_str(), &status) == 0);
    return status.st_mode & 07777;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A private folder that the nobody account may pass through, and the object folder in it named
// by PAL_OBJECT_DIR (not made yet).
struct attack_fixture : private_folder {
    std::string folder = root + "/objects";
    environment_value named{"PAL_OBJECT_DIR", folder.c_str()};
    everyone_access everyone;

    attack_fixture() : private_folder("pal-object-folder") { ::chmod(root.c_str(), 0755); }

    std::string object_file(const std::string& name) const { return folder + "/" + name; }

    // Makes the folder as a process of this account does, with the first object in it.
    void make_folder() { handle_guard(CreateEventA(&everyone.attributes, TRUE, FALSE, "eventfirst")); }
};

// Writes, with system calls alone, the mark of a mapping's file of that status as the named objects
// write it, naming the object; the mark gets the group (none: -1) and the mode.
bool mark_by_hand(const std::string& mark, const struct stat& status, const std::string& object, gid_t group,
                  mode_t mode) {
    char text[128];
    const int length = std::snprintf(text, sizeof text, "named object mapping %ju %ju 0 %s\n",
                                     static_cast<std::uintmax_t>(status.st_dev),
                                     static_cast<std::uintmax_t>(status.st_ino), object.c_str());
    const int marked = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    return marked >= 0 && ::fchown(marked, -1, group) == 0 &&
           ::write(marked, text, static_cast<std::size_t>(length)) == length;
}

const CLSID CLSID_folder_sample = {0x6E1D7B42u, 0x93A5, 0x4C08, {0xB2, 0x7F, 0x15, 0xC8, 0x4E, 0x60, 0xD9, 0x3A}};

// A class object of this process published for other processes (the COM server's socket in the
// object folder) while the object lives; it makes nothing.
struct published_class_object : IClassFactory {
    DWORD cookie = 0;

    published_class_object() {
        BOOST_REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        BOOST_REQUIRE(
            CoRegisterClassObject(CLSID_folder_sample, this, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie) == S_OK);
    }
    ~published_class_object() {
        CoRevokeClassObject(cookie);
        CoUninitialize();
    }
    published_class_object(const published_class_object&) = delete;
    published_class_object& operator=(const published_class_object&) = delete;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

// Root's default lies below /run, whatever its runtime folder; another account's in its runtime
// folder, else in its home, made private. No other account can make any of them first.
BOOST_AUTO_TEST_CASE(the_default_folder_lies_where_no_other_account_can_make_it_first) {
    environment_value unnamed("PAL_OBJECT_DIR", nullptr);
    if (::geteuid() == 0) {
        for (const char* runtime : {static_cast<const char*>(nullptr), "/run/user/0", "run/user"}) {
            environment_value runtime_value("XDG_RUNTIME_DIR", runtime);
            BOOST_TEST(pal::object_folder() == "/run/pal-objects");
        }
    }

    // The other branches as another account: the nobody account when this is root.
    private_folder place("pal-default");
    ::chmod(place.root.c_str(), 0755);
    const std::string home = place.path("home");
    const std::string runtime = place.path("runtime");
    for (const std::string& own : {home, runtime}) {
        BOOST_REQUIRE(::mkdir(own.c_str(), 0700) == 0);
        if (is_root_quietly())
            BOOST_REQUIRE(::chown(own.c_str(), stranger_account::user, stranger_account::group) == 0);
    }
    environment_value home_value("HOME", home.c_str());
    const struct {
        const char* name;
        const char* runtime;  // XDG_RUNTIME_DIR
        std::string folder;
        const char* mode;
        std::vector<std::string> made_private;  // the folders made above it
    } rows[] = {
        {"a runtime folder", runtime.c_str(), runtime + "/pal-objects", "1770", {}},
        {"no runtime folder",
         nullptr,
         home + "/.local/share/pal/objects",
         "0700",
         {home + "/.local", home + "/.local/share", home + "/.local/share/pal"}},
        {"a relative runtime folder", "run/user", home + "/.local/share/pal/objects", "0700", {}},
    };
    for (const auto& row : rows) {
        environment_value runtime_value("XDG_RUNTIME_DIR", row.runtime);
        for (const mode_t mask : {0000, 0077}) {
            BOOST_TEST_CONTEXT(row.name << ", umask " << std::oct << mask) {
                std::vector<std::string> steps{PAL_NAMED_HELPER};
                if (is_root_quietly()) steps.push_back("as=65534:65534");
                steps.insert(steps.end(), {"folder=" + row.folder, "event=eventown", "existed=0",
                                           "mode=" + row.folder + ":" + row.mode});
                for (const std::string& above : row.made_private) steps.push_back("mode=" + above + ":0700");
                const mode_t saved = ::umask(mask);
                child_process helper(steps);
                ::umask(saved);
                BOOST_TEST(helper.exit_status() == 0);
                std::filesystem::remove_all(row.folder);
                if (!row.made_private.empty()) std::filesystem::remove_all(row.made_private.front());
            }
        }
    }

    // Root's own default, made for real in a /run of a mount namespace of the helper's own.
    if (!is_root() || !private_mounts_available()) return;
    child_process helper(with_private_tmpfs(
        "/run", "size=64k,mode=0755",
        {PAL_NAMED_HELPER, "folder=/run/pal-objects", "event=eventown", "existed=0", "mode=/run/pal-objects:1770"}));
    BOOST_TEST(helper.exit_status() == 0);
}

BOOST_AUTO_TEST_CASE(folders_that_another_account_may_change_are_refused_with_a_message) {
    private_folder place("pal-folder-check");
    const std::string folder = place.path("objects");
    environment_value named("PAL_OBJECT_DIR", folder.c_str());
    const struct {
        const char* name;
        mode_t mode;  // 0: a plain file in its place
        DWORD error;
        const char* message;  // of a refusal, or of a warning for a folder that is used
    } rows[] = {
        {"owner only", 0700, ERROR_SUCCESS, ""},
        {"owner and group, sticky", 01770, ERROR_SUCCESS, ""},
        {"owner and group", 0770, ERROR_SUCCESS,
         "(mode 0770) lets every account of its group rename and remove the objects of the others; set its sticky "
         "bit (chmod +t "},
        {"group reads", 0750, ERROR_SUCCESS, ""},
        {"every account writes", 0777, ERROR_ACCESS_DENIED, "may be written by every account (mode 0777)"},
        {"every account writes, sticky", 01777, ERROR_ACCESS_DENIED, "may be written by every account (mode 1777)"},
        {"every account writes, setgid", 02773, ERROR_ACCESS_DENIED, "may be written by every account (mode 2773)"},
        {"a file", 0, ERROR_PATH_NOT_FOUND, "is not a folder"},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            if (row.mode == 0) {
                std::ofstream(folder) << "not a folder";
            } else {
                BOOST_REQUIRE(::mkdir(folder.c_str(), 0700) == 0);
                BOOST_REQUIRE(::chmod(folder.c_str(), row.mode) == 0);
            }
            captured_errors errors(place.path("errors.txt"));
            for (int round = 0; round < 2; ++round) {
                SetLastError(0);
                handle_guard semaphore(CreateSemaphoreA(nullptr, 0, 1, "semaphorechecked"));
                BOOST_TEST((semaphore.handle != nullptr) == (row.error == ERROR_SUCCESS));
                if (row.error != ERROR_SUCCESS) BOOST_TEST(GetLastError() == row.error);
            }
            const std::string said = errors.text();
            if (row.error == ERROR_SUCCESS && row.message[0] == '\0') {
                BOOST_TEST(said.empty(), said);
            } else if (row.error == ERROR_SUCCESS) {
                // Used, and said once.
                BOOST_TEST(said == "Named objects: the object folder " + folder + " " + row.message + folder + ")\n");
            } else {
                // Once, with the folder, the reason and what to do.
                BOOST_TEST(count_of(said, "\n") == 1u, said);
                BOOST_TEST(
                    said.find("Named objects refused: the object folder " + folder + " " + row.message + "; ") == 0u,
                    said);
                BOOST_TEST(said.find("PAL_OBJECT_DIR") != std::string::npos, said);
            }
            if (row.mode != 0) BOOST_TEST(mode_of(folder) == row.mode);  // left as it was
            std::filesystem::remove_all(folder);
        }
    }
}

// Whoever made a link could turn it elsewhere, also after it was checked: a folder reached through
// a link is refused, named or the default, and nothing is made where the link leads.
BOOST_AUTO_TEST_CASE(a_folder_reached_through_a_link_is_refused) {
    private_folder place("pal-folder-link");
    ::chmod(place.root.c_str(), 0755);
    const std::string target = place.path("elsewhere");
    BOOST_REQUIRE(::mkdir(target.c_str(), 0770) == 0);
    const std::string link = place.path("objects");
    BOOST_REQUIRE(::symlink(target.c_str(), link.c_str()) == 0);

    // Named: in this process.
    {
        environment_value named("PAL_OBJECT_DIR", link.c_str());
        captured_errors errors(place.path("errors.txt"));
        SetLastError(0);
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "eventlinked");
        const DWORD error = GetLastError();
        if (event != nullptr) CloseHandle(event);
        BOOST_TEST(event == nullptr);
        BOOST_TEST(error == ERROR_PATH_NOT_FOUND);
        const std::string said = errors.text();
        BOOST_TEST(said == "Named objects refused: the object folder " + link +
                               " is not a folder but a link; name the folder itself in PAL_OBJECT_DIR\n",
                   said);
        BOOST_TEST(std::filesystem::is_empty(target));
    }

    // The default in a runtime folder: as another account when this is root.
    if (is_root_quietly()) {
        BOOST_REQUIRE(::lchown(link.c_str(), stranger_account::user, stranger_account::group) == 0);
        BOOST_REQUIRE(::chown(place.root.c_str(), stranger_account::user, stranger_account::group) == 0);
        BOOST_REQUIRE(::chown(target.c_str(), stranger_account::user, stranger_account::group) == 0);
    }
    environment_value unnamed("PAL_OBJECT_DIR", nullptr);
    environment_value runtime("XDG_RUNTIME_DIR", place.root.c_str());
    const std::string renamed = place.path("pal-objects");
    BOOST_REQUIRE(::rename(link.c_str(), renamed.c_str()) == 0);
    std::vector<std::string> steps{PAL_NAMED_HELPER};
    if (is_root_quietly()) steps.push_back("as=65534:65534");
    steps.insert(steps.end(), {"errors=" + place.path("helper-errors.txt"), "event=eventlinked", "error=3",
                               "absent=" + target + "/eventlinked", "absent=" + target + "/.guard"});
    child_process helper(steps);
    BOOST_TEST(helper.exit_status() == 0);
    std::ifstream said_file(place.path("helper-errors.txt"));
    const std::string said((std::istreambuf_iterator<char>(said_file)), std::istreambuf_iterator<char>());
    BOOST_TEST(said.find(renamed + " is not a folder but a link") != std::string::npos, said);
}

// (a) The folder's guard serialises every open and last close: a stranger who held it would
// stop the service in its next open or close, deaf to SIGTERM.
BOOST_FIXTURE_TEST_CASE(a_stranger_cannot_hold_the_folders_guard, attack_fixture) {
    if (!is_root()) return;
    make_folder();
    const std::string guard = object_file(".guard");
    stranger holder([&guard] {
        const int descriptor = ::open(guard.c_str(), O_RDONLY | O_NOFOLLOW);
        return descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    });
    BOOST_REQUIRE(!holder.succeeded);
    handle_guard event(CreateEventA(&everyone.attributes, TRUE, FALSE, "eventnext"));
    BOOST_TEST(event.handle != nullptr);
    BOOST_TEST((mode_of(guard) & 0007) == 0u);
}

// (b) A stranger who made the single-instance object first would make the service say that
// another instance runs.
BOOST_FIXTURE_TEST_CASE(a_stranger_cannot_make_the_single_instance_object_first, attack_fixture) {
    if (!is_root()) return;
    make_folder();
    const std::string singleton = object_file("QUELLMAR_SINGLETON");
    stranger squatter([&singleton] {
        const int descriptor = ::open(singleton.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
        return descriptor >= 0 && ::flock(descriptor, LOCK_SH) == 0;
    });
    BOOST_TEST(!squatter.succeeded);
    SetLastError(0);
    handle_guard semaphore(CreateSemaphoreA(&everyone.attributes, 0, 64, "QUELLMAR_SINGLETON"));
    BOOST_TEST(semaphore.handle != nullptr);
    BOOST_TEST(GetLastError() == ERROR_SUCCESS);
}

// (c) A stranger who made the folder first would own it, and could remove the service's
// objects: a named folder of the stranger's making is refused with a message, and the defaults
// lie where the stranger cannot make them first.
BOOST_FIXTURE_TEST_CASE(a_folder_a_stranger_made_first_is_refused, attack_fixture) {
    if (!is_root()) return;
    ::chmod(root.c_str(), 01777);  // a folder where every account makes folders, like /dev/shm
    const struct {
        const char* name;
        mode_t mode;
        const char* message;
    } rows[] = {
        {"named, open to all", 01777, "may be written by every account (mode 1777)"},
        {"named, the stranger's own", 0755, "belongs to another account (uid 65534)"},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            const std::string taken = folder;
            const mode_t mode = row.mode;
            stranger maker(
                [&taken, mode] { return ::mkdir(taken.c_str(), 0700) == 0 && ::chmod(taken.c_str(), mode) == 0; });
            BOOST_REQUIRE(maker.succeeded);
            captured_errors errors(root + "/errors.txt");
            SetLastError(0);
            handle_guard semaphore(CreateSemaphoreA(&everyone.attributes, 0, 64, "QUELLMAR_SINGLETON"));
            BOOST_TEST(semaphore.handle == nullptr);
            BOOST_TEST(GetLastError() == ERROR_ACCESS_DENIED);
            const std::string said = errors.text();
            BOOST_TEST(said.find(taken + " " + row.message) != std::string::npos, said);
            struct stat status;
            BOOST_TEST(::lstat((taken + "/QUELLMAR_SINGLETON").c_str(), &status) != 0);
            ::rmdir(taken.c_str());
        }
    }

    // Root's default lies in /run, where the stranger makes nothing.
    const std::string probe = "/run/pal-objects-probe-" + std::to_string(::getpid());
    stranger run_maker([&probe] { return ::mkdir(probe.c_str(), 0700) == 0; });
    BOOST_TEST(!run_maker.succeeded);
    if (run_maker.succeeded) ::rmdir(probe.c_str());
    // Another account's default, without a runtime folder, lies in its home: the stranger cannot
    // make it first, and the account makes its objects there. The daemon account stands for it.
    const std::string home = root + "/home";
    BOOST_REQUIRE(::mkdir(home.c_str(), 0755) == 0 && ::chown(home.c_str(), 1, 1) == 0);
    stranger home_maker([&home] { return ::mkdir((home + "/.local").c_str(), 0777) == 0; });
    BOOST_TEST(!home_maker.succeeded);
    {
        environment_value unnamed("PAL_OBJECT_DIR", nullptr);
        environment_value no_runtime("XDG_RUNTIME_DIR", nullptr);
        environment_value home_value("HOME", home.c_str());
        child_process account({PAL_NAMED_HELPER, "as=1:1", "semaphore=QUELLMAR_SINGLETON", "existed=0",
                               "folder=" + home + "/.local/share/pal/objects"});
        BOOST_TEST(account.exit_status() == 0);
    }

    // In the folder this account made, a stranger removes nothing.
    ::chmod(root.c_str(), 0755);
    handle_guard semaphore(CreateSemaphoreA(&everyone.attributes, 0, 64, "QUELLMAR_SINGLETON"));
    BOOST_REQUIRE(semaphore.handle != nullptr);
    const std::string singleton = object_file("QUELLMAR_SINGLETON");
    stranger remover([&singleton] { return ::unlink(singleton.c_str()) == 0; });
    BOOST_TEST(!remover.succeeded);
    struct stat status;
    BOOST_TEST(::lstat(singleton.c_str(), &status) == 0);
}

// (d) Objects made for every account are the owner's and the group's (the group only reads a
// mapping): a stranger reads and writes none of a ticker's channels.
BOOST_FIXTURE_TEST_CASE(a_stranger_opens_no_channel_object, attack_fixture) {
    if (!is_root()) return;
    handle_guard event(CreateEventA(&everyone.attributes, TRUE, FALSE, "eventnews"));
    handle_guard mapping(
        CreateFileMappingA(INVALID_HANDLE_VALUE, &everyone.attributes, PAGE_READWRITE, 0, 16384, "memnews"));
    handle_guard mutex(CreateMutexA(&everyone.attributes, FALSE, "sectionmutexnews"));
    BOOST_REQUIRE(event.handle != nullptr && mapping.handle != nullptr && mutex.handle != nullptr);
    BOOST_TEST(mode_of(folder) == 01770u);
    for (const char* name : {"eventnews", "memnews", "sectionmutexnews", "sectionmutexnews#owner"}) {
        BOOST_TEST_CONTEXT(name) {
            const std::string path = object_file(name);
            BOOST_TEST(mode_of(path) == (std::string(name) == "memnews" ? 0640u : 0660u));
            stranger reader([&path] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW) >= 0; });
            BOOST_TEST(!reader.succeeded);
        }
    }
}

// What an account may do in the folder depends on whether it belongs to the folder's group: a
// member (a renderer's account) shares the objects and the guard, as the group is meant to; an
// account outside the group reaches nothing. The folder is the one this layer makes, given a group
// of its own, not root's, so the objects must have been given it; no one but the maker may change
// an object's mark, and the sticky bit keeps a member from renaming or removing any of the maker's
// files (swapping two tickers' channels, or cutting the renderers and COM clients off).
BOOST_FIXTURE_TEST_CASE(the_folders_group_shares_it_and_no_other_account_reaches_it, attack_fixture) {
    if (!is_root()) return;
    const gid_t group = 4242;  // no account's own group
    {
        pal::checked_object_folder made;
        BOOST_REQUIRE(pal::use_object_folder(true, made) == ERROR_SUCCESS);
    }
    BOOST_REQUIRE(::chown(folder.c_str(), 0, group) == 0);
    BOOST_TEST(mode_of(folder) == 01770u);
    handle_guard event(CreateEventA(&everyone.attributes, TRUE, FALSE, "eventnews"));
    handle_guard mapping(
        CreateFileMappingA(INVALID_HANDLE_VALUE, &everyone.attributes, PAGE_READWRITE, 0, 16384, "memnews"));
    handle_guard other_mapping(
        CreateFileMappingA(INVALID_HANDLE_VALUE, &everyone.attributes, PAGE_READWRITE, 0, 16384, "memsport"));
    handle_guard mutex(CreateMutexA(&everyone.attributes, FALSE, "sectionmutexnews"));
    handle_guard semaphore(CreateSemaphoreA(&everyone.attributes, 0, 64, "QUELLMAR_SINGLETON"));
    BOOST_REQUIRE(event.handle && mapping.handle && other_mapping.handle && mutex.handle && semaphore.handle);
    published_class_object server;
    const std::string socket = "com-" + pal::guid_to_string(CLSID_folder_sample);

    auto opens = [this](const char* name, int flags) {
        const std::string path = object_file(name);
        return [path, flags] { return ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK) >= 0; };
    };
    auto renames = [this](const std::string& name, const std::string& to) {
        const std::string from = object_file(name), into = object_file(to);
        return [from, into] { return ::rename(from.c_str(), into.c_str()) == 0; };
    };
    auto removes = [this](const std::string& name) {
        const std::string path = object_file(name);
        return [path] { return ::unlink(path.c_str()) == 0; };
    };
    const std::string guard = object_file(".guard");
    const std::string made = object_file("made");
    const struct {
        std::string name;
        std::function<bool()> attack;
        bool member_may;
    } rows[] = {
        {"hold the folder's guard",
         [&guard] {
             const int descriptor = ::open(guard.c_str(), O_RDONLY | O_NOFOLLOW);
             return descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
         },
         true},
        {"read an element slot", opens("memnews", O_RDONLY), true},
        // The renderer only reads a slot: a file it could write it could also shrink under the
        // service's view.
        {"write a slot", opens("memnews", O_RDWR), false},
        {"shrink a slot", [this] { return ::truncate(object_file("memnews").c_str(), 0) == 0; }, false},
        {"set an event", opens("eventnews", O_RDWR), true},
        {"take a section mutex", opens("sectionmutexnews#owner", O_RDWR), true},
        {"read an object's mark", opens("memnews#mark", O_RDONLY), true},
        {"change an object's mark", opens("memnews#mark", O_WRONLY), false},
        {"make a file in the folder",
         [&made] { return ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600) >= 0; }, true},
        {"swap two tickers' slots", renames("memnews", "memsport"), false},
        {"swap their marks", renames("memnews#mark", "memsport#mark"), false},
        {"rename a slot", renames("memnews", "memmoved"), false},
        {"remove a slot", removes("memnews"), false},
        {"remove a slot's mark", removes("memnews#mark"), false},
        {"rename an event", renames("eventnews", "eventmoved"), false},
        {"remove an event", removes("eventnews"), false},
        {"remove an event's mark", removes("eventnews#mark"), false},
        {"rename a section mutex", renames("sectionmutexnews", "sectionmutexmoved"), false},
        {"remove a section mutex", removes("sectionmutexnews"), false},
        {"remove a section mutex's owner file", removes("sectionmutexnews#owner"), false},
        {"rename the single-instance object", renames("QUELLMAR_SINGLETON", "QUELLMAR_MOVED"), false},
        {"remove the single-instance object", removes("QUELLMAR_SINGLETON"), false},
        {"rename the single-instance object's mark", renames("QUELLMAR_SINGLETON#mark", "moved#mark"), false},
        {"rename the COM socket", renames(socket, "com-moved"), false},
        {"remove the COM socket", removes(socket), false},
        {"put a file in the COM socket's place", renames("made", socket), false},
    };
    // The objects' files, their marks and the mutex's owner file.
    std::vector<std::string> objects = {socket, "sectionmutexnews#owner"};
    for (const char* name : {"eventnews", "memnews", "memsport", "sectionmutexnews", "QUELLMAR_SINGLETON"})
        objects.insert(objects.end(), {name, std::string(name) + "#mark"});
    std::vector<ino_t> inodes;
    for (const std::string& name : objects) {
        struct stat status;
        BOOST_REQUIRE(::lstat(object_file(name).c_str(), &status) == 0);
        inodes.push_back(status.st_ino);
    }
    for (const bool member : {false, true}) {
        for (const auto& row : rows) {
            BOOST_TEST_CONTEXT((member ? "a member of the group: " : "outside the group: ") << row.name) {
                const std::vector<gid_t> groups = member ? std::vector<gid_t>{group} : std::vector<gid_t>{};
                stranger attacker(row.attack, groups);
                BOOST_TEST(attacker.succeeded == (member && row.member_may));
            }
        }
    }
    // Every file of the objects is where it was, the very same file.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        struct stat status;
        BOOST_TEST_CONTEXT(objects[i]) {
            BOOST_TEST(::lstat(object_file(objects[i]).c_str(), &status) == 0);
            BOOST_TEST(status.st_ino == inodes[i]);
        }
    }
}

// An account of the folder's group may make a file of an object's name and a mark that names it:
// the folder's own account takes no such file, whatever the mark says, nor a file of its own that
// every account may write. The member's file and mark are another account's entries, which the
// folder's account takes the names back from, with a line for each, before it makes the object
// anew: nothing of the forged data reaches the object. Its own file is refused with "Access is
// denied" and a line, and left as it was.
BOOST_FIXTURE_TEST_CASE(a_mark_made_by_another_account_of_the_group_is_not_taken, attack_fixture) {
    if (!is_root()) return;
    const gid_t group = 4242;
    BOOST_REQUIRE(::mkdir(folder.c_str(), 0700) == 0);
    BOOST_REQUIRE(::chown(folder.c_str(), 0, group) == 0 && ::chmod(folder.c_str(), 01770) == 0);
    const struct {
        const char* name;
        const char* object;  // each row's own: a refusal is said once per file and reason
        bool member_makes;   // else this account makes it, as the row's mode says
        bool folder_group;   // the file is given the folder's group, as an object of the folder is
        mode_t mode;
        const char* reason;  // why this account's own file is refused
    } rows[] = {
        {"a member's file that every account reads", "memread", true, false, 0644, ""},
        {"a member's file for the group", "memgroup", true, false, 0660, ""},
        {"a member's file of the folder's group", "memfolder", true, true, 0660, ""},
        {"a file of this account's that every account writes", "memopen", false, false, 0666,
         "may be written by every account (mode 0666)"},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            const std::string file = object_file(row.object);
            const std::string mark = file + "#mark";
            const mode_t mode = row.mode;
            const gid_t file_group = row.folder_group ? group : gid_t(-1);
            const std::string object = row.object;
            // The file, its data and its mark, made with system calls alone.
            auto forge = [&file, &mark, &object, mode, file_group] {
                const int made = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
                struct stat status;
                if (made < 0 || ::fchown(made, -1, file_group) != 0 || ::fchmod(made, mode) != 0 ||
                    ::write(made, "forged", 6) != 6 || ::fstat(made, &status) != 0)
                    return false;
                return mark_by_hand(mark, status, object, file_group, 0644);
            };
            if (row.member_makes) {
                stranger member(forge, {group});
                BOOST_REQUIRE(member.succeeded);
            } else {
                BOOST_REQUIRE(forge());
            }
            struct stat before;
            BOOST_REQUIRE(::lstat(file.c_str(), &before) == 0);
            captured_errors errors(root + "/errors.txt");
            SetLastError(0);
            handle_guard mapping(
                CreateFileMappingA(INVALID_HANDLE_VALUE, &everyone.attributes, PAGE_READWRITE, 0, 16384, row.object));
            const DWORD error = GetLastError();
            const std::string said = errors.text();
            if (row.member_makes) {
                // Made anew, of this account's, zero-filled, from nothing of the member's.
                BOOST_TEST_REQUIRE(mapping.handle != nullptr);
                BOOST_TEST(error == ERROR_SUCCESS);
                const std::string taken_back = " in the object folder " + folder +
                                               " was held by a file of the account nobody (uid 65534), which is no "
                                               "object of this account's: removed it to make the ";
                BOOST_TEST(said == "Named objects: the name " + object + taken_back + "object there\n" +
                                       "Named objects: the name " + object + "#mark" + taken_back +
                                       "mark of the object there\n",
                           said);
                struct stat now;
                BOOST_REQUIRE(::lstat(file.c_str(), &now) == 0);
                BOOST_TEST(now.st_uid == ::geteuid());
                BOOST_TEST(now.st_size == 16384);
                const char* view = static_cast<const char*>(MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, 0));
                BOOST_TEST_REQUIRE(view != nullptr);
                BOOST_TEST(std::string(view, 6) == std::string(6, '\0'));
                UnmapViewOfFile(view);
                continue;
            }
            BOOST_TEST(mapping.handle == nullptr);
            BOOST_TEST(error == ERROR_ACCESS_DENIED);
            BOOST_TEST(count_of(said, "\n") == 1u, said);
            BOOST_TEST(said.find("Named objects refused: the file " + std::string(row.object) +
                                 " in the object folder " + folder + " " + row.reason + "; ") == 0u,
                       said);
            // Left as it was: the same file, its mode, its size and its data.
            struct stat after;
            BOOST_REQUIRE(::lstat(file.c_str(), &after) == 0);
            BOOST_TEST(after.st_ino == before.st_ino);
            BOOST_TEST((after.st_mode & 07777) == row.mode);
            BOOST_TEST(after.st_size == 6);
            std::ifstream in(file);
            BOOST_TEST(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == "forged");
            ::unlink(file.c_str());
            ::unlink(mark.c_str());
        }
    }
}

// The group exception holds only for a folder that PAL_OBJECT_DIR names: the same folder of
// another account, shared with a group this account is in, is refused as the account's default
// (someone else's folder where this account's own should be), and refused to an account outside
// the group either way. The account reaches the named folder, and finds no object there yet.
BOOST_FIXTURE_TEST_CASE(the_group_exception_holds_for_a_named_folder_alone, attack_fixture) {
    if (!is_root()) return;
    const gid_t group = 4242;
    const std::string shared = root + "/pal-objects";  // the default in a runtime folder of `root`
    BOOST_REQUIRE(::mkdir(shared.c_str(), 0700) == 0);
    BOOST_REQUIRE(::chown(shared.c_str(), 1, group) == 0 && ::chmod(shared.c_str(), 01770) == 0);
    const struct {
        const char* name;
        bool named;
        bool member;
        DWORD error;  // 2: the folder is taken, and the object is not there
    } rows[] = {
        {"named, a member of its group", true, true, ERROR_FILE_NOT_FOUND},
        {"named, outside its group", true, false, ERROR_ACCESS_DENIED},
        {"the default, a member of its group", false, true, ERROR_ACCESS_DENIED},
        {"the default, outside its group", false, false, ERROR_ACCESS_DENIED},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            environment_value named_value("PAL_OBJECT_DIR", row.named ? shared.c_str() : nullptr);
            environment_value runtime("XDG_RUNTIME_DIR", root.c_str());
            const std::string account = row.member ? "65534:65534:" + std::to_string(group) : "65534:65534";
            const std::string errors = root + "/errors.txt";
            std::ofstream(errors).close();
            BOOST_REQUIRE(::chmod(errors.c_str(), 0666) == 0);  // the other account writes it
            child_process helper({PAL_NAMED_HELPER, "as=" + account, "errors=" + errors, "folder=" + shared,
                                  "event=eventnews", "error=" + std::to_string(row.error)});
            BOOST_TEST(helper.exit_status() == 0);
            std::ifstream said_file(errors);
            const std::string said((std::istreambuf_iterator<char>(said_file)), std::istreambuf_iterator<char>());
            if (row.error == ERROR_ACCESS_DENIED)
                BOOST_TEST(said.find(shared + " belongs to another account (uid 1)") != std::string::npos, said);
            BOOST_TEST(!std::filesystem::exists(shared + "/eventnews"));
            ::unlink(errors.c_str());
        }
    }
}

// A renderer's account in the service's group reaches the service's objects in the service's
// folder, as systemd makes its runtime folder: it reads the slot and sets the event. It makes
// nothing there, since the service takes none of another account's files: an object it asks for
// before the service made anything is not found, and the folder stays empty, without even the
// folder's guard. An account outside the group is refused.
BOOST_FIXTURE_TEST_CASE(the_services_group_shares_its_folder_both_ways, attack_fixture) {
    if (!is_root()) return;
    const std::string service = "1:1";             // the daemon account stands for the service's
    const std::string renderer = "65534:65534:1";  // nobody, in the daemon group
    BOOST_REQUIRE(::mkdir(folder.c_str(), 0700) == 0);
    BOOST_REQUIRE(::chown(folder.c_str(), 1, 1) == 0 && ::chmod(folder.c_str(), 01770) == 0);
    // The two sides signal each other with files of a folder both may write.
    const std::string signals = root + "/signals";
    BOOST_REQUIRE(::mkdir(signals.c_str(), 0700) == 0 && ::chmod(signals.c_str(), 0777) == 0);
    const std::string flag = signals + "/flag";
    const std::string back = signals + "/back";

    child_process early({PAL_NAMED_HELPER, "as=" + renderer, "event=eventnews", "error=2", "reading=memnews:16384",
                         "error=2", "mutex=sectionmutexnews", "error=2", "semaphore=QUELLMAR_SINGLETON", "error=2"});
    BOOST_TEST(early.exit_status() == 0);
    BOOST_TEST(std::filesystem::is_empty(folder));

    child_process maker({PAL_NAMED_HELPER, "as=" + service, "event=eventnews", "existed=0", "mapping=memnews:16384",
                         "existed=0", "write=0:record", "touch=" + flag, "await=" + back, "signalled"});
    child_process opener({PAL_NAMED_HELPER, "as=" + renderer, "await=" + flag, "event=eventnews", "existed=1",
                          "reading=memnews:16384", "existed=1", "expect=0:record", "set", "touch=" + back});
    BOOST_TEST(opener.exit_status() == 0);
    BOOST_TEST(maker.exit_status() == 0);

    child_process outsider({PAL_NAMED_HELPER, "as=65534:65534", "mapping=memnews:16384", "error=5"});
    BOOST_TEST(outsider.exit_status() == 0);
}

// A member of the folder's group takes the objects of the folder's account, and of no other: a
// file that a third account of the group made, gave the folder's group and marked as the object
// it stands for, held as a live object is, is refused with "Access is denied" and a line, and
// left as it was. The process is a member, neither the folder's account nor the file's.
BOOST_FIXTURE_TEST_CASE(a_member_takes_only_the_objects_of_the_folders_account, attack_fixture) {
    if (!is_root()) return;
    const gid_t group = 4242;
    const uid_t folder_account = 1;    // the daemon account stands for the service's
    const uid_t third_account = 4243;  // another account of the group
    BOOST_REQUIRE(::mkdir(folder.c_str(), 0700) == 0);
    BOOST_REQUIRE(::chown(folder.c_str(), folder_account, group) == 0 && ::chmod(folder.c_str(), 01770) == 0);
    // The folder's guard, as the folder's account makes it with its first object.
    const std::string guard = object_file(".guard");
    stranger guard_maker(
        [&guard, group] {
            const int made = ::open(guard.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0660);
            return made >= 0 && ::fchown(made, -1, group) == 0 && ::fchmod(made, 0660) == 0;
        },
        {group}, folder_account);
    BOOST_REQUIRE(guard_maker.succeeded);
    const struct {
        const char* name;
        const char* object;
        uid_t maker;
        bool taken;
    } rows[] = {
        {"the folder's account's", "memservice", folder_account, true},
        {"a third account's of the group", "memthird", third_account, false},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            const std::string file = object_file(row.object);
            const std::string mark = file + "#mark";
            const std::string object = row.object;
            // A live object's file as its maker leaves it: the slot's size, the folder's group, a
            // mark that names it, and the maker's hold on it.
            auto make = [&file, &mark, &object, group] {
                const int made = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
                struct stat status;
                if (made < 0 || ::fchown(made, -1, group) != 0 || ::fchmod(made, 0640) != 0 ||
                    ::ftruncate(made, 16384) != 0 || ::pwrite(made, "made", 4, 0) != 4 || ::fstat(made, &status) != 0 ||
                    ::flock(made, LOCK_SH) != 0)
                    return false;
                return mark_by_hand(mark, status, object, group, 0640);
            };
            stranger maker(make, {group}, row.maker);
            BOOST_REQUIRE(maker.succeeded);
            struct stat before;
            BOOST_REQUIRE(::lstat(file.c_str(), &before) == 0);
            const std::string errors = root + "/errors.txt";
            std::ofstream(errors).close();
            BOOST_REQUIRE(::chmod(errors.c_str(), 0666) == 0);  // the member writes it
            child_process member({PAL_NAMED_HELPER, "as=65534:65534:" + std::to_string(group), "errors=" + errors,
                                  "reading=" + object + ":16384", row.taken ? "existed=1" : "error=5"});
            BOOST_TEST(member.exit_status() == 0);
            std::ifstream said_file(errors);
            const std::string said((std::istreambuf_iterator<char>(said_file)), std::istreambuf_iterator<char>());
            if (row.taken)
                BOOST_TEST(said.empty(), said);
            else
                BOOST_TEST(said == "Named objects refused: the file " + object + " in the object folder " + folder +
                                       " belongs to another account (uid 4243); remove it, or name another folder in "
                                       "PAL_OBJECT_DIR\n");
            // Left as it was.
            struct stat after;
            BOOST_REQUIRE(::lstat(file.c_str(), &after) == 0);
            BOOST_TEST(after.st_ino == before.st_ino);
            BOOST_TEST(after.st_size == 16384);
            BOOST_TEST(after.st_uid == row.maker);
            std::ifstream in(file);
            char start[5] = {};
            in.read(start, 4);
            BOOST_TEST(std::string(start) == "made");
            ::unlink(errors.c_str());
        }
    }
}

// An entry that an account of the folder's group put under a name of the folder account's objects
// (or of an object's mark or a mutex's owner file) while that account ran nothing: a file, a
// folder, one holding the member's own file (also with the names that an older build, a constant or
// a counter would set it aside under made first), a FIFO, a link that points nowhere or at a file
// of the folder's account, a second name of that account's guard or of a live mutex's owner file
// (files of the group, which a member may link), or a link of a file of that account's whose own
// name went since; or the folder's account's own folder. None is a live object: the folder's
// account (the daemon account stands for the service's), whom the sticky bit lets, removes the name
// (a second name only, never its file), or sets aside the folder it cannot empty, and the only name
// of a file of its own, under a name nobody can make first (what was set aside kept as it was, and
// no two under the same digits), says so in one line that names the entry, its kind and its owner,
// and makes its object of its own; the guard and the mutex keep their files. So it does with an
// entry at the guard's name in a folder that has no guard yet. An entry that can be neither removed
// nor set aside (a mount point) is refused with one line that says what it is and why. Of the
// wrong scope, and left: its guard linked elsewhere, a live object that a member linked elsewhere
// (until its other name is taken back), a third account's folder, which a member opening the name
// takes nothing back from, and a member's folder opened by root in the group.
BOOST_FIXTURE_TEST_CASE(a_members_entry_under_an_objects_name_is_taken_back_by_the_folders_account, attack_fixture) {
    if (!is_root()) return;
    const gid_t group = 4242;
    const uid_t folder_account = 1;
    const std::string owner = "as=1:1:4242";
    BOOST_REQUIRE(::mkdir(folder.c_str(), 0700) == 0);
    BOOST_REQUIRE(::chown(folder.c_str(), folder_account, group) == 0 && ::chmod(folder.c_str(), 01770) == 0);
    // The owner's helper and the test signal each other with files of a folder both may write.
    const std::string signals = root + "/signals";
    BOOST_REQUIRE(::mkdir(signals.c_str(), 0777) == 0 && ::chmod(signals.c_str(), 0777) == 0);
    const std::string errors = root + "/errors.txt";
    auto clear_errors = [&errors] {
        std::ofstream(errors).close();
        BOOST_REQUIRE(::chmod(errors.c_str(), 0666) == 0);  // the folder's account writes it
    };
    auto errors_said = [&errors] {
        std::ifstream said_file(errors);
        return std::string((std::istreambuf_iterator<char>(said_file)), std::istreambuf_iterator<char>());
    };
    const std::string nobody = " of the account nobody (uid 65534)";
    auto taken_back = [this](const std::string& name, const std::string& held, const std::string& aside,
                             const std::string& made) {
        return "Named objects: the name " + name + " in the object folder " + folder + " was held by " + held +
               ", which is no object of this account's: " +
               (aside.empty() ? std::string("removed it") : "set it aside as " + aside) + " " + made + "\n";
    };

    // The folder's account's guard, made with its first object, and a mutex of that account's that
    // lives through the rows.
    const std::string live = signals + "/live";
    const std::string ended = signals + "/end";
    child_process holder(
        {PAL_NAMED_HELPER, owner, "mutex=sectionmutexlive", "existed=0", "lock", "touch=" + live, "await=" + ended});
    BOOST_REQUIRE(eventually([&live] { return std::filesystem::exists(live); }));
    const std::string guard = object_file(".guard");
    const std::string live_file = object_file("sectionmutexlive");
    const std::string live_owner = live_file + "#owner";
    struct stat guard_before, live_owner_before;
    BOOST_REQUIRE(::lstat(guard.c_str(), &guard_before) == 0 && ::lstat(live_owner.c_str(), &live_owner_before) == 0);
    // A file of the folder's account outside the folder, of the group, for a member's link to point
    // at or to link; made again for each entry, since a link of it may take its place.
    const std::string service_file = root + "/service-file";
    auto make_service_file = [&service_file, folder_account, group] {
        ::unlink(service_file.c_str());
        std::ofstream(service_file) << "the service's";
        BOOST_REQUIRE(::chown(service_file.c_str(), folder_account, group) == 0);
        BOOST_REQUIRE(::chmod(service_file.c_str(), 0660) == 0);
    };

    enum class entry {
        file,
        folder,
        full_folder,
        full_folder_aside_names_taken,
        fifo,
        link_nowhere,
        link_to_service_file,
        guard_linked,
        owner_file_linked,
        link_of_a_file_whose_name_went,
        own_folder
    };
    const struct {
        entry kind;
        const char* name;
        std::string held;  // the entry's kind and owner, as the line says them
        bool set_aside;
        uid_t maker = stranger_account::user;
    } entries[] = {
        {entry::file, "a file", "a file" + nobody, false},
        {entry::folder, "a folder", "a folder" + nobody, false},
        {entry::full_folder, "a folder holding the member's file", "a folder" + nobody, true},
        {entry::full_folder_aside_names_taken, "a folder holding the member's file, its aside names made first",
         "a folder" + nobody, true},
        {entry::fifo, "a FIFO", "a FIFO" + nobody, false},
        {entry::link_nowhere, "a link that points nowhere", "a link" + nobody, false},
        {entry::link_to_service_file, "a link to a file of the folder's account", "a link" + nobody, false},
        {entry::guard_linked, "a second name of the guard", "a second name of a file of the account daemon (uid 1)",
         false},
        {entry::owner_file_linked, "a second name of a live mutex's owner file",
         "a second name of a file of the account daemon (uid 1)", false},
        {entry::link_of_a_file_whose_name_went, "a link of a file of the folder's account whose own name went",
         "a file of the account daemon (uid 1)", true},
        {entry::own_folder, "the folder's account's own folder holding a file",
         "a folder of the account daemon (uid 1)", true, folder_account},
    };
    const struct {
        const char* name;
        const char* entry_name;  // where the member's entry stands
        std::vector<std::string> steps;
        bool fifo;  // what the folder's account makes there
        const char* made;
    } targets[] = {
        {"a mapping", "memtaken", {"mapping=memtaken:16384", "existed=0"}, false, "to make the object there"},
        {"a mapping's mark",
         "memmarked#mark",
         {"mapping=memmarked:16384", "existed=0"},
         false,
         "to make the mark of the object there"},
        {"an event",
         "eventtaken",
         {"event=eventtaken", "existed=0", "set", "signalled"},
         true,
         "to make the object there"},
        {"a mutex",
         "sectionmutextaken",
         {"mutex=sectionmutextaken", "existed=0", "lock", "unlock"},
         false,
         "to make the object there"},
        {"a mutex's owner file",
         "sectionmutexowned#owner",
         {"mutex=sectionmutexowned", "existed=0", "lock", "unlock"},
         false,
         "to make the owner file of the mutex there"},
        {"the single-instance object",
         "QUELLMAR_SINGLETON",
         {"semaphore=QUELLMAR_SINGLETON", "existed=0"},
         false,
         "to make the object there"},
    };
    const std::string at = folder;
    auto make_entry = [&at, &guard, &live_owner, &service_file](const std::string& path,
                                                                entry kind) -> std::function<bool()> {
        return [at, guard, live_owner, service_file, path, kind] {
            switch (kind) {
            case entry::file: {
                const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0660);
                return made >= 0 && ::write(made, "forged", 6) == 6;
            }
            case entry::folder: return ::mkdir(path.c_str(), 0755) == 0;
            case entry::full_folder:
            case entry::own_folder:
            case entry::full_folder_aside_names_taken: {
                if (!make_folder_holding_a_file(path)) return false;
                if (kind != entry::full_folder_aside_names_taken) return true;
                struct stat status;
                return ::lstat(path.c_str(), &status) == 0 && make_aside_names_first(at, status.st_ino);
            }
            case entry::fifo: return ::mkfifo(path.c_str(), 0660) == 0;
            case entry::link_nowhere: return ::symlink("nowhere", path.c_str()) == 0;
            case entry::link_to_service_file: return ::symlink(service_file.c_str(), path.c_str()) == 0;
            case entry::guard_linked: return ::link(guard.c_str(), path.c_str()) == 0;
            case entry::owner_file_linked: return ::link(live_owner.c_str(), path.c_str()) == 0;
            case entry::link_of_a_file_whose_name_went: return ::link(service_file.c_str(), path.c_str()) == 0;
            }
            return false;
        };
    };
    // What was set aside and the digits it went under, which no two entries share.
    auto check_set_aside = [this](entry kind, const std::string& aside) {
        if (kind != entry::link_of_a_file_whose_name_went) return check_and_remove_set_aside(folder, aside);
        std::ifstream kept(object_file(aside));
        BOOST_TEST(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()) ==
                   "the service's");
        BOOST_TEST(::unlink(object_file(aside).c_str()) == 0);
    };
    std::vector<std::string> digits;
    auto distinct_digits = [&digits](const std::string& aside) {
        const std::string these = aside_digits(aside);
        BOOST_TEST(std::count(digits.begin(), digits.end(), these) == 0, aside << " shares its digits");
        digits.push_back(these);
    };
    int run = 0;
    for (const auto& target : targets) {
        for (const auto& kind : entries) {
            BOOST_TEST_CONTEXT(target.name << ", " << kind.name) {
                const std::string path = object_file(target.entry_name);
                make_service_file();
                stranger member(make_entry(path, kind.kind), {group}, kind.maker);
                BOOST_REQUIRE(member.succeeded);
                // The file's own name goes: the member's link is its only name.
                if (kind.kind == entry::link_of_a_file_whose_name_went)
                    BOOST_REQUIRE(::unlink(service_file.c_str()) == 0);
                struct stat before;
                BOOST_REQUIRE(::lstat(path.c_str(), &before) == 0);
                const std::string ready = signals + "/ready" + std::to_string(++run);
                const std::string release = signals + "/release" + std::to_string(run);
                clear_errors();
                std::vector<std::string> steps{PAL_NAMED_HELPER, owner, "errors=" + errors};
                steps.insert(steps.end(), target.steps.begin(), target.steps.end());
                steps.insert(steps.end(), {"touch=" + ready, "await=" + release});
                child_process helper(steps);
                const bool held = eventually([&ready] { return std::filesystem::exists(ready); });
                BOOST_TEST(held, "the folder's account did not make its object");
                if (!held) {
                    std::filesystem::remove_all(path);
                    continue;
                }
                // While the folder's account holds its object: the name is its file, of one name.
                struct stat now;
                BOOST_TEST_REQUIRE(::lstat(path.c_str(), &now) == 0);
                BOOST_TEST(now.st_uid == folder_account);
                BOOST_TEST((target.fifo ? S_ISFIFO(now.st_mode) : S_ISREG(now.st_mode)));
                BOOST_TEST(now.st_nlink == 1u);
                if (kind.kind == entry::full_folder_aside_names_taken)
                    remove_aside_names_made_first(folder, before.st_ino);
                const std::vector<std::string> asides = aside_names(folder, before.st_ino);
                BOOST_TEST(asides.size() == (kind.set_aside ? 1u : 0u));
                const std::string aside = asides.empty() ? "" : asides.front();
                std::ofstream(release).close();
                BOOST_TEST(helper.exit_status() == 0);
                const std::string said = errors_said();
                BOOST_TEST(said == taken_back(target.entry_name, kind.held, aside, target.made), said);
                if (!aside.empty()) {
                    check_set_aside(kind.kind, aside);
                    distinct_digits(aside);
                }
                // The object went with its last holder: nothing of the entry or the object is left.
                BOOST_TEST(::lstat(path.c_str(), &now) != 0);
            }
        }
    }
    // The files a member linked kept their one name each.
    auto same_file = [](const std::string& path, const struct stat& before) {
        struct stat now;
        BOOST_TEST_REQUIRE(::lstat(path.c_str(), &now) == 0, path);
        BOOST_TEST(now.st_ino == before.st_ino, path);
        BOOST_TEST((now.st_mode & 07777) == 0660u, path);
        BOOST_TEST(now.st_nlink == 1u, path);
    };
    same_file(guard, guard_before);
    same_file(live_owner, live_owner_before);

    // The folder's account's own guard that a member linked under a name no object has is left,
    // the guard with it; so is a live object that a member linked elsewhere, which its account
    // refuses to open again, whole, until the other name is taken back.
    {
        const std::string guard_link = object_file("guard-link");
        const std::string live_link = object_file("memlinkedlive");
        struct stat live_before;
        BOOST_REQUIRE(::lstat(live_file.c_str(), &live_before) == 0);
        stranger member(
            [&guard, &guard_link, &live_file, &live_link] {
                return ::link(guard.c_str(), guard_link.c_str()) == 0 &&
                       ::link(live_file.c_str(), live_link.c_str()) == 0;
            },
            {group});
        BOOST_REQUIRE(member.succeeded);
        clear_errors();
        child_process again({PAL_NAMED_HELPER, owner, "errors=" + errors, "mapping=memguardlinked:16384", "existed=0",
                             "mutex=sectionmutexlive", "error=5"});
        BOOST_TEST(again.exit_status() == 0);
        BOOST_TEST(errors_said().find("Named objects: the name") == std::string::npos, errors_said());
        struct stat now;
        BOOST_TEST_REQUIRE(::lstat(guard.c_str(), &now) == 0);
        BOOST_TEST(now.st_ino == guard_before.st_ino);
        BOOST_TEST(now.st_nlink == 2u);
        BOOST_TEST(::unlink(guard_link.c_str()) == 0);
        BOOST_TEST_REQUIRE(::lstat(live_file.c_str(), &now) == 0);
        BOOST_TEST(now.st_ino == live_before.st_ino);
        same_file(live_owner, live_owner_before);
        // Making the object of the other name takes that name back, and the mutex opens again.
        clear_errors();
        child_process taking({PAL_NAMED_HELPER, owner, "errors=" + errors, "mapping=memlinkedlive:16384", "existed=0",
                              "mutex=sectionmutexlive", "existed=1"});
        BOOST_TEST(taking.exit_status() == 0);
        BOOST_TEST(errors_said() == taken_back("memlinkedlive", "a second name of a file of the account daemon (uid 1)",
                                               "", "to make the object there"),
                   errors_said());
        same_file(live_file, live_before);
    }

    // A member's folder that can be neither removed nor set aside: a mount point, in the helper's
    // mount namespace, at an object's name or at its mark's.
    const struct {
        const char* entry_name;
        const char* object;
        const char* made;
    } mounted[] = {{"memmounted", "memmounted", "to make the object there"},
                   {"memmountedmark#mark", "memmountedmark", "to make the mark of the object there"}};
    const bool mounts = private_mounts_available();
    for (const auto& row : mounted) {
        if (!mounts) break;
        BOOST_TEST_CONTEXT("a mount point at " << row.entry_name) {
            const std::string path = object_file(row.entry_name);
            stranger member([&path] { return ::mkdir(path.c_str(), 0755) == 0; }, {group});
            BOOST_REQUIRE(member.succeeded);
            struct stat before;
            BOOST_REQUIRE(::lstat(path.c_str(), &before) == 0);
            clear_errors();
            child_process helper(with_private_tmpfs(path, "size=16k,mode=0755,uid=65534,gid=65534",
                                                    {PAL_NAMED_HELPER, owner, "errors=" + errors,
                                                     "mapping=" + std::string(row.object) + ":16384", "error=5"}));
            BOOST_TEST(helper.exit_status() == 0);
            const std::string said = errors_said();
            BOOST_TEST(said == "Named objects refused: the name " + std::string(row.entry_name) +
                                   " in the object folder " + folder + " is held by a folder" + nobody +
                                   ", which is no object of this account's and could be neither removed nor set "
                                   "aside " +
                                   row.made +
                                   " (Device or resource busy); remove it, or name another folder in "
                                   "PAL_OBJECT_DIR\n",
                       said);
            struct stat after;
            BOOST_TEST_REQUIRE(::lstat(path.c_str(), &after) == 0);
            BOOST_TEST(after.st_ino == before.st_ino);
            BOOST_TEST(aside_names(folder).empty());
            // Nothing of an object made beside it is left.
            if (row.object != std::string(row.entry_name))
                BOOST_TEST(::lstat(object_file(row.object).c_str(), &after) != 0);
            ::rmdir(path.c_str());
        }
    }
    std::ofstream(ended).close();
    BOOST_TEST(holder.exit_status() == 0);

    // An entry of a member at the guard's name, in a folder whose guard is not made yet (as one that
    // the operator makes by hand has none): the folder's account takes the name back and makes its
    // guard there.
    for (const auto& kind : entries) {
        // The guard's rules keep every entry of the folder's account at its name.
        if (kind.kind == entry::guard_linked || kind.kind == entry::owner_file_linked ||
            kind.kind == entry::link_of_a_file_whose_name_went || kind.kind == entry::own_folder)
            continue;
        BOOST_TEST_CONTEXT("the guard's name, " << kind.name) {
            std::filesystem::remove_all(guard);
            stranger member(make_entry(guard, kind.kind), {group});
            BOOST_REQUIRE(member.succeeded);
            struct stat before;
            BOOST_REQUIRE(::lstat(guard.c_str(), &before) == 0);
            clear_errors();
            child_process helper(
                {PAL_NAMED_HELPER, owner, "errors=" + errors, "mapping=memguarded:16384", "existed=0"});
            BOOST_TEST(helper.exit_status() == 0);
            if (kind.kind == entry::full_folder_aside_names_taken) remove_aside_names_made_first(folder, before.st_ino);
            const std::vector<std::string> asides = aside_names(folder, before.st_ino);
            BOOST_TEST(asides.size() == (kind.set_aside ? 1u : 0u));
            const std::string aside = asides.empty() ? "" : asides.front();
            BOOST_TEST(errors_said() == taken_back(".guard", kind.held, aside, "to make the folder's guard there"),
                       errors_said());
            if (!aside.empty()) {
                check_and_remove_set_aside(folder, aside);
                distinct_digits(aside);
            }
            struct stat now;
            BOOST_TEST_REQUIRE(::lstat(guard.c_str(), &now) == 0);
            BOOST_TEST(now.st_uid == folder_account);
            BOOST_TEST(now.st_gid == group);
            BOOST_TEST(S_ISREG(now.st_mode));
            BOOST_TEST((now.st_mode & 07777) == 0660u);
        }
    }

    // Of the wrong scope, and kept: a third account's folder, which a member opening the name takes
    // nothing back from, and a member's folder opened by root in the group, which may remove any
    // entry but makes nothing in a folder that is not its own, so takes nothing back either.
    const struct {
        const char* name;
        uid_t maker;
        std::string opener;
        DWORD error;  // "no object" refusal
    } kept_rows[] = {
        {"a third account's folder, opened by a member", 4243, "as=65534:65534:4242", ERROR_ACCESS_DENIED},
        {"a member's folder, opened by root in the group", 65534, "as=0:0:4242", ERROR_ACCESS_DENIED},
    };
    for (const auto& row : kept_rows) {
        BOOST_TEST_CONTEXT(row.name) {
            const std::string path = object_file("memkept");
            stranger maker([&path] { return ::mkdir(path.c_str(), 0755) == 0; }, {group}, row.maker);
            BOOST_REQUIRE(maker.succeeded);
            struct stat before;
            BOOST_REQUIRE(::lstat(path.c_str(), &before) == 0);
            clear_errors();
            child_process helper({PAL_NAMED_HELPER, row.opener, "errors=" + errors, "mapping=memkept:16384",
                                  "error=" + std::to_string(row.error)});
            BOOST_TEST(helper.exit_status() == 0);
            const std::string said = errors_said();
            BOOST_TEST(said.find("Named objects: the name") == std::string::npos, said);
            struct stat after;
            BOOST_TEST_REQUIRE(::lstat(path.c_str(), &after) == 0);
            BOOST_TEST(after.st_ino == before.st_ino);
            BOOST_TEST(after.st_uid == row.maker);
            ::rmdir(path.c_str());
        }
    }
}
