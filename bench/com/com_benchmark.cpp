// Measures an automation call between two processes through our COM layer: GetNextElement on a
// ticker of the service's own ticker list, served by a second run of this program (the service's
// ticker objects, its event loop and message loop, its class object published for a local
// server), beside two bare servers in the same process answering over Unix sockets with as many
// bytes as the COM call's result:
// - one with the COM server's two thread hand-offs: an I/O thread polls the socket and posts the
//   request to an apartment thread's queue, which makes the reply and hands it back to the I/O
//   thread to send (what a server of the same design cannot avoid paying);
// - one that reads and answers on the same thread (no hand-off).
// Calls per second and latency, each measured several times, the three taking turns, shown as
// min / median / max; the ratios last. Needs no port: the object folder and the bare sockets are
// in a temporary folder of the run. First it prints the frames the largest real calls take on
// the socket, beside the largest frame the server reads: GetNextElement of a quote, ListGroups
// and GetGroupNames of a ticker of 1,000 groups, and the request that adds a group of 1,000
// elements.
//
//   com_benchmark [--quick]
//
// --quick: short slices and three rounds, a smoke run of a few seconds.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "com/quellmar_type_library.hpp"
#include "com/com_remote.h"
#include "com/com_remote_wire.h"
#include "com/quellmars.hpp"
#include "pal/atl.h"
#include "service/app_core.hpp"
#include "service/ticker_manager.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/log/line_logger.hpp"
#include "soul/os/program_usage.hpp"

extern char** environ;

namespace {

typedef std::chrono::steady_clock clock_type;

// How often each row is measured and for how long (--quick: less).
int repetitions = 5;
std::chrono::milliseconds slice(1000);
std::chrono::milliseconds warm_up_slice(300);
const int groups_in_ticker = 20;

void fail(std::string const& what) {
    throw std::runtime_error(what);
}

void check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        fail(std::string(what) + " failed: " + code);
    }
}

bool write_all(int descriptor, const void* data, std::size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::send(descriptor, at, size, MSG_NOSIGNAL);
        if (written <= 0) return false;
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool read_all(int descriptor, void* data, std::size_t size) {
    char* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::recv(descriptor, at, size, 0);
        if (got <= 0) return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

sockaddr_un socket_address(std::string const& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) fail("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// The bare side of the server: one client at a time; each request is the size of the reply it
// wants (4 bytes) and a request body of that size's sender, answered with that many bytes.
void answer_bare_requests(int listener) {
    std::vector<char> reply;
    for (;;) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        std::uint32_t header[2];
        std::vector<char> request;
        while (read_all(connection, header, sizeof header)) {
            request.resize(header[1]);
            if (!read_all(connection, request.data(), request.size())) break;
            reply.resize(sizeof(std::uint32_t) + header[0]);
            std::memcpy(reply.data(), &header[0], sizeof(std::uint32_t));
            if (!write_all(connection, reply.data(), reply.size())) break;
        }
        ::close(connection);
    }
}

// The bare server with the COM server's two hand-offs, one client at a time: the I/O thread
// polls the client's socket and its wake descriptor, posts each request to the apartment
// thread's queue (waking it through the queue's descriptor), and sends each reply the apartment
// hands back through the wake descriptor. Requests as answer_bare_requests reads them.
class handoff_server {
public:
    explicit handoff_server(int listener)
        : listener_(listener), io_wake_(::eventfd(0, EFD_CLOEXEC)), queue_wake_(::eventfd(0, EFD_CLOEXEC)) {
        if (io_wake_ < 0 || queue_wake_ < 0) fail("eventfd: " + std::string(std::strerror(errno)));
        std::thread([this] { run_io(); }).detach();
        std::thread([this] { run_apartment(); }).detach();
    }

private:
    static void signal(int descriptor) {
        const std::uint64_t one = 1;
        (void)!::write(descriptor, &one, sizeof one);
    }

    void run_io() {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            bool busy = false;
            for (bool open = true; open;) {
                pollfd watched[2] = {{io_wake_, POLLIN, 0}, {connection, static_cast<short>(busy ? 0 : POLLIN), 0}};
                if (::poll(watched, 2, -1) < 0) continue;
                if (watched[0].revents & POLLIN) {
                    std::uint64_t count;
                    (void)!::read(io_wake_, &count, sizeof count);
                    std::deque<std::string> done;
                    {
                        std::lock_guard<std::mutex> guard(lock_);
                        done.swap(replies_);
                    }
                    for (std::string const& reply : done)
                        open = open && write_all(connection, reply.data(), reply.size());
                    busy = false;
                }
                if (open && (watched[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                    std::uint32_t header[2];
                    std::string request;
                    open = read_all(connection, header, sizeof header);
                    if (open) {
                        request.resize(header[1]);
                        open = read_all(connection, &request[0], request.size());
                    }
                    if (open) {
                        request.insert(0, reinterpret_cast<const char*>(&header[0]), sizeof header[0]);
                        {
                            std::lock_guard<std::mutex> guard(lock_);
                            requests_.push_back(std::move(request));
                        }
                        signal(queue_wake_);
                        busy = true;
                    }
                }
            }
            ::close(connection);
        }
    }

    // The apartment: waits on its queue, answers every request there with the bytes it asks for.
    void run_apartment() {
        for (;;) {
            std::uint64_t count;
            if (::read(queue_wake_, &count, sizeof count) != sizeof count) continue;
            std::deque<std::string> taken;
            {
                std::lock_guard<std::mutex> guard(lock_);
                taken.swap(requests_);
            }
            for (std::string const& request : taken) {
                std::uint32_t size;
                std::memcpy(&size, request.data(), sizeof size);
                std::string reply(sizeof size + size, '\0');
                std::memcpy(&reply[0], &size, sizeof size);
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    replies_.push_back(std::move(reply));
                }
                signal(io_wake_);
            }
        }
    }

    const int listener_;
    const int io_wake_;
    const int queue_wake_;
    std::mutex lock_;
    std::deque<std::string> requests_;
    std::deque<std::string> replies_;
};

int listen_at(std::string const& path) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = socket_address(path);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0)
        fail("bare socket: " + std::string(std::strerror(errno)));
    return listener;
}

