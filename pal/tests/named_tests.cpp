#include <boost/test/unit_test.hpp>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "named/name_digest.h"
#include "named/object_folder.h"
#include "pal/windows.h"
#include "support/captured_errors.h"
#include "support/named_objects.h"
#include "support/private_mount.h"
#include "support/private_object_folder.h"
#include "support/set_aside_entries.h"

extern char** environ;

namespace {

const DWORD patience_ms = 60000;

// Every test gets its own object folder (not yet created) under a private temporary folder,
// and may start the helper program as the second process; leftovers are killed and removed.
struct named_fixture : private_object_folder {
    std::vector<pid_t> helpers;

    named_fixture() : private_object_folder("pal-named") {}
    // The helpers go before the folder does.
    ~named_fixture() {
        for (pid_t helper : helpers) {
            ::kill(helper, SIGKILL);
            ::waitpid(helper, nullptr, 0);
        }
    }

    std::string flag(const char* name) const { return root + "/" + name; }

    pid_t start_helper(const std::vector<std::string>& steps) {
        std::vector<std::string> arguments{PAL_NAMED_HELPER};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        return start_program(arguments);
    }

    // Starts the program (the first argument) with the test's environment.
    pid_t start_program(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        pid_t helper = 0;
        BOOST_REQUIRE(::posix_spawn(&helper, argv[0], nullptr, nullptr, argv.data(), environ) == 0);
        helpers.push_back(helper);
        return helper;
    }

