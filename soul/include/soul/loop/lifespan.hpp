// Revocable lists: a revocable_head starts an intrusive doubly linked list of revocable_node
// objects that want to learn when the head's owner ends; a lifespan is such a head that revokes
// its nodes when it is destroyed. Not locked: a list is used on one thread at a time.
#pragma once

#include <boost/noncopyable.hpp>

class revocable_node;

// The head of a list of revocable nodes; first is null when the list is empty.
class revocable_head {
public:
    revocable_head() : first(nullptr) {}

    revocable_node* first;
};

// One entry of a revocable list. A node is itself the head of the rest of the list: its
// inherited first is the link to the next node, and back is the head (or the node) whose
// first points at it, null while the node is on no list. Destroying a node does not unlink
// it; whoever links a node into a list takes it out again before the node ends.
class revocable_node : public revocable_head, private boost::noncopyable {
public:
    revocable_node() : target(nullptr), back(nullptr) {}
    virtual ~revocable_node();

    // Called once the owner of the list has unlinked the node and cleared its links and target.
    virtual void revoked();

    void* target;          // what the node guards; null when it guards nothing or was revoked
    revocable_head* back;  // the head or node whose first is this node; null when on no list
};

// The list of nodes that want to learn when an event loop's owning handle goes away. Its
// destructor revokes every node, front first.
class lifespan : public revocable_head {
public:
    lifespan() = default;
    ~lifespan();
    lifespan(lifespan const&) = delete;
    lifespan& operator=(lifespan const&) = delete;

    // Takes each node off the front of the list, clears its links and target and calls its
    // revoked(), until the list is empty.
    void revoke_all();
};