// The server run: the service's ticker list published as a local server, its loop run until the
// process is ended; the bare sockets answered on threads of their own.
int serve(std::string const& bare_path, std::string const& handoff_path) {
    std::thread(answer_bare_requests, listen_at(bare_path)).detach();
    new handoff_server(listen_at(handoff_path));  // lives as long as the process

    check(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), "CoInitializeEx");
    CAtlModule module;
    // Logs nothing: the figures are the output.
    const boost::shared_ptr<soul::logger_base> silent =
        boost::make_shared<soul::line_logger>("", log_level(-1), boost::shared_ptr<soul::timer>());
    soul::asyncore loop(silent);
    boost::shared_ptr<app_core> core = boost::make_shared<app_core>(
        loop.get_shared_ptr(), boost::shared_ptr<event_server_instance>(), silent, 0, false);
    core->attach(boost::make_shared<ticker_manager>(core), nullptr);
    set_process_app_core(core);
    IClassFactory* factory = nullptr;
    check(pal::atl::make_class_object<CQuellmars>(&factory), "make_class_object");
    DWORD cookie = 0;
    check(CoRegisterClassObject(CLSID_Quellmars, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
          "CoRegisterClassObject");
    factory->Release();
    for (;;) loop.process(INFINITE);
}

// A BSTR that goes with the object.
struct text {
    BSTR value;
    explicit text(std::wstring const& content) : value(SysAllocStringLen(content.data(), content.size())) {}
    text() : value(nullptr) {}
    ~text() { SysFreeString(value); }
    text(text const&) = delete;
    text& operator=(text const&) = delete;
};

struct figures {
    std::vector<double> per_second, median_us, p99_us;
};

// Calls `call` for one slice; calls per second and the latency percentiles.
void measure(std::function<void()> const& call, std::chrono::milliseconds length, figures* into) {
    std::vector<double> latencies;
    const auto start = clock_type::now();
    auto now = start;
    while (now - start < length) {
        call();
        const auto done = clock_type::now();
        latencies.push_back(std::chrono::duration<double, std::micro>(done - now).count());
        now = done;
    }
    if (into == nullptr) return;
    std::sort(latencies.begin(), latencies.end());
    into->per_second.push_back(latencies.size() / std::chrono::duration<double>(now - start).count());
    into->median_us.push_back(latencies[latencies.size() / 2]);
    into->p99_us.push_back(latencies[latencies.size() * 99 / 100]);
}

std::string spread(std::vector<double> values, const char* format) {
    std::sort(values.begin(), values.end());
    char buffer[128];
    const std::string f = std::string(format) + " / " + format + " / " + format;
    std::snprintf(buffer, sizeof buffer, f.c_str(), values.front(), values[values.size() / 2], values.back());
    return buffer;
}

