// kelvaro: checks a registered ticker service through its COM interface. It activates the
// service's ticker list on this machine as a client of another machine would (a remote server
// named by the loopback host name) and runs the shared COM walk on it. The COM runtime starts the
// registered program when none runs; the service goes on running afterwards.

#include <iostream>

#include "client_suite.hpp"
#include "quellmars_activation.hpp"
#include "test_nuv_tickers_api.hpp"

namespace {

void ticker_test() {
    quellmars_activation activation(std::cerr);
    // The walk takes over a reference of its own.
    activation.tickers()->AddRef();
    tickers_api_scenario(activation.tickers());
}

}  // namespace

int main(int argc, char* argv[]) {
    return client_suite::run(argc, argv, &ticker_test, "ticker_test");
}
