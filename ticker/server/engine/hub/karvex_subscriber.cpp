/*
 * Gives the subscriber base an on_message that ignores every message.
 */
#include "engine/hub/karvex_subscriber.hpp"

void karvex_subscriber::on_message(std::string const&) {}
