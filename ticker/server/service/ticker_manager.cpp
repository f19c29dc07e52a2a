#include "service/ticker_manager.hpp"

#include <ostream>
#include <utility>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include "engine/element_stream.hpp"
#include "engine/hub/make_karvex_ticker_manager.hpp"
#include "engine/ticker_control.hpp"
#include "engine/ticker_name.hpp"
#include "service/app_core.hpp"
#include "service/event_server_instance.hpp"
#include "service/loop_wait_slot.hpp"
#include "service/supplier.hpp"
#include "socketserver/tickertalk_factory.hpp"
#include "soul/log/peer_text.hpp"
#include "soul/loop/asyncore.hpp"

namespace {

// Hands one notification to the core's tickertalk factory. The ticker callbacks and the
// supplier's run notice hold one of these: the registry's logger and core, and nothing else.
// The factory is looked up in the core at each notification: the start-up makes it after the
// registry (it serves the registry), and the release empties it before the tickers go.
struct notification_sender {
    boost::shared_ptr<soul::logger_base> logger;
    boost::shared_ptr<app_core> core;

    void send(std::string const& s1, std::string const& s2, std::string const& s3, std::string const& s4) const {
        std::vector<std::string> fields{s2, s1, s3};
        if (!s4.empty()) fields.push_back(s4);
        if (core->tickertalk()) {
            core->tickertalk()->broadcast_event(fields);
        } else {
            SOUL_LOG(logger, soul::level::warning) << "Skipping sending message due to missing tickertalk factory.\n";
        }
    }
    void on_event(std::string const& event_name, std::string const& a, std::string const& b) const {
        send(event_name, "event", a, b);
    }
    void on_run(std::string const& a, std::string const& b) const { send(a, "run", b, ""); }
};

}  // namespace

ticker_manager::ticker_manager(boost::shared_ptr<app_core> const& core)
    : logger_(core->logger()->create_sublogger("ticker_manager", soul::level::parent)), core_(core) {}

ticker_manager::~ticker_manager() {
    core_.reset();
    logger_.reset();
    tickers_.clear();
}

ticker_result ticker_manager::AddTicker(std::string name) {
    // A name its objects cannot hold would fail when they are made; refused first, it costs
    // nothing more, however long it is.
    if (const char* refusal = ticker_name_refusal(name)) {
        SOUL_LOG(logger_, soul::level::failure) << "AddTicker: " << refusal << "\n";
        return ticker_result{false, refusal};
    }
    SOUL_LOG(logger_, soul::level::incoming) << "AddTicker(" << soul::peer_text(name) << ")\n";
    if (tickers_.count(name) != 0) {
        SOUL_LOG(logger_, soul::level::failure) << "Ticker " << soul::peer_text(name) << " already exists.\n";
        return ticker_result{false, "Ticker already exists"};
    }
    // The loop's wait has room for a limited number of suppliers; a ticker beyond them would
    // stop the loop from waiting at all.
    if (loop_wait_slot::claimed(core_->loop()->get_event_dispatcher()) >= loop_wait_slot::suppliers_per_loop) {
        SOUL_LOG(logger_, soul::level::failure)
            << "Ticker " << soul::peer_text(name) << " refused. " << too_many_tickers_text << "\n";
        return ticker_result{false, too_many_tickers_text};
    }
    // The name is in the labels of every line its loggers write.
    const std::string shown_name = soul::peer_text(name).str();

    boost::shared_ptr<KarvexTickerManager> hub_manager = make_karvex_ticker_manager(
        core_->loop(), core_->logger()->create_sublogger("KarvexTickerManager", soul::level::parent));
    const notification_sender sender{logger_, core_};
    const supplier::run_notice notice_run = [sender](std::string const& a, std::string const& b) {
        sender.on_run(a, b);
    };
    const ticker_notices notices(
        [sender](std::string const& ticker_name) { sender.on_event("at_end", ticker_name, ""); },
        [sender](std::string const& ticker_name) { sender.on_event("empty", ticker_name, ""); },
        [sender](std::string const& ticker_name, std::string const& size) {
            sender.on_event("priority_size", ticker_name, size);
        },
        notice_run);
    boost::shared_ptr<TickerControl> ticker = boost::make_shared<TickerControl>(
        name, hub_manager, core_->logger()->create_sublogger("TickerControl:" + shown_name, soul::level::parent),
        core_->ignore_inactive_kx_groups(), notices);
    boost::shared_ptr<supplier> feeder =
        boost::make_shared<supplier>(name, core_->loop()->get_event_dispatcher(), core_->event_server(), notice_run,
                                     core_->logger()->create_sublogger("supplier:" + shown_name, soul::level::parent));
    ticker->SetSupplier(feeder);

    feeder->publish(boost::weak_ptr<element_stream>(ticker));
    tickers_[name] = ticker;
    return ticker_result{true, ""};
}

ticker_result ticker_manager::DeleteTicker(std::string name) {
    SOUL_LOG(logger_, soul::level::incoming) << "DeleteTicker(" << soul::peer_text(name) << ")\n";
    std::map<std::string, boost::shared_ptr<ticker_control_interface>>::iterator entry = tickers_.find(name);
    if (entry != tickers_.end()) {
        tickers_.erase(entry);
        return ticker_result{true, ""};
    }
    SOUL_LOG(logger_, soul::level::warning) << "Ticker " << soul::peer_text(name) << " not found.\n";
    return ticker_result{false, "Ticker not found"};
}

void ticker_manager::delete_all_tickers() {
    // Taken out of the map first: a ticker's last release may reach the registry again.
    std::map<std::string, boost::shared_ptr<ticker_control_interface>> going;
    going.swap(tickers_);
}

boost::shared_ptr<ticker_control_interface> ticker_manager::GetTicker(std::string name) {
    std::map<std::string, boost::shared_ptr<ticker_control_interface>>::const_iterator entry = tickers_.find(name);
    return entry == tickers_.end() ? boost::shared_ptr<ticker_control_interface>() : entry->second;
}

ticker_result ticker_manager::ListTickers() {
    SOUL_LOG(logger_, soul::level::incoming) << "ListTickers\n";
    std::string text;
    for (std::pair<std::string const, boost::shared_ptr<ticker_control_interface>> const& entry : tickers_)
        text += entry.first + "\n";
    return ticker_result{true, text};
}

void ticker_manager::on_event(std::string event_name, std::string a, std::string b) {
    send_message(event_name, "event", a, b);
}

void ticker_manager::on_run(std::string a, std::string b) {
    send_message(a, "run", b, "");
}

void ticker_manager::send_message(std::string s1, std::string s2, std::string s3, std::string s4) {
    notification_sender{logger_, core_}.send(s1, s2, s3, s4);
}
