// The one host's state: the object table, the plug-in classes, the pools, the instances being
// driven, the record of what plug-ins asked, and the settings tests control. One per process
// (the C interface has no context); host thread only.
#pragma once

#include "class_table.hpp"
#include "object_table.hpp"
#include "plugin_classes.hpp"
#include "pool_table.hpp"

#include "nuv/stand_in.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace nuvhost {

class host_state {
public:
    object_table objects;
    class_table classes;
    pool_table pools;
    // The instance whose entry point runs, -1 for none: as_caller() sets it around each call and
    // puts back what it was; set_current_instance() sets it for a test.
    int current = -1;
    record rec;
    // The value stores of the host's own state and of its render context, the four viewports
    // (numbers 0 to 3), and how often each host function was called (by its row in the table).
    object host_values, context_values;
    std::vector<object> viewports = std::vector<object>(4);
    std::vector<unsigned> calls;

    // Settings tests and scripts control, read by the host interface as they stand.
    int retrace = 0;
    bool on_air = false;
    std::map<std::string, std::string> replies;
    bool answer_ff = false;
    std::string last_reply;
    std::string last_error;  // the last command refused
    int unproject_result = 0;
    float unproject_xyz[3] = {0, 0, 0};
    std::set<std::string> failing;

    // The loaded plug-ins' instances being driven, in the order they were created, until they
    // are cleaned up. A copy: the entry points run over it may create or clean up instances.
    std::vector<int> driven_instances() const;
    // Adds a new instance (under a handle never given before) at the end.
    void add_driven(int instance_handle);
    void drop_driven(int instance_handle);
    // A sensor id not given before (since the last clear()).
    int new_sensor_id();
    // Back to a fresh host: no objects (their handles stay invalid), only the built-in "Text"
    // class, no pools, instances or record, the settings as they start; the last reply's text
    // (a plug-in may still hold it) and the unprojected point stay as they were.
    void clear();

private:
    std::vector<int> driven_;
    int next_sensor_ = 1;
};

host_state& host();

// Whether a test made the named host function fail (fail()).
bool failing(const char* function);
// The table's lookups and make(), as the host interface uses them on the one host's objects.
object* find(int handle, kind k);
object* any_object(int handle);
int make(kind k);

// Runs an entry point with the instance as the caller.
template <class F>
int as_caller(int instance_handle, F&& call) {
    int previous = host().current;
    host().current = instance_handle;
    int result = call();
    host().current = previous;
    return result;
}

}  // namespace nuvhost
