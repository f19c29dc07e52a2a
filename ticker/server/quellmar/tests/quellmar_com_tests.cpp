// A COM client in another process than quellmar: it makes a ticker through the ticker list,
// adds a group through the ticker control's third interface, and the renderer's side reads the
// group's element from the ticker's channel. quellmar tries the event server's fixed port 6300,
// so this test holds the fixed-port lock.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "com/quellmar_type_library.hpp"
#include "pal/oleauto.h"
#include "quellmar_process_support.hpp"
#include "support/captured_errors.h"
#include "support/fill_file_system.h"
#include "support/private_mount.h"
#include "support/stranger.h"

using namespace quellmar_test;

namespace {

// A BSTR that goes with the object.
struct bstr {
    BSTR text;
    explicit bstr(const wchar_t* value) : text(SysAllocString(value)) {}
    ~bstr() { SysFreeString(text); }
    bstr(bstr const&) = delete;
    bstr& operator=(bstr const&) = delete;
};

// Whether the condition holds within 30 seconds.
template <class Condition>
bool within_30_seconds(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_client_process_makes_a_ticker_and_a_group_that_the_renderer_reads, quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    std::unique_ptr<child_process> server = start({"--port", std::to_string(free_port())});
    // The class is published once the server's message loop is about to run.
    BOOST_TEST_REQUIRE(within_30_seconds([&] {
        return objects.holds("com-" + pal::guid_to_string(CLSID_Quellmars)) ||
               server->wait_for_exit(std::chrono::milliseconds(0));
    }));
    BOOST_TEST_REQUIRE(!server->wait_for_exit(std::chrono::milliseconds(0)), server->err());

    BOOST_TEST_REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    pal::register_proxy_library(quellmar_type_library());
    {
        IQuellmars* list = nullptr;
        BOOST_TEST_REQUIRE(CoCreateInstance(CLSID_Quellmars, nullptr, CLSCTX_LOCAL_SERVER, IID_IQuellmars,
                                            reinterpret_cast<void**>(&list)) == S_OK);
        bstr name(L"news");
        LONG done = 0;
        BOOST_TEST(list->AddTicker(name.text, &done) == S_OK);
        BOOST_TEST(done == 1);
        IQuellmarControl2* control2 = nullptr;
        BOOST_TEST_REQUIRE(list->GetTicker(name.text, &control2) == S_OK);
        BOOST_TEST_REQUIRE(control2 != nullptr);
        IQuellmarControl3* control3 = nullptr;
        BOOST_TEST_REQUIRE(control2->QueryInterface(IID_IQuellmarControl3, reinterpret_cast<void**>(&control3)) ==
                           S_OK);
        bstr group(
            L"<ticker><group name=\"quotes\"><section>Markets</section><element key=\"ACME\">"
            L"<design>quote</design><value label=\"name\" attribute=\"text\">ACME</value>"
            L"<value label=\"price\" attribute=\"text\">12.5</value></element></group></ticker>");
        done = 0;
        BOOST_TEST(control3->AddGroupAfterCurrent(group.text, &done) == S_OK);
        BOOST_TEST(done == 1);
        BSTR groups = nullptr;
        BOOST_TEST(control3->ListGroups(&groups) == S_OK);
        BOOST_TEST(
            (groups != nullptr && std::wstring(groups, SysStringLen(groups)).find(L"quotes") != std::wstring::npos));
        SysFreeString(groups);

        // A ticker of 1,000 groups more: its name lists are among the largest replies, and
        // frames of their size pass.
        LONG added = 0;
        for (int n = 0; n < 1000; ++n) {
            std::wstring name = L"group_" + std::to_wstring(n) + L"_";
            name.resize(48, L'x');
            bstr more((L"<ticker><group name=\"" + name +
                       L"\"><element key=\"k\"><design>crawl</design>"
                       L"</element></group></ticker>")
                          .c_str());
            done = 0;
            if (control3->AddGroupAfterCurrent(more.text, &done) == S_OK && done == 1) ++added;
        }
        BOOST_TEST(added == 1000);
        BOOST_TEST(control3->ListGroups(&groups) == S_OK);
        BOOST_TEST(SysStringLen(groups) == 1000u * 51 + 9);  // each name quoted with a blank, and "quotes"
        SysFreeString(groups);
        VARIANT names;
        VariantInit(&names);
        BOOST_TEST(control3->GetGroupNames(&names) == S_OK);
        LONG last = -1;
        BOOST_TEST(SafeArrayGetUBound(names.parray, 1, &last) == S_OK);
        BOOST_TEST(last == 1000);
        VariantClear(&names);
        BOOST_TEST(control3->ClearAllAndAddGroup(group.text, &done) == S_OK);
        BOOST_TEST(done == 1);

        control3->Release();
        control2->Release();
        list->Release();
    }
    CoUninitialize();

    std::unique_ptr<child_process> reader = run_program(CHANNEL_READER, {"--time-limit", "60", "news"});
    BOOST_TEST(reader->exit_code == 0);
    BOOST_TEST(reader->err() == "");
    BOOST_TEST(reader->out() ==
               "design \"quote\"\n"
               "part \"name\" attribute \"text\" value \"ACME\"\n"
               "part \"price\" attribute \"text\" value \"12.5\"\n"
               "no sections\n");

    BOOST_TEST_REQUIRE(server->stop(SIGTERM, std::chrono::seconds(60)));
    BOOST_TEST(server->exit_code == 0);
}

// The empty name names a ticker on both roads: tickertalk's counted field of no bytes and COM's
// null or empty text. Its objects are named by their prefixes alone, where the renderer's side
// finds its element.
BOOST_FIXTURE_TEST_CASE(the_empty_name_names_a_ticker_over_tickertalk_and_com, quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    const int port = free_port();
    std::unique_ptr<child_process> server = start({"--port", std::to_string(port)});
    std::unique_ptr<tcp_test_client> client = connect_when_open(*server, port);
    BOOST_TEST_REQUIRE((client != nullptr), server->err());

    BOOST_TEST(ask(*client, "1", "AddTicker {0}") == "ok");
    BOOST_TEST(ask(*client, "2", "AddTicker {0}") == "error {21}Ticker already exists");
    BOOST_TEST(ask(*client, "3",
                   "on_ticker {0} AddGroupFromText {0} weather {4}Rain crawl {0} {0} body 0 Weather {0}") == "ok");
    BOOST_TEST(ask(*client, "4", "ListTickers") == "ok {1}\n");
    BOOST_TEST(ask(*client, "5", "on_ticker {0} GetGroups") == "ok {8}weather\n");
    for (const char* object : {"event", "mem", "sections", "sectionmutex"}) BOOST_TEST(objects.holds(object), object);
    std::unique_ptr<child_process> reader = run_program(CHANNEL_READER, {"--time-limit", "30", ""});
    BOOST_TEST(reader->exit_code == 0, reader->err());
    BOOST_TEST(reader->out().find("design \"crawl\"\npart \"body\"") == 0u, reader->out());

    BOOST_TEST_REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    pal::register_proxy_library(quellmar_type_library());
    IQuellmars* list = nullptr;
    BOOST_TEST_REQUIRE(CoCreateInstance(CLSID_Quellmars, nullptr, CLSCTX_LOCAL_SERVER, IID_IQuellmars,
                                        reinterpret_cast<void**>(&list)) == S_OK);
    // The null text is the same ticker's name.
    LONG done = 1;
    BOOST_TEST(list->AddTicker(nullptr, &done) == S_OK);
    BOOST_TEST(done == 0);
    IQuellmarControl2* control2 = nullptr;
    BOOST_TEST(list->GetTicker(nullptr, &control2) == S_OK);
    BOOST_TEST_REQUIRE(control2 != nullptr);
    BSTR groups = nullptr;
    BOOST_TEST(control2->ListGroups(&groups) == S_OK);
    BOOST_TEST(
        (groups != nullptr && std::wstring(groups, SysStringLen(groups)).find(L"weather") != std::wstring::npos));
    SysFreeString(groups);
    control2->Release();
    BOOST_TEST(list->DeleteTicker(nullptr, &done) == S_OK);
    BOOST_TEST(done == 1);
    BOOST_TEST(ask(*client, "6", "ListTickers") == "ok");
    bstr empty(L"");
    BOOST_TEST(list->AddTicker(empty.text, &done) == S_OK);
    BOOST_TEST(done == 1);
    list->Release();
    CoUninitialize();
    // A fresh ticker of that name, without the deleted one's group.
    BOOST_TEST(ask(*client, "7", "ListTickers") == "ok {1}\n");
    BOOST_TEST(ask(*client, "8", "on_ticker {0} GetGroups") == "ok");

    client.reset();
    BOOST_TEST_REQUIRE(server->stop(SIGTERM, std::chrono::seconds(60)));
    BOOST_TEST(server->exit_code == 0, server->err());
}

namespace {

// The quellmar that COM started for this test: the process running the service program whose object
// folder is this test's. Ended with SIGKILL when the test has not stopped it.
struct started_server {
    pid_t id = 0;