    // The helper's exit code (-1 when it did not exit normally).
    int finish(pid_t helper) {
        int status = 0;
        BOOST_REQUIRE(::waitpid(helper, &status, 0) == helper);
        forget(helper);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void kill_helper(pid_t helper) {
        ::kill(helper, SIGKILL);
        ::waitpid(helper, nullptr, 0);
        forget(helper);
    }

    void forget(pid_t helper) {
        for (auto it = helpers.begin(); it != helpers.end(); ++it)
            if (*it == helper) {
                helpers.erase(it);
                break;
            }
    }

    static bool exists(const std::string& path) {
        struct stat status;
        return ::lstat(path.c_str(), &status) == 0;
    }

    void await_flag(const char* name) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
        while (!exists(flag(name))) {
            BOOST_REQUIRE_MESSAGE(std::chrono::steady_clock::now() < deadline, "helper never wrote " << name);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void raise_flag(const char* name) const { std::ofstream(flag(name)) << "go"; }

    // A plain file under an event's mark at the name: an object of another kind, which is refused.
    void plant_refused_file(const std::string& name) const {
        const std::string path = object_file(name);
        std::ofstream(path) << "x";
        struct stat status;
        BOOST_REQUIRE(::stat(path.c_str(), &status) == 0);
        std::ofstream(path + "#mark") << "named object event " << status.st_dev << " " << status.st_ino << " 0\n";
    }
};

HANDLE create_mapping(const char* name, DWORD size, LPSECURITY_ATTRIBUTES attributes = nullptr) {
    return CreateFileMappingA(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE, 0, size, name);
}

std::string repeated_text(const std::string& text, std::size_t count) {
    std::string all;
    for (std::size_t i = 0; i < count; ++i) all += text;
    return all;
}

bool all_zero(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

}  // namespace

BOOST_AUTO_TEST_CASE(object_names_are_encoded_into_file_names_inside_the_folder) {
    const struct {
        std::string name;
        DWORD error;
        std::string file_name;
    } rows[] = {
        {"eventnews", 0, "eventnews"},
        {"memTicker_1.a-b", 0, "memTicker_1.a-b"},
        {"../x", 0, "%2E.%2Fx"},
        {".", 0, "%2E"},
        {"..", 0, "%2E."},
        {"a.b", 0, "a.b"},
        {"a/b/../../c", 0, "a%2Fb%2F..%2F..%2Fc"},
        {"50%", 0, "50%25"},
        {"two words", 0, "two%20words"},
        {"caf\xC3\xA9", 0, "caf%C3%A9"},
        {"tab\tnew\nline", 0, "tab%09new%0Aline"},
        {"a\\b", ERROR_INVALID_NAME, ""},
        {"Global\\x", ERROR_INVALID_NAME, ""},
        {"", ERROR_INVALID_NAME, ""},
        {std::string(249, 'n'), 0, std::string(249, 'n')},
        // Longer encoded: the first bytes, whole "%XX" triples, "#" and the name's digest.
        {std::string(250, 'n'), 0, std::string(184, 'n') + "#" + pal::name_digest(std::string(250, 'n'))},
        {std::string(84, '/'), 0, repeated_text("%2F", 61) + "#" + pal::name_digest(std::string(84, '/'))},
        {"x" + std::string(84, '/'), 0,
         "x" + repeated_text("%2F", 61) + "#" + pal::name_digest("x" + std::string(84, '/'))},
        {"xy" + std::string(84, '/'), 0,
         "xy" + repeated_text("%2F", 60) + "#" + pal::name_digest("xy" + std::string(84, '/'))},
        {std::string(261, 'n'), ERROR_FILENAME_EXCED_RANGE, ""},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT("name '" << row.name << "'") {
            std::string file_name = "unchanged";
            BOOST_TEST(pal::object_file_name(row.name, file_name) == row.error);
            if (row.error == 0)
                BOOST_TEST(file_name == row.file_name);
            else
                BOOST_TEST(file_name == "unchanged");
        }
    }
}

BOOST_AUTO_TEST_CASE(every_byte_of_a_name_is_encoded_and_counted_alike) {
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned byte = 0; byte < 256; ++byte) {
        BOOST_TEST_CONTEXT("byte " << byte) {
            const char c = static_cast<char>(byte);
            const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                               (byte >= '0' && byte <= '9') || byte == '.' || byte == '_' || byte == '-';
            const std::string encoded = std::string("%") + digits[byte >> 4] + digits[byte & 0x0F];
            for (const bool first : {true, false}) {
                // A leading "." is encoded, so that no object's file is hidden or names a folder.
                const std::string name = first ? std::string(1, c) + "x" : "x" + std::string(1, c);
                const std::string in_file = plain && !(first && c == '.') ? std::string(1, c) : encoded;
                std::string file_name;
                if (c == '\\') {
                    BOOST_TEST(pal::object_file_name(name, file_name) == DWORD(ERROR_INVALID_NAME));
                } else {
                    BOOST_TEST(pal::object_file_name(name, file_name) == DWORD(0));
                    BOOST_TEST(file_name == (first ? in_file + "x" : "x" + in_file));
                }
                BOOST_TEST(pal::object_name_length(name) == 2u);
            }
        }
    }
}

// A name of up to longest_object_name characters is taken in any script and any mix, however
// many bytes its file name would need; a longer one is refused with 206, and a huge one costs no
// more than a short one.
BOOST_FIXTURE_TEST_CASE(a_name_of_any_script_is_taken_up_to_its_bound_in_characters, named_fixture) {
    const std::size_t longest = pal::longest_object_name;
    auto repeated = [](const std::string& character, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += character;
        return text;
    };
    const std::string latin = "\xC3\xA9";                                // e with an acute accent: 2 bytes, 1 character
    const std::string cyrillic = "\xD0\xB6";                             // 2 bytes, 1 character
    const std::string cjk = "\xE4\xB8\xAD";                              // 3 bytes, 1 character
    const std::string emoji = "\xF0\x9F\x98\x80";                        // 4 bytes, 2 characters
    const std::string mix = "a" + latin + cyrillic + cjk + " " + emoji;  // 7 characters
    const struct {
        std::string name;
        std::size_t characters;  // or more, for a name past the bound
        bool fits;
    } rows[] = {
        {repeated("n", longest), longest, true},
        {repeated("n", longest + 1), longest + 1, false},
        {repeated(" ", longest), longest, true},
        {repeated(latin, longest), longest, true},
        {repeated(latin, longest + 1), longest + 1, false},
        {repeated(cyrillic, longest), longest, true},
        {repeated(cjk, longest), longest, true},
        {repeated(cjk, longest + 1), longest + 1, false},
        {repeated(emoji, longest / 2), longest, true},
        {"n" + repeated(emoji, longest / 2), longest + 1, false},
        {repeated(mix, longest / 7) + repeated("n", longest % 7), longest, true},
        {repeated(mix, longest / 7 + 1), longest / 7 * 7 + 7, false},
        // Bytes that start no character count one each, as a code page reads them.
        {repeated("\xFF", longest), longest, true},
        {repeated("\x80", longest + 1), longest + 1, false},
        // Counting stops past the bound.
        {std::string(16u << 20, 'n'), longest + 1, false},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT("a name of " << row.name.size() << " bytes, " << row.characters << " characters") {
            const std::size_t length = pal::object_name_length(row.name);
            if (row.fits)
                BOOST_TEST(length == row.characters);
            else
                BOOST_TEST((length > longest && length <= longest + 2));
            std::string file_name;
            BOOST_TEST((pal::object_file_name(row.name, file_name) == 0) == row.fits);
            if (row.fits) BOOST_TEST(file_name.size() <= pal::longest_object_file_name);
            everyone_access everyone;
            SetLastError(0);
            HANDLE event = CreateEventA(&everyone.attributes, TRUE, FALSE, row.name.c_str());
            BOOST_TEST((event != nullptr) == row.fits);
            if (event != nullptr)
                CloseHandle(event);
            else
                BOOST_TEST(GetLastError() == DWORD(ERROR_FILENAME_EXCED_RANGE));
        }
    }
}

// Names whose encoded form is too long for a file name and that share its first bytes are kept
// under their digests: each is an object of its own, and a file of one digest that holds another
// name's object (as its mark says) is not taken for it.
BOOST_FIXTURE_TEST_CASE(names_kept_under_a_digest_never_share_an_object, named_fixture) {
    // The digest is SHA-256: the published test vectors of FIPS 180 and NIST.
    const struct {
        std::string message;
        const char* digest;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& vector : vectors)
        BOOST_TEST(pal::name_digest(vector.message) == vector.digest, vector.message.size() << " bytes");

    // Two names whose bytes differ only inside the fourth of their 64-byte blocks, far past the
    // part of the file name they share, are two objects.
    const std::string wide = repeated_text("\xE4\xB8\xAD", 80);  // 240 bytes, 80 characters
    const std::string tail = repeated_text("\xE4\xB8\xAD", 10);
    handle_guard held_one{create_mapping((wide + "one" + tail).c_str(), 4096)};
    BOOST_REQUIRE(held_one.handle != nullptr);
    handle_guard held_two{create_mapping((wide + "two" + tail).c_str(), 4096)};
    BOOST_TEST(held_two.handle != nullptr);
    BOOST_TEST(GetLastError() == ERROR_SUCCESS);
    const std::string shared(240, 'k');  // the first bytes both file names keep
    const std::string first = shared + "\xE4\xB8\xAD" + "one";
    const std::string second = shared + "\xE4\xB8\xAD" + "two";
    std::string first_file, second_file, full;
    BOOST_REQUIRE(pal::object_file_name(first, first_file, &full) == 0);
    BOOST_TEST(full == shared + "%E4%B8%ADone");
    BOOST_REQUIRE(pal::object_file_name(second, second_file) == 0);
    BOOST_TEST(first_file.size() == pal::longest_object_file_name);
    BOOST_TEST(first_file.substr(0, 185) == std::string(184, 'k') + "#");
    BOOST_TEST(first_file != second_file);

    handle_guard one{create_mapping(first.c_str(), 4096)};
    BOOST_REQUIRE(one.handle != nullptr);
    char* one_view = static_cast<char*>(MapViewOfFile(one.handle, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    BOOST_REQUIRE(one_view != nullptr);
    std::memcpy(one_view, "one", 3);
    {
        handle_guard two{create_mapping(second.c_str(), 4096)};
        BOOST_REQUIRE(two.handle != nullptr);
        BOOST_TEST(GetLastError() == ERROR_SUCCESS);
        char* two_view = static_cast<char*>(MapViewOfFile(two.handle, FILE_MAP_READ, 0, 0, 0));
        BOOST_REQUIRE(two_view != nullptr);
        BOOST_TEST(all_zero(two_view, 4096));
        BOOST_TEST(UnmapViewOfFile(two_view));
    }
    // The first name's object, with its mark, put where the second name's digest leads: refused,
    // and left as it is.
    BOOST_REQUIRE(::rename(object_file(first_file).c_str(), object_file(second_file).c_str()) == 0);
    BOOST_REQUIRE(::rename(object_file(first_file + "#mark").c_str(), object_file(second_file + "#mark").c_str()) == 0);
    SetLastError(0);
    handle_guard taken{create_mapping(second.c_str(), 4096)};
    BOOST_TEST(taken.handle == nullptr);
    BOOST_TEST(GetLastError() == DWORD(ERROR_ACCESS_DENIED));
    BOOST_TEST(std::string(one_view, 3) == "one");
    BOOST_TEST(UnmapViewOfFile(one_view));
}

BOOST_FIXTURE_TEST_CASE(no_object_name_reaches_outside_the_folder, named_fixture) {
    std::vector<HANDLE> handles;
    for (const char* name : {"../escape", "..", "sub/dir", "/abs"}) {
        BOOST_TEST_CONTEXT(name) {
            handles.push_back(CreateEventA(nullptr, TRUE, FALSE, name));
            BOOST_TEST(handles.back() != nullptr);
        }
    }
    BOOST_TEST(!named_fixture::exists(root + "/escape"));
    BOOST_TEST(named_fixture::exists(object_file("%2E.%2Fescape")));
    BOOST_TEST(named_fixture::exists(object_file("%2E.")));
    BOOST_TEST(named_fixture::exists(object_file("sub%2Fdir")));
    BOOST_TEST(named_fixture::exists(object_file("%2Fabs")));
    for (HANDLE handle : handles) BOOST_TEST(CloseHandle(handle));
    BOOST_TEST(!named_fixture::exists(object_file("%2Fabs")));

    // The folder is made on first use, for this account and its group, each account's files its
    // own to rename and remove.
    struct stat status;
    BOOST_REQUIRE(::stat(folder.c_str(), &status) == 0);
    BOOST_TEST((status.st_mode & 07777) == 01770u);

    // A backslash is refused by every kind of object, and nothing is created for it.
    SetLastError(0);
    BOOST_TEST(CreateEventA(nullptr, TRUE, FALSE, "eventa\\b") == nullptr);
    BOOST_TEST(GetLastError() == ERROR_INVALID_NAME);
    SetLastError(0);
    BOOST_TEST(create_mapping("mema\\b", 16) == nullptr);
    BOOST_TEST(GetLastError() == ERROR_INVALID_NAME);
    SetLastError(0);
    BOOST_TEST(CreateMutexA(nullptr, FALSE, "mutexa\\b") == nullptr);
    BOOST_TEST(GetLastError() == ERROR_INVALID_NAME);
    SetLastError(0);
    BOOST_TEST(CreateSemaphoreA(nullptr, 0, 1, "semaphorea\\b") == nullptr);
    BOOST_TEST(GetLastError() == ERROR_INVALID_NAME);
}

// The group reads and writes an every-account object, but only reads a mapping: a file it could
// write it could also shrink under the maker's view.
BOOST_FIXTURE_TEST_CASE(everyone_access_objects_get_their_group_modes_whatever_the_umask, named_fixture) {
    everyone_access everyone;
    SECURITY_DESCRIPTOR no_dacl;
    BOOST_REQUIRE(InitializeSecurityDescriptor(&no_dacl, SECURITY_DESCRIPTOR_REVISION));
    SECURITY_ATTRIBUTES default_access{sizeof(SECURITY_ATTRIBUTES), &no_dacl, FALSE};

    const mode_t saved_umask = ::umask(077);
    struct kind_row {
        const char* name;
        LPSECURITY_ATTRIBUTES attributes;
        mode_t mode;
    };
    const kind_row rows[] = {
        {"open", &everyone.attributes, 0660},
        {"closed", &default_access, 0600},
        {"plain", nullptr, 0600},
    };
    for (const kind_row& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            const std::string suffix = row.name;
            handle_guard event{CreateEventA(row.attributes, TRUE, FALSE, ("event" + suffix).c_str())};
            handle_guard mapping{create_mapping(("mem" + suffix).c_str(), 4096, row.attributes)};
            handle_guard mutex{CreateMutexA(row.attributes, FALSE, ("mutex" + suffix).c_str())};
            handle_guard semaphore{CreateSemaphoreA(row.attributes, 0, 1, ("semaphore" + suffix).c_str())};
            for (const std::string& file : {"event" + suffix, "mem" + suffix, "mutex" + suffix,
                                            "mutex" + suffix + "#owner", "semaphore" + suffix}) {
                struct stat status;
                BOOST_TEST_REQUIRE(::stat(object_file(file).c_str(), &status) == 0, file);
                const mode_t mode = file == "mem" + suffix ? row.mode & 0640 : row.mode;
                BOOST_TEST((status.st_mode & 0777) == mode, file);
                // The group may read an object's mark, and only its maker change it.
                if (file.back() == 'r') continue;  // the owner file is part of the mutex and has none
                BOOST_TEST_REQUIRE(::stat(object_file(file + "#mark").c_str(), &status) == 0, file);
                BOOST_TEST((status.st_mode & 0777) == (row.mode & 0640), file);
            }
        }
    }
    ::umask(saved_umask);
}

BOOST_AUTO_TEST_CASE(security_descriptor_calls_check_their_descriptor) {
    SECURITY_DESCRIPTOR descriptor;
    SetLastError(0);
    BOOST_TEST(InitializeSecurityDescriptor(&descriptor, 2) == FALSE);
    BOOST_TEST(GetLastError() == ERROR_INVALID_PARAMETER);
    std::memset(&descriptor, 0, sizeof descriptor);
    SetLastError(0);
    BOOST_TEST(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE) == FALSE);
    BOOST_TEST(GetLastError() == ERROR_INVALID_PARAMETER);

    BOOST_REQUIRE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    BOOST_TEST(descriptor.Control == 0);
    BOOST_REQUIRE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, TRUE));
    BOOST_TEST(descriptor.Control == (SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    BOOST_TEST(descriptor.Dacl == nullptr);
    BOOST_REQUIRE(SetSecurityDescriptorDacl(&descriptor, FALSE, nullptr, TRUE));
    BOOST_TEST(descriptor.Control == 0);
}

BOOST_FIXTURE_TEST_CASE(an_event_set_in_one_process_wakes_a_wait_in_the_other, named_fixture) {
    // This process first: the helper opens the existing event and sets it.
    {
        handle_guard event{CreateEventA(nullptr, TRUE, FALSE, "eventfirst")};
        BOOST_REQUIRE(event.handle != nullptr);
        BOOST_TEST(GetLastError() == ERROR_SUCCESS);
        BOOST_TEST(WaitForSingleObject(event.handle, 0) == WAIT_TIMEOUT);
        pid_t helper = start_helper({"event=eventfirst", "existed=1", "await=" + flag("go"), "set"});
        std::thread release([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            raise_flag("go");
        });
        BOOST_TEST(WaitForSingleObject(event.handle, patience_ms) == WAIT_OBJECT_0);
        release.join();
        BOOST_TEST(finish(helper) == 0);
        // Manual reset: it stays signalled after the helper is gone, until reset.
        BOOST_TEST(WaitForSingleObject(event.handle, 0) == WAIT_OBJECT_0);
        BOOST_TEST(ResetEvent(event.handle));
        BOOST_TEST(WaitForSingleObject(event.handle, 0) == WAIT_TIMEOUT);
    }
    BOOST_TEST(!named_fixture::exists(object_file("eventfirst")));  // gone with its last holder

    // The helper first: its event is opened here with the state it left, and a reset here is
    // seen there.
    {
        pid_t helper = start_helper(
            {"event=eventsecond", "existed=0", "set", "touch=" + flag("ready"), "await=" + flag("reset"), "signalled"});
        await_flag("ready");
        handle_guard event{CreateEventA(nullptr, TRUE, TRUE, "eventsecond")};
        BOOST_REQUIRE(event.handle != nullptr);
        BOOST_TEST(GetLastError() == ERROR_ALREADY_EXISTS);
        BOOST_TEST(WaitForSingleObject(event.handle, 0) == WAIT_OBJECT_0);
        BOOST_TEST(ResetEvent(event.handle));
        raise_flag("reset");
        // The helper now waits for the event; setting it here ends the helper.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        BOOST_TEST(SetEvent(event.handle));
        BOOST_TEST(finish(helper) == 0);
    }

    // The message-queue wait of the event loop wakes on it too.
    {
        handle_guard event{CreateEventA(nullptr, TRUE, FALSE, "eventloop")};
        BOOST_REQUIRE(event.handle != nullptr);
        pid_t helper = start_helper({"event=eventloop", "await=" + flag("loop"), "set"});
        std::thread release([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            raise_flag("loop");
        });
        BOOST_TEST(MsgWaitForMultipleObjectsEx(1, &event.handle, patience_ms, QS_ALLINPUT, 0) == WAIT_OBJECT_0);
        release.join();
        BOOST_TEST(finish(helper) == 0);
    }
}

// The element slot's hand-over: the writer fills the slot and resets the event, the reader in
// the other process waits for the reset, reads and sets the event again at once. A set that
// lands while the writer's reset is still under way must survive it, or the writer waits for
// ever and the reader reads the same record twice.
BOOST_FIXTURE_TEST_CASE(a_set_made_right_after_a_reset_is_never_lost, named_fixture) {
    const unsigned long hand_overs = 20000;
    handle_guard event{CreateEventA(nullptr, TRUE, TRUE, "eventhandover")};
    handle_guard mapping{CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "memhandover")};
    BOOST_REQUIRE(event.handle != nullptr && mapping.handle != nullptr);
    char* slot = static_cast<char*>(MapViewOfFile(mapping.handle, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
    BOOST_REQUIRE(slot != nullptr);
    pid_t reader =
        start_helper({"event=eventhandover", "mapping=memhandover:4096", "take=" + std::to_string(hand_overs)});
    unsigned long done = 0;
    for (; done < hand_overs; ++done) {
        if (WaitForSingleObject(event.handle, patience_ms) != WAIT_OBJECT_0) break;
        std::memcpy(slot, &done, sizeof done);
        BOOST_REQUIRE(ResetEvent(event.handle));
    }
    BOOST_CHECK_EQUAL(done, hand_overs);
    if (done == hand_overs)
        BOOST_CHECK_EQUAL(finish(reader), 0);
    else
        kill_helper(reader);
    UnmapViewOfFile(slot);
}

BOOST_FIXTURE_TEST_CASE(a_named_event_loses_its_state_with_its_last_holder, named_fixture) {
    HANDLE first = CreateEventA(nullptr, TRUE, TRUE, "eventstate");
    BOOST_REQUIRE(first != nullptr);
    BOOST_TEST(GetLastError() == ERROR_SUCCESS);
    HANDLE second = CreateEventA(nullptr, TRUE, FALSE, "eventstate");
    BOOST_REQUIRE(second != nullptr);
    BOOST_TEST(GetLastError() == ERROR_ALREADY_EXISTS);
    BOOST_TEST(WaitForSingleObject(second, 0) == WAIT_OBJECT_0);  // the initial state of the creator
    BOOST_TEST(CloseHandle(first));
    BOOST_TEST(WaitForSingleObject(second, 0) == WAIT_OBJECT_0);  // still held: state kept
    BOOST_TEST(CloseHandle(second));
    handle_guard again{CreateEventA(nullptr, TRUE, FALSE, "eventstate")};
    BOOST_TEST(GetLastError() == ERROR_SUCCESS);
    BOOST_TEST(WaitForSingleObject(again.handle, 0) == WAIT_TIMEOUT);

    // A helper killed while it held a set event leaves a file nobody holds: made anew here.
    pid_t helper = start_helper({"event=eventkilled", "set", "touch=" + flag("ready"), "hold"});
    await_flag("ready");
    kill_helper(helper);
    BOOST_TEST(named_fixture::exists(object_file("eventkilled")));
    handle_guard fresh{CreateEventA(nullptr, TRUE, FALSE, "eventkilled")};
    BOOST_TEST(GetLastError() == ERROR_SUCCESS);
    BOOST_TEST(WaitForSingleObject(fresh.handle, 0) == WAIT_TIMEOUT);
}

BOOST_FIXTURE_TEST_CASE(a_mapping_is_shared_and_zero_filled_when_fresh, named_fixture) {
    {
        handle_guard mapping{create_mapping("memshared", 16384)};
        BOOST_REQUIRE(mapping.handle != nullptr);
        BOOST_TEST(GetLastError() == ERROR_SUCCESS);
        char* view = static_cast<char*>(MapViewOfFile(mapping.handle, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
        BOOST_REQUIRE(view != nullptr);
        BOOST_TEST(all_zero(view, 16384));
        std::memcpy(view, "hello", 5);
        std::memcpy(view + 16379, "last", 5);  // the whole size is there
        pid_t helper = start_helper(
            {"mapping=memshared:16384", "existed=1", "expect=0:hello", "expect=16379:last", "write=100:world"});
        BOOST_TEST(finish(helper) == 0);
        BOOST_TEST(std::memcmp(view + 100, "world", 5) == 0);
        BOOST_TEST(UnmapViewOfFile(view));
    }
    // Both holders are gone: made anew, zero-filled.
    {
        handle_guard mapping{create_mapping("memshared", 16384)};
        BOOST_TEST(GetLastError() == ERROR_SUCCESS);
        char* view = static_cast<char*>(MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, 0));
        BOOST_REQUIRE(view != nullptr);
        BOOST_TEST(all_zero(view, 16384));
        BOOST_TEST(UnmapViewOfFile(view));
    }
    // The helper first; then killed, so its file stays behind with nobody holding it.
    {
        pid_t helper =
            start_helper({"mapping=memkilled:8192", "existed=0", "write=0:stale", "touch=" + flag("ready"), "hold"});
        await_flag("ready");
        {
            handle_guard mapping{create_mapping("memkilled", 8192)};
            BOOST_TEST(GetLastError() == ERROR_ALREADY_EXISTS);
            char* view = static_cast<char*>(MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, 0));
            BOOST_REQUIRE(view != nullptr);
            BOOST_TEST(std::memcmp(view, "stale", 5) == 0);
            BOOST_TEST(UnmapViewOfFile(view));
        }
        kill_helper(helper);
        BOOST_TEST(named_fixture::exists(object_file("memkilled")));
        handle_guard mapping{create_mapping("memkilled", 8192)};
        BOOST_TEST(GetLastError() == ERROR_SUCCESS);
        char* view = static_cast<char*>(MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, 0));
        BOOST_REQUIRE(view != nullptr);
        BOOST_TEST(all_zero(view, 8192));
        BOOST_TEST(UnmapViewOfFile(view));
    }
}

BOOST_FIXTURE_TEST_CASE(a_view_keeps_its_mapping_and_views_check_their_arguments, named_fixture) {
    HANDLE mapping = create_mapping("memview", 4096);
    BOOST_REQUIRE(mapping != nullptr);
    char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    BOOST_REQUIRE(view != nullptr);
    std::memcpy(view, "kept", 4);
    BOOST_TEST(CloseHandle(mapping));
    {
        handle_guard reopened{create_mapping("memview", 4096)};
        BOOST_TEST(GetLastError() == ERROR_ALREADY_EXISTS);
        char* second = static_cast<char*>(MapViewOfFile(reopened.handle, FILE_MAP_READ, 0, 0, 0));
        BOOST_REQUIRE(second != nullptr);
        BOOST_TEST(std::memcmp(second, "kept", 4) == 0);
        BOOST_TEST(UnmapViewOfFile(second));
    }
    BOOST_TEST(UnmapViewOfFile(view));
    BOOST_TEST(!named_fixture::exists(object_file("memview")));

    handle_guard read_only{CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, "memro")};
    handle_guard event{CreateEventA(nullptr, TRUE, FALSE, "eventnotmapping")};
    handle_guard unnamed{CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, nullptr)};
    BOOST_REQUIRE(unnamed.handle != nullptr);
    const struct {
        const char* name;
        HANDLE mapping;
        DWORD access;
        DWORD offset;
        std::size_t bytes;
        DWORD error;
    } rows[] = {
        {"write a read-only mapping", read_only.handle, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
        {"an event", event.handle, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
        {"no access", unnamed.handle, 0, 0, 0, ERROR_INVALID_PARAMETER},
        {"past the end", unnamed.handle, FILE_MAP_READ, 0, 101, ERROR_ACCESS_DENIED},
        {"an offset at the end", unnamed.handle, FILE_MAP_READ, 65536, 0, ERROR_ACCESS_DENIED},
        {"unaligned offset", unnamed.handle, FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            SetLastError(0);
            BOOST_TEST(MapViewOfFile(row.mapping, row.access, 0, row.offset, row.bytes) == nullptr);
            BOOST_TEST(GetLastError() == row.error);
        }
    }
    void* whole = MapViewOfFile(unnamed.handle, FILE_MAP_READ, 0, 0, 0);
    BOOST_TEST(whole != nullptr);
    SetLastError(0);
    BOOST_TEST(UnmapViewOfFile(static_cast<char*>(whole) + 1) == FALSE);
    BOOST_TEST(GetLastError() == ERROR_INVALID_PARAMETER);
    BOOST_TEST(UnmapViewOfFile(whole));

    const struct {
        const char* name;
        HANDLE file;
        DWORD protection;
        DWORD size;
        DWORD error;
    } creations[] = {
        {"a file", nullptr, PAGE_READWRITE, 16, ERROR_NOT_SUPPORTED},
        {"size 0", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, ERROR_INVALID_PARAMETER},
        {"execute", INVALID_HANDLE_VALUE, 0x40, 16, ERROR_INVALID_PARAMETER},
    };
    for (const auto& row : creations) {
        BOOST_TEST_CONTEXT(row.name) {
            SetLastError(0);
            BOOST_TEST(CreateFileMappingA(row.file, nullptr, row.protection, 0, row.size, "memrefused") == nullptr);
            BOOST_TEST(GetLastError() == row.error);
        }
    }
}

namespace {

// A bus error handler of another part of the process that hands what it does not know back to
// the handler it found, as crash reporters do.
struct sigaction bus_action_found;
void hand_bus_error_back(int signal, siginfo_t* info, void* context) {
    if ((bus_action_found.sa_flags & SA_SIGINFO) != 0) bus_action_found.sa_sigaction(signal, info, context);
}

}  // namespace

// Whoever may open a mapping's file may shrink it under a view: an access past the file's new end
// finds zero pages instead of killing the process, and the view says that it lost its file. Other
// views keep their files, and a bus error elsewhere still ends the process.
BOOST_FIXTURE_TEST_CASE(a_view_whose_file_shrank_reads_zeros_instead_of_killing_the_process, named_fixture) {
    const DWORD size = 16384;
    const struct {
        const char* name;
        off_t shrunk_to;
        bool write;
    } rows[] = {
        {"cut to nothing, a write", 0, true},
        {"cut to nothing, a read", 0, false},
        {"cut to half, a write", size / 2, true},
        {"cut to half, a read", size / 2, false},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            handle_guard shrunk{create_mapping("memshrunk", size)};
            handle_guard whole{create_mapping("memwhole", size)};
            BOOST_REQUIRE(shrunk.handle != nullptr && whole.handle != nullptr);
            auto* view = static_cast<volatile char*>(MapViewOfFile(shrunk.handle, FILE_MAP_ALL_ACCESS, 0, 0, 0));
            auto* kept = static_cast<volatile char*>(MapViewOfFile(whole.handle, FILE_MAP_ALL_ACCESS, 0, 0, 0));
            BOOST_REQUIRE(view != nullptr && kept != nullptr);
            view[0] = 'a';
            kept[0] = 'k';
            BOOST_TEST(!pal::view_lost(const_cast<char*>(view)));
            BOOST_REQUIRE(::truncate(object_file("memshrunk").c_str(), row.shrunk_to) == 0);
            if (row.write)
                view[size - 1] = 'z';
            else
                BOOST_TEST(view[size - 1] == 0);
            BOOST_TEST(pal::view_lost(const_cast<char*>(view)));
            BOOST_TEST(view[0] == 0);  // zero pages over the whole view, also where the file still is
            BOOST_TEST(!pal::view_lost(const_cast<char*>(kept)));
            BOOST_TEST(kept[0] == 'k');
            // A new holder opens the object as it is; a view of its whole size finds the file cut
            // short, and says so rather than that access is denied.
            {
                handle_guard again{create_mapping("memshrunk", size)};
                BOOST_TEST(GetLastError() == ERROR_ALREADY_EXISTS);
                SetLastError(0);
                BOOST_TEST(MapViewOfFile(again.handle, FILE_MAP_READ, 0, 0, size) == nullptr);
                BOOST_TEST(GetLastError() == ERROR_HANDLE_EOF);
            }
            BOOST_TEST(UnmapViewOfFile(const_cast<char*>(view)));
            BOOST_TEST(UnmapViewOfFile(const_cast<char*>(kept)));
            BOOST_TEST(!pal::view_lost(const_cast<char*>(view)));
        }
    }

    // A bus error outside every view (a mapping of a file of its own that shrank) ends the process,
    // as it did before a view put the handler in place; also when a handler installed after a view
    // hands its bus errors back to the one it found, and a later view puts this one in front again
    // (the two would otherwise hand the error round until the stack ran out).
    handle_guard mapping{create_mapping("memother", size)};
    BOOST_REQUIRE(mapping.handle != nullptr);
    for (const bool handler_after_a_view : {false, true}) {
        BOOST_TEST_CONTEXT("a handler installed after a view: " << handler_after_a_view) {
            const pid_t child = ::fork();
            BOOST_REQUIRE(child >= 0);
            if (child == 0) {
                ::signal(SIGBUS, SIG_DFL);
                if (MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, 0) == nullptr) ::_exit(2);
                if (handler_after_a_view) {
                    struct sigaction action {};
                    action.sa_sigaction = hand_bus_error_back;
                    action.sa_flags = SA_SIGINFO;
                    sigemptyset(&action.sa_mask);
                    if (::sigaction(SIGBUS, &action, &bus_action_found) != 0) ::_exit(2);
                    if (MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, 0) == nullptr) ::_exit(2);
                }
                const int descriptor = ::memfd_create("shrunk", 0);
                if (descriptor < 0 || ::ftruncate(descriptor, 4096) != 0) ::_exit(2);
                auto* bytes = static_cast<volatile char*>(
                    ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0));
                if (bytes == MAP_FAILED || ::ftruncate(descriptor, 0) != 0) ::_exit(2);
                bytes[0] = 'x';
                ::_exit(0);
            }
            int status = 0;
            BOOST_REQUIRE(::waitpid(child, &status, 0) == child);
            BOOST_TEST(WIFSIGNALED(status));
            BOOST_TEST((WIFSIGNALED(status) ? WTERMSIG(status) : 0) == SIGBUS);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(one_name_is_one_kind_of_object, named_fixture) {
    handle_guard event{CreateEventA(nullptr, TRUE, FALSE, "shared name")};
    handle_guard mapping{create_mapping("mapped name", 64)};
    handle_guard mutex{CreateMutexA(nullptr, FALSE, "mutex name")};
    BOOST_REQUIRE(event.handle && mapping.handle && mutex.handle);
    SetLastError(0);
    BOOST_TEST(CreateMutexA(nullptr, FALSE, "shared name") == nullptr);
    BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
    SetLastError(0);
    BOOST_TEST(create_mapping("shared name", 64) == nullptr);
    BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
    SetLastError(0);
    BOOST_TEST(CreateEventA(nullptr, TRUE, FALSE, "mapped name") == nullptr);
    BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
    SetLastError(0);
    BOOST_TEST(CreateMutexA(nullptr, FALSE, "mapped name") == nullptr);
    BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
    SetLastError(0);
    BOOST_TEST(create_mapping("mutex name", 64) == nullptr);
    BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
    // A mutex and a semaphore keep the same kind of file; the name is still one object's.
    handle_guard semaphore{CreateSemaphoreA(nullptr, 0, 1, "semaphore name")};
    BOOST_REQUIRE(semaphore.handle != nullptr);
    SetLastError(0);
    BOOST_TEST(CreateSemaphoreA(nullptr, 0, 1, "mutex name") == nullptr);
    BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
    SetLastError(0);
    BOOST_TEST(CreateMutexA(nullptr, FALSE, "semaphore name") == nullptr);
    BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
}

BOOST_FIXTURE_TEST_CASE(a_mutex_is_recursive_per_thread_and_waits_only_alone, named_fixture) {
    handle_guard mutex{CreateMutexA(nullptr, TRUE, "mutexrecursive")};
    BOOST_REQUIRE(mutex.handle != nullptr);
    BOOST_TEST(GetLastError() == ERROR_SUCCESS);
    // A second handle of the name is the same mutex: the owner enters it again through it.
    handle_guard alias{CreateMutexA(nullptr, TRUE, "mutexrecursive")};
    BOOST_TEST(GetLastError() == ERROR_ALREADY_EXISTS);
    BOOST_TEST(WaitForSingleObject(alias.handle, 0) == WAIT_OBJECT_0);
    BOOST_TEST(WaitForSingleObject(mutex.handle, 0) == WAIT_OBJECT_0);

    std::atomic<DWORD> other_result{0xDEAD};
    std::atomic<DWORD> release_error{0};
    std::thread other([&] {
        SetLastError(0);
        if (!ReleaseMutex(mutex.handle)) release_error = GetLastError();
        other_result = WaitForSingleObject(mutex.handle, patience_ms);
        ReleaseMutex(mutex.handle);
    });
    // Entered three times: two releases leave it owned.
    BOOST_TEST(ReleaseMutex(alias.handle));
    BOOST_TEST(ReleaseMutex(mutex.handle));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    BOOST_TEST(other_result.load() == 0xDEADu);
    BOOST_TEST(ReleaseMutex(mutex.handle));
    other.join();
    BOOST_TEST(release_error.load() == ERROR_NOT_OWNER);
    BOOST_TEST(other_result.load() == WAIT_OBJECT_0);

    SetLastError(0);
    BOOST_TEST(ReleaseMutex(mutex.handle) == FALSE);
    BOOST_TEST(GetLastError() == ERROR_NOT_OWNER);

    // A mutex has no descriptor: only WaitForSingleObject takes it.
    SetLastError(0);
    BOOST_TEST(WaitForMultipleObjects(1, &mutex.handle, FALSE, 0) == WAIT_FAILED);
    BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
    SetLastError(0);
    BOOST_TEST(CreateMutexA(nullptr, FALSE, nullptr) == nullptr);
    BOOST_TEST(GetLastError() == ERROR_NOT_SUPPORTED);
}

BOOST_FIXTURE_TEST_CASE(a_mutex_held_by_another_process_is_released_by_its_death, named_fixture) {
    handle_guard mutex{CreateMutexA(nullptr, FALSE, "sectionmutexnews")};
    BOOST_REQUIRE(mutex.handle != nullptr);

    // A holder that releases it: the wait here then owns it plainly.
    pid_t helper = start_helper({"mutex=sectionmutexnews", "existed=1", "lock", "touch=" + flag("locked"),
                                 "await=" + flag("unlock"), "unlock", "hold"});
    await_flag("locked");
    BOOST_TEST(WaitForSingleObject(mutex.handle, 0) == WAIT_TIMEOUT);
    BOOST_TEST(WaitForSingleObject(mutex.handle, 30) == WAIT_TIMEOUT);
    raise_flag("unlock");
    BOOST_TEST(WaitForSingleObject(mutex.handle, patience_ms) == WAIT_OBJECT_0);
    BOOST_TEST(ReleaseMutex(mutex.handle));
    kill_helper(helper);

    // A holder killed while it owns the mutex: the wait here is woken and reports it abandoned.
    helper = start_helper({"mutex=sectionmutexnews", "lock", "touch=" + flag("held"), "hold"});
    await_flag("held");
    BOOST_TEST(WaitForSingleObject(mutex.handle, 0) == WAIT_TIMEOUT);
    std::thread killer([this, helper] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill_helper(helper);
    });
    BOOST_TEST(WaitForSingleObject(mutex.handle, patience_ms) == WAIT_ABANDONED);
    killer.join();
    BOOST_TEST(ReleaseMutex(mutex.handle));
    BOOST_TEST(WaitForSingleObject(mutex.handle, 0) == WAIT_OBJECT_0);
    BOOST_TEST(ReleaseMutex(mutex.handle));
}

