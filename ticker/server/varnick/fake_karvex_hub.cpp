/*
 * A fake HTTP server on local port 8629 for tests: each connection counts itself on its factory,
 * collects request lines until an empty one, then answers with the contents of
 * sample_karvexp_response.txt. A subscriber keeps the last message it got.
 */
#include "fake_karvex_hub.hpp"

#include <iostream>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include "engine/ticker_group.hpp"
#include "soul/loop/buffer_range.hpp"
#include "soul/os/fileutil.hpp"
#include "soul/net/listen_tcp.hpp"
#include "soul/net/listening_port_base.hpp"

const std::string karvex_test_url =
    "http://127.0.0.1:8629/groups?id_node=default&include_securities=yes&auto_subscribe_securities=yes";

karvex_server_protocol::karvex_server_protocol(boost::shared_ptr<karvex_factory> const& factory)
    : soul::line_receiver('\n'), got_request(false), factory(factory) {
    // Each connection raises the factory's count; connection_lost lowers it only while the factory
    // still exists, since only a weak reference to it is held.
    ++factory->connected;
}

void karvex_server_protocol::connection_lost() {
    if (const boost::shared_ptr<karvex_factory> owner = factory.lock()) --owner->connected;
}

void karvex_server_protocol::line_received(const char* line, unsigned length) {
    request.append(line, length);
    request += "\n";
    // Only an empty line ends the request; until then lines are just collected.
    if (length != 0) return;
    got_request = true;
    std::cout << "Got HTTP request.\n";
    std::string response;
    soul::fileutil::read_file("sample_karvexp_response.txt", response);
    write(soul::buffer_range(response.data(), static_cast<unsigned>(response.size())));
}

boost::shared_ptr<soul::base_protocol> karvex_factory::build_protocol() {
    // proto holds only the latest connection's protocol.
    proto = boost::make_shared<karvex_server_protocol>(boost::static_pointer_cast<karvex_factory>(shared_from_this()));
    return proto;
}

void testable_subscriber::on_message(std::string const& message) {
    result = message;
}

boost::shared_ptr<karvex_factory> start_fake_karvex_server(soul::asyncore& core) {
    const boost::shared_ptr<karvex_factory> factory = boost::make_shared<karvex_factory>();
    soul::listen_tcp(core.get_shared_ptr(), 8629, factory);
    return factory;
}

void wait_for_next_element(TickerGroup& group, soul::asyncore& core) {
    wait_until(core, [&group] { return group.HasNextElement(); });
}
