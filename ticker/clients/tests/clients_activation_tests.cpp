// The COM client programs' start: the COM initialiser on threads in either model, and the
// activation's failures as the operator sees them (the error stream, then the exception).
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/test/unit_test.hpp>

#include "quellmars_activation.hpp"
#include "support/private_object_folder.h"
#include "support/private_registry_folder.h"

namespace {

struct private_folders {
    private_registry_folder registry{"clients-registry"};
    private_object_folder objects{"clients-objects"};
};

// The text of the exception the activation throws; "" when it succeeds.
std::string activation_failure(std::ostream& errors) {
    std::string text;
    std::thread([&] {
        try {
            quellmars_activation activation(errors);
        } catch (std::runtime_error const& failure) {
            text = failure.what();
        }
    }).join();
    return text;
}

}  // namespace

BOOST_AUTO_TEST_CASE(com_initializer_takes_the_model_the_thread_already_has) {
    // What the thread did before, and what CoInitializeEx then answers for each model: the
    // initialiser leaves the thread in the multithreaded model unless it had the other.
    const struct {
        const char* before;
        DWORD earlier_model;  // ~0u: none
        HRESULT multithreaded_after;
        HRESULT apartment_after;
    } cases[] = {
        {"nothing", ~0u, S_FALSE, RPC_E_CHANGED_MODE},
        {"the apartment model", COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE, S_FALSE},
        {"the multithreaded model", COINIT_MULTITHREADED, S_FALSE, RPC_E_CHANGED_MODE},
    };
    for (auto const& c : cases) {
        std::string failure;
        HRESULT multithreaded = E_FAIL;
        HRESULT apartment = E_FAIL;
        std::thread([&] {
            if (c.earlier_model != ~0u) CoInitializeEx(nullptr, c.earlier_model);
            try {
                com_initializer initialised;
            } catch (std::exception const& error) {
                failure = error.what();
            }
            multithreaded = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        }).join();
        BOOST_TEST_CONTEXT("a thread that started " << c.before) {
            BOOST_TEST(failure == "");
            BOOST_TEST(multithreaded == c.multithreaded_after);
            BOOST_TEST(apartment == c.apartment_after);
        }
    }
}

BOOST_AUTO_TEST_CASE(an_unregistered_service_ends_the_activation_without_a_message) {
    private_folders folders;
    std::ostringstream errors;
    const std::string failure = activation_failure(errors);
    BOOST_TEST(failure.compare(0, 30, "CoGetClassObject: (0x80040154)") == 0, failure);
    BOOST_TEST(errors.str() == "");
}

BOOST_AUTO_TEST_CASE(a_class_object_of_another_account_gives_the_access_message_first) {
    if (::geteuid() != 0) {
        BOOST_TEST_MESSAGE("not root: no other account can publish the class here");
        return;
    }
    private_folders folders;
    // The other account reaches the object folder, opened to every account for its listener.
    ::chmod(folders.objects.root.c_str(), 0755);
    ::mkdir(folders.objects.folder.c_str(), 01777);
    ::chmod(folders.objects.folder.c_str(), 01777);
    const std::string path = folders.objects.object_file("com-" + pal::guid_to_string(CLSID_Quellmars));
    int ready[2];
    BOOST_REQUIRE(::pipe(ready) == 0);
    // A listener of the nobody account at the class's socket, until the test ends it.
    const pid_t other = ::fork();
    BOOST_REQUIRE(other >= 0);
    if (other == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(path.c_str(), 0666) != 0 || ::listen(listener, 4) != 0)
            ::_exit(1);
        ::write(ready[1], "1", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // The folder as the layer wants it again, so only the server's account is what refuses.
    ::chmod(folders.objects.folder.c_str(), 01770);

    std::ostringstream errors;
    const std::string failure = listening ? activation_failure(errors) : "";
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);

    BOOST_REQUIRE(listening);
    BOOST_TEST(failure.compare(0, 30, "CoGetClassObject: (0x80070005)") == 0, failure);
    BOOST_TEST(errors.str() == class_object_access_message);
}