BOOST_FIXTURE_TEST_CASE(a_mutex_whose_owning_thread_ended_is_abandoned_to_the_next_waiter, named_fixture) {
    // The owner ends without releasing. A thread started after it often gets the same thread
    // id; it must not inherit the ownership, nor may anyone else wait in vain.
    enum class waiter { new_thread, this_thread, other_process };
    const struct {
        const char* name;
        waiter who;
    } rows[] = {
        {"a thread started after the owner ended", waiter::new_thread},
        {"a thread that was running all along", waiter::this_thread},
        {"another process", waiter::other_process},
    };
    int round = 0;
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            const std::string name = "abandonedmutex" + std::to_string(round++);
            handle_guard mutex{CreateMutexA(nullptr, FALSE, name.c_str())};
            BOOST_REQUIRE(mutex.handle != nullptr);
            DWORD owner_took = 0xDEAD;
            std::thread owner([&] { owner_took = WaitForSingleObject(mutex.handle, 0); });
            owner.join();
            BOOST_REQUIRE(owner_took == WAIT_OBJECT_0);

            if (row.who == waiter::other_process) {
                BOOST_TEST(finish(start_helper({"mutex=" + name, "existed=1", "abandoned"})) == 0);
                continue;
            }
            DWORD took = 0xDEAD;
            BOOL released = FALSE;
            DWORD again = 0xDEAD;
            auto wait = [&] {
                took = WaitForSingleObject(mutex.handle, 5000);
                released = ReleaseMutex(mutex.handle);
                again = WaitForSingleObject(mutex.handle, 0);
                ReleaseMutex(mutex.handle);
            };
            if (row.who == waiter::new_thread)
                std::thread(wait).join();
            else
                wait();
            BOOST_TEST(took == WAIT_ABANDONED);
            // The waiter that was told owns the mutex, once, and it is plain from then on.
            BOOST_TEST(released == TRUE);
            BOOST_TEST(again == WAIT_OBJECT_0);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(a_semaphore_tells_whether_another_live_process_holds_its_name, named_fixture) {
    everyone_access everyone;
    {
        handle_guard first{CreateSemaphoreA(&everyone.attributes, 0, 64, "QUELLMAR_SINGLETON")};
        BOOST_REQUIRE(first.handle != nullptr);
        BOOST_TEST(GetLastError() == ERROR_SUCCESS);
        handle_guard second{CreateSemaphoreA(&everyone.attributes, 0, 64, "QUELLMAR_SINGLETON")};
        BOOST_REQUIRE(second.handle != nullptr);
        BOOST_TEST(GetLastError() == ERROR_ALREADY_EXISTS);
        BOOST_TEST(finish(start_helper({"semaphore=QUELLMAR_SINGLETON", "existed=1"})) == 0);
    }
    BOOST_TEST(finish(start_helper({"semaphore=QUELLMAR_SINGLETON", "existed=0"})) == 0);

    pid_t helper = start_helper({"semaphore=QUELLMAR_SINGLETON", "existed=0", "touch=" + flag("ready"), "hold"});
    await_flag("ready");
    {
        handle_guard refused{CreateSemaphoreA(&everyone.attributes, 0, 64, "QUELLMAR_SINGLETON")};
        BOOST_TEST(GetLastError() == ERROR_ALREADY_EXISTS);
    }
    kill_helper(helper);
    handle_guard after{CreateSemaphoreA(&everyone.attributes, 0, 64, "QUELLMAR_SINGLETON")};
    BOOST_TEST(GetLastError() == ERROR_SUCCESS);

    const struct {
        LONG initial;
        LONG maximum;
        const char* name;
        DWORD error;
    } refusals[] = {
        {0, 0, "s", ERROR_INVALID_PARAMETER},
        {2, 1, "s", ERROR_INVALID_PARAMETER},
        {-1, 1, "s", ERROR_INVALID_PARAMETER},
        {0, 1, nullptr, ERROR_NOT_SUPPORTED},
    };
    for (const auto& row : refusals) {
        SetLastError(0);
        BOOST_TEST(CreateSemaphoreA(nullptr, row.initial, row.maximum, row.name) == nullptr);
        BOOST_TEST(GetLastError() == row.error);
    }
}

// Opening looks for a semaphore that a live process holds and never makes one, so a tool can
// tell whether a single-instance program runs without keeping it from starting.
BOOST_FIXTURE_TEST_CASE(a_semaphore_opens_only_while_a_live_process_holds_it, named_fixture) {
    const auto open = [] { return OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "QUELLMAR_SINGLETON"); };
    // No object folder yet, then a folder without the name: nothing is made.
    SetLastError(0);
    BOOST_TEST(open() == nullptr);
    BOOST_TEST(GetLastError() == ERROR_FILE_NOT_FOUND);
    struct stat status;
    BOOST_TEST(::lstat(folder.c_str(), &status) != 0);
    handle_guard mapping{CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "memnews")};
    BOOST_REQUIRE(mapping.handle != nullptr);
    BOOST_TEST(open() == nullptr);
    BOOST_TEST(GetLastError() == ERROR_FILE_NOT_FOUND);
    BOOST_TEST(!holds("QUELLMAR_SINGLETON"));

    // Held here, then by another live process: opened, with no error.
    {
        handle_guard created{CreateSemaphoreA(nullptr, 0, 64, "QUELLMAR_SINGLETON")};
        BOOST_REQUIRE(created.handle != nullptr);
        handle_guard opened{open()};
        BOOST_TEST(opened.handle != nullptr);
        BOOST_TEST(GetLastError() == ERROR_SUCCESS);
    }
    BOOST_TEST(!holds("QUELLMAR_SINGLETON"));  // the last of the two handles took the file away
    pid_t helper = start_helper({"semaphore=QUELLMAR_SINGLETON", "existed=0", "touch=" + flag("ready"), "hold"});
    await_flag("ready");
    {
        handle_guard opened{open()};
        BOOST_TEST(opened.handle != nullptr);
    }
    // A holder that died leaves its file, which reads as no semaphore and stays replaceable.
    kill_helper(helper);
    BOOST_TEST(holds("QUELLMAR_SINGLETON"));
    BOOST_TEST(open() == nullptr);
    BOOST_TEST(GetLastError() == ERROR_FILE_NOT_FOUND);
    {
        handle_guard after{CreateSemaphoreA(nullptr, 0, 64, "QUELLMAR_SINGLETON")};
        BOOST_TEST(GetLastError() == ERROR_SUCCESS);
    }

    // Names that another kind of object holds, and names that are no names.
    const struct {
        const char* name;
        DWORD error;
    } refusals[] = {
        {"memnews", ERROR_INVALID_HANDLE},
        {"a\\b", ERROR_INVALID_NAME},
        {"", ERROR_INVALID_PARAMETER},
        {nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& row : refusals) {
        BOOST_TEST_CONTEXT((row.name ? row.name : "(null)")) {
            SetLastError(0);
            BOOST_TEST(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, row.name) == nullptr);
            BOOST_TEST(GetLastError() == row.error);
        }
    }
}

