/*
 * Parses each non-empty hub message with a fresh parser whose root handler is a karvex_xml_handler
 * for the group and the ticker's shared key index, but only while the group still exists.
 */
#include "engine/hub/group_change_integrator.hpp"

#include <memory>

#include "engine/hub/karvex_xml_handler.hpp"
#include "engine/hub/xml_handler_parser.hpp"

group_change_integrator::group_change_integrator(boost::shared_ptr<ticker_group_base> const& group,
                                                 boost::shared_ptr<ElementHandler> const& index,
                                                 boost::shared_ptr<soul::logger_base> const& logger)
    : group_(group), index_(index), logger_(logger) {}

group_change_integrator::~group_change_integrator() = default;

void group_change_integrator::on_message(std::string const& message) {
    if (message.empty()) return;
    // The group is held weakly, and locking it keeps it alive for the whole parse. A group already
    // released drops the message.
    const boost::shared_ptr<ticker_group_base> group = group_.lock();
    if (!group) return;
    xml_handler_parser parser;
    XML_SetEncoding(parser.get_parser(), "UTF-8");
    parser.set_logger(logger_);
    parser.parse_xml_with_handler(std::unique_ptr<xml_handler>(new karvex_xml_handler(group, index_)), message);
}