std::vector<double> ratios(std::vector<double> const& a, std::vector<double> const& b) {
    std::vector<double> result;
    for (std::size_t i = 0; i < a.size(); ++i) result.push_back(a[i] / b[i]);
    return result;
}

// One bare exchange carrying `request` bytes out and `reply` bytes back.
void bare_exchange(int connection, std::uint32_t request, std::uint32_t reply, std::vector<char>& buffer) {
    buffer.resize(2 * sizeof(std::uint32_t) + std::max(request, reply));
    std::memcpy(buffer.data(), &reply, sizeof reply);
    std::memcpy(buffer.data() + sizeof reply, &request, sizeof request);
    std::uint32_t size = 0;
    if (!write_all(connection, buffer.data(), 2 * sizeof(std::uint32_t) + request) ||
        !read_all(connection, &size, sizeof size) || !read_all(connection, buffer.data(), size))
        fail("bare exchange failed");
}

const pal::com_remote::object_out no_objects = [](IUnknown*, std::uint32_t&) { return E_FAIL; };

// The bytes of the reply frame that carries `result`: the length, the HRESULT, the argument
// error, then the value.
std::size_t reply_frame(VARIANT const& result) {
    pal::com_remote::wire_writer reply;
    reply.u32(0);
    reply.u32(0);
    check(reply.variant(result, no_objects), "writing a result");
    return reply.frame().size();
}

// The bytes of the request frame of a call of one text argument.
std::size_t request_frame(BSTR argument) {
    pal::com_remote::wire_writer request;
    request.u8(pal::com_remote::invoke_request);
    request.u32(1);
    request.u32(3);
    request.u16(DISPATCH_METHOD);
    request.u32(1);
    VARIANT value;
    value.vt = VT_BSTR;
    value.bstrVal = argument;
    check(request.variant(value, no_objects), "writing an argument");
    return request.frame().size();
}

std::size_t text_reply_frame(BSTR text) {
    VARIANT value;
    value.vt = VT_BSTR;
    value.bstrVal = text;
    return reply_frame(value);
}

// A quote element as the hub's groups carry them: a design and eight labelled values.
std::wstring quote_element(int n) {
    const std::wstring number = std::to_wstring(n);
    std::wstring element = L"<element key=\"SEC" + number + L"\"><design>quote</design>";
    for (const wchar_t* label : {L"symbol", L"shortname", L"longname", L"price", L"abs_change", L"rel_change",
                                 L"currency", L"last_trade_time"})
        element += std::wstring(L"<value label=\"") + label + L"\" attribute=\"text\">" + label + L" of " + number +
                   L"</value>";
    return element + L"<ttl>3</ttl><log_msg>quote " + number + L"</log_msg></element>";
}

// A new ticker of the list and its control object, which the caller releases.
IQuellmarControl2* new_ticker(IQuellmars* tickers, text const& name) {
    LONG done = 0;
    check(tickers->AddTicker(name.value, &done), "AddTicker");
    IQuellmarControl2* control = nullptr;
    check(tickers->GetTicker(name.value, &control), "GetTicker");
    if (control == nullptr) fail("GetTicker gave no control");
    return control;
}

// Prints the frames of the largest real calls, made on a ticker of their own.
void print_frame_sizes(IQuellmars* tickers) {
    const int groups = 1000;
    const std::size_t name_length = 48;
    text name(L"sizes");
    LONG done = 0;
    IQuellmarControl2* control = new_ticker(tickers, name);
    for (int n = 0; n < groups; ++n) {
        std::wstring group = L"group_" + std::to_wstring(n) + L"_";
        group.resize(name_length, L'x');
        text document(L"<ticker><group name=\"" + group + L"\">" + quote_element(n) + L"</group></ticker>");
        check(control->AddGroupAfterCurrent(document.value, &done), "AddGroupAfterCurrent");
    }
    BSTR result = nullptr;
    check(control->GetNextElement(&result), "GetNextElement");
    const std::size_t next_element = text_reply_frame(result);
    SysFreeString(result);
    check(control->ListGroups(&result), "ListGroups");
    const std::size_t list_groups = text_reply_frame(result);
    SysFreeString(result);
    VARIANT names;
    VariantInit(&names);
    check(control->GetGroupNames(&names), "GetGroupNames");
    const std::size_t group_names = reply_frame(names);
    VariantClear(&names);
    std::wstring big = L"<ticker><group name=\"all_quotes\">";
    for (int n = 0; n < groups; ++n) big += quote_element(n);
    text big_group(big + L"</group></ticker>");
    const std::size_t add_big_group = request_frame(big_group.value);
    check(control->ClearAll(&done), "ClearAll");
    control->Release();
    check(tickers->DeleteTicker(name.value, &done), "DeleteTicker");

    const std::size_t largest = std::max({next_element, list_groups, group_names, add_big_group});
    std::printf("Frames on the socket (bytes, the length included):\n");
    std::printf("  %-58s %9zu\n", "GetNextElement of a quote (reply)", next_element);
    std::printf("  %-58s %9zu\n", "ListGroups of 1,000 groups of 48-character names (reply)", list_groups);
    std::printf("  %-58s %9zu\n", "GetGroupNames of the same (reply)", group_names);
    std::printf("  %-58s %9zu\n", "AddGroupAfterCurrent of a group of 1,000 quotes (request)", add_big_group);
    std::printf("  %-58s %9zu (%.1f times the largest above)\n", "the largest frame the server reads",
                pal::com_remote::max_frame, static_cast<double>(pal::com_remote::max_frame) / largest);
    std::printf("  %-58s %9zu\n\n", "what all connections may hold together",
                pal::com_remote::server_limits().held_bytes);
}