namespace {

// What a file is, to tell that it was left exactly as it was.
struct file_state {
    bool present = false;
    struct stat status = {};
    std::string bytes;

    explicit file_state(const std::string& path) {
        present = ::lstat(path.c_str(), &status) == 0;
        if (present && S_ISREG(status.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    bool same_as(const file_state& other) const {
        return present == other.present && status.st_ino == other.status.st_ino &&
               status.st_mode == other.status.st_mode && status.st_size == other.status.st_size &&
               status.st_nlink == other.status.st_nlink && status.st_mtim.tv_sec == other.status.st_mtim.tv_sec &&
               status.st_mtim.tv_nsec == other.status.st_mtim.tv_nsec && bytes == other.bytes;
    }
};

enum class kind_wanted { event, mapping, mutex, semaphore };

HANDLE open_as(kind_wanted kind, const std::string& name) {
    switch (kind) {
    case kind_wanted::event: return CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    case kind_wanted::mapping: return create_mapping(name.c_str(), 16384);
    case kind_wanted::mutex: return CreateMutexA(nullptr, FALSE, name.c_str());
    case kind_wanted::semaphore: return CreateSemaphoreA(nullptr, 0, 1, name.c_str());
    }
    return nullptr;
}

}  // namespace

// A file of this account's that holds an object's name without being an object (never made as one,
// or brought in by a symbolic link; nothing beside it names it) is not taken for a dead process's
// leftover: it is neither reset, resized, written nor removed, whether anyone holds it or not, but
// set aside whole under a name of its inode and random digits (none shared), with one line, and the
// object is made; so is one under the name of an object's mark that is no mark. A file that its
// mark names as another kind of object is refused with a message, and left as it was.
BOOST_FIXTURE_TEST_CASE(a_file_of_an_objects_name_that_is_no_object_is_kept_whole, named_fixture) {
    handle_guard first{CreateEventA(nullptr, TRUE, FALSE, "eventfirst")};  // the folder, made
    BOOST_REQUIRE(first.handle != nullptr);
    const std::string elsewhere = root + "/precious";
    std::ofstream(elsewhere) << "someone's data, not to be lost";
    struct stat precious;
    BOOST_REQUIRE(::stat(elsewhere.c_str(), &precious) == 0);
    const struct passwd* me = ::getpwuid(::geteuid());
    const std::string uid = std::to_string(::geteuid());
    const std::string account =
        me != nullptr ? "the account " + std::string(me->pw_name) + " (uid " + uid + ")" : "the account of uid " + uid;

    enum class made { data, fifo, empty, soft_link, wrong_mark, mark_of_other_file, mark_in_the_way };
    const struct {
        const char* name;
        const char* file;
        kind_wanted kind;
        made how;
        bool held;              // another open file of this process holds a shared lock on it
        const char* set_aside;  // the entry set aside and what it is, or none: refused
    } rows[] = {
        {"data where a mapping goes", "memnews", kind_wanted::mapping, made::data, false, "a file"},
        {"data where a mapping goes, held", "memheld", kind_wanted::mapping, made::data, true, "a file"},
        {"data where an event goes", "eventnews", kind_wanted::event, made::data, false, "a file"},
        {"a FIFO made by hand", "eventfifo", kind_wanted::event, made::fifo, false, "a FIFO"},
        {"an empty file where the single-instance object goes", "QUELLMAR_SINGLETON", kind_wanted::semaphore,
         made::empty, false, "a file"},
        {"data where a mutex goes", "sectionmutexnews", kind_wanted::mutex, made::data, false, "a file"},
        {"a symbolic link to a file elsewhere", "memsymbolic", kind_wanted::mapping, made::soft_link, false, "a link"},
        {"a mark that names another kind of file", "semaphorewrong", kind_wanted::semaphore, made::wrong_mark, false,
         nullptr},
        {"a mark that names another file", "memforged", kind_wanted::mapping, made::mark_of_other_file, false,
         "a file"},
        {"a file of its own where the mark goes", "memmarked", kind_wanted::mapping, made::mark_in_the_way, false,
         "a file"},
    };
    std::vector<std::string> digits;
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            const std::string path = object_file(row.file);
            const std::string mark = path + "#mark";
            switch (row.how) {
            case made::data: std::ofstream(path) << "someone's data, not to be lost"; break;
            case made::fifo: BOOST_REQUIRE(::mkfifo(path.c_str(), 0600) == 0); break;
            case made::empty: std::ofstream{path}; break;
            case made::soft_link: BOOST_REQUIRE(::symlink(elsewhere.c_str(), path.c_str()) == 0); break;
            case made::wrong_mark:
            case made::mark_of_other_file: {
                std::ofstream(path) << "x";
                struct stat status;
                BOOST_REQUIRE(::stat(path.c_str(), &status) == 0);
                // A FIFO's mark on a plain file, or a mark written for the file elsewhere.
                const bool other = row.how == made::mark_of_other_file;
                std::ofstream(mark) << "named object " << (other ? "mapping " : "event ") << status.st_dev << " "
                                    << (other ? precious.st_ino : status.st_ino) << " 0\n";
                break;
            }
            case made::mark_in_the_way: std::ofstream(mark) << "a file of its own"; break;
            }
            const std::string entry = row.how == made::mark_in_the_way ? mark : path;
            const file_state before(entry);
            const file_state mark_before(mark);
            const file_state outside_before(elsewhere);
            int holder = -1;
            if (row.held) {
                holder = ::open(path.c_str(), O_RDONLY);
                BOOST_REQUIRE(holder >= 0 && ::flock(holder, LOCK_SH) == 0);
            }
            // Looking for a running holder takes it for none: nobody holds it, or it is no object.
            SetLastError(0);
            HANDLE looked = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, row.file);
            const DWORD looked_error = GetLastError();
            if (looked != nullptr) CloseHandle(looked);
            BOOST_TEST(looked == nullptr);
            const bool refused = row.held || row.how == made::soft_link;
            BOOST_TEST(looked_error == (refused ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND));
            captured_errors errors(root + "/errors.txt");
            SetLastError(0);
            HANDLE opened = open_as(row.kind, row.file);
            const DWORD error = GetLastError();
            const std::string said = errors.text();
            if (opened != nullptr) CloseHandle(opened);
            if (holder >= 0) ::close(holder);
            BOOST_TEST(file_state(elsewhere).same_as(outside_before));
            if (row.set_aside == nullptr) {
                BOOST_TEST(opened == nullptr);
                BOOST_TEST(error == ERROR_ACCESS_DENIED);
                BOOST_TEST(file_state(path).same_as(before));
                BOOST_TEST(file_state(mark).same_as(mark_before));
                BOOST_TEST(!named_fixture::exists(path + "#owner"));
            } else {
                BOOST_TEST(opened != nullptr);
                BOOST_TEST(error == 0u);
                const std::vector<std::string> asides = aside_names(folder, before.status.st_ino);
                BOOST_TEST_REQUIRE(asides.size() == 1u);
                const std::string entry_name = entry.substr(folder.size() + 1);
                BOOST_TEST(said == "Named objects: the name " + entry_name + " in the object folder " + folder +
                                       " was held by " + row.set_aside + " of " + account +
                                       ", which is no object of this account's: set it aside as " + asides.front() +
                                       (row.how == made::mark_in_the_way ? " to make the mark of the object there\n"
                                                                         : " to make the object there\n"),
                           said);
                BOOST_TEST(file_state(object_file(asides.front())).same_as(before));
                const std::string these = aside_digits(asides.front());
                BOOST_TEST(std::count(digits.begin(), digits.end(), these) == 0, asides.front()
                                                                                     << " shares its digits");
                digits.push_back(these);
                ::unlink(object_file(asides.front()).c_str());
                // The object went with its only holder.
                BOOST_TEST(!named_fixture::exists(path));
            }
            ::unlink(path.c_str());
            ::unlink(mark.c_str());
        }
    }

