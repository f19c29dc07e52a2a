// A COM client in another process than quellmar: it makes a ticker through the ticker list,
// adds a group through the ticker control's third interface, and the renderer's side reads the
// group's element from the ticker's channel. quellmar tries the event server's fixed port 6300,
// so this test holds the fixed-port lock.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include <boost/test/unit_test.hpp>

#include "com/quellmar_type_library.hpp"
#include "pal/oleauto.h"
#include "quellmar_process_support.hpp"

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

namespace {

// The quellmar that COM started for this test: the process running the program whose object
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
            if (failed || program != std::filesystem::path(QUELLMAR)) continue;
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