int measure_against(pid_t server, std::string const& bare_path, std::string const& handoff_path) {
    check(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), "CoInitializeEx");
    pal::register_proxy_library(quellmar_type_library());
    IQuellmars* tickers = nullptr;
    const auto deadline = clock_type::now() + std::chrono::seconds(30);
    HRESULT made = E_FAIL;
    while (FAILED(made = CoCreateInstance(CLSID_Quellmars, nullptr, CLSCTX_LOCAL_SERVER, IID_IQuellmars,
                                          reinterpret_cast<void**>(&tickers)))) {
        int status = 0;
        if (clock_type::now() > deadline || ::waitpid(server, &status, WNOHANG) == server) check(made, "activation");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    print_frame_sizes(tickers);
    text name(L"bench");
    LONG done = 0;
    IQuellmarControl2* control = new_ticker(tickers, name);
    for (int n = 0; n < groups_in_ticker; ++n) {
        const std::wstring number = std::to_wstring(n);
        text document(L"<ticker><group name=\"bench_group_" + number +
                      L"\"><element key=\"1\"><design>quote</design>"
                      L"<value label=\"name\" attribute=\"text\">ACME " +
                      number +
                      L"</value><value label=\"price\" attribute=\"text\">12.5</value></element></group></ticker>");
        check(control->AddGroupAfterCurrent(document.value, &done), "AddGroupAfterCurrent");
    }

    // What the call carries: its name on the way out (a DISPID and no argument), the text back.
    std::size_t element_bytes = 0;
    const auto next_element = [&] {
        BSTR result = nullptr;
        check(control->GetNextElement(&result), "GetNextElement");
        element_bytes = SysStringLen(result) * sizeof(OLECHAR);
        SysFreeString(result);
    };
    next_element();

    const auto connect_to = [](std::string const& path) {
        const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = socket_address(path);
        if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            fail("bare connect: " + std::string(std::strerror(errno)));
        return connection;
    };
    const int handoff_connection = connect_to(handoff_path);
    const int bare_connection = connect_to(bare_path);
    std::vector<char> buffer;
    const std::uint32_t request_bytes = 16;
    const auto handoff_element = [&] { bare_exchange(handoff_connection, request_bytes, element_bytes, buffer); };
    const auto bare_element = [&] { bare_exchange(bare_connection, request_bytes, element_bytes, buffer); };

    struct row {
        const char* name;
        std::function<void()> call;
        figures result;
    } rows[] = {{"COM GetNextElement", next_element, {}},
                {"bare, two hand-offs", handoff_element, {}},
                {"bare, no hand-off", bare_element, {}}};
    const int row_count = 3;
    for (row& r : rows) measure(r.call, warm_up_slice, nullptr);
    // Each round starts with another row, so that no row always follows the same one.
    for (int i = 0; i < repetitions; ++i)
        for (int n = 0; n < row_count; ++n) {
            row& r = rows[(i + n) % row_count];
            measure(r.call, slice, &r.result);
        }

    std::printf(
        "GetNextElement between two processes: our COM layer (typed proxy, Unix socket, the server's I/O\n"
        "thread and its apartment's message loop) beside two bare servers in the server process answering\n"
        "%u request bytes with as many bytes as the call's result (%zu) over a Unix socket: one with the\n"
        "same two thread hand-offs (I/O thread to the apartment thread through its queue, and back), one\n"
        "answering on the thread that reads. %d slices of %lld ms each, taking turns; min / median / max.\n\n",
        request_bytes, element_bytes, repetitions, static_cast<long long>(slice.count()));
    std::printf("%-20s %-30s %-26s %-26s\n", "call", "calls per second", "median latency (us)", "p99 latency (us)");
    for (row const& r : rows)
        std::printf("%-20s %-30s %-26s %-26s\n", r.name, spread(r.result.per_second, "%.0f").c_str(),
                    spread(r.result.median_us, "%.1f").c_str(), spread(r.result.p99_us, "%.1f").c_str());
    std::printf("\nratios, min / median / max (calls per second: above 1 is faster; latency: below 1 is better)\n");
    std::printf("%-44s %-24s %-24s %-24s\n", "", "calls per second", "median latency", "p99 latency");
    const struct {
        const char* name;
        int of, to;
    } pairs[] = {{"COM / bare, two hand-offs", 0, 1},
                 {"COM / bare, no hand-off", 0, 2},
                 {"bare, two hand-offs / bare, no hand-off", 1, 2}};
    for (auto const& p : pairs)
        std::printf("%-44s %-24s %-24s %-24s\n", p.name,
                    spread(ratios(rows[p.of].result.per_second, rows[p.to].result.per_second), "%.3f").c_str(),
                    spread(ratios(rows[p.of].result.median_us, rows[p.to].result.median_us), "%.2f").c_str(),
                    spread(ratios(rows[p.of].result.p99_us, rows[p.to].result.p99_us), "%.2f").c_str());

    ::close(handoff_connection);
    ::close(bare_connection);
    control->Release();
    tickers->Release();
    CoUninitialize();
    return 0;
}

}  // namespace