    // What a holder that died while removing its object left of it is this account's, and goes.
    std::ofstream(object_file("memstale#mark")) << "named object mapping 1 2 0\n";
    std::ofstream{object_file("mutexstale#owner")};
    handle_guard mapping{create_mapping("memstale", 4096)};
    handle_guard mutex{CreateMutexA(nullptr, FALSE, "mutexstale")};
    BOOST_TEST(mapping.handle != nullptr);
    BOOST_TEST(mutex.handle != nullptr);
    BOOST_TEST(aside_names(folder).empty());
}

// A second name of a file of this account's (a hard link to a file elsewhere) under the name of an
// object or of its companion: the named objects never link their files, so it is none of theirs.
// Making the object takes that name back with one line on the error stream, and the file it named
// keeps its bytes, mode and time, having lost its second name alone.
BOOST_FIXTURE_TEST_CASE(a_second_name_of_a_file_under_an_objects_name_goes_and_its_file_stays, named_fixture) {
    handle_guard first{CreateEventA(nullptr, TRUE, FALSE, "eventfirst")};  // the folder, made
    BOOST_REQUIRE(first.handle != nullptr);
    const std::string elsewhere = root + "/precious";
    std::ofstream(elsewhere) << "someone's data, not to be lost";
    const struct passwd* me = ::getpwuid(::geteuid());
    const std::string uid = std::to_string(::geteuid());
    const std::string account =
        me != nullptr ? "the account " + std::string(me->pw_name) + " (uid " + uid + ")" : "the account of uid " + uid;
    const struct {
        const char* name;
        const char* entry_name;
        kind_wanted kind;
        const char* object;
        const char* made;
    } rows[] = {
        {"a mapping's name", "memlinked", kind_wanted::mapping, "memlinked", "to make the object there"},
        {"an event's name", "eventlinked", kind_wanted::event, "eventlinked", "to make the object there"},
        {"a mark's name", "memlinkedmark#mark", kind_wanted::mapping, "memlinkedmark",
         "to make the mark of the object there"},
        {"a mutex's owner file's name", "sectionmutexlinked#owner", kind_wanted::mutex, "sectionmutexlinked",
         "to make the owner file of the mutex there"},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            const std::string path = object_file(row.entry_name);
            BOOST_REQUIRE(::link(elsewhere.c_str(), path.c_str()) == 0);
            const file_state before(elsewhere);
            captured_errors errors(root + "/errors.txt");
            SetLastError(0);
            handle_guard opened{open_as(row.kind, row.object)};
            const DWORD error = GetLastError();
            BOOST_TEST(opened.handle != nullptr);
            BOOST_TEST(error == 0u);
            const std::string said = errors.text();
            BOOST_TEST(said == "Named objects: the name " + std::string(row.entry_name) + " in the object folder " +
                                   folder + " was held by a second name of a file of " + account +
                                   ", which is no object of this account's: removed it " + row.made + "\n",
                       said);
            // The name is the object's own now; the file elsewhere lost its second name alone.
            struct stat named;
            BOOST_TEST_REQUIRE(::lstat(path.c_str(), &named) == 0);
            BOOST_TEST(named.st_ino != before.status.st_ino);
            const file_state after(elsewhere);
            BOOST_TEST(after.bytes == before.bytes);
            BOOST_TEST(after.status.st_ino == before.status.st_ino);
            BOOST_TEST(after.status.st_mode == before.status.st_mode);
            BOOST_TEST(after.status.st_mtim.tv_nsec == before.status.st_mtim.tv_nsec);
            BOOST_TEST(after.status.st_mtim.tv_sec == before.status.st_mtim.tv_sec);
            BOOST_TEST(before.status.st_nlink == 2u);
            BOOST_TEST(after.status.st_nlink == 1u);
        }
    }
}

