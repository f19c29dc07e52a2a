// The ticker service program quellmar for the end-to-end tests of the renderer's side: a direct
// run as tools/start makes it (registered as a console server, whatever started the test), with a
// private registry, log folder and object folder, asked over tickertalk on the fixed port 6301
// and stopped with SIGTERM. The test program defines QUELLMAR. One test thread only.
#pragma once

#include <boost/test/unit_test.hpp>

#include "support/child_process.hpp"
#include "support/common_app_data.h"
#include "support/connect_when_open.hpp"
#include "support/environment_value.h"
#include "support/private_object_folder.h"
#include "support/private_registry_folder.h"
#include "support/tcp_test_client.hpp"

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

struct service_program_fixture : private_object_folder, private_registry_folder {
    static constexpr int tickertalk_port = 6301;

    environment_value invocation{"INVOCATION_ID", nullptr};
    environment_value forced{"PAL_SERVICE", nullptr};
    std::unique_ptr<child_process> service;
    std::unique_ptr<tcp_test_client> client;

    // The object folder and the test's own files lie in /tmp/<prefix>-XXXXXX.
    explicit service_program_fixture(std::string const& prefix) : private_object_folder(prefix) {}

    // A file of the test's own, beside the object folder.
    std::string file(std::string const& name) const { return private_object_folder::root + "/" + name; }

    // Registers quellmar as a console server with its log under the test's folder.
    void register_service() {
        set_common_app_data(file("appdata"));
        child_process registration(QUELLMAR, {"--RegServer"}, file("register.out"), file("register.err"));
        BOOST_REQUIRE(registration.wait_for_exit(std::chrono::seconds(60)));
        BOOST_REQUIRE_MESSAGE(registration.exit_code == 0, registration.err());
    }

    // Starts the registered service and connects to its tickertalk port.
    void start_service() {
        service.reset(new child_process(QUELLMAR, {}, file("service.out"), file("service.err")));
        client = connect_when_open(*service, tickertalk_port);
        BOOST_REQUIRE_MESSAGE(client, "quellmar did not listen on port 6301: " << service->err());
    }

    // Stops the service with SIGTERM; it ends cleanly.
    void stop_service() {
        client.reset();
        if (!service) return;
        BOOST_REQUIRE_MESSAGE(service->stop(SIGTERM, std::chrono::seconds(60)),
                              "quellmar did not end within 60 s of SIGTERM");
        BOOST_TEST(service->exit_code == 0, service->err());
        service.reset();
    }

    // The reply line to a tickertalk request.
    std::string ask(std::string const& request) {
        client->say(request + "\r\n");
        return client->next_line();
    }
};