const char usage_text[] =
    "Usage: com_benchmark [--quick]\n"
    "Starts a second run of itself that serves the service's ticker list over the COM layer and\n"
    "measures GetNextElement calls between the two processes (calls per second, median and p99\n"
    "latency) beside bare servers answering the same bytes over a Unix socket, one with the COM\n"
    "server's thread hand-offs and one without; the ratios come last. Needs no port.\n"
    "\n"
    "  --quick  a smoke run of a few seconds\n"
    "  --help   show this text\n";

int main(int argc, char* argv[]) {
    // "--serve PATH" is the run this program starts of itself.
    const int answered = soul::answer_usage(argc, argv, "com_benchmark", usage_text, {"--serve", "--quick"});
    if (answered >= 0) return answered;
    try {
        if (argc == 4 && std::strcmp(argv[1], "--serve") == 0) return serve(argv[2], argv[3]);
        if (argc == 2 && std::strcmp(argv[1], "--quick") == 0) {
            repetitions = 3;
            slice = std::chrono::milliseconds(150);
            warm_up_slice = std::chrono::milliseconds(50);
        } else if (argc != 1) {
            std::cerr << "com_benchmark: unexpected argument '" << argv[1] << "'\n" << usage_text;
            return 2;
        }
        char folder_template[] = "/tmp/com-benchmark-XXXXXX";
        if (::mkdtemp(folder_template) == nullptr) fail("mkdtemp");
        const std::string folder = folder_template;
        // Both processes publish and look up the class in this run's object folder, with a registry
        // of the run's own: an activation that comes before the server run has published its class
        // then waits for it, rather than start the program registered for the class.
        ::setenv("PAL_OBJECT_DIR", (folder + "/objects").c_str(), 1);
        ::setenv("PAL_REGISTRY_DIR", (folder + "/registry").c_str(), 1);
        const std::string bare_path = folder + "/bare";
        const std::string handoff_path = folder + "/handoff";
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string serve_switch = "--serve";
        std::string bare_argument = bare_path;
        std::string handoff_argument = handoff_path;
        char* server_arguments[] = {&self[0], &serve_switch[0], &bare_argument[0], &handoff_argument[0], nullptr};
        pid_t server = 0;
        if (::posix_spawn(&server, self.c_str(), nullptr, nullptr, server_arguments, environ) != 0)
            fail("could not start the server run");
        int result = 1;
        try {
            result = measure_against(server, bare_path, handoff_path);
        } catch (...) {
            ::kill(server, SIGKILL);
            ::waitpid(server, nullptr, 0);
            std::filesystem::remove_all(folder);
            throw;
        }
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
        std::filesystem::remove_all(folder);
        return result;
    } catch (std::exception const& failure) {
        std::cerr << "com_benchmark: " << failure.what() << std::endl;
        return 1;
    }
}