    explicit started_server(std::string const& object_folder) {
        const std::string wanted_environment = "PAL_OBJECT_DIR=" + object_folder;
        for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code failed;
            const std::filesystem::path program = std::filesystem::read_symlink(entry.path() / "exe", failed);
            if (failed || program != std::filesystem::path(QUELLMAR_SERVICE)) continue;
            const std::string environment = file_text((entry.path() / "environ").string());
            if (environment.find(std::string(1, '\0') + wanted_environment + '\0') == std::string::npos &&
                environment.compare(0, wanted_environment.size() + 1, wanted_environment + '\0') != 0)
                continue;
            id = static_cast<pid_t>(std::stol(name));
        }
    }
    ~started_server() {
        if (id > 0 && running()) ::kill(id, SIGKILL);
        if (id > 0) ended_within(std::chrono::seconds(10));
    }

    bool running() const {
        const std::string status = file_text("/proc/" + std::to_string(id) + "/stat");
        const std::size_t state = status.rfind(") ");
        return state != std::string::npos && status[state + 2] != 'Z' && status[state + 2] != 'X';
    }
    // Whether it ended in time (reaped here when it is this process's child).
    bool ended_within(std::chrono::seconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (running()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        int status = 0;
        ::waitpid(id, &status, WNOHANG);
        return true;
    }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_client_starts_the_registered_program_when_none_runs, quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    BOOST_TEST_REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    pal::register_proxy_library(quellmar_type_library());
    IQuellmars* list = nullptr;
    // COM starts the program with "-Embedding"; it has to run with it.
    const HRESULT made = CoCreateInstance(CLSID_Quellmars, nullptr, CLSCTX_LOCAL_SERVER, IID_IQuellmars,
                                          reinterpret_cast<void**>(&list));
    started_server server(objects.folder);
    BOOST_TEST(made == S_OK);
    BOOST_TEST(server.id > 0);
    if (list != nullptr) {
        bstr name(L"news");
        LONG done = 0;
        BOOST_TEST(list->AddTicker(name.text, &done) == S_OK);
        BOOST_TEST(done == 1);
        list->Release();
    }
    CoUninitialize();
    // The last client has gone; the program runs on until it is stopped. A module that counted
    // its last client's going would end its loop once the shutdown monitor's time-out (5 s) had
    // passed without a client: looked at well after that, the loop still runs.
    BOOST_TEST_REQUIRE(server.id > 0);
    std::this_thread::sleep_for(std::chrono::seconds(7));
    BOOST_TEST(server.running());
    BOOST_TEST(log_text().find("Message loop stopped.") == std::string::npos);
    ::kill(server.id, SIGTERM);
    BOOST_TEST(server.ended_within(std::chrono::seconds(60)));
    BOOST_TEST(log_text().find("Message loop stopped.") != std::string::npos);
}

// A stop that comes while a client adds and deletes tickers through COM still removes every
// object the program made: a client's hold on the ticker list keeps nothing of the tickers
// alive past the stop. The stop comes right after an AddTicker, the client holding on and
// calling no more, or amid the calls, at another moment in each run.
BOOST_FIXTURE_TEST_CASE(a_stop_during_com_calls_leaves_no_objects_behind, quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    BOOST_TEST_REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    pal::register_proxy_library(quellmar_type_library());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int runs = 0;
    for (; runs < 4 || (runs < 12 && std::chrono::steady_clock::now() < end); ++runs) {
        const bool amid_calls = runs % 2 == 1;
        BOOST_TEST_CONTEXT("run " << runs << (amid_calls ? ", amid the calls" : ", after an AddTicker")) {
            std::unique_ptr<child_process> server = start({"--port", std::to_string(free_port())});
            const std::string socket = "com-" + pal::guid_to_string(CLSID_Quellmars);
            BOOST_TEST_REQUIRE(within_30_seconds(
                [&] { return objects.holds(socket) || server->wait_for_exit(std::chrono::milliseconds(0)); }));
            IQuellmars* list = nullptr;
            BOOST_TEST_REQUIRE(CoCreateInstance(CLSID_Quellmars, nullptr, CLSCTX_LOCAL_SERVER, IID_IQuellmars,
                                                reinterpret_cast<void**>(&list)) == S_OK);
            bstr name(L"n");
            LONG done = 0;
            if (amid_calls) {
                // The calls go on until the server has gone.
                const int calls_before_stop = 2 + runs % 7;
                HRESULT outcome = S_OK;
                for (int calls = 0; SUCCEEDED(outcome) && calls < 100000; ++calls) {
                    outcome = calls % 2 == 0 ? list->AddTicker(name.text, &done) : list->DeleteTicker(name.text, &done);
                    if (calls == calls_before_stop) server->send(SIGTERM);
                }
            } else {
                BOOST_TEST(list->AddTicker(name.text, &done) == S_OK);
                BOOST_TEST(done == 1);
                server->send(SIGTERM);
            }
            BOOST_TEST_REQUIRE(server->wait_for_exit(std::chrono::seconds(60)));
            list->Release();
            BOOST_TEST(server->exit_code == 0, server->err());
            const std::vector<std::string> left = object_files(objects.folder);
            for (std::string const& file : left) BOOST_TEST_MESSAGE("left behind: " << file);
            BOOST_TEST(left.empty());
        }
    }
    CoUninitialize();
    BOOST_TEST_MESSAGE(runs << " runs stopped during COM calls");
}

// In root's object folder given a group of the service's own (how the service runs as root with
// renderers of other accounts), a client of another account in that group calls the service over
// COM and gets its result: the COM socket has the folder's group and mode, as the ticker's objects
// have. An account outside the group is refused, and reads why, with the folder and what lets it in.
BOOST_FIXTURE_TEST_CASE(a_client_of_the_services_group_calls_it_over_com_and_no_other_account_does, quellmar_fixture) {
    if (!is_root()) return;
    const gid_t group = 4242;
    ::chmod(objects.root.c_str(), 0755);  // the other accounts pass through to the folder
    BOOST_REQUIRE(::mkdir(objects.folder.c_str(), 0700) == 0);
    BOOST_REQUIRE(::chown(objects.folder.c_str(), 0, group) == 0 && ::chmod(objects.folder.c_str(), 01770) == 0);
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    std::unique_ptr<child_process> server = start({"--port", std::to_string(free_port())});
    const std::string socket = "com-" + pal::guid_to_string(CLSID_Quellmars);
    BOOST_TEST_REQUIRE(within_30_seconds(
        [&] { return objects.holds(socket) || server->wait_for_exit(std::chrono::milliseconds(0)); }));
    BOOST_TEST_REQUIRE(!server->wait_for_exit(std::chrono::milliseconds(0)), server->err());
    struct stat status;
    BOOST_REQUIRE(::lstat(objects.object_file(socket).c_str(), &status) == 0);
    BOOST_TEST(status.st_gid == group);
    BOOST_TEST((status.st_mode & 07777) == 0660u);

    const struct {
        const char* name;
        const char* account;
        const char* ticker;
        std::string out, err;
    } rows[] = {
        {"a member of the group", "65534:65534:4242", "membernews", "created 0x00000000\nadded 0x00000000 1\n", ""},
        {"an account outside the group", "65534:65534", "othernews", "created 0x80070005\n",
         "Named objects refused: the COM server's socket " + socket + " in the object folder " + objects.folder +
             " denies this account access; a renderer or COM client of another account reaches the service's "
             "objects when its account joins the object folder's group, gid 4242 (it has no name yet: addgroup --gid "
             "4242 NAME), and PAL_OBJECT_DIR names that folder\n"},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            std::unique_ptr<child_process> client = run_program(QUELLMAR_COM_PROBE, {row.account, row.ticker});
            BOOST_TEST(client->exit_code == 0);
            BOOST_TEST(client->out() == row.out);
            BOOST_TEST(client->err() == row.err);
            // The ticker's objects, made by the service for the group, or none.
            const std::string slot = objects.object_file("mem" + std::string(row.ticker));
            const bool made = ::lstat(slot.c_str(), &status) == 0;
            BOOST_TEST(made == row.err.empty());
            if (made) BOOST_TEST(status.st_gid == group);
        }
    }
    BOOST_TEST_REQUIRE(server->stop(SIGTERM, std::chrono::seconds(60)));
    BOOST_TEST(server->exit_code == 0, server->err());
}

// The object folder on a file system that fills up: a ticker made before goes on handing its
// elements to the renderer, one made after is refused with the error reply over tickertalk and
// COM and leaves no object behind, and the service goes on. The program runs with a small tmpfs
// as its object folder, in a mount namespace of its own; the test and the renderer reach that
// folder through the program's root in /proc.
BOOST_FIXTURE_TEST_CASE(a_full_object_folder_refuses_new_tickers_and_the_service_goes_on, quellmar_fixture) {
    if (!private_mounts_available()) return;
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    BOOST_REQUIRE(::mkdir(objects.folder.c_str(), 01770) == 0);
    const int port = free_port();
    std::vector<std::string> line =
        with_private_tmpfs(objects.folder, "size=512k,mode=1770", {QUELLMAR, "--port", std::to_string(port)});
    std::unique_ptr<child_process> program =
        start_program(line.front(), std::vector<std::string>(line.begin() + 1, line.end()));
    std::unique_ptr<tcp_test_client> client = connect_when_open(*program, port);
    BOOST_TEST_REQUIRE((client != nullptr), program->err());
    const std::string seen = "/proc/" + std::to_string(program->pid()) + "/root" + objects.folder;
    environment_value renderer_folder("PAL_OBJECT_DIR", seen.c_str());

    BOOST_TEST(ask(*client, "1", "AddTicker news") == "ok");
    BOOST_TEST(ask(*client, "2",
                   "on_ticker news AddGroupFromText {0} weather {4}Rain crawl {0} {0} body 0 Weather {0}") == "ok");
    BOOST_REQUIRE(fill_file_system(seen + "/filler"));

    // The slot's pages were taken when it was made: the element reaches the renderer.
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<child_process> reader = run_program(CHANNEL_READER, {"--time-limit", "30", "news"});
        BOOST_TEST(reader->exit_code == 0, reader->err());
        BOOST_TEST(reader->out().find("design \"crawl\"\npart \"body\"") == 0u, reader->out());
    }