// An object's file and its mark (and a mutex's owner file) moved under another object's name are
// still the first object's, as the mark says: the name they now stand under is refused with "Access
// is denied" and one line, whether the object is still held or was left behind, and the files are
// left as they were. A file held under the mark of an older build, which named no object, is
// refused the same way; one that nobody holds is a leftover, and is made anew.
BOOST_FIXTURE_TEST_CASE(an_object_moved_under_another_name_is_refused_and_left_as_it_was, named_fixture) {
    enum class made { moved, older_mark };
    const struct {
        const char* name;
        kind_wanted kind;
        const char* from;  // the object made, whose files are moved
        const char* to;    // the name opened
        made how;
        bool held;
    } rows[] = {
        {"an element slot, held", kind_wanted::mapping, "memnews1", "memsport1", made::moved, true},
        {"an element slot, left behind", kind_wanted::mapping, "memnews2", "memsport2", made::moved, false},
        {"an event, held", kind_wanted::event, "eventnews3", "eventsport3", made::moved, true},
        {"an event, left behind", kind_wanted::event, "eventnews4", "eventsport4", made::moved, false},
        {"a section mutex, held", kind_wanted::mutex, "sectionmutexnews5", "sectionmutexsport5", made::moved, true},
        {"a section mutex, left behind", kind_wanted::mutex, "sectionmutexnews6", "sectionmutexsport6", made::moved,
         false},
        {"the single-instance object, held", kind_wanted::semaphore, "QUELLMAR_SINGLETON", "OTHER_SINGLETON",
         made::moved, true},
        {"the single-instance object, left behind", kind_wanted::semaphore, "QUELLMAR_SINGLETON8", "OTHER_SINGLETON8",
         made::moved, false},
        {"a slot under an older build's mark, held", kind_wanted::mapping, "memold9", "memold9", made::older_mark,
         true},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            HANDLE made_handle = open_as(row.kind, row.from);
            BOOST_REQUIRE(made_handle != nullptr);
            const std::string to = object_file(row.to);
            if (row.how == made::moved) {
                for (const char* suffix : {"", "#mark", "#owner"})
                    if (named_fixture::exists(object_file(row.from) + suffix))
                        BOOST_REQUIRE(::rename((object_file(row.from) + suffix).c_str(), (to + suffix).c_str()) == 0);
            } else {
                struct stat status;
                BOOST_REQUIRE(::stat(to.c_str(), &status) == 0);
                std::ofstream(to + "#mark")
                    << "named object mapping " << status.st_dev << " " << status.st_ino << " 0\n";
            }
            if (!row.held) {
                CloseHandle(made_handle);
                made_handle = nullptr;
            }
            const file_state before(to), mark_before(to + "#mark"), owner_before(to + "#owner");
            captured_errors errors(flag("errors.txt"));
            SetLastError(0);
            HANDLE opened = open_as(row.kind, row.to);
            const DWORD error = GetLastError();
            if (opened != nullptr) CloseHandle(opened);
            const std::string said = errors.text();
            BOOST_TEST(opened == nullptr);
            BOOST_TEST(error == ERROR_ACCESS_DENIED);
            const std::string file_line =
                "Named objects refused: the file " + std::string(row.to) + " in the object folder " + folder + " ";
            if (row.how == made::moved)
                BOOST_TEST(said == file_line + "is the object " + row.from +
                                       " moved to another name; move it back with its mark, or remove both\n");
            else
                BOOST_TEST(said == file_line +
                                       "is held under a mark of an older build, which names no object; stop the "
                                       "program of that build that holds it\n");
            if (row.kind == kind_wanted::semaphore) {
                // A tool that looks for a running holder does not take it either.
                SetLastError(0);
                HANDLE looked = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, row.to);
                BOOST_TEST(looked == nullptr);
                BOOST_TEST(GetLastError() == (row.held ? DWORD(ERROR_ACCESS_DENIED) : DWORD(ERROR_FILE_NOT_FOUND)));
                if (looked != nullptr) CloseHandle(looked);
            }
            BOOST_TEST(file_state(to).same_as(before));
            BOOST_TEST(file_state(to + "#mark").same_as(mark_before));
            BOOST_TEST(file_state(to + "#owner").same_as(owner_before));
            if (made_handle != nullptr) CloseHandle(made_handle);
            for (const char* suffix : {"", "#mark", "#owner"}) ::unlink((to + suffix).c_str());
        }
    }

    // Two tickers' slots swapped, each with its mark, while the service holds both: the renderer
    // (another process) gets neither, and neither slot is touched.
    handle_guard news{create_mapping("memnews", 16384)};
    handle_guard sport{create_mapping("memsport", 16384)};
    BOOST_REQUIRE(news.handle != nullptr && sport.handle != nullptr);
    for (const char* suffix : {"", "#mark"}) {
        BOOST_REQUIRE(::rename((object_file("memnews") + suffix).c_str(), flag("swapped").c_str()) == 0);
        BOOST_REQUIRE(::rename((object_file("memsport") + suffix).c_str(), (object_file("memnews") + suffix).c_str()) ==
                      0);
        BOOST_REQUIRE(::rename(flag("swapped").c_str(), (object_file("memsport") + suffix).c_str()) == 0);
    }
    for (const char* name : {"memnews", "memsport"}) {
        BOOST_TEST_CONTEXT("the renderer opens " << name) {
            const file_state before(object_file(name));
            BOOST_TEST(finish(start_helper({"errors=" + flag("renderer-errors.txt"),
                                            "reading=" + std::string(name) + ":16384", "error=5"})) == 0);
            BOOST_TEST(file_state(object_file(name)).same_as(before));
        }
    }

    // What an older build left behind, that nobody holds, is made anew.
    const pid_t older = start_helper({"mapping=memleft:16384", "write=0:left", "touch=" + flag("made"), "hold"});
    await_flag("made");
    kill_helper(older);
    struct stat left;
    BOOST_REQUIRE(::stat(object_file("memleft").c_str(), &left) == 0);
    std::ofstream(object_file("memleft#mark"))
        << "named object mapping " << left.st_dev << " " << left.st_ino << " 0\n";
    SetLastError(0);
    handle_guard remade{create_mapping("memleft", 16384)};
    BOOST_REQUIRE(remade.handle != nullptr);
    BOOST_TEST(GetLastError() == ERROR_SUCCESS);
    const char* view = static_cast<const char*>(MapViewOfFile(remade.handle, FILE_MAP_READ, 0, 0, 0));
    BOOST_REQUIRE(view != nullptr);
    BOOST_TEST(all_zero(view, 16384));
    BOOST_TEST(UnmapViewOfFile(view));
}

