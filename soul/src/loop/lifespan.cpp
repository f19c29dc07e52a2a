#include "soul/loop/lifespan.hpp"

revocable_node::~revocable_node() = default;

void revocable_node::revoked() {}

lifespan::~lifespan() {
    revoke_all();
}

void lifespan::revoke_all() {
    while (revocable_node* node = first) {
        // Unlink: the head takes the node's successor, the successor's back link the node's.
        first = node->first;
        if (node->first != nullptr) node->first->back = this;
        node->first = nullptr;
        node->back = nullptr;
        node->target = nullptr;
        node->revoked();
    }
}