    BOOST_TEST_REQUIRE(!program->wait_for_exit(std::chrono::milliseconds(0)), "it ended: " << program->exit_code);

    const std::string disk_full = "(0x00000070) There is not enough space on the disk.";
    const std::string refused = ask(*client, "3", "AddTicker more");
    BOOST_TEST(refused.find("error {") == 0u, refused);
    BOOST_TEST(refused.find(disk_full) != std::string::npos, refused);
    BOOST_TEST_REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    pal::register_proxy_library(quellmar_type_library());
    IQuellmars* list = nullptr;
    BOOST_TEST_REQUIRE(CoCreateInstance(CLSID_Quellmars, nullptr, CLSCTX_LOCAL_SERVER, IID_IQuellmars,
                                        reinterpret_cast<void**>(&list)) == S_OK);
    bstr name(L"viacom");
    LONG done = 0;
    BOOST_TEST(list->AddTicker(name.text, &done) == E_FAIL);
    BOOST_TEST(done == 0);
    list->Release();
    CoUninitialize();
    BOOST_TEST(
        wait_for_log("AddTicker: Couldn't create event named eventviacom: " + disk_full, std::chrono::seconds(30)),
        log_text());
    for (const char* ticker : {"more", "viacom"})
        for (const char* prefix : {"event", "mem", "sections", "sectionmutex"})
            for (const char* companion : {"", "#mark", "#owner"}) {
                const std::string file = std::string(prefix) + ticker + companion;
                BOOST_TEST(!std::filesystem::exists(std::filesystem::symlink_status(seen + "/" + file)), file);
            }