// A mapping takes all its pages when it is made: on a full file system the making fails with
// ERROR_DISK_FULL and leaves no file, and one made before the file system filled up is written
// to its end without a fault. The helper runs with a small tmpfs as its object folder.
BOOST_FIXTURE_TEST_CASE(a_full_file_system_fails_the_making_of_objects_and_not_their_use, named_fixture) {
    if (!private_mounts_available()) return;
    BOOST_REQUIRE(::mkdir(folder.c_str(), 01770) == 0);
    const std::string filler = folder + "/filler";
    const pid_t helper = start_program(
        with_private_tmpfs(folder, "size=256k,mode=1770",
                           {PAL_NAMED_HELPER, "mapping=memfirst:65536", "existed=0", "fill=" + filler,
                            "write=65000:late", "expect=65000:late", "mapping=memlate:16384", "error=112",
                            "absent=" + folder + "/memlate", "absent=" + folder + "/memlate#mark", "event=eventlate",
                            "error=112", "absent=" + folder + "/eventlate", "absent=" + folder + "/eventlate#mark"}));
    BOOST_TEST(finish(helper) == 0);
}

// Each thread's last refusal is its own: two threads refused at once for two files each read the
// remedy that names their own file, and a thread whose call met no refusal reads neither.
BOOST_FIXTURE_TEST_CASE(each_thread_reads_the_remedy_of_its_own_refusal, named_fixture) {
    handle_guard first{CreateEventA(nullptr, TRUE, FALSE, "eventfirst")};  // the folder, made
    BOOST_REQUIRE(first.handle != nullptr);
    const std::vector<std::string> names = {"semaphoreleft", "semaphoreright"};
    for (const std::string& name : names) plant_refused_file(name);
    captured_errors errors(root + "/errors.txt");
    std::atomic<int> refused{0};
    std::atomic<bool> read{false};
    std::string remedies[2];
    DWORD errors_of[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            HANDLE opened = CreateSemaphoreA(nullptr, 0, 1, names[i].c_str());
            errors_of[i] = GetLastError();
            if (opened != nullptr) CloseHandle(opened);
            // Both refused before either reads, and a third call in between.
            ++refused;
            while (!read) std::this_thread::yield();
            remedies[i] = pal::named_object_refusal_remedy();
        });
    while (refused < 2) std::this_thread::yield();
    handle_guard again{CreateEventA(nullptr, TRUE, FALSE, "eventfirst")};
    BOOST_TEST(again.handle != nullptr);
    const std::string unrefused = pal::named_object_refusal_remedy();
    read = true;
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < 2; ++i) {
        BOOST_TEST_CONTEXT(names[i]) {
            BOOST_TEST(errors_of[i] == static_cast<DWORD>(ERROR_ACCESS_DENIED));
            BOOST_TEST(remedies[i].rfind("the file " + names[i] + " there ", 0) == 0u, remedies[i]);
            BOOST_TEST(remedies[i].find(names[1 - i]) == std::string::npos, remedies[i]);
            BOOST_TEST(unrefused.find(names[i]) == std::string::npos, unrefused);
        }
    }
}

