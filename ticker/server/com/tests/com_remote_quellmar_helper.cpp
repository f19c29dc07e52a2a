// The server of the cross-process ticker list test: the service's ticker list class over a
// scripted ticker registry, served from its message loop. When its standard input ends it
// writes a line "calls:", then every call the registry and its tickers saw, one a line, and ends.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "com/quellmars.hpp"
#include "com_remote_scenario.hpp"
#include "pal/messages.h"
#include "pal/wait.h"

int main() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    process_wiring wiring;
    const boost::shared_ptr<scripted_registry> registry = boost::make_shared<scripted_registry>();
    wiring.core->attach(registry, nullptr);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
    CAtlModule module;
    IClassFactory* factory = nullptr;
    if (FAILED(pal::atl::make_class_object<CQuellmars>(&factory))) return 3;
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(CLSID_Quellmars, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
        return 4;
    factory->Release();

    const DWORD loop = GetCurrentThreadId();
    std::thread([loop] {
        char byte;
        while (::read(0, &byte, 1) > 0) {}
        PostThreadMessageW(loop, WM_QUIT, 0, 0);
    }).detach();
    for (bool running = true; running;) {
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, 0);
        MSG message;
        while (running && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                running = false;
            else
                DispatchMessageW(&message);
        }
    }
    CoRevokeClassObject(cookie);
    // The service's objects write to standard output too: the calls follow a line of their own.
    std::printf("\ncalls:\n");
    for (std::string const& call : calls_of(*registry)) std::printf("%s\n", call.c_str());
    std::fflush(stdout);
    // The objects its clients still hold are not waited for.
    ::_exit(0);
}