    // It goes on: it answers, and once there is room again it makes the ticker.
    BOOST_TEST(ask(*client, "4", "ListTickers") == "ok {5}news\n");
    ::unlink((seen + "/filler").c_str());
    BOOST_TEST(ask(*client, "5", "AddTicker more") == "ok");
    // The empty name makes a ticker like any other once there is room.
    BOOST_TEST(ask(*client, "6", "AddTicker {0}") == "ok");
    client.reset();
    BOOST_TEST_REQUIRE(program->stop(SIGTERM, std::chrono::seconds(60)));
    BOOST_TEST(program->exit_code == 0, program->err());
}

// A registration under umask 000 leaves nothing in the registry that another account may write;
// and a class entry that another account could have changed (its key's folder made writable by
// the group) is not followed: COM starts no program for it, and says why.
BOOST_FIXTURE_TEST_CASE(a_registration_under_umask_000_leaves_nothing_another_account_may_write, quellmar_fixture) {
    const mode_t saved = ::umask(0);
    std::unique_ptr<child_process> registered = run({"--RegServer"});
    ::umask(saved);
    BOOST_TEST_REQUIRE(registered->exit_code == 0);
    int entries = 0;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(registry.registry)) {
        struct stat status;
        BOOST_REQUIRE(::lstat(entry.path().c_str(), &status) == 0);
        BOOST_TEST((status.st_mode & 022) == 0u, entry.path().string() << std::oct << " " << status.st_mode);
        ++entries;
    }
    BOOST_TEST(entries > 20);

    const std::string value_file =
        pal::registry_value_file(HKEY_CLASSES_ROOT, std::string(class_key) + "\\LocalServer32", "");
    const std::string key_folder = value_file.substr(0, value_file.find_last_of('/'));
    BOOST_REQUIRE(::chmod(key_folder.c_str(), 0775) == 0);
    BOOST_TEST_REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    pal::register_proxy_library(quellmar_type_library());
    captured_errors errors(registry.root + "/errors.txt");
    IQuellmars* list = nullptr;
    const HRESULT made = CoCreateInstance(CLSID_Quellmars, nullptr, CLSCTX_LOCAL_SERVER, IID_IQuellmars,
                                          reinterpret_cast<void**>(&list));
    const std::string said = errors.text();
    if (list != nullptr) list->Release();
    CoUninitialize();
    BOOST_TEST(made == REGDB_E_CLASSNOTREG);
    BOOST_TEST(
        said.find("Registry refused: " + key_folder + " may be written by its group (mode 0775)") != std::string::npos,
        said);
    started_server server(objects.folder);
    BOOST_TEST(server.id == 0);
}