// A call made once the thread's own objects have ended (by another object's end, as a process's
// last handles are closed at its exit, after its main thread's objects) may be refused as any
// other: the refusal is said and fails the call, and nothing of the thread that has ended is
// written to (which AddressSanitizer would report).
BOOST_FIXTURE_TEST_CASE(a_call_refused_after_the_threads_objects_ended_is_said_and_fails, named_fixture) {
    handle_guard first{CreateEventA(nullptr, TRUE, FALSE, "eventfirst")};  // the folder, made
    BOOST_REQUIRE(first.handle != nullptr);
    for (const char* name : {"semaphoreearly", "semaphorelate"}) plant_refused_file(name);
    captured_errors errors(root + "/errors.txt");
    struct refused_at_end {
        DWORD* error;
        std::string* remedy;
        ~refused_at_end() {
            HANDLE opened = CreateSemaphoreA(nullptr, 0, 1, "semaphorelate");
            *error = GetLastError();
            if (opened != nullptr) CloseHandle(opened);
            *remedy = pal::named_object_refusal_remedy();
        }
    };
    DWORD early = 0;
    DWORD late = 0;
    std::string late_remedy;
    std::thread([&early, &late, &late_remedy] {
        // Made before the thread's first refusal, so it ends after what that refusal left.
        thread_local refused_at_end at_end{&late, &late_remedy};
        HANDLE opened = CreateSemaphoreA(nullptr, 0, 1, "semaphoreearly");
        early = GetLastError();
        if (opened != nullptr) CloseHandle(opened);
        BOOST_TEST(pal::named_object_refusal_remedy().rfind("the file semaphoreearly there ", 0) == 0u);
    }).join();
    BOOST_TEST(early == static_cast<DWORD>(ERROR_ACCESS_DENIED));
    BOOST_TEST(late == static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Nothing is kept once the thread's objects have ended, nor read of what they kept: the remedy
    // read then names neither file.
    BOOST_TEST(late_remedy.find("semaphore") == std::string::npos, late_remedy);
    const std::string said = errors.text();
    for (const char* name : {"semaphoreearly", "semaphorelate"})
        BOOST_TEST(said.find("Named objects refused: the file " + std::string(name) + " in the object folder " +
                             folder + " was not made as a named object") != std::string::npos,
                   said);
}
